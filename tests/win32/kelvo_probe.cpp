// kelvo_probe: drives and reads a running kelvo.exe from outside, as another
// program (or the shell) would, for the smoke test under Wine. Texts are
// printed in UTF-8.
//
//   kelvo_probe wait-window MS            the main window is there
//   kelvo_probe wait-title TEXT MS        its title reads TEXT (prints the ms it took)
//   kelvo_probe wait-label NAME TEXT MS   the label NAME reads TEXT
//   kelvo_probe title | labels | rows | menus | sysmenu | rect
//   kelvo_probe syscommand N              WM_SYSCOMMAND N to the application window
//   kelvo_probe drop FILE...              a WM_DROPFILES of the files (ANSI names)
//   kelvo_probe wheel DELTA               a WM_MOUSEWHEEL of DELTA
//   kelvo_probe move LEFT TOP WIDTH HEIGHT
//   kelvo_probe close MS                  WM_CLOSE, then waits for the window to go
//   kelvo_probe windows                   how many main windows there are
//
// Exit status 0 when done, 1 when a wait ran out or the window is missing.

#include <windows.h>
// commctrl.h and shellapi.h need the types windows.h defines first.
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::map<std::string, int> kLabels{{"Label1", 1010},
                                         {"PlayStatus", 1011},
                                         {"CurrentFileName", 1012},
                                         {"NumberofList", 1013},
                                         {"Nameoflist", 1014}};

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                      nullptr, nullptr);
  return bytes;
}

// A name as the ANSI code page's bytes, as the shell hands them over.
std::string Ansi(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  const int m = WideCharToMultiByte(CP_ACP, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(m), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), n, bytes.data(), m, nullptr, nullptr);
  return bytes;
}

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return Utf8(text);
}

HWND MainWindow() {
  return FindWindowW(L"TFileListForm", nullptr);
}

BOOL CALLBACK CountMainWindow(HWND window, LPARAM counted) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (lstrcmpW(name, L"TFileListForm") == 0) ++*reinterpret_cast<int*>(counted);
  return TRUE;
}

HWND ApplicationWindow() {
  HWND main = MainWindow();
  return main != nullptr ? GetWindow(main, GW_OWNER) : nullptr;
}

// Waits until `ready` is true, up to `ms`; prints the milliseconds it took.
template <class F>
bool WaitFor(int ms, F ready) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    if (ready()) {
      Print("after " + std::to_string(took) + " ms");
      return true;
    }
    if (took > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string LabelText(const std::string& name) {
  HWND main = MainWindow();
  const auto it = kLabels.find(name);
  if (main == nullptr || it == kLabels.end()) return {};
  HWND label = GetDlgItem(main, it->second);
  return label != nullptr ? TextOf(label) : std::string();
}

std::string MenuString(HMENU menu, UINT position) {
  wchar_t text[256] = {};
  GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
  return Utf8(text);
}

// Memory in the player's process, for the messages that carry addresses.
class RemoteMemory {
 public:
  RemoteMemory(HWND window, std::size_t size) : size_(size) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
    if (process_ != nullptr)
      address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteMemory() {
    if (process_ != nullptr) CloseHandle(process_);
  }
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;
  void* Address() const { return address_; }
  bool Write(const void* data, std::size_t size, std::size_t offset = 0) {
    return address_ != nullptr &&
           WriteProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, nullptr);
  }
  bool Read(void* data, std::size_t size, std::size_t offset = 0) {
    return address_ != nullptr &&
           ReadProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, nullptr);
  }
  // Left to the player: a drop's memory is released by its DragFinish.
  void Keep() { address_ = nullptr; }

 private:
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
  std::size_t size_;
};

int Rows() {
  HWND main = MainWindow();
  HWND list = main != nullptr ? GetDlgItem(main, 1000) : nullptr;
  if (list == nullptr) return 1;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  constexpr int kChars = 1024;
  RemoteMemory memory(list, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
  if (memory.Address() == nullptr) return 1;
  for (int row = 0; row < count; ++row) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iSubItem = 1;
    item.cchTextMax = kChars;
    item.pszText =
        reinterpret_cast<wchar_t*>(static_cast<char*>(memory.Address()) + sizeof(LVITEMW));
    memory.Write(&item, sizeof(item));
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(memory.Address()));
    std::wstring text(kChars, L'\0');
    memory.Read(text.data(), kChars * sizeof(wchar_t), sizeof(LVITEMW));
    text.resize(wcsnlen(text.c_str(), kChars));
    Print(Utf8(text));
  }
  return 0;
}

