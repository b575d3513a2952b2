/*
 * Converts between UTF-8, the ANSI code page and UTF-16 in two passes: each call first asks the
 * system for the length it needs, then converts into a buffer of exactly that size. Empty input or
 * a failed conversion gives an empty text, except that Utf16ToAnsi gives nothing when a character
 * has no exact ANSI form.
 */
#include "shell/win32/utf16.h"

#include <windows.h>

#include <algorithm>

namespace kelvo {

namespace {

// Clamps a size to the int the conversion calls take, so a longer text is converted only up to
// 0x7FFFFFFF units.
int Length(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, 0x7FFFFFFF));
}

std::wstring ToWide(unsigned codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  // With no buffer, the call returns the length needed, and zero means it failed.
  const int n = MultiByteToWideChar(codePage, 0, bytes.data(), Length(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), Length(bytes.size()), text.data(), n);
  return text;
}

}  // namespace

std::wstring Utf16(std::string_view utf8) {
  return ToWide(CP_UTF8, utf8);
}

std::string Utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = Length(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

std::wstring AnsiToUtf16(std::string_view ansi) {
  return ToWide(CP_ACP, ansi);
}

std::optional<std::string> Utf16ToAnsi(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  // A system whose ANSI code page is UTF-8 holds every character (and
  // takes no question about a stand-in character).
  if (GetACP() == CP_UTF8) return Utf8(utf16);
  const int size = Length(utf16.size());
  // WC_NO_BEST_FIT_CHARS keeps a character from becoming a look-alike, so any inexact character
  // sets this flag.
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, utf16.data(), size, nullptr, 0,
                                    nullptr, &lossy);
  if (n <= 0 || lossy) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, utf16.data(), size, bytes.data(), n, nullptr,
                      &lossy);
  // Checked again, because the real conversion reports its own replacements.
  if (lossy) return std::nullopt;
  return bytes;
}

}  // namespace kelvo
