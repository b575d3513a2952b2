#include "shell/win32/win32_file_dialogs.h"

#include <windows.h>
// commdlg.h needs the types windows.h defines first.
#include <cderr.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "shell/win32/utf16.h"

namespace kelvo {

namespace {

// Room for the names of many chosen files at once (the dialog says when it
// is still too small).
constexpr DWORD kOpenBufferChars = 1 << 20;
constexpr DWORD kSaveBufferChars = 32768;

// The texts of a buffer up to its first empty one.
std::vector<std::wstring> BufferTexts(const std::vector<wchar_t>& buffer) {
  std::vector<std::wstring> texts;
  std::size_t i = 0;
  while (i < buffer.size() && buffer[i] != L'\0') {
    const std::size_t start = i;
    while (i < buffer.size() && buffer[i] != L'\0') ++i;
    texts.emplace_back(buffer.data() + start, i - start);
    ++i;
  }
  return texts;
}

}  // namespace

std::wstring Win32FileDialogs::FilterText(const std::vector<TFileFilter>& filters) {
  std::wstring text;
  for (const auto& [display, pattern] : filters) {
    text += Utf16(display);
    text += L'\0';
    text += Utf16(pattern);
    text += L'\0';
  }
  text += L'\0';
  return text;
}

std::vector<std::string> Win32FileDialogs::AnsiNames(const std::vector<std::wstring>& names,
                                                     const std::string& caption) {
  std::vector<std::string> bytes;
  std::string refused;
  for (const std::wstring& name : names) {
    if (auto ansi = Utf16ToAnsi(name)) {
      bytes.push_back(std::move(*ansi));
    } else {
      refused += "\n" + Utf8(name);
    }
  }
  if (!refused.empty() && showBox_) {
    showBox_(
        "次のファイルの名前には、このシステムの文字コードで表せない文字があるため、"
        "扱えません。" +
            refused,
        caption, 0x30 /* exclamation */);
  }
  return bytes;
}

namespace {

// A dialog's record, with the texts and buffers it points into.
struct DialogRecord {
  DialogRecord(void* owner, const TDialogRequest& request, DWORD fileChars, DWORD flags)
      : title(Utf16(request.Title)),
        filter(Win32FileDialogs::FilterText(request.Filters)),
        initialDir(AnsiToUtf16(request.InitialDir)),
        defaultExt(Utf16(request.DefaultExt)),
        file(fileChars + 2, L'\0'),
        fileTitle(384, L'\0') {
    record.lStructSize = sizeof(record);
    record.hwndOwner = static_cast<HWND>(owner);
    record.lpstrFilter = filter.c_str();
    record.nFilterIndex = 1;
    record.lpstrFile = file.data();
    record.nMaxFile = fileChars;
    record.lpstrFileTitle = fileTitle.data();
    record.nMaxFileTitle = static_cast<DWORD>(fileTitle.size());
    record.lpstrInitialDir = initialDir.c_str();
    record.lpstrTitle = title.c_str();
    // The current folder stays where it is: entries of a list named with
    // relative paths are found there still.
    record.Flags = flags | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    record.lpstrDefExt = defaultExt.c_str();
  }
  DialogRecord(const DialogRecord&) = delete;
  DialogRecord& operator=(const DialogRecord&) = delete;

  const std::wstring title;
  const std::wstring filter;
  const std::wstring initialDir;
  const std::wstring defaultExt;
  std::vector<wchar_t> file;
  std::vector<wchar_t> fileTitle;
  OPENFILENAMEW record{};
};

}  // namespace

std::optional<std::vector<std::string>> Win32FileDialogs::RunOpen(const TDialogRequest& request) {
  DialogRecord dialog(owner_, request, kOpenBufferChars,
                      OFN_FILEMUSTEXIST | (request.MultiSelect ? OFN_ALLOWMULTISELECT : 0));
  const std::vector<wchar_t>& file = dialog.file;
  if (!GetOpenFileNameW(&dialog.record)) {
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL && showBox_) {
      showBox_(
          "選択したファイル数が多すぎて処理できません。ファイル数を減らして再度行ってください。",
          "演奏するファイルの選択", 0x40 /* information */);
    }
    return std::nullopt;
  }
  std::vector<std::wstring> texts;
  if (request.MultiSelect) {
    texts = BufferTexts(file);
  } else {
    texts.emplace_back(file.data());
  }
  // Each text is converted alone, so that a folder or a name the code page
  // cannot hold is named in the box.
  std::vector<std::string> chosen;
  if (texts.size() <= 1) {
    chosen = AnsiNames(texts, request.Title);
  } else {
    const std::vector<std::string> folder = AnsiNames({texts[0]}, request.Title);
    if (folder.empty()) return std::nullopt;
    std::vector<std::string> parts = folder;
    const std::vector<std::string> names =
        AnsiNames(std::vector<std::wstring>(texts.begin() + 1, texts.end()), request.Title);
    if (names.empty()) return std::nullopt;
    parts.insert(parts.end(), names.begin(), names.end());
    chosen = JoinDialogFileNames(parts);
  }
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

std::optional<std::string> Win32FileDialogs::RunSave(const TDialogRequest& request) {
  DialogRecord dialog(owner_, request, kSaveBufferChars, 0);
  const std::wstring proposed = AnsiToUtf16(request.ProposedName);
  proposed.copy(dialog.file.data(), std::min<std::size_t>(proposed.size(), kSaveBufferChars - 1));
  if (!GetSaveFileNameW(&dialog.record)) return std::nullopt;
  std::vector<std::string> chosen = AnsiNames({std::wstring(dialog.file.data())}, request.Title);
  if (chosen.empty() || chosen.front().empty()) return std::nullopt;
  return chosen.front();
}

}  // namespace kelvo
