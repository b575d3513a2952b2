/*
 * Checks the play-list file reader and the player's load and save against byte-level cases. A
 * parameterized table gives raw file bytes and the entries each must yield. Other tests save lists
 * that must read back, load files that must leave the list as it was on failure, and use entry
 * names that must make a save refuse. Each test writes into its own TempDir and either calls
 * ReadPlayListFile directly or drives a RecordingPlayer, whose message boxes are recorded in
 * view.boxes for the test to compare.
 */
#include "core/play_list_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "fakes/test_player.h"

namespace kelvo {
namespace {

using testing::RecordingPlayer;
using testing::TempDir;
using Paths = std::vector<std::string>;

// Collects the entries the reader hands over, in order; a failed read is a test failure, and
// whatever was gathered before it is still returned.
Paths ReadEntries(const std::string& file) {
  Paths entries;
  EXPECT_TRUE(ReadPlayListFile(file, [&](std::string_view e) { entries.emplace_back(e); }));
  return entries;
}

// One row of the reader table: the raw bytes written to list.ini and the entries they must give;
// name becomes the test's suffix.
struct ReadCase {
  const char* name;
  std::string bytes;
  Paths entries;
};

// Lets gtest print a case by its name rather than its bytes, which may hold lines of thousands of
// bytes or control characters.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class ReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderTest, GivesTheEntriesOfTheFile) {
  TempDir dir;
  const auto file = dir.Write("list.ini", GetParam().bytes);
  EXPECT_EQ(ReadEntries(file), GetParam().entries);
}

// A line of 4095 bytes reads as one entry; one byte more and the reader splits it, so kLong4096
// comes back as 4095 'y's and a separate "z".
const std::string kLong4095(4095, 'x');
const std::string kLong4096 = std::string(4095, 'y') + "z";

// Only LF ends a line. A CR is dropped wherever it stands, so "/a\r.mid\r\r\n" gives "/a.mid" and
// a file with CRs only is one entry. The exact header line and "; zododizuza" are skipped
// anywhere, but capitalised or padded forms are entries. Blank lines are kept as empty entries. A
// 0x1A byte ends the whole file, while a NUL ends only its own entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderTest,
    ::testing::Values(
        ReadCase{"Empty", "", {}}, ReadCase{"HeaderOnly", "[zododizuza]\r\n", {}},
        ReadCase{"CrLf", "[zododizuza]\r\n/a.mid\r\n/b.wav\r\n", {"/a.mid", "/b.wav"}},
        ReadCase{"LfOnly", "[zododizuza]\n/a.mid\n/b.wav\n", {"/a.mid", "/b.wav"}},
        ReadCase{"CrInsideLine", "/a\r.mid\r\r\n", {"/a.mid"}},
        ReadCase{"CrOnlyIsNoLineEnd", "/a\r/b\r", {"/a/b"}},
        ReadCase{"LastLineWithoutEnd", "/a\n/b", {"/a", "/b"}},
        ReadCase{"NoHeader", "/a\n/b\n", {"/a", "/b"}},
        ReadCase{"HeaderAndCommentAnywhere",
                 "/a\n; zododizuza\n[zododizuza]\n/b\n[zododizuza]\n",
                 {"/a", "/b"}},
        ReadCase{"HeaderInCapitalsOrPaddedIsAnEntry",
                 "[ZODODIZUZA]\n [zododizuza]\n[zododizuza] \n;zododizuza\n",
                 {"[ZODODIZUZA]", " [zododizuza]", "[zododizuza] ", ";zododizuza"}},
        ReadCase{"BlankLineInTheMiddle", "e1\n\ne2\n", {"e1", "", "e2"}},
        ReadCase{"BlankLinesAtTheEnd", "e1\ne2\n\n\n", {"e1", "e2", "", ""}},
        ReadCase{"EndOfFileByte", "/a\n/b\x1a/c\n/d\n", {"/a", "/b"}},
        ReadCase{"NulEndsTheEntry", std::string("/a\0junk\n/b\n", 11), {"/a", "/b"}},
        ReadCase{"NonAsciiBytesUnchanged", "/m\xe9/\x95\\\xff.mid\n", {"/m\xe9/\x95\\\xff.mid"}},
        ReadCase{"LineOf4095IsOneEntry", kLong4095 + "\r\nnext\n", {kLong4095, "next"}},
        ReadCase{
            "LineOf4096IsSplit", kLong4096 + "\nnext\n", {std::string(4095, 'y'), "z", "next"}}),
    [](const auto& info) { return info.param.name; });

