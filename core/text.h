#pragma once
// Path and text helpers. Paths are byte strings and are never converted.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// The application's title, the caption of its boxes.
inline constexpr std::string_view kAppTitle = "オーディオ再生";

// File-name part of a path on this system (the Windows rule on Windows, the
// POSIX rule elsewhere): what labels, titles and dialogs show.
std::string FileNamePart(std::string_view path);
// Directory of a path on this system, by the same rule.
std::string DirectoryOf(std::string_view path);

// The POSIX rule: what follows the last "/", or the whole path when it
// holds none.
std::string PosixFileNamePart(std::string_view path);

// The Windows rule for a path in code page 932: the bytes after the last
// "\" or ":"; a 0x5C byte that is the trail byte of a double-byte character
// (after a lead byte 0x81-0x9F or 0xE0-0xFC, counted from the start) is no
// separator.
std::string WindowsFileNamePart(std::string_view path);

// The POSIX rule: up to the last "/", without that "/", except that the
// root keeps it ("/a" gives "/"). Empty when there is no "/".
std::string PosixDirectoryOf(std::string_view path);

// The Windows rule: up to the last separator of WindowsFileNamePart,
// without that final backslash, except that a drive's root keeps the one
// after its colon ("C:\a.ini" gives "C:\"). Empty when there is none.
std::string WindowsDirectoryOf(std::string_view path);

// The words of a command line as the program receives it whole (on
// Windows): blanks and control characters separate them; a stretch in
// double quotes may hold blanks, and the quotes are not part of the word
// ("" alone is an empty word). The first word is the program's own name.
// Bytes of a double-byte character are never taken for a blank or a quote
// (no trail byte of code page 932 lies below 0x40).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The entry-count text: "0 曲" for the empty list, else the row count and " 曲".
std::string CountText(bool listEmpty, int rowCount);

// A name for a message: control bytes shown as <CR>, <LF> or <0xHH>, every
// other byte as it is.
std::string PrintableName(std::string_view name);

// Length text "%d:%02d" of a length in milliseconds (whole minutes, seconds).
std::string LengthText(std::int64_t milliseconds);

}  // namespace kelvo
