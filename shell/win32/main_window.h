#pragma once
// The player's main window on Windows: the menus, the toolbar, the labels
// of the top panel, the play list as an owner-data list view and the status
// line, built from the window's design. It shows the state the player holds
// and forwards every user event and window message to the player's handler
// of the same name; it holds no player logic of its own.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/platform.h"
#include "shell/file_list_form.h"
#include "shell/win32/play_list_view.h"
#include "shell/window_design.h"

namespace kelvo {

class Win32ApplicationWindow;

class Win32MainWindow : public IFormView {
 public:
  // The window's class name, by which another kelvo finds it.
  static constexpr const wchar_t* kClassName = L"TFileListForm";
  // WM_COPYDATA's dwData for files handed over by `kelvo --add`: the paths
  // as the ANSI code page's bytes, each ended by a NUL.
  static constexpr std::uintptr_t kAddFilesData = 0x4B4C5641;  // "KLVA"

  explicit Win32MainWindow(Win32ApplicationWindow& application);
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  // Makes the window and its controls, hidden, at its design size. False
  // when the window could not be made.
  bool Create();
  // The window (an HWND); nullptr once it is gone.
  void* Window() const { return window_; }

  // The player this window shows and forwards to; `form` must stay until
  // Detach or the window's end.
  void Attach(TFileListForm& form);
  void Detach();

  // Runs a handler of the player; an error that leaves it is shown in a box
  // with the title as caption and a stop icon. False when there is no
  // player or an error came out.
  bool Run(const std::function<void(TFileListForm&)>& handler);
  void ShowException(const std::exception& error);

  // Files handed over by another kelvo (`kelvo --add`).
  std::function<void(std::vector<std::string> paths)> onAddFiles;

  // --- IFormView ---
  void Changed(FormElement element) override;
  int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  void FocusPlayList() override;
  void SetStatusBarVisible(bool visible) override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;
  TWindowPlacement Placement() const override;
  void SetPlacement(const TWindowPlacement& placement) override;
  int PlayListFontHeight() const override;
  void SetDefaultRowHeight(int pixels) override;
  unsigned RegisterMessage(const std::string& name) override;
  void DragAcceptFiles(bool accept) override;
  void InstallHintHandler() override;
  void Close() override;

  // The window procedure's work (`window` is the HWND).
  std::intptr_t Handle(void* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

  // Design pixels (96 dpi) in the screen's pixels.
  int Scale(int pixels) const;

 private:
  struct Command {
    FormClick click = nullptr;
    std::string hint;
    // The option flag the item's check shows, or nullptr.
    TMenuItem TPlayerCore::*option = nullptr;
  };

  bool BuildControls();
  void BuildMenus();
  bool BuildToolBar();
  void BuildLabels();
  void ChooseFont();

  void Layout();
  void ShowLabel(const TLabelDesign& design);
  void LayOutListLabels();
  void ShowOptions();
  void ShowAll();
  void SetTitleText(const std::string& title);

  void OnCommand(unsigned id);
  std::intptr_t OnNotify(const void* header);
  void Wheel(int delta);
  void Drop(void* drop);
  void MinMaxInfo(void* info);
  bool CopyData(const void* data);

  // Hints: the one of the control under the pointer, or of the highlighted
  // menu item.
  void SetHint(const std::string& hint);
  std::string HintUnderPointer() const;
  void PaintToolBarBorders();

  Win32ApplicationWindow& application_;
  TFileListForm* form_ = nullptr;
  void* window_ = nullptr;
  void* toolBar_ = nullptr;
  void* statusBar_ = nullptr;
  void* toolTip_ = nullptr;
  void* font_ = nullptr;
  void* images_ = nullptr;
  int fontHeight_ = -kFontPixels;
  int dpi_ = 96;
  Win32PlayListView playList_;
  std::map<std::string, void*> labels_;
  std::map<unsigned, Command> commands_;
  std::map<std::string, unsigned> commandIds_;
  std::vector<std::wstring> buttonHints_;
  std::wstring tipText_;
  std::string currentHint_;
  bool hintsInstalled_ = false;
  bool statusBarVisible_ = true;
  bool hintTimer_ = false;
  TWheelNotches wheel_;
};

}  // namespace kelvo
