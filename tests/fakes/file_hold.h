#pragma once
// A file held as another program holds it: while a WriterHold lives, the file
// is being written (nobody may read it); while a ReaderHold lives, it is
// being read (others may read it, nobody may write it). POSIX locks on
// Linux, share modes on Windows.

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <string>

namespace kelvo::testing {

class FileHold {
 public:
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;
  ~FileHold() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  // Whether the hold could be taken.
  bool Held() const {
#ifdef _WIN32
    return handle_ != INVALID_HANDLE_VALUE;
#else
    return held_;
#endif
  }

 protected:
  FileHold(const std::string& path, bool writing) {
#ifdef _WIN32
    handle_ = CreateFileA(path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                          writing ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    held_ = fd_ >= 0 && ::flock(fd_, writing ? LOCK_EX : LOCK_SH) == 0;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
  bool held_ = false;
#endif
};

class WriterHold : public FileHold {
 public:
  explicit WriterHold(const std::string& path) : FileHold(path, true) {}
};

class ReaderHold : public FileHold {
 public:
  explicit ReaderHold(const std::string& path) : FileHold(path, false) {}
};

}  // namespace kelvo::testing
