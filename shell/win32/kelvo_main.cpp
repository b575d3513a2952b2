// kelvo.exe: the play-list player's program entry on Windows.

#include <windows.h>
// commctrl.h and ole2.h need the types windows.h defines first.
#include <commctrl.h>
#include <ole2.h>

#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "playback/mci/mci_device.h"
#include "settings/win32/registry_win32.h"
#include "shell/file_list_form.h"
#include "shell/win32/application_window.h"
#include "shell/win32/main_window.h"
#include "shell/win32/utf16.h"
#include "shell/win32/win32_event_loop.h"
#include "shell/win32/win32_file_dialogs.h"

namespace {

constexpr wchar_t kAppTitle[] = L"オーディオ再生";

// A path made absolute, for a player that runs in another folder.
std::string FullPath(const std::string& path) {
  const DWORD size = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::string full(size, '\0');
  const DWORD written = GetFullPathNameA(path.c_str(), size, full.data(), nullptr);
  if (written == 0 || written >= size) return path;
  full.resize(written);
  return full;
}

// Set once the running kelvo has taken the files.
std::atomic<bool> handedOver{false};

BOOL CALLBACK CloseWaitingBox(HWND window, LPARAM) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (lstrcmpW(name, L"#32770") == 0) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// Runs in the waiting box's own message loop: closes it once the files
// are handed over.
void CALLBACK LookWhetherHandedOver(HWND, UINT, UINT_PTR, DWORD) {
  if (handedOver) EnumThreadWindows(GetCurrentThreadId(), CloseWaitingBox, 0);
}

// Hands media files to the kelvo that runs: a WM_COPYDATA to its window,
// which answers at once and adds them as the Add command does. A kelvo that
// is busy is waited for however long it takes; after 3 seconds a box says
// so and lets the user stop waiting. 0 when handed over (or no kelvo runs,
// `running` false), 1 when the user stopped waiting.
int AddFilesToRunningKelvo(const std::vector<std::string>& files, bool& running) {
  HWND target = FindWindowW(kelvo::Win32MainWindow::kClassName, nullptr);
  running = target != nullptr;
  if (!running) return 0;
  std::string bytes;
  for (const std::string& file : files) {
    bytes += file;
    bytes += '\0';
  }
  HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread sender([&] {
    COPYDATASTRUCT data{};
    data.dwData = kelvo::Win32MainWindow::kAddFilesData;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = bytes.data();
    SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    handedOver = true;
    if (answered != nullptr) SetEvent(answered);
  });
  const DWORD waited = answered != nullptr ? WaitForSingleObject(answered, 3000) : WAIT_TIMEOUT;
  if (waited != WAIT_OBJECT_0 && !handedOver) {
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, LookWhetherHandedOver);
    MessageBoxW(nullptr,
                L"起動しているオーディオ再生がファイルを受け取るのを待っています…\n"
                L"OK を押すと待つのをやめます。",
                kAppTitle, MB_OK | MB_ICONINFORMATION);
    KillTimer(nullptr, timer);
    if (!handedOver) {
      // The other kelvo may never answer: this one ends without it.
      // (The handle stays with the thread that may still set it.)
      sender.detach();
      return 1;
    }
  }
  sender.join();
  if (answered != nullptr) CloseHandle(answered);
  return 0;
}

int RunKelvo(const std::vector<std::string>& args, const std::vector<std::string>& added,
             int showCommand) {
  kelvo::Win32EventLoop loop;
  kelvo::Win32ApplicationWindow application;
  kelvo::Win32MainWindow window(application);
  // The system menu's commands go to the player once it is there.
  if (!application.Create("オーディオ再生", [&window](unsigned message, std::uintptr_t wParam) {
        bool handled = false;
        window.Run([&](kelvo::TFileListForm& f) { handled = f.AppWndProc(message, wParam); });
        return handled;
      })) {
    return 1;
  }
  if (!window.Create()) return 1;
  application.SetMainWindow(window.Window());

  kelvo::MciMediaDevice device(loop);
  kelvo::Win32FileDialogs dialogs(
      window.Window(), [&window](const std::string& text, const std::string& caption,
                                 unsigned flags) { window.ShowMessageBox(text, caption, flags); });
  kelvo::TFileListForm form(window, loop, device, application, dialogs,
                            kelvo::Win32RegistryFactory());
  window.Attach(form);
  window.onAddFiles = [&loop, &window](std::vector<std::string> paths) {
    loop.Post([&window, paths = std::move(paths)] {
      window.Run([&paths](kelvo::TFileListForm& f) { f.AddFiles(paths); });
    });
  };
  loop.SetErrorHandler([&window](const std::exception& error) { window.ShowException(error); });

  // The start-up reads its play-list files off the window's thread while
  // the messages run: when that takes a while, the window is shown meanwhile
  // and answers.
  HWND main = static_cast<HWND>(window.Window());
  loop.StartTimer(300, [&form, &window, showCommand] {
    HWND shown = static_cast<HWND>(window.Window());
    if (!form.Closed && shown != nullptr && !IsWindowVisible(shown)) ShowWindow(shown, showCommand);
  });
  form.FormCreate(args);
  if (!added.empty() && !form.Closed) form.Handle([&] { form.AddFiles(added); });
  // The window may have been closed already, while the start-up waited on
  // a file: then it stays closed.
  if (!form.Closed && window.Window() != nullptr) {
    if (!IsWindowVisible(main)) ShowWindow(main, showCommand);
    UpdateWindow(main);
    loop.Run();
  }
  loop.SetErrorHandler(nullptr);
  window.onAddFiles = nullptr;
  window.Detach();
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
  // Every argument is a play-list file, as the bytes given (the ANSI code
  // page's); after --add, media files to add.
  std::vector<std::string> words = kelvo::SplitCommandLine(GetCommandLineA());
  std::vector<std::string> args(words.empty() ? words.end() : words.begin() + 1, words.end());
  std::vector<std::string> added;
  if (!args.empty() && args.front() == "--add") {
    for (std::size_t i = 1; i < args.size(); ++i)
      if (!args[i].empty()) added.push_back(FullPath(args[i]));
    args.clear();
    // One player: files to add go to the one that runs.
    bool running = false;
    const int handed = AddFilesToRunningKelvo(added, running);
    if (running) return handed;
  }

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);
  // The file dialogs and drops use the shell's objects.
  const HRESULT ole = OleInitialize(nullptr);
  int result = 0;
  try {
    result = RunKelvo(args, added, showCommand == SW_HIDE ? SW_SHOWNORMAL : showCommand);
  } catch (const std::exception& error) {
    MessageBoxW(nullptr, kelvo::Utf16(error.what()).c_str(), kAppTitle, MB_OK | MB_ICONSTOP);
  }
  if (SUCCEEDED(ole)) OleUninitialize();
  return result;
}
