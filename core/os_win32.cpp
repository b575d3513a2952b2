// The operating system's services that the core calls, on Windows: files
// with the share modes of a play list's reader and writer, the atomic
// replacement of a saved list, and the clock. Paths are the bytes of the
// ANSI code page the list holds, handed to the A functions unchanged.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/os.h"
#include "core/text.h"

namespace kelvo {

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes now; false when the close failed.
  bool Close() {
    if (!valid()) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

bool WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

constexpr std::size_t kTempSuffix = 6;

std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937 engine(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
  std::string suffix;
  for (std::size_t i = 0; i < kTempSuffix; ++i) suffix.push_back(kChars[pick(engine)]);
  return suffix;
}

// Temporaries of `prefix` (".<name>.") in `folder` left by a save that was
// killed: a save under way holds its temporary open without sharing it, so
// one that can be deleted is nobody's.
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder + prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string entry = found.cFileName;
    if (entry.size() == prefix.size() + kTempSuffix &&
        entry.compare(0, prefix.size(), prefix) == 0 &&
        !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      DeleteFileA((folder + entry).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

bool ReadFileShared(const std::string& path,
                    const std::function<bool(std::string_view chunk)>& onChunk) {
  if (path.empty()) return false;
  // Shared for reading only: others may read the list meanwhile, nobody may
  // be writing it (an open by a writer fails here, and a writer's open fails
  // while this one holds the file).
  Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return false;
  // A file on a disk only: no device, no pipe, no folder.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) ||
        read == 0)
      break;
    if (!onChunk(std::string_view(buffer.data(), read))) break;
  }
  return true;
}

bool ReplaceFileContents(
    const std::string& path,
    const std::function<bool(const std::function<bool(std::string_view)>& write)>& produce) {
  if (path.empty()) return false;
  const std::string name = WindowsFileNamePart(path);
  if (name.empty()) return false;
  const std::string folder = path.substr(0, path.size() - name.size());

  const DWORD attributes = GetFileAttributesA(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A folder, or a file with the read-only attribute, is never written.
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) return false;
  // Nobody may have the file open while it is replaced: it is held without
  // sharing until the moment it is replaced. A reader that holds it makes
  // the save fail and leaves it as it was.
  Handle existing;
  if (exists) {
    existing = Handle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!existing.valid() || GetFileType(existing.get()) != FILE_TYPE_DISK) return false;
  }
  const auto writer = [](HANDLE file) {
    return [file](std::string_view data) { return WriteAll(file, data); };
  };

  const std::string prefix = "." + name + ".";
  RemoveStaleTemporaries(folder, prefix);
  std::string temporary;
  Handle out;
  for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
    temporary = folder + prefix + RandomSuffix();
    // Not shared: while the save runs, no other save takes it for a stale one.
    out = Handle(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid() && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!out.valid()) {
    // The folder takes no new file: the list is rewritten in place.
    if (!exists) return false;
    bool ok = SetFilePointer(existing.get(), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
              SetEndOfFile(existing.get()) && produce(writer(existing.get()));
    ok = ok && FlushFileBuffers(existing.get());
    return existing.Close() && ok;
  }

  bool ok = produce(writer(out.get()));
  ok = ok && FlushFileBuffers(out.get());
  ok = out.Close() && ok;
  existing.Close();
  if (ok) {
    // Written through to the disk; an existing file keeps its attributes.
    ok = exists ? ReplaceFileA(path.c_str(), temporary.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                : MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!ok) DeleteFileA(temporary.c_str());
  return ok;
}

PathKind KindOfPath(const std::string& path) {
  if (path.empty()) return PathKind::Missing;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing
                                                                          : PathKind::Other;
  }
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Other : PathKind::RegularFile;
}

TimeOfDay LocalTimeOfDay() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  TimeOfDay time;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  time.millisecond = now.wMilliseconds;
  return time;
}

std::string PathText(std::string_view path) {
  if (path.empty()) return {};
  // The ANSI code page, by way of UTF-16; a byte the code page does not
  // know shows as the system's stand-in character.
  const int size = static_cast<int>(std::min<std::size_t>(path.size(), 0x7FFFFFFF));
  const int wide = MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
  if (wide <= 0) return std::string(path);
  std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), size, utf16.data(), wide);
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string(path);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace kelvo
