#include "core/play_list_file.h"

#include <algorithm>
#include <string>

#include "core/os.h"

namespace kelvo {

namespace {

// Splits text-mode input into lines, a line ending at LF or after
// kMaxPlayListLine bytes; a line cut at the limit swallows an LF right after it.
class LineSplitter {
 public:
  explicit LineSplitter(const std::function<void(std::string_view)>& onEntry) : onEntry_(onEntry) {
    line_.reserve(256);
  }

  // Returns false once the end-of-file byte 0x1A has been met.
  bool Feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (c == '\r') continue;
      if (c == '\x1a') {
        Finish();
        return false;
      }
      if (c == '\n') {
        if (cutAtLimit_) {
          cutAtLimit_ = false;
          continue;
        }
        Emit();
        continue;
      }
      cutAtLimit_ = false;
      line_.push_back(c);
      if (line_.size() == kMaxPlayListLine) {
        Emit();
        cutAtLimit_ = true;
      }
    }
    return true;
  }

  void Finish() {
    if (!line_.empty()) Emit();
  }

 private:
  void Emit() {
    std::string_view text(line_);
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    if (text != kPlayListHeader && text != kPlayListComment) onEntry_(text);
    line_.clear();
  }

  const std::function<void(std::string_view)>& onEntry_;
  std::string line_;
  bool cutAtLimit_ = false;
};

void AppendLine(std::string& text, std::string_view line) {
  text.append(line).append("\r\n");
}

}  // namespace

void ParsePlayListText(std::string_view bytes,
                       const std::function<void(std::string_view entry)>& onEntry) {
  LineSplitter splitter(onEntry);
  if (splitter.Feed(bytes.data(), bytes.size())) splitter.Finish();
}

std::string FormatPlayListText(int count, const std::function<std::string_view(int)>& pathAt) {
  std::string text;
  AppendLine(text, kPlayListHeader);
  for (int i = 0; i < count; ++i) AppendLine(text, pathAt(i));
  return text;
}

PlayListBytes ReadPlayListBytes(const std::string& path, const std::function<void()>& progress) {
  PlayListBytes result;
  result.opened = ReadFileShared(path, [&](std::string_view chunk) {
    if (progress) progress();
    // Nothing after the end-of-file byte is read.
    const auto end = chunk.find('\x1a');
    if (result.bytes.size() + std::min(end, chunk.size()) > kMaxPlayListFileBytes) {
      result.tooLarge = true;
      result.bytes.clear();
      result.bytes.shrink_to_fit();
      return false;
    }
    result.bytes.append(chunk.substr(0, end));
    return end == std::string_view::npos;
  });
  return result;
}

bool ReadPlayListFile(const std::string& path,
                      const std::function<void(std::string_view entry)>& onEntry) {
  const PlayListBytes read = ReadPlayListBytes(path);
  if (!read.opened || read.tooLarge) return false;
  ParsePlayListText(read.bytes, onEntry);
  return true;
}

std::optional<int> UnstorableEntry(int count, const std::function<std::string_view(int)>& pathAt) {
  for (int i = 0; i < count; ++i) {
    const std::string_view path = pathAt(i);
    // A line end or an end-of-file byte would read back as other entries; a
    // path that is one of the two recognised lines, or longer than a line is
    // read, would not read back as itself.
    if (path.find_first_of(std::string_view("\r\n\x1a\0", 4)) != std::string::npos ||
        path == kPlayListHeader || path == kPlayListComment || path.size() > kMaxPlayListLine)
      return i;
  }
  return std::nullopt;
}

bool WritePlayListText(const std::string& path, std::string_view text,
                       const std::function<void()>& progress) {
  return ReplaceFileContents(path, [&](const std::function<bool(std::string_view)>& write) {
    // Large writes, each one a sign of progress.
    constexpr std::size_t kChunk = 256 * 1024;
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
      if (!write(text.substr(at, kChunk))) return false;
      if (progress) progress();
    }
    return true;
  });
}

bool WritePlayListFile(const std::string& path, int count,
                       const std::function<std::string_view(int)>& pathAt) {
  return WritePlayListText(path, FormatPlayListText(count, pathAt));
}

SaveTarget ClassifySaveTarget(const std::string& path) {
  switch (KindOfPath(path)) {
    case PathKind::Missing:
      return SaveTarget::Missing;
    case PathKind::Other:
      // A folder or a device is never written; the save itself refuses it.
      return SaveTarget::PlayList;
    case PathKind::RegularFile:
      break;
  }
  std::string head;
  const bool opened = ReadFileShared(path, [&](std::string_view chunk) {
    head.append(chunk.substr(0, kPlayListHeader.size() + 2 - head.size()));
    return head.size() < kPlayListHeader.size() + 2;
  });
  if (!opened) return SaveTarget::Other;
  if (head.empty()) return SaveTarget::PlayList;
  // The header as a whole first line: followed by a line end or nothing.
  if (head.substr(0, kPlayListHeader.size()) != kPlayListHeader) return SaveTarget::Other;
  const std::string_view rest = std::string_view(head).substr(kPlayListHeader.size());
  return rest.empty() || rest[0] == '\n' || rest.substr(0, 2) == "\r\n" ? SaveTarget::PlayList
                                                                        : SaveTarget::Other;
}

}  // namespace kelvo
