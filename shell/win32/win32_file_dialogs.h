#pragma once
// The player's open and save dialogs as the system's common file dialogs.
// Their texts (titles, filters) are shown in UTF-16, so that they read
// right on any Windows; the chosen paths come back as the ANSI code page's
// bytes, as the list keeps them.

#include <functional>
#include <string>

#include "shell/file_list_form.h"

namespace kelvo {

class Win32FileDialogs : public IFileDialogs {
 public:
  // A box for the dialogs' own notices (text, caption, flags).
  using ShowBox = std::function<void(const std::string&, const std::string&, unsigned)>;

  Win32FileDialogs(void* owner, ShowBox showBox) : owner_(owner), showBox_(std::move(showBox)) {}

  // The window the dialogs are modal to (an HWND).
  void SetOwner(void* owner) { owner_ = owner; }

  std::optional<std::vector<std::string>> RunOpen(const TDialogRequest& request) override;
  std::optional<std::string> RunSave(const TDialogRequest& request) override;

  // The filters as the dialog takes them: display text and pattern of each,
  // every text ended by a NUL, and one more NUL after the last.
  static std::wstring FilterText(const std::vector<TFileFilter>& filters);

 private:
  // The ANSI bytes of the names; a name the ANSI code page cannot hold is
  // told in a box (the A functions could not open it) and left out.
  std::vector<std::string> AnsiNames(const std::vector<std::wstring>& names,
                                     const std::string& caption);

  void* owner_;
  ShowBox showBox_;
};

}  // namespace kelvo
