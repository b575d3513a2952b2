#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

TEST(FileNamePart, TakesWhatFollowsTheLastSlash) {
  EXPECT_EQ(PosixFileNamePart("/music/a b/song.mid"), "song.mid");
  EXPECT_EQ(PosixFileNamePart("song.mid"), "song.mid");
  EXPECT_EQ(PosixFileNamePart("/music/"), "");
  EXPECT_EQ(PosixFileNamePart("dir\\name:x.mid"), "dir\\name:x.mid");  // no separators here
}

// Labels, titles and dialogs follow the rule of the system they run on.
TEST(FileNamePart, FollowsThisSystemsRule) {
#ifdef _WIN32
  EXPECT_EQ(FileNamePart("C:\\\x89\xb9\x8a\x79\\a.mid"), "a.mid");
  EXPECT_EQ(DirectoryOf("C:\\\x89\xb9\x8a\x79\\a.mid"), "C:\\\x89\xb9\x8a\x79");
#else
  EXPECT_EQ(FileNamePart("/a/b.mid"), "b.mid");
  EXPECT_EQ(DirectoryOf("/a/b.mid"), "/a");
#endif
}

TEST(WindowsFileNamePart, BackslashAndColonSeparateExceptAsTrailBytes) {
  struct Case {
    const char* path;
    const char* part;
  } cases[] = {
      {"C:\\Music\\song.mid", "song.mid"},
      {"C:song.mid", "song.mid"},
      {"song.mid", "song.mid"},
      {"C:\\Music\\", ""},
      // 0x95 0x5C is one double-byte character: its 0x5C is no separator.
      {"C:\\\x95\\.mid", "\x95\\.mid"},
      // A lead byte after a trail byte: pairs are counted from the start.
      {"\x81\x81\\x", "x"},
      {"\xE0\\\xFC\\a", "\xE0\\\xFC\\a"},
      // Single-byte katakana (0xA1-0xDF) are no lead bytes.
      {"\xB1\\b", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsFileNamePart(c.path), c.part) << c.path;
}

// A folder of code page 932 names whose last byte is 0x5C ("表" is 0x95 0x5C,
// "ソ" 0x83 0x5C): that byte is no separator.
TEST(WindowsDirectoryOf, KeepsADrivesRootAndSkipsTrailBytes) {
  const struct {
    const char* path;
    const char* directory;
  } cases[] = {
      {"C:\\music\\a.ini", "C:\\music"},
      {"C:\\a.ini", "C:\\"},
      {"C:a.ini", "C:"},
      {"\\\\server\\share\\a.ini", "\\\\server\\share"},
      {"C:\\\x95\\\\a.ini", "C:\\\x95\\"},
      {"C:\\\x83\\x.ini", "C:\\"},
      {"a.ini", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsDirectoryOf(c.path), c.directory) << c.path;
}

TEST(DirectoryOf, KeepsTheRootSlashOnly) {
  EXPECT_EQ(PosixDirectoryOf("/a/b/c.ini"), "/a/b");
  EXPECT_EQ(PosixDirectoryOf("/c.ini"), "/");
  EXPECT_EQ(PosixDirectoryOf("c.ini"), "");
}

TEST(SplitCommandLine, BlanksSeparateAndQuotesHoldBlanks) {
  using Words = std::vector<std::string>;
  const struct {
    const char* line;
    Words words;
  } cases[] = {
      {"kelvo.exe", {"kelvo.exe"}},
      {"\"C:\\Program Files\\kelvo\\kelvo.exe\"  a.ini",
       {"C:\\Program Files\\kelvo\\kelvo.exe", "a.ini"}},
      {"k \t a.ini\r\nb.ini  ", {"k", "a.ini", "b.ini"}},
      {"k \"my list.ini\"", {"k", "my list.ini"}},
      // Quotes in the middle of a word join its parts; they are never kept.
      {"k a\"b c\"d", {"k", "ab cd"}},
      {"k \"\"", {"k", ""}},
      {"k \"unclosed list.ini", {"k", "unclosed list.ini"}},
      // No backslash escapes: a path's final backslash stays.
      {"k \"C:\\lists\\\" x", {"k", "C:\\lists\\", "x"}},
      // Code page 932 names: 0x5C trail bytes are bytes of the name.
      {"k C:\\\x95\x5c\\\x83\x5c.ini", {"k", "C:\\\x95\x5c\\\x83\x5c.ini"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(LengthText, WholeMinutesAndTwoDigitSeconds) {
  EXPECT_EQ(LengthText(0), "0:00");
  EXPECT_EQ(LengthText(59999), "0:59");
  EXPECT_EQ(LengthText((75 * 60 + 3) * 1000), "75:03");
  EXPECT_EQ(LengthText(187900), "3:07");
  EXPECT_EQ(LengthText(1000LL * 60 * 60 * 1000), "60000:00");
}

TEST(CountText, EmptyListCountsZero) {
  EXPECT_EQ(CountText(true, 1), "0 曲");
  EXPECT_EQ(CountText(false, 1), "1 曲");
  EXPECT_EQ(CountText(false, 12), "12 曲");
}

}  // namespace
}  // namespace kelvo