int Drop(const std::vector<std::string>& files) {
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  // A DROPFILES record and the names, each ended by a NUL, one more at the
  // end, written into the player's own memory (a drop handle of fixed
  // memory is its address).
  std::string names;
  for (const std::string& file : files) {
    names += Ansi(file);
    names += '\0';
  }
  names += '\0';
  DROPFILES header{};
  header.pFiles = sizeof(header);
  header.fWide = FALSE;
  RemoteMemory memory(main, sizeof(header) + names.size());
  if (!memory.Write(&header, sizeof(header)) ||
      !memory.Write(names.data(), names.size(), sizeof(header)))
    return 1;
  PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(memory.Address()), 0);
  memory.Keep();
  return 0;
}

}  // namespace

int main() {
  // The arguments as UTF-8, whatever the ANSI code page.
  std::vector<std::string> args;
  int count = 0;
  if (wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) args.push_back(Utf8(words[i]));
    LocalFree(words);
  }
  if (args.empty()) return 2;
  const std::string& command = args[0];
  const auto number = [&](std::size_t i) {
    return i < args.size() ? std::atoi(args[i].c_str()) : 0;
  };
  if (command == "wait-window")
    return WaitFor(number(1), [] { return MainWindow() != nullptr; }) ? 0 : 1;
  if (command == "wait-title" && args.size() >= 3) {
    const std::string wanted = args[1];
    if (WaitFor(number(2), [&] { return MainWindow() && TextOf(MainWindow()) == wanted; }))
      return 0;
    Print("the title reads \"" +
          (MainWindow() ? TextOf(MainWindow()) : std::string("(no window)")) + "\"");
    return 1;
  }
  if (command == "wait-label" && args.size() >= 4) {
    const std::string name = args[1];
    const std::string wanted = args[2];
    if (WaitFor(number(3), [&] { return LabelText(name) == wanted; })) return 0;
    Print(name + " reads \"" + LabelText(name) + "\"");
    return 1;
  }
  HWND main = MainWindow();
  if (command == "windows") {
    int count = 0;
    EnumWindows(CountMainWindow, reinterpret_cast<LPARAM>(&count));
    Print(std::to_string(count));
    return 0;
  }
  if (main == nullptr) {
    Print("no kelvo window");
    return 1;
  }
  if (command == "title") {
    Print(TextOf(main));
    HWND application = ApplicationWindow();
    Print(application != nullptr ? TextOf(application) : std::string("(no application window)"));
    return 0;
  }
  if (command == "labels") {
    for (const auto& [name, id] : kLabels) Print(name + "=" + LabelText(name));
    return 0;
  }
  if (command == "rows") return Rows();
  if (command == "menus") {
    HMENU bar = GetMenu(main);
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
      std::string line = MenuString(bar, static_cast<UINT>(i)) + ":";
      HMENU popup = GetSubMenu(bar, i);
      for (int j = 0; j < GetMenuItemCount(popup); ++j) {
        const UINT state = GetMenuState(popup, static_cast<UINT>(j), MF_BYPOSITION);
        line += " ";
        if (state & MF_SEPARATOR) {
          line += "-";
        } else {
          line += MenuString(popup, static_cast<UINT>(j));
          if (state & MF_CHECKED) line += "[x]";
        }
      }
      Print(line);
    }
    return 0;
  }
  if (command == "sysmenu") {
    HWND application = ApplicationWindow();
    HMENU menu = application != nullptr ? GetSystemMenu(application, FALSE) : nullptr;
    if (menu == nullptr) return 1;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      const UINT id = GetMenuItemID(menu, i);
      const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
      Print(std::to_string(id) + " " +
            ((state & MF_SEPARATOR) ? std::string("-") : MenuString(menu, static_cast<UINT>(i))));
    }
    return 0;
  }
  if (command == "rect") {
    RECT rect{};
    GetWindowRect(main, &rect);
    Print(std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
          std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top));
    return 0;
  }
  if (command == "syscommand") {
    HWND application = ApplicationWindow();
    if (application == nullptr) return 1;
    SendMessageW(application, WM_SYSCOMMAND, static_cast<WPARAM>(number(1)), 0);
    return 0;
  }
  if (command == "drop") return Drop(std::vector<std::string>(args.begin() + 1, args.end()));
  if (command == "wheel") {
    SendMessageW(main, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<short>(number(1))), 0);
    return 0;
  }
  if (command == "move") {
    return SetWindowPos(main, nullptr, number(1), number(2), number(3), number(4),
                        SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  }
  if (command == "close") {
    PostMessageW(main, WM_CLOSE, 0, 0);
    return WaitFor(number(1), [] { return MainWindow() == nullptr; }) ? 0 : 1;
  }
  return 2;
}
