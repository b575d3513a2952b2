// The Win32 main window and application window, in the test's own process
// under Wine (with a display): what they show is read back from the real
// controls and menus, and events are sent to them as window messages.

#include <windows.h>
// commctrl.h and shellapi.h need the types windows.h defines first.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/memory_registry.h"
#include "fakes/scripted_device.h"
#include "fakes/scripted_dialogs.h"
#include "shell/file_list_form.h"
#include "shell/win32/application_window.h"
#include "shell/win32/main_window.h"
#include "shell/win32/utf16.h"
#include "shell/win32/win32_event_loop.h"
#include "shell/win32/win32_file_dialogs.h"

namespace kelvo {
namespace {

using testing::MemoryRegistry;
using testing::MemoryStore;
using testing::ScriptedDevice;
using testing::ScriptedDialogs;

constexpr int kPlayListId = 1000;
constexpr int kStatusBarId = 1002;

std::wstring MenuText(HMENU menu, int position) {
  wchar_t text[256] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), text, 256, MF_BYPOSITION);
  return text;
}

std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(application.Create("オーディオ再生", [this](unsigned message, std::uintptr_t w) {
      bool handled = false;
      window.Run([&](TFileListForm& f) { handled = f.AppWndProc(message, w); });
      return handled;
    }));
    ASSERT_TRUE(window.Create());
    application.SetMainWindow(window.Window());
    store->keyExists = true;
    form = std::make_unique<TFileListForm>(
        window, loop, device, application, dialogs,
        [store = store] { return std::make_unique<MemoryRegistry>(store); });
    window.Attach(*form);
    form->FormCreate({});
  }
  void TearDown() override {
    if (form) window.Detach();
  }

  HWND Main() const { return static_cast<HWND>(window.Window()); }
  HWND List() const { return GetDlgItem(Main(), kPlayListId); }
  std::wstring ListText(int row) {
    wchar_t text[300] = {};
    LVITEMW item{};
    item.iSubItem = 1;
    item.pszText = text;
    item.cchTextMax = 300;
    SendMessageW(List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return text;
  }
  std::wstring StatusText() {
    wchar_t text[300] = {};
    SendMessageW(GetDlgItem(Main(), kStatusBarId), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    return text;
  }
  void SetRows(const std::vector<std::string>& paths) {
    ListUpdate batch(form->PlayList);
    form->PlayList.Reset();
    int point = 0;
    for (const auto& path : paths) form->InsertEntry(point, path);
    form->ShowEntryCount();
  }

  Win32EventLoop loop;
  Win32ApplicationWindow application;
  Win32MainWindow window{application};
  ScriptedDevice device{loop};
  ScriptedDialogs dialogs;
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::unique_ptr<TFileListForm> form;
};

TEST_F(Win32WindowTest, MenusReadAsDesignedWithTheOptionsChecked) {
  HMENU bar = GetMenu(Main());
  ASSERT_NE(bar, nullptr);
  const std::vector<std::vector<std::wstring>> expected{
      {L"ファイル(&F)", L"開く(&O)...", L"上書き保存(&S)", L"名前を付けて保存(&A)...", L"-",
       L"追加(&I)...", L"演奏リストをクリア(&D)", L"-", L"終了(&X)"},
      {L"演奏(&P)", L"再生(&P)", L"停止(&S)", L"次を再生(&T)"},
      {L"オプション(&O)", L"ランダム(&A)[x]", L"リピート(&R)[x]", L"ステータスバーを表示(&S)[x]",
       L"ウインドウ位置を保存(&W)[x]", L"曲追加はその場に挿入(&I)"},
      {L"ヘルプ(&H)", L"このプログラムについて(&A)..."},
  };
  ASSERT_EQ(GetMenuItemCount(bar), static_cast<int>(expected.size()));
  for (int i = 0; i < GetMenuItemCount(bar); ++i) {
    std::vector<std::wstring> read{MenuText(bar, i)};
    HMENU popup = GetSubMenu(bar, i);
    for (int j = 0; j < GetMenuItemCount(popup); ++j) {
      const UINT state = GetMenuState(popup, static_cast<UINT>(j), MF_BYPOSITION);
      std::wstring text = (state & MF_SEPARATOR) ? L"-" : MenuText(popup, j);
      if (state & MF_CHECKED) text += L"[x]";
      read.push_back(text);
    }
    EXPECT_EQ(read, expected[static_cast<std::size_t>(i)]);
  }

  // A toggle from the menu shows the player's new check.
  const UINT insertMode = GetMenuItemID(GetSubMenu(bar, 2), 4);
  SendMessageW(Main(), WM_COMMAND, MAKEWPARAM(insertMode, 0), 0);
  EXPECT_TRUE(form->InsertModeMenu.Checked);
  EXPECT_EQ(GetMenuState(GetSubMenu(bar, 2), 4, MF_BYPOSITION) & MF_CHECKED, MF_CHECKED);
}

TEST_F(Win32WindowTest, SystemMenuCarriesPlayAndNextAboveCloseAndFollowsThePlayState) {
  HWND app = static_cast<HWND>(application.Window());
  HMENU menu = GetSystemMenu(app, FALSE);
  ASSERT_NE(menu, nullptr);
  // Directly above Close (the system may have items of its own after it).
  int close = -1;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (GetMenuItemID(menu, i) == SC_CLOSE) close = i;
  }
  ASSERT_GE(close, 3);
  const int n = close + 1;
  EXPECT_EQ(GetMenuItemID(menu, n - 4), SC_PLAYSTOP);
  EXPECT_EQ(MenuText(menu, n - 4), L"再生(&P)");
  EXPECT_EQ(GetMenuItemID(menu, n - 3), SC_PLAYNEXT);
  EXPECT_EQ(MenuText(menu, n - 3), L"次を再生(&F)");
  EXPECT_TRUE(GetMenuState(menu, static_cast<UINT>(n - 2), MF_BYPOSITION) & MF_SEPARATOR);

  // 1990 plays (the low four bits are the system's), 2015 plays the next;
  // 1983 and 2016 are not the player's.
  SetRows({"Z:\\a.wav", "Z:\\b.wav"});
  form->RandomMenu.Checked = false;
  SendMessageW(app, WM_SYSCOMMAND, 1990, 0);
  EXPECT_EQ(device.openTimes.size(), 1u);
  EXPECT_EQ(device.openFile, "Z:\\a.wav");
  EXPECT_EQ(MenuText(menu, n - 4), L"停止(&P)");
  EXPECT_EQ(WindowText(app), L"a.wav - オーディオ再生");
  EXPECT_EQ(WindowText(Main()), L"a.wav - オーディオ再生");
  SendMessageW(app, WM_SYSCOMMAND, 2015, 0);
  EXPECT_EQ(device.openFile, "Z:\\b.wav");
  SendMessageW(app, WM_SYSCOMMAND, 1983, 0);
  SendMessageW(app, WM_SYSCOMMAND, 2016, 0);
  EXPECT_EQ(device.openTimes.size(), 2u);
  SendMessageW(app, WM_SYSCOMMAND, 1984, 0);
  EXPECT_EQ(MenuText(menu, n - 4), L"再生(&P)");
  EXPECT_EQ(WindowText(app), L"オーディオ再生");
}

