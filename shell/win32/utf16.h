#pragma once
// Texts at the Win32 boundary. The window's own texts are UTF-8 in our
// sources and go to the wide functions as UTF-16; paths are the ANSI code
// page's bytes and are converted only to be shown.

#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

// UTF-8 to UTF-16 and back; an invalid sequence becomes U+FFFD.
std::wstring Utf16(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);

// A path's ANSI bytes as UTF-16, for showing it.
std::wstring AnsiToUtf16(std::string_view ansi);
// UTF-16 to the ANSI code page's bytes; nothing when a character has no
// exact form there (such a name cannot reach the A functions).
std::optional<std::string> Utf16ToAnsi(std::wstring_view utf16);

}  // namespace kelvo
