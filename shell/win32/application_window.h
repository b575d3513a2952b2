#pragma once
// The application window: the hidden top-level window that stands for the
// program on the task bar. Its caption is the application title, which the
// task-bar button shows, and its system menu (the task-bar button's menu)
// carries the player's two commands, play/stop and next, above Close. The
// main window is owned by it: minimizing the main window minimizes this
// one (the task-bar button), restoring this one brings the main window
// back.

#include <cstdint>
#include <functional>
#include <string>

#include "core/platform.h"

namespace kelvo {

class Win32ApplicationWindow : public ISystemMenu {
 public:
  // The system commands of the hook: the message and its wParam; true when
  // the player took it.
  using CommandHandler = std::function<bool(unsigned message, std::uintptr_t wParam)>;

  Win32ApplicationWindow();
  ~Win32ApplicationWindow() override;
  Win32ApplicationWindow(const Win32ApplicationWindow&) = delete;
  Win32ApplicationWindow& operator=(const Win32ApplicationWindow&) = delete;

  // Makes the window with the title, gives its class the icon "MAINICON"
  // of the program (when there is one), adds "再生(&P)", "次を再生(&F)" and a
  // separator before Close of its system menu, and installs the hook that
  // hands every system command to `onCommand` first. False when the window
  // could not be made.
  bool Create(const std::string& title, CommandHandler onCommand);

  // The window (an HWND).
  void* Window() const { return window_; }
  // The main window it stands for (an HWND): activated in its place, closed
  // by its Close.
  void SetMainWindow(void* window) { main_ = window; }
  void SetTitle(const std::string& title);
  // Minimizes the program to its task-bar button.
  void Minimize();

  // --- ISystemMenu ---
  void ModifyItem(unsigned commandId, const std::string& text) override;

  // The window's own handling, under the hook (`window` is its HWND).
  std::intptr_t Handle(void* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  // The hook.
  std::intptr_t Hook(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

 private:
  void* window_ = nullptr;
  void* main_ = nullptr;
  // The window procedure the hook replaced; every message the hook does not
  // take goes there.
  std::intptr_t savedProcedure_ = 0;
  CommandHandler onCommand_;
};

}  // namespace kelvo