TEST_F(Win32WindowTest, ListViewShowsThePlayListsRowsAndSelection) {
  // Paths are the ANSI code page's bytes (932 here): shown as their text.
  SetRows({"Z:\\\x95\x5c\\\x83\x5c.wav", "three", "Z:\\c.mid"});
  EXPECT_EQ(ListView_GetItemCount(List()), 3);
  EXPECT_EQ(ListText(0), L"Z:\\表\\ソ.wav");
  EXPECT_EQ(ListText(2), L"Z:\\c.mid");
  // The control's own buffer is never overrun.
  wchar_t small[4] = {L'x', L'x', L'x', L'x'};
  LVITEMW item{};
  item.iSubItem = 1;
  item.pszText = small;
  item.cchTextMax = 4;
  SendMessageW(List(), LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::wstring(small), L"thr");

  // The view's selection is the player's row, both ways.
  ListView_SetItemState(List(), 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(form->PlayList.Row(), 2);
  form->PlayList.SetRow(1);
  EXPECT_EQ(ListView_GetNextItem(List(), -1, LVNI_SELECTED), 1);
  EXPECT_EQ(ListView_GetSelectedCount(List()), 1u);

  // A million entries show at once.
  {
    ListUpdate batch(form->PlayList);
    int point = form->InsertionPoint();
    for (int i = 0; i < 1000000; ++i) form->InsertEntry(point, "Z:\\many.wav");
  }
  EXPECT_EQ(ListView_GetItemCount(List()), 1000003);
  EXPECT_EQ(ListText(1000002), L"Z:\\many.wav");
}

TEST_F(Win32WindowTest, KeysOnTheListGoToThePlayer) {
  SetRows({"Z:\\a.wav", "Z:\\b.wav", "Z:\\c.wav"});
  form->PlayList.SetRow(0);
  SendMessageW(List(), WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(form->PlayList.RowCount(), 2);
  // Lower-case letters do nothing; "D" removes, "-" too.
  SendMessageW(List(), WM_CHAR, 'd', 0);
  EXPECT_EQ(form->PlayList.RowCount(), 2);
  SendMessageW(List(), WM_CHAR, 'D', 0);
  EXPECT_EQ(form->PlayList.RowCount(), 1);
  // Insert asks for files to add.
  dialogs.answers.push_back(std::vector<std::string>{"Z:\\d.wav"});
  SendMessageW(List(), WM_KEYDOWN, VK_INSERT, 0);
  EXPECT_EQ(form->PlayList.RowCount(), 2);
  EXPECT_EQ(dialogs.requests.size(), 1u);
}

TEST_F(Win32WindowTest, LabelsAndStatusLineShowThePlayersTexts) {
  form->SetListFileName("C:\\lists\\\x95\x5c.ini");
  EXPECT_EQ(WindowText(GetDlgItem(Main(), 1014)), L"表.ini");
  SetRows({"a", "b"});
  EXPECT_EQ(WindowText(GetDlgItem(Main(), 1013)), L"2 曲");
  // The highlighted menu item's hint goes to the status line; a closed
  // menu leaves none.
  HMENU file = GetSubMenu(GetMenu(Main()), 0);
  const UINT open = GetMenuItemID(file, 0);
  SendMessageW(Main(), WM_MENUSELECT, MAKEWPARAM(open, MF_STRING), reinterpret_cast<LPARAM>(file));
  EXPECT_EQ(form->StatusLineText, "演奏リストを読み込みます。");
  EXPECT_EQ(StatusText(), L"演奏リストを読み込みます。");
  SendMessageW(Main(), WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  EXPECT_EQ(StatusText(), L"");
}

TEST_F(Win32WindowTest, WindowMessagesGoToThePlayer) {
  MINMAXINFO info{};
  SendMessageW(Main(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, window.Scale(165));
  EXPECT_EQ(info.ptMinTrackSize.y, window.Scale(160));

  // A drop of two media files and a play-list file name that does not open.
  const std::string names = std::string("Z:\\x.wav") + '\0' + "Z:\\y.WAV" + '\0' + '\0';
  HGLOBAL drop = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size());
  ASSERT_NE(drop, nullptr);
  auto* files = static_cast<DROPFILES*>(GlobalLock(drop));
  files->pFiles = sizeof(DROPFILES);
  files->fWide = FALSE;
  memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), names.data(), names.size());
  GlobalUnlock(drop);
  SendMessageW(Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  EXPECT_EQ(form->PlayList.RowCount(), 2);
  EXPECT_EQ(form->PlayList.Path(1), "Z:\\y.WAV");
  EXPECT_EQ(WindowText(GetDlgItem(Main(), 1013)), L"2 曲");

  // The wheel scrolls the view by one row a notch.
  std::vector<std::string> many(200, "Z:\\m.wav");
  SetRows(many);
  SetWindowPos(Main(), nullptr, 0, 0, 300, 300, SWP_NOZORDER | SWP_NOMOVE);
  form->PlayList.SetTopRow(0);
  SendMessageW(Main(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_EQ(form->PlayList.TopRow(), 1);
  EXPECT_EQ(ListView_GetTopIndex(List()), 1);
  SendMessageW(Main(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(form->PlayList.TopRow(), 0);
}

// The real common dialogs, answered as a user would: a name typed into the
// dialog's file-name box and OK. The names come back as the ANSI bytes a
// list holds; one the code page cannot hold is refused with a box.
class Win32DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // A folder whose name ends in 表 (0x95 0x5C: a trail byte that is a
    // backslash) on the way in and out.
    folder =
        std::string(temp) + "kelvo-dialogs-" + std::to_string(GetCurrentProcessId()) + "-\x95\x5c";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    for (const char* name : {"a.wav", "b.wav"}) Touch(AnsiToUtf16(folder + "\\" + name));
    Touch(AnsiToUtf16(folder) + L"\\\xD55C.wav");
  }
  void TearDown() override {
    for (const std::wstring& name : {std::wstring(L"a.wav"), std::wstring(L"b.wav"),
                                     std::wstring(L"\xD55C.wav"), std::wstring(L"list.ini")})
      DeleteFileW((AnsiToUtf16(folder) + L"\\" + name).c_str());
    RemoveDirectoryW(AnsiToUtf16(folder).c_str());
  }
  static void Touch(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  // Types `typed` into the dialog titled `title` once it shows, and presses
  // OK (on a thread of its own while the dialog runs; at most 30 s).
  std::thread Answer(const std::wstring& title, const std::wstring& typed) {
    return std::thread([this, title, typed] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < until) {
        HWND dialog = FindWindowW(L"#32770", title.c_str());
        if (dialog != nullptr) {
          HWND box = GetDlgItem(dialog, 0x47c);  // the file-name combo box
          if (box == nullptr) box = GetDlgItem(dialog, 0x480);
          if (box != nullptr) {
            SetWindowTextW(box, typed.c_str());
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
            answered = true;
            return;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  TDialogRequest Request(const std::string& title, bool multiSelect) {
    TDialogRequest request;
    request.Title = title;
    request.Filters = multiSelect ? AudioFilter() : PlayListFilter();
    request.DefaultExt = multiSelect ? "" : "ini";
    request.InitialDir = folder;
    request.MultiSelect = multiSelect;
    return request;
  }

  std::string folder;
  std::atomic<bool> answered{false};
  std::vector<std::string> boxes;
  Win32FileDialogs dialogs{nullptr, [this](const std::string& text, const std::string&, unsigned) {
                             boxes.push_back(text);
                           }};
};

TEST_F(Win32DialogTest, OpenAndSaveGiveTheChosenNamesAsTheListsBytes) {
  {
    std::thread user = Answer(L"演奏するファイルの選択", L"\"b.wav\" \"a.wav\"");
    const auto chosen = dialogs.RunOpen(Request("演奏するファイルの選択", true));
    user.join();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (std::vector<std::string>{folder + "\\b.wav", folder + "\\a.wav"}));
  }
  {
    answered = false;
    std::thread user = Answer(L"一つ選ぶ", L"a.wav");
    const auto chosen = dialogs.RunOpen(Request("一つ選ぶ", true));
    user.join();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, std::vector<std::string>{folder + "\\a.wav"});
  }
  {
    answered = false;
    std::thread user = Answer(L"名前を付けて保存", L"list");
    const auto saved = dialogs.RunSave(Request("名前を付けて保存", false));
    user.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(saved, std::optional<std::string>(folder + "\\list.ini"));
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Win32DialogTest, ANameTheCodePageCannotHoldIsRefusedWithABox) {
  std::thread user = Answer(L"演奏するファイルの選択", L"\xD55C.wav");
  const auto chosen = dialogs.RunOpen(Request("演奏するファイルの選択", false));
  user.join();
  ASSERT_TRUE(answered);
  EXPECT_FALSE(chosen.has_value());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("\xED\x95\x9C.wav"), std::string::npos) << boxes[0];
}

}  // namespace
}  // namespace kelvo
