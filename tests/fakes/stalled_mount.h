#pragma once
// A FUSE file system whose reads stall (tests/fixtures/stall_fs.py): a
// network share that went away, a failing disk, or only a slow one. Files
// are written to its backing folder and read through the mount point; while
// Stall(true) holds, every read of them waits. Needs /dev/fuse, root and
// Debian's python3-fuse (scripts/setup.sh installs it).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_dir.h"

extern char** environ;

namespace kelvo::testing {

class StalledMount {
 public:
  // `delaySeconds`: every read is that slow, stalled or not.
  explicit StalledMount(double delaySeconds = 0) {
    backing_ = dir_.File("backing");
    point_ = dir_.File("mount");
    std::filesystem::create_directories(backing_);
    std::filesystem::create_directories(point_);
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "no /dev/fuse here";
      return;
    }
    const std::string script = std::string(KELVO_SOURCE_DIR) + "/tests/fixtures/stall_fs.py";
    const std::string options =
        "backing=" + backing_ + ",delay=" + std::to_string(delaySeconds) + ",direct_io";
    std::vector<std::string> args{"/usr/bin/python3", script, point_, "-f", "-o", options};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir_.File("stall_fs.log");
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ < 0) {
      why_ = "python3 could not be started";
      return;
    }
    // Mounted once the mount point shows in the mount table; at most 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Mounted()) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        why_ = "stall_fs.py ended: " + TempDir::Read(log);
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        why_ = "the file system did not mount within 20 s: " + TempDir::Read(log);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  ~StalledMount() {
    Stall(false);
    if (pid_ > 0) {
      // Lazily: reads that still wait fail, and their threads end.
      const std::string unmount = "fusermount -u -z '" + point_ + "' 2>/dev/null";
      [[maybe_unused]] const int unmounted = std::system(unmount.c_str());
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  StalledMount(const StalledMount&) = delete;
  StalledMount& operator=(const StalledMount&) = delete;

  // Empty when the file system is mounted; else why not.
  const std::string& Why() const { return why_; }
  const std::string& Point() const { return point_; }

  // Writes a file into the file system; its path through the mount.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(backing_ + "/" + name, std::ios::binary) << bytes;
    return point_ + "/" + name;
  }
  std::string Copy(const std::string& from, const std::string& name) const {
    std::filesystem::copy_file(from, backing_ + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
    return point_ + "/" + name;
  }
  // From now on every read waits, until Stall(false).
  void Stall(bool on) const {
    const std::string flag = backing_ + "/.stall";
    if (on) {
      std::ofstream(flag) << "";
    } else {
      std::filesystem::remove(flag);
    }
  }

 private:
  bool Mounted() const {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line))
      if (line.find(" " + point_ + " ") != std::string::npos) return true;
    return false;
  }

  TempDir dir_;
  std::string backing_;
  std::string point_;
  pid_t pid_ = -1;
  std::string why_;
};

}  // namespace kelvo::testing