// Marks are not written: loading the file back with true replaces "old" by the same four paths,
// all unmarked. The 28 bytes compared are the 14 of the header with its CRLF and the 14 of
// "/music/a.mid\r\n".
TEST(PlayListFile, SavedListLoadsBackWithoutMarks) {
  TempDir dir;
  RecordingPlayer p;
  p.SetRows({"/music/a.mid", "", "/音楽/b c.wav", std::string(4000, 'q')});
  p.PlayList.SetMark(0, true);
  p.PlayList.SetMark(2, true);
  const auto file = dir.File("out.ini");
  ASSERT_TRUE(p.SavePlayList(file));
  EXPECT_EQ(TempDir::Read(file).substr(0, 28), "[zododizuza]\r\n/music/a.mid\r\n");

  RecordingPlayer q;
  q.SetRows({"old"});
  ASSERT_TRUE(q.LoadPlayList(file, true));
  EXPECT_EQ(q.Paths(), p.Paths());
  EXPECT_EQ(q.Marks(), std::vector<bool>(4, false));
  EXPECT_EQ(q.NumberofList.Caption, "4 曲");
}

// A list of one empty row saves as the header plus one empty line. Loading it back with true
// leaves an empty list; with false the blank line is added after a and b as a third row.
TEST(PlayListFile, EmptyListIsHeaderAndOneEmptyLine) {
  TempDir dir;
  RecordingPlayer p;
  p.SetRows({""});
  const auto file = dir.File("empty.ini");
  ASSERT_TRUE(p.SavePlayList(file));
  EXPECT_EQ(TempDir::Read(file), "[zododizuza]\r\n\r\n");

  RecordingPlayer q;
  q.SetRows({"a", "b"});
  ASSERT_TRUE(q.LoadPlayList(file, true));
  EXPECT_TRUE(q.PlayList.IsEmpty());
  q.SetRows({"a", "b"});
  ASSERT_TRUE(q.LoadPlayList(file, false));
  EXPECT_EQ(q.Paths(), Paths({"a", "b", ""}));
}

// A header-only file has no entries: loading with false changes neither the rows nor the count
// text, while loading with true empties the list and the count text follows.
TEST(PlayListFile, EntrylessFileReplacesOrLeavesTheList) {
  TempDir dir;
  const auto file = dir.Write("h.ini", "[zododizuza]\r\n");
  RecordingPlayer p;
  p.SetRows({"a", "b"});
  ASSERT_TRUE(p.LoadPlayList(file, false));
  EXPECT_EQ(p.Paths(), Paths({"a", "b"}));
  EXPECT_EQ(p.NumberofList.Caption, "2 曲");
  ASSERT_TRUE(p.LoadPlayList(file, true));
  EXPECT_TRUE(p.PlayList.IsEmpty());
  EXPECT_EQ(p.NumberofList.Caption, "0 曲");
}

// The file's trailing blank line becomes an empty last row, and the append-mode insertion point
// then fills that row instead of adding one after it.
TEST(PlayListFile, BlankLastLineLeavesARowTheNextAppendFills) {
  TempDir dir;
  const auto file = dir.Write("b.ini", "e1\ne2\n\n");
  RecordingPlayer p;
  p.SetRows({""});
  ASSERT_TRUE(p.LoadPlayList(file, false));
  EXPECT_EQ(p.Paths(), Paths({"e1", "e2", ""}));
  int point = p.InsertionPoint();
  p.InsertEntry(point, "x");
  EXPECT_EQ(p.Paths(), Paths({"e1", "e2", "x"}));
}

