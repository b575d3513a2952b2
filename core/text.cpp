/*
 * Derives file names and directories from byte-string paths, splits a command line into words, and
 * formats count, length and name texts. FileNamePart and DirectoryOf use the code page 932
 * backslash scan on Windows builds and the last-slash rule elsewhere; no rule here decodes
 * characters.
 */
#include "core/text.h"

#include <cstdio>

namespace kelvo {

namespace {

// Where the file-name part of a Windows path starts: after its last "\" or
// ":" that is no trail byte of a double-byte character.
std::size_t WindowsNameStart(std::string_view path) {
  // Scans from the start because a byte is known to be a trail byte only from the lead byte before
  // it; a lead byte that is the last byte simply ends the loop.
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead) {
      ++i;  // the trail byte, whatever it is, is part of the character
      continue;
    }
    if (c == '\\' || c == ':') start = i + 1;
  }
  return start;
}

}  // namespace

std::string FileNamePart(std::string_view path) {
#ifdef _WIN32
  return WindowsFileNamePart(path);
#else
  return PosixFileNamePart(path);
#endif
}

std::string DirectoryOf(std::string_view path) {
#ifdef _WIN32
  return WindowsDirectoryOf(path);
#else
  return PosixDirectoryOf(path);
#endif
}

std::string PosixFileNamePart(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string WindowsFileNamePart(std::string_view path) {
  return std::string(path.substr(WindowsNameStart(path)));
}

std::string PosixDirectoryOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // For "/a" the slash is at 0, so the root itself is returned rather than an empty string.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string WindowsDirectoryOf(std::string_view path) {
  const std::size_t start = WindowsNameStart(path);
  if (start == 0) return {};
  // For "C:\a.ini" start is 3 and the separator at 2 follows the colon, giving "C:\"; for "C:a"
  // the colon itself is the separator and "C:" is kept.
  const std::size_t separator = start - 1;
  // The colon of a drive stays; so does the backslash of its root.
  if (path[separator] == ':') return std::string(path.substr(0, start));
  if (separator > 0 && path[separator - 1] == ':') return std::string(path.substr(0, start));
  return std::string(path.substr(0, separator));
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const auto separator = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  for (;;) {
    while (i < commandLine.size() && separator(commandLine[i])) ++i;
    if (i >= commandLine.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < commandLine.size(); ++i) {
      const char c = commandLine[i];
      // A quote only toggles the mode and is never copied, so a"b c"d gives the single word ab cd,
      // and "" alone gives an empty word.
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && separator(c)) {
        break;
      } else {
        word += c;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::string CountText(bool listEmpty, int rowCount) {
  if (listEmpty) return "0 曲";
  return std::to_string(rowCount) + " 曲";
}

std::string LengthText(std::int64_t milliseconds) {
  char buffer[32];
  // Minutes are not wrapped at 60: 3725000 ms gives 62:05.
  std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(milliseconds / 60000),
                static_cast<long long>((milliseconds / 1000) % 60));
  return buffer;
}

std::string PrintableName(std::string_view name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r') {
      shown += "<CR>";
    } else if (byte == '\n') {
      shown += "<LF>";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<0x%02X>", byte);
      shown += hex;
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

}  // namespace kelvo
