// Play-list files on Windows: the share modes of a reader and a writer, the
// atomic replacement of a saved list, the read-only attribute, and names in
// code page 932 whose second byte is a backslash ("表" 0x95 0x5C, "ソ"
// 0x83 0x5C). Run under Wine with the ANSI code page 932.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/os.h"
#include "core/play_list_file.h"
#include "core/text.h"
#include "fakes/file_hold.h"
#include "fakes/temp_dir.h"
#include "fakes/test_player.h"

namespace kelvo {
namespace {

using testing::ReaderHold;
using testing::RecordingPlayer;
using testing::TempDir;
using testing::WriterHold;
using Paths = std::vector<std::string>;

// A path of the temporary folder as the A functions take it.
std::string Ansi(const std::filesystem::path& path) {
  return path.string();
}

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  ReadFileShared(path, [&](std::string_view chunk) {
    bytes.append(chunk);
    return true;
  });
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

TEST(Win32Files, TheAnsiCodePageIs932) {
  // Everything below speaks of code page 932 bytes: Wine runs with a
  // Japanese locale (the test presets set it).
  EXPECT_EQ(GetACP(), 932u);
}

TEST(Win32Files, AReaderSharesTheListAndAWriterHoldsItAlone) {
  TempDir dir;
  const std::string file = Ansi(dir.Path() / "shared.ini");
  WriteBytes(file, "[zododizuza]\r\n/a\r\n");
  {
    // Another program writing the list: nobody may read it.
    const WriterHold writer(file);
    ASSERT_TRUE(writer.Held());
    EXPECT_FALSE(ReadFileShared(file, [](std::string_view) { return true; }));
  }
  {
    // Another program reading it: it may be read, not written.
    const ReaderHold reader(file);
    ASSERT_TRUE(reader.Held());
    EXPECT_EQ(ReadBytes(file), "[zododizuza]\r\n/a\r\n");
    RecordingPlayer p;
    p.SetRows({"/b"});
    EXPECT_FALSE(p.SavePlayList(file));
    EXPECT_EQ(ReadBytes(file), "[zododizuza]\r\n/a\r\n");
  }
  RecordingPlayer p;
  p.SetRows({"/b"});
  EXPECT_TRUE(p.SavePlayList(file));
  EXPECT_EQ(ReadBytes(file), "[zododizuza]\r\n/b\r\n");
}

TEST(Win32Files, AReadOnlyListIsNeverOverwritten) {
  TempDir dir;
  const std::string file = Ansi(dir.Path() / "fixed.ini");
  WriteBytes(file, "[zododizuza]\r\n/old\r\n");
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  RecordingPlayer p;
  p.SetRows({"/new"});
  EXPECT_FALSE(p.SavePlayList(file));
  ASSERT_EQ(p.view.boxes.size(), 1u);
  EXPECT_EQ(p.view.boxes[0].Text, "演奏リストファイル[" + file + "]を作成できません。");
  EXPECT_EQ(ReadBytes(file), "[zododizuza]\r\n/old\r\n");
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A save replaces the list whole: the folder holds the old list or the new
// one, never a part. A temporary of a save that died is gone after the next
// save; one that a save under way holds is kept.
TEST(Win32Files, SavesReplaceWholeAndLeaveNoLastingTemporary) {
  TempDir dir;
  const std::string file = Ansi(dir.Path() / "list.ini");
  WriteBytes(file, "[zododizuza]\r\n/old\r\n");
  const std::string dead = Ansi(dir.Path() / ".list.ini.abc123");
  const std::string live = Ansi(dir.Path() / ".list.ini.xyz789");
  WriteBytes(dead, "half a list");
  WriteBytes(live, "a list being written");
  const HANDLE held = CreateFileA(live.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RecordingPlayer p;
  Paths rows;
  for (int i = 0; i < 2000; ++i) rows.push_back("C:\\music\\track" + std::to_string(i) + ".mid");
  p.SetRows(rows);
  ASSERT_TRUE(p.SavePlayList(file));
  CloseHandle(held);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left.size(), 2u);  // the list and the live temporary
  Paths read;
  ASSERT_TRUE(ReadPlayListFile(file, [&](std::string_view e) { read.emplace_back(e); }));
  EXPECT_EQ(read, rows);
}

// Names whose double-byte characters end in 0x5C: the folder of such a name
// is found where it is (the temporary of a save goes beside the list, not
// into a folder cut at the trail byte), and the list's bytes go out as they
// came in.
TEST(Win32Files, JapaneseNamesWithABackslashTrailByteOpenAndSave) {
  TempDir dir;
  const std::string hyou = "\x95\x5c";  // 表
  const std::string so = "\x83\x5c";    // ソ
  const std::string folder = Ansi(dir.Path()) + "\\" + hyou;
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  const std::string list = folder + "\\" + so + ".ini";
  const std::string entries =
      "[zododizuza]\r\nC:\\" + hyou + "\\" + so + "\x83\x93\x83\x4f.mid\r\n";
  WriteBytes(list, entries);
  EXPECT_EQ(FileNamePart(list), so + ".ini");
  EXPECT_EQ(DirectoryOf(list), folder);

  RecordingPlayer p;
  ASSERT_TRUE(p.LoadPlayList(list, true));
  ASSERT_EQ(p.Paths(), Paths({"C:\\" + hyou + "\\" + so + "\x83\x93\x83\x4f.mid"}));
  p.SetListFileName(list);
  // Shown in the window's own (UTF-8) text, read through code page 932.
  EXPECT_EQ(p.Nameoflist.Hint, PathText(list));
  EXPECT_EQ(p.Nameoflist.Caption, "\xE3\x82\xBD.ini");
  EXPECT_TRUE(p.Nameoflist.Hint.ends_with("\\\xE8\xA1\xA8\\\xE3\x82\xBD.ini")) << p.Nameoflist.Hint;
  ASSERT_TRUE(p.SavePlayList(list));
  EXPECT_EQ(ReadBytes(list), entries);
  // Nothing was left beside it, nor anywhere above it.
  std::vector<std::string> inFolder;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") inFolder.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  EXPECT_EQ(inFolder, std::vector<std::string>({so + ".ini"}));
  int above = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    (void)entry;
    ++above;
  }
  EXPECT_EQ(above, 1);
}

TEST(Win32Files, KindsOfPaths) {
  TempDir dir;
  const std::string file = Ansi(dir.Path() / "a.ini");
  WriteBytes(file, "x");
  EXPECT_EQ(KindOfPath(file), PathKind::RegularFile);
  EXPECT_EQ(KindOfPath(Ansi(dir.Path())), PathKind::Other);
  EXPECT_EQ(KindOfPath(Ansi(dir.Path() / "missing.ini")), PathKind::Missing);
  EXPECT_EQ(KindOfPath(Ansi(dir.Path() / "no" / "such.ini")), PathKind::Missing);
  // A folder or a device is never read as a list.
  EXPECT_FALSE(ReadFileShared(Ansi(dir.Path()), [](std::string_view) { return true; }));
  EXPECT_FALSE(ReadFileShared("NUL", [](std::string_view) { return true; }));
}

TEST(Win32Files, TheTimeOfDayIsTheLocalOne) {
  SYSTEMTIME before;
  GetLocalTime(&before);
  const TimeOfDay now = LocalTimeOfDay();
  EXPECT_TRUE(now.hour == before.wHour || now.hour == (before.wHour + 1) % 24);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LT(now.millisecond, 1000);
}

}  // namespace
}  // namespace kelvo
