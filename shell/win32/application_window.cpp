/*
 * Keeps a top-level window of no size whose only visible part is its task-bar button.
 * ApplicationProcedure finds the Win32ApplicationWindow through the pointer stored in the window's
 * user data at WM_NCCREATE, and passes messages to Handle. After Create, the window procedure is
 * replaced by AppWndProc, which calls Hook. System commands therefore reach the command handler
 * first, and everything it declines falls through to the saved procedure, which is
 * ApplicationProcedure and so Handle. Handle passes activation and closing on to the main window
 * set by SetMainWindow.
 */
#include "shell/win32/application_window.h"

#include <windows.h>

#include "playback/playback_control.h"
#include "shell/win32/utf16.h"

namespace kelvo {

namespace {

// Shared by RegisterOnce and Create; registration is skipped when a class of this name already
// exists in the module.
constexpr wchar_t kClassName[] = L"KelvoApplication";

// Null before WM_NCCREATE stores the pointer and again after the destructor clears it; callers
// then fall back to DefWindowProcW.
Win32ApplicationWindow* Of(HWND window) {
  return reinterpret_cast<Win32ApplicationWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK ApplicationProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // lpCreateParams is the `this` that Create passes to CreateWindowExW, so from here on
    // Of(window) yields the object.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (Win32ApplicationWindow* self = Of(window))
    return self->Handle(window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

// Installed by Create in place of the class procedure. Once the destructor clears the user data it
// finds no object and only default processing remains.
LRESULT CALLBACK AppWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (Win32ApplicationWindow* self = Of(window)) return self->Hook(message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterOnce(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // A second Create, or a second object, reuses the class already registered.
  if (GetClassInfoExW(instance, kClassName, &existing)) return true;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = ApplicationProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = kClassName;
  return RegisterClassExW(&windowClass) != 0;
}

}  // namespace

Win32ApplicationWindow::Win32ApplicationWindow() = default;

// The user data is cleared before DestroyWindow, so the messages of the destruction no longer
// reach this object.
Win32ApplicationWindow::~Win32ApplicationWindow() {
  if (window_ != nullptr) {
    SetWindowLongPtrW(static_cast<HWND>(window_), GWLP_USERDATA, 0);
    DestroyWindow(static_cast<HWND>(window_));
  }
}

bool Win32ApplicationWindow::Create(const std::string& title, CommandHandler onCommand) {
  // Kept even when Create fails later.
  onCommand_ = std::move(onCommand);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // On any failure window_ stays null, and SetTitle, Minimize and ModifyItem then do nothing.
  if (!RegisterOnce(instance)) return false;
  // A window of no size in the middle of the screen: only its task-bar
  // button is seen.
  HWND window =
      CreateWindowExW(0, kClassName, Utf16(title).c_str(),
                      WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                      GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                      nullptr, nullptr, instance, this);
  if (window == nullptr) return false;
  window_ = window;

  // The program's icon for its task-bar button; without one the class keeps
  // the system's.
  if (HICON icon = LoadIconW(instance, L"MAINICON")) {
    // Set on the class, not on the window, so every window of this class shows this icon.
    SetClassLongPtrW(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
  }
  if (HMENU menu = GetSystemMenu(window, FALSE)) {
    // Each goes directly before Close: play/stop, next, a separator, Close.
    InsertMenuW(menu, SC_CLOSE, MF_BYCOMMAND | MF_STRING, SC_PLAYSTOP, L"再生(&P)");
    InsertMenuW(menu, SC_CLOSE, MF_BYCOMMAND | MF_STRING, SC_PLAYNEXT, L"次を再生(&F)");
    InsertMenuW(menu, SC_CLOSE, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
    DrawMenuBar(window);
  }
  // From here on the hook sees every message of the window.
  savedProcedure_ = GetWindowLongPtrW(window, GWLP_WNDPROC);
  // The procedure read just before is ApplicationProcedure, so the messages the hook passes on
  // still reach Handle.
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AppWndProc));
  // Shown without activation, so the task-bar button appears without taking focus from other
  // windows.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  return true;
}

void Win32ApplicationWindow::SetTitle(const std::string& title) {
  // The caption is what the task-bar button shows; before a successful Create the title is
  // dropped.
  if (window_ != nullptr) SetWindowTextW(static_cast<HWND>(window_), Utf16(title).c_str());
}

void Win32ApplicationWindow::Minimize() {
  if (window_ != nullptr) ShowWindow(static_cast<HWND>(window_), SW_MINIMIZE);
}

void Win32ApplicationWindow::ModifyItem(unsigned commandId, const std::string& text) {
  if (window_ == nullptr) return;
  HMENU menu = GetSystemMenu(static_cast<HWND>(window_), FALSE);
  if (menu == nullptr) return;
  // Only the text changes and the item keeps its id; when no item of the system menu has that id,
  // nothing changes.
  ModifyMenuW(menu, commandId, MF_BYCOMMAND | MF_STRING, commandId, Utf16(text).c_str());
}

std::intptr_t Win32ApplicationWindow::Hook(unsigned message, std::uintptr_t wParam,
                                           std::intptr_t lParam) {
  // Only WM_SYSCOMMAND is offered to the handler, with its raw wParam. When the handler returns
  // true the message ends here, so neither Handle nor default processing sees it.
  if (message == WM_SYSCOMMAND && onCommand_ && onCommand_(message, wParam)) return 0;
  return CallWindowProcW(reinterpret_cast<WNDPROC>(savedProcedure_), static_cast<HWND>(window_),
                         message, wParam, lParam);
}

std::intptr_t Win32ApplicationWindow::Handle(void* handle, unsigned message, std::uintptr_t wParam,
                                             std::intptr_t lParam) {
  HWND window = static_cast<HWND>(handle);
  // Null until SetMainWindow is called; while it is null, activation keeps the default and Close
  // does nothing.
  HWND main = static_cast<HWND>(main_);
  switch (message) {
    case WM_GETMINMAXINFO: {
      // No size at all, whatever its caption asks for.
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // A minimum of zero, so the default minimum tracking size of a captioned window cannot give
      // this window a size.
      info->ptMinTrackSize = POINT{0, 0};
      return 0;
    }
    // Only activation while this window is not minimized and the main window is visible is
    // redirected. Returning 0 skips DefWindowProcW, which would otherwise keep the focus on this
    // window of no size.
    case WM_ACTIVATE:
      // Activated (from its task-bar button): the main window, or the box
      // that holds it, takes over.
      if (LOWORD(wParam) != WA_INACTIVE && main != nullptr && IsWindowVisible(main) &&
          !IsIconic(window)) {
        // A disabled main window cannot take the activation, so its last active owned popup takes
        // it; if that is null, the main window is tried anyway.
        HWND target = IsWindowEnabled(main) ? main : GetLastActivePopup(main);
        SetActiveWindow(target != nullptr ? target : main);
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a system command's wParam, so they are masked off
      // before the comparison with SC_CLOSE.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        // Posted, so the main window closes from its own queue after this handler has returned;
        // this window itself is not destroyed here.
        if (main != nullptr) PostMessageW(main, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_CLOSE:
      // A WM_CLOSE sent directly is handed on the same way; returning 0 keeps DefWindowProcW from
      // destroying this window.
      if (main != nullptr) PostMessageW(main, WM_CLOSE, 0, 0);
      return 0;
    default:
      break;
  }
  // Everything else, including system commands the hook's handler declined, gets default
  // processing.
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kelvo