// Missing file, folder, empty name, FIFO and /dev/zero must each fail with exactly one box and
// change nothing.
TEST(PlayListFile, UnreadableFilesLeaveTheListAsItWas) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.ini"));
  std::vector<std::string> names = {dir.File("missing.ini"), dir.File("folder.ini"), ""};
#ifndef _WIN32
  // A pipe, and a device that never ends.
  ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
  names.push_back(dir.File("fifo.ini"));
  names.push_back("/dev/zero");
#endif
  for (const auto& name : names) {
    RecordingPlayer p;
    p.SetRows({"a", "b"});
    // Selecting row 1 and showing the count first lets the test see that a failed load disturbs
    // neither the rows nor the selection.
    p.PlayList.SetRow(1);
    p.ShowEntryCount();
    EXPECT_FALSE(p.LoadPlayList(name, true)) << name;
    EXPECT_EQ(p.Paths(), Paths({"a", "b"}));
    EXPECT_EQ(p.PlayList.Row(), 1);
    ASSERT_EQ(p.view.boxes.size(), 1u);
    EXPECT_EQ(p.view.boxes[0].Text, "演奏リストファイル[" + name + "]がオープンできません。");
    EXPECT_EQ(p.view.boxes[0].Caption, "オーディオ再生");
    EXPECT_EQ(p.view.boxes[0].Flags, 0x30u);
  }
}

// Names that are legal on this system but would read back as another list:
// the save is refused with a box naming the entry, and nothing is written.
TEST(PlayListFile, NamesThatCannotReadBackRefuseTheSave) {
  // shown is how the refusal box prints the entry: control bytes as <LF>, <CR> or <0x1A>, other
  // names unchanged. The last name is one byte over kMaxPlayListLine.
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"/m/b\nc.wav", "/m/b<LF>c.wav"},
      {"/m/d\re.wav", "/m/d<CR>e.wav"},
      {std::string("/m/f\x1ag.wav"), "/m/f<0x1A>g.wav"},
      {"[zododizuza]", "[zododizuza]"},
      {"; zododizuza", "; zododizuza"},
      {"/" + std::string(kMaxPlayListLine, 'x'), "/" + std::string(kMaxPlayListLine, 'x')},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string old = "[zododizuza]\r\n/old\r\n";
    const auto file = dir.Write("list.ini", old);
    RecordingPlayer p;
    // The bad name sits in the second row, so the box names entry 2. Both the existing file and a
    // new name are refused before anything is written, which gives two boxes.
    p.SetRows({"/m/a.wav", c.name, "/m/z.wav"});
    EXPECT_FALSE(p.SavePlayList(file)) << c.shown;
    EXPECT_FALSE(p.SavePlayList(dir.File("new.ini"))) << c.shown;
    EXPECT_EQ(TempDir::Read(file), old);
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.ini")));
    ASSERT_EQ(p.view.boxes.size(), 2u);
    EXPECT_EQ(p.view.boxes[0].Text,
              "演奏リストファイル[" + file +
                  "]を作成できません。\n2 曲目のファイル名は演奏リストファイルに正しく保存"
                  "できません（改行などの制御文字を含むか、長すぎます）。\n" +
                  c.shown);
    EXPECT_EQ(p.view.boxes[0].Flags, 0x30u);
  }
  // Every other byte round-trips, the longest line that reads back whole too.
  TempDir dir;
  // Every byte but NUL, CR, LF and 0x1A goes into one name ('/' is already first). With a name of
  // exactly kMaxPlayListLine bytes and the capitalised header, it must read back unchanged.
  std::string allBytes = "/";
  for (int b = 1; b < 256; ++b)
    if (b != '\r' && b != '\n' && b != 0x1a && b != '/') allBytes.push_back(static_cast<char>(b));
  const Paths rows = {allBytes, "/" + std::string(kMaxPlayListLine - 1, 'y'), "[ZODODIZUZA]"};
  RecordingPlayer p;
  p.SetRows(rows);
  ASSERT_TRUE(p.SavePlayList(dir.File("all.ini")));
  EXPECT_EQ(ReadEntries(dir.File("all.ini")), rows);
}

}  // namespace
}  // namespace kelvo
