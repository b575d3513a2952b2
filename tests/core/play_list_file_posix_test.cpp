// Play-list files on a POSIX system: permissions (for root too), hard and
// symbolic links, the locks of readers and writers, saves killed or cut
// short by a full disk, and memory that runs out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/play_list_file.h"
#include "fakes/as_user.h"
#include "fakes/temp_dir.h"
#include "fakes/test_player.h"

namespace kelvo {
namespace {

using testing::GiveToUnprivileged;
using testing::RecordingPlayer;
using testing::RunUnprivileged;
using testing::TempDir;
using Paths = std::vector<std::string>;

Paths ReadEntries(const std::string& file) {
  Paths entries;
  EXPECT_TRUE(ReadPlayListFile(file, [&](std::string_view e) { entries.emplace_back(e); }));
  return entries;
}

TEST(PlayListFile, FailedSaveLeavesTheOldFileIntact) {
  TempDir dir;
  ::chmod(dir.Path().c_str(), 0777);
  const std::string old = "[zododizuza]\r\n/old\r\n";

  const auto readOnly = dir.Write("ro.ini", old);
  ::chmod(readOnly.c_str(), 0444);
  GiveToUnprivileged(readOnly);
  std::filesystem::create_directory(dir.File("locked"));
  GiveToUnprivileged(dir.File("locked"));
  ::chmod(dir.File("locked").c_str(), 0555);
  std::filesystem::create_directory(dir.File("dir.ini"));

  // A folder without write permission stops an ordinary user only; a file
  // whose mode has no write bit is read-only for root too.
  const struct {
    std::string file;
    bool forRootToo;
  } cases[] = {{readOnly, true},
               {dir.File("locked/new.ini"), false},
               {dir.File("no/such/folder/x.ini"), true},
               {dir.File("dir.ini"), true},
               {"", true}};
  for (const auto& c : cases) {
    for (const bool unprivileged : {true, false}) {
      if (!unprivileged && !c.forRootToo) continue;
      const auto save = [&] {
        RecordingPlayer p;
        p.SetRows({"/new"});
        return !p.SavePlayList(c.file) && p.view.boxes.size() == 1 &&
               p.view.boxes[0].Text == "演奏リストファイル[" + c.file + "]を作成できません。" &&
               p.view.boxes[0].Flags == 0x30u;
      };
      EXPECT_TRUE(unprivileged ? RunUnprivileged(save) : save())
          << c.file << (unprivileged ? " as an ordinary user" : " as this user");
    }
  }
  EXPECT_EQ(TempDir::Read(readOnly), old);
  EXPECT_FALSE(std::filesystem::exists(dir.File("locked/new.ini")));
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(e.path().filename().string().find(".ro.ini."), std::string::npos) << e.path();
}

// Where no file can be made beside the list, or the list has other hard
// links, it is rewritten in place: it stays saveable and the links stay one.
TEST(PlayListFile, SavesInPlaceInAReadOnlyFolderAndKeepsHardLinks) {
  TempDir dir;
  ::chmod(dir.Path().c_str(), 0777);
  std::filesystem::create_directory(dir.File("ro"));
  const auto inReadOnlyFolder = dir.Write("ro/list.ini", "[zododizuza]\r\n/old\r\n");
  GiveToUnprivileged(inReadOnlyFolder);
  GiveToUnprivileged(dir.File("ro"));
  ::chmod(dir.File("ro").c_str(), 0555);
  const auto linked = dir.Write("linked.ini", "/old\n");
  const auto otherName = dir.File("other-name.ini");
  ASSERT_EQ(::link(linked.c_str(), otherName.c_str()), 0);
  GiveToUnprivileged(linked);

  for (const auto& file : {inReadOnlyFolder, linked}) {
    EXPECT_TRUE(RunUnprivileged([&] {
      RecordingPlayer p;
      p.SetRows({"/new", "/newer"});
      return p.SavePlayList(file) && p.view.boxes.empty();
    })) << file;
    EXPECT_EQ(TempDir::Read(file), "[zododizuza]\r\n/new\r\n/newer\r\n") << file;
  }
  EXPECT_EQ(TempDir::Read(otherName), TempDir::Read(linked));
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(linked.c_str(), &a), 0);
  ASSERT_EQ(::stat(otherName.c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_nlink, 2u);
}

// A save killed at any moment (power loss, the OOM killer) leaves the old
// list or the new one, and no temporary that the next save does not remove.
TEST(PlayListFile, KilledSavesLeaveOldOrNewAndNoLastingTemporary) {
  TempDir dir;
  const auto file = dir.File("big.ini");
  Paths first, second;
  for (int i = 0; i < 40000; ++i) {
    first.push_back("/music/first/track" + std::to_string(i) + ".mid");
    second.push_back("/music/second/track" + std::to_string(i) + ".wav");
  }
  const auto textOf = [](const Paths& rows) {
    return FormatPlayListText(static_cast<int>(rows.size()),
                              [&](int i) -> const std::string& { return rows[i]; });
  };
  const std::string firstText = textOf(first), secondText = textOf(second);
  {
    RecordingPlayer p;
    p.SetRows(first);
    ASSERT_TRUE(p.SavePlayList(file));
  }
  std::mt19937 random(7);
  for (int kill = 0; kill < 30; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RecordingPlayer p;
      for (int i = 0;; ++i) {
        p.SetRows(i % 2 ? first : second);
        p.SavePlayList(file);
      }
    }
    ::usleep(std::uniform_int_distribution<int>(0, 40000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string now = TempDir::Read(file);
    ASSERT_TRUE(now == firstText || now == secondText) << "kill " << kill << ": " << now.size();
  }
  RecordingPlayer p;
  p.SetRows(first);
  ASSERT_TRUE(p.SavePlayList(file));
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(e.path().filename().string(), "big.ini") << "left behind";
}

// A temporary of a save still under way is locked and kept; one of a save
// that died is removed by the next save.
TEST(PlayListFile, NextSaveRemovesOnlyDeadTemporaries) {
  TempDir dir;
  const auto file = dir.Write("list.ini", "/old\n");
  const auto dead = dir.Write(".list.ini.AbC123", "half a list");
  const auto live = dir.Write(".list.ini.XyZ789", "a list being written");
  const auto unrelated = dir.Write(".list.ini.toolong", "not ours");
  const int held = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  RecordingPlayer p;
  p.SetRows({"/a"});
  ASSERT_TRUE(p.SavePlayList(file));
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(unrelated));
  ::close(held);
}

// A disk that fills up while the list is written: a file-size limit on a
// child process makes the writes fail part-way.
TEST(PlayListFile, DiskFullDuringSaveLeavesTheOldFileIntact) {
  TempDir dir;
  const std::string old = "[zododizuza]\r\n/old\r\n";
  const auto file = dir.Write("full.ini", old);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit { 4096, 4096 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    RecordingPlayer p;
    Paths rows;
    for (int i = 0; i < 2000; ++i) rows.push_back("/music/track" + std::to_string(i) + ".mid");
    p.SetRows(rows);
    const bool saved = p.SavePlayList(file);
    const bool told = p.view.boxes.size() == 1 &&
                      p.view.boxes[0].Text == "演奏リストファイル[" + file + "]を作成できません。";
    ::_exit(!saved && told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with its message";
  EXPECT_EQ(TempDir::Read(file), old);
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(e.path().filename().string(), "full.ini") << "a temporary file was left";
}

TEST(PlayListFile, SaveFollowsALinkAndKeepsPermissions) {
  TempDir dir;
  const auto target = dir.Write("real.ini", "old");
  ::chmod(target.c_str(), 0640);
  const auto link = dir.File("link.ini");
  std::filesystem::create_symlink("real.ini", link);
  RecordingPlayer p;
  p.SetRows({"/x"});
  ASSERT_TRUE(p.SavePlayList(link));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TempDir::Read(target), "[zododizuza]\r\n/x\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(PlayListFile, ReaderAndWriterKeepOutOfEachOther) {
  TempDir dir;
  const auto file = dir.Write("shared.ini", "/a\n");
  const int held = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);

  // Another process writing the list: nobody may read it.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_FALSE(ReadPlayListFile(file, [](std::string_view) {}));
  // Another process reading it: it may be read, but not written.
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  EXPECT_EQ(ReadEntries(file), Paths({"/a"}));
  RecordingPlayer p;
  p.SetRows({"/b"});
  EXPECT_FALSE(p.SavePlayList(file));
  EXPECT_EQ(TempDir::Read(file), "/a\n");
  ::close(held);
  EXPECT_TRUE(p.SavePlayList(file));
}

// Memory caps the size of a list, and a list too large for it is refused
// with a box, never an abort. A child process runs under an address-space
// limit a little above what it holds: a list of blank lines that fits costs
// little more than its rows; one that does not fit leaves the list as it was.
// (The sanitizers reserve far more address space than any such limit.)
#if !defined(__SANITIZE_ADDRESS__)
TEST(PlayListFile, ListsOfBlankLinesFitTheirRowsOrAreRefused) {
  TempDir dir;
  const auto fits = dir.Write("fits.ini", std::string(8 << 20, '\n'));
  const auto huge = dir.Write("huge.ini", std::string(48 << 20, '\n'));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    // 8 M rows of 16 bytes are 128 MiB: room for them, the file, and the
    // reading thread's stack and heap, but not for the rows doubled while
    // they grow (an old copy and a new one of twice the size).
    const rlim_t cap = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (300 << 20);
    const struct rlimit limit { cap, cap };
    ::setrlimit(RLIMIT_AS, &limit);
    RecordingPlayer p;
    p.SetRows({"/kept"});
    int code = 0;
    if (!p.LoadPlayList(fits, true) || p.PlayList.RowCount() != (8 << 20)) code |= 1;
    if (!p.view.boxes.empty()) code |= 2;
    p.SetRows({"/kept"});
    if (p.LoadPlayList(huge, false)) code |= 4;
    if (p.Paths() != Paths{"/kept"}) code |= 8;
    if (p.view.boxes.size() != 1 || p.view.boxes[0].Text.find("大きすぎる") == std::string::npos)
      code |= 16;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace kelvo
