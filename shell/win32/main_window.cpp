/*
 * Builds and runs the player's main window on Win32. Create registers the class and sizes the
 * window for the design at the screen's DPI. It then builds the menu, toolbar, panel labels,
 * play-list grid and status bar from the shared design tables, and records each command id with
 * its click, hint and option in commands_. MainProcedure routes every message to Handle, which
 * turns window events into calls on the attached TFileListForm through Run. The form reports back
 * through the IFormView methods and Changed, which refresh the labels, title, check marks and
 * status line. Attach follows Create; until then, and after Detach, form_ is null and the methods
 * that read it directly return early.
 */
#include "shell/win32/main_window.h"

#include <windows.h>
// commctrl.h and shellapi.h need the types windows.h defines first.
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

#include "shell/win32/application_window.h"
#include "shell/win32/resource_ids.h"
#include "shell/win32/utf16.h"

namespace kelvo {

namespace {

constexpr int kPlayListId = 1000;
constexpr int kToolBarId = 1001;
constexpr int kStatusBarId = 1002;
// The child ids of the panel labels count up from here, one per entry of the panel design.
constexpr int kFirstLabelId = 1010;
// Menu items and toolbar buttons take ids from two ranges so that one commands_ map holds both.
// The ranges stay apart only while the menus hold fewer than 100 commands.
constexpr unsigned kFirstMenuCommand = 100;
constexpr unsigned kFirstButtonCommand = 200;
// The timer that keeps the hint up to date while the pointer is over the window, once every
// kHintTimerMs.
constexpr UINT_PTR kHintTimer = 1;
constexpr UINT kHintTimerMs = 150;
// The number of toolbar icon resources, counted up from KELVO_TOOLBAR_IMAGE_BASE.
constexpr int kToolbarImageCount = 13;

Win32MainWindow* Of(HWND window) {
  return reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK MainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null before WM_NCCREATE, and again after WM_NCDESTROY or the destructor clear the user data.
  Win32MainWindow* self = Of(window);
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // No error may leave a window procedure: the system's frames lie between
  // it and any handler.
  try {
    return self->Handle(window, message, wParam, lParam);
  } catch (const std::exception& error) {
    // A handler error is shown to the user, and the message's result is 0.
    self->ShowException(error);
  } catch (...) {
  }
  return 0;
}

// The names of one drop, released with DragFinish.
class DropHandle : public IDropHandle {
 public:
  explicit DropHandle(HDROP drop) : drop_(drop) {}
  // Destruction finishes the drop too, so the HDROP is released once whether or not the player
  // called Finish.
  ~DropHandle() override { Finish(); }
  DropHandle(const DropHandle&) = delete;
  DropHandle& operator=(const DropHandle&) = delete;

  int Count() const override {
    if (drop_ == nullptr) return 0;
    // Index 0xFFFFFFFF asks DragQueryFileA for the number of files instead of a name.
    return static_cast<int>(DragQueryFileA(drop_, 0xFFFFFFFF, nullptr, 0));
  }
  std::string Name(int index) const override {
    if (drop_ == nullptr || index < 0) return {};
    // As long as the name is: no name is cut.
    const UINT length = DragQueryFileA(drop_, static_cast<UINT>(index), nullptr, 0);
    // The first call gives the length without the terminator; one more character makes room for
    // it.
    std::string name(length + 1, '\0');
    const UINT copied = DragQueryFileA(drop_, static_cast<UINT>(index), name.data(), length + 1);
    // The copied count excludes the terminator. Taking the smaller of copied and length trims the
    // string, and a failed copy (0) gives an empty name.
    name.resize(std::min(copied, length));
    return name;
  }
  // A null handle means it was already released, so repeated calls do nothing.
  void Finish() override {
    if (drop_ == nullptr) return;
    DragFinish(drop_);
    drop_ = nullptr;
  }

 private:
  HDROP drop_;
};

int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // The first family found sets the flag, and returning 0 stops the enumeration there.
  return 0;
}

bool FontExists(HDC dc, const wchar_t* face) {
  LOGFONTW query{};
  // DEFAULT_CHARSET enumerates the face in every character set, so a face is found whatever
  // scripts it covers.
  query.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(query.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExW(dc, &query, FontFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// Gives the width and height of the text in the given font. For empty text it gives width 0 and
// the font's line height, so an empty label keeps its height; when no DC can be had it gives 0 by
// 0.
SIZE TextSize(HWND window, HFONT font, const std::wstring& text) {
  SIZE size{0, 0};
  HDC dc = GetDC(window);
  if (dc == nullptr) return size;
  // The font is selected only for the measurement; the old object is put back before the DC is
  // released.
  HGDIOBJ old = SelectObject(dc, font);
  if (!text.empty()) {
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  } else {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    size.cy = metrics.tmHeight;
  }
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size;
}

}  // namespace

// application_ is held by reference, so the application window must outlive this object.
Win32MainWindow::Win32MainWindow(Win32ApplicationWindow& application) : application_(application) {}

// Detaching first stops the player's list calling into the grid. Clearing the user data before
// DestroyWindow keeps WM_DESTROY away from Handle, so this destruction posts no quit message.
Win32MainWindow::~Win32MainWindow() {
  Detach();
  if (window_ != nullptr) {
    SetWindowLongPtrW(static_cast<HWND>(window_), GWLP_USERDATA, 0);
    DestroyWindow(static_cast<HWND>(window_));
  }
  if (font_ != nullptr) DeleteObject(static_cast<HFONT>(font_));
  if (images_ != nullptr) ImageList_Destroy(static_cast<HIMAGELIST>(images_));
}

int Win32MainWindow::Scale(int pixels) const {
  // Design pixels are at 96 DPI, and MulDiv rounds to the nearest pixel. For example, at 144 DPI
  // Scale(20) = 20 × 144 / 96 = 30.
  return MulDiv(pixels, dpi_, 96);
}

// ---------------------------------------------------------------- building

bool Win32MainWindow::Create() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // The class is registered once per module; a later Create reuses it.
  if (!GetClassInfoExW(instance, kClassName, &existing)) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = MainProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExW(&windowClass) == 0) return false;
  }
  if (HDC screen = GetDC(nullptr)) {
    // A DPI below 96 is raised to 96, so Scale never shrinks the design.
    dpi_ = std::max(GetDeviceCaps(screen, LOGPIXELSY), 96);
    ReleaseDC(nullptr, screen);
  }
  // The design's client area, below the menu bar; no window is larger than
  // the screen's work area.
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  RECT outer{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
  // Grows the scaled client size by the frame, caption and a menu bar (TRUE) to give the outer
  // size.
  AdjustWindowRectEx(&outer, style, TRUE, 0);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Clamped to the work area; on a small screen the client area is smaller than the design, and
  // Layout shrinks the grid to fit.
  const int width = std::min<int>(outer.right - outer.left, work.right - work.left);
  const int height = std::min<int>(outer.bottom - outer.top, work.bottom - work.top);
  HWND window =
      CreateWindowExW(0, kClassName, L"オーディオ再生", style, CW_USEDEFAULT, CW_USEDEFAULT, width,
                      height, static_cast<HWND>(application_.Window()), nullptr, instance, this);
  if (window == nullptr) return false;
  window_ = window;
  // Handle has already set window_ at WM_NCCREATE, so the messages sent during creation see it. A
  // failed BuildControls returns false with the window still existing.
  return BuildControls();
}

void Win32MainWindow::ChooseFont() {
  LOGFONTW font{};
  // A negative height asks for the character height in pixels, without internal leading, scaled
  // from the design.
  font.lfHeight = -Scale(kFontPixels);
  font.lfCharSet = SHIFTJIS_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  // The design's font, else a Japanese UI font that the system has; with
  // none of them the font mapper picks one for the Japanese character set.
  static const wchar_t* const kFaces[] = {
      L"ＭＳ Ｐゴシック", L"MS PGothic", L"MS UI Gothic", L"Meiryo UI",
      L"Yu Gothic UI",    L"IPAPGothic", L"IPAGothic",    L"Noto Sans CJK JP",
  };
  if (HDC dc = GetDC(static_cast<HWND>(window_))) {
    for (const wchar_t* face : kFaces) {
      if (FontExists(dc, face)) {
        lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
        break;
      }
    }
    ReleaseDC(static_cast<HWND>(window_), dc);
  }
  // PlayListFontHeight reports this requested (negative) height, not that of the font that was
  // actually made.
  fontHeight_ = font.lfHeight;
  HFONT made = CreateFontIndirectW(&font);
  // When no font can be made, the stock GUI font is used so the controls still get one.
  if (made == nullptr) made = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  font_ = made;
}

bool Win32MainWindow::BuildControls() {
  HWND window = static_cast<HWND>(window_);
  // The font must exist before the menus, toolbar, labels, grid and status bar are built, since
  // each is given it.
  ChooseFont();
  BuildMenus();
  if (!BuildToolBar()) return false;
  BuildLabels();
  if (!playList_.Create(window, kPlayListId, [this](int pixels) { return Scale(pixels); }))
    return false;
  playList_.SetFont(font_);
  playList_.SetRowHeight(Scale(kDesignRowHeight));
  // The player sets the code to 0 when it has handled the key; the callback returns true exactly
  // then.
  playList_.onKeyDown = [this](std::uint16_t key) {
    std::uint16_t code = key;
    Run([&code](TFileListForm& f) { f.PlayListKeyDown(code); });
    return code == 0;
  };
  playList_.onChar = [this](char character) {
    char key = character;
    Run([&key](TFileListForm& f) { f.PlayListKeyPress(key); });
    // As for keys: true exactly when the player cleared the character.
    return key == 0;
  };
  playList_.onWheel = [this](int delta) { Wheel(delta); };
  playList_.onDoubleClick = [this] { Run([](TFileListForm& f) { f.PlayListDblClick(); }); };
  playList_.onRowMoved = [this](int from, int to) {
    Run([from, to](TFileListForm& f) { f.PlayListRowMoved(from, to); });
  };

  HWND status =
      CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0,
                      0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)),
                      GetModuleHandleW(nullptr), nullptr);
  if (status == nullptr) return false;
  statusBar_ = status;
  // FALSE: the font is set without an immediate redraw.
  SendMessageW(status, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  // Simple mode has a single text part, which Changed fills through SB_SIMPLEID.
  SendMessageW(status, SB_SIMPLE, TRUE, 0);
  SendMessageW(status, SB_SETMINHEIGHT, static_cast<WPARAM>(Scale(kStatusLineHeight)), 0);

  // Places the toolbar, grid and status bar in the client area before the grid takes the focus.
  Layout();
  SetFocus(static_cast<HWND>(playList_.Window()));
  return true;
}

void Win32MainWindow::BuildMenus() {
  HMENU bar = CreateMenu();
  unsigned next = kFirstMenuCommand;
  for (const TMenuDesign& menu : MainMenuDesign()) {
    HMENU popup = CreatePopupMenu();
    for (const TMenuItemDesign& item : menu.items) {
      // A design item without a click becomes a separator and takes no command id.
      if (item.click == nullptr) {
        AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      // Ids follow design order from kFirstMenuCommand; commandIds_ maps the design name to the
      // id.
      const unsigned id = next++;
      AppendMenuW(popup, MF_STRING, id, Utf16(item.caption).c_str());
      commands_[id] = Command{item.click, item.hint, item.option};
      commandIds_[item.name] = id;
    }
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), Utf16(menu.caption).c_str());
  }
  SetMenu(static_cast<HWND>(window_), bar);
  // The check marks are set at once, from the design while no player is attached.
  ShowOptions();
}

bool Win32MainWindow::BuildToolBar() {
  HWND window = static_cast<HWND>(window_);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND bar = CreateWindowExW(
      0, TOOLBARCLASSNAMEW, nullptr,
      WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
      0, 0, 0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kToolBarId)), instance,
      nullptr);
  if (bar == nullptr) return false;
  toolBar_ = bar;
  // Sent before any button is added, so that the toolbar knows the size of TBBUTTON.
  SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);

  // The 13 images, drawn from the project's pictures at build time, at the
  // screen's size; an image that does not load stays blank.
  const int side = Scale(kToolbarImageSize);
  HIMAGELIST images = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, kToolbarImageCount, 0);
  if (images != nullptr) {
    // All slots exist from the start, so a missing icon leaves a blank at its own index and the
    // later indexes still match the design's image numbers.
    ImageList_SetImageCount(images, kToolbarImageCount);
    for (int i = 0; i < kToolbarImageCount; ++i) {
      auto* icon =
          static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(KELVO_TOOLBAR_IMAGE_BASE + i),
                                        IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
      if (icon == nullptr) continue;
      ImageList_ReplaceIcon(images, i, icon);
      // ImageList_ReplaceIcon copies the icon into the list, so the loaded icon is destroyed at
      // once.
      DestroyIcon(icon);
    }
    // Kept so the destructor destroys it; a toolbar does not destroy an image list it is given.
    images_ = images;
    SendMessageW(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  }
  SendMessageW(bar, TB_SETBITMAPSIZE, 0, MAKELPARAM(side, side));
  SendMessageW(bar, TB_SETBUTTONSIZE, 0, MAKELPARAM(Scale(kButtonWidth), Scale(kButtonHeight)));
  SendMessageW(bar, TB_SETINDENT, static_cast<WPARAM>(Scale(4)), 0);
  SendMessageW(bar, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  std::vector<TBBUTTON> buttons;
  unsigned next = kFirstButtonCommand;
  for (const TToolButtonDesign& design : ToolBarDesign()) {
    TBBUTTON button{};
    button.iString = -1;
    if (design.image < 0) {
      // For a separator, iBitmap is its width in pixels.
      button.iBitmap = Scale(kSeparatorWidth);
      button.fsStyle = BTNS_SEP;
    } else {
      // Button ids follow design order from kFirstButtonCommand; separators take none.
      const unsigned id = next++;
      button.iBitmap = design.image;
      button.idCommand = static_cast<int>(id);
      button.fsState = TBSTATE_ENABLED;
      button.fsStyle = BTNS_BUTTON;
      commands_[id] = Command{design.click, design.hint, nullptr};
      commandIds_[design.name] = id;
    }
    buttons.push_back(button);
  }
  SendMessageW(bar, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
  return true;
}

void Win32MainWindow::BuildLabels() {
  HWND window = static_cast<HWND>(window_);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // One tooltip control serves all labels; it is topmost so that the tip shows above the window.
  toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, instance, nullptr);
  int id = kFirstLabelId;
  for (const TLabelDesign& design : PanelDesign()) {
    // Names of files are shown as they are: "&" is no mnemonic there.
    HWND label =
        CreateWindowExW(0, L"STATIC", Utf16(design.caption).c_str(),
                        WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_NOTIFY | SS_LEFTNOWORDWRAP,
                        Scale(design.left), Scale(kToolBarHeight + design.top), 0, 0, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance, nullptr);
    // A label that cannot be made is skipped; it is then missing from labels_, and ShowLabel and
    // the hint lookups pass over its design entry.
    if (label == nullptr) continue;
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    labels_[design.name] = label;
    const SIZE size = TextSize(label, static_cast<HFONT>(font_), Utf16(design.caption));
    // Sized to its caption, so the label is only as wide as its text; ShowLabel resizes it for
    // each new caption.
    SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    if (toolTip_ != nullptr) {
      TTTOOLINFOW tool{};
      tool.cbSize = sizeof(tool);
      // TTF_IDISHWND makes uId the label's handle, and TTF_SUBCLASS lets the tooltip watch the
      // label's mouse messages itself.
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = window;
      tool.uId = reinterpret_cast<UINT_PTR>(label);
      // The text is asked for each time the tip shows, through TTN_GETDISPINFOW in OnNotify.
      tool.lpszText = LPSTR_TEXTCALLBACKW;
      SendMessageW(static_cast<HWND>(toolTip_), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  // Moves the list-name label to follow the count label's actual width.
  LayOutListLabels();
}

// ---------------------------------------------------------------- the player

void Win32MainWindow::Attach(TFileListForm& form) {
  // Detaching first lets Attach be called again for another player without leaving the old list's
  // listener pointing here.
  Detach();
  form_ = &form;
  // List changes go straight to the grid; ShowAll then fills every view element from the player.
  form.PlayList.SetListener([this](const ListChange& change) { playList_.OnListChange(change); });
  playList_.SetSource(&form.PlayList);
  ShowAll();
}

void Win32MainWindow::Detach() {
  // Does nothing without a player, so it can be called again, as the destructor does after
  // RunKelvo has detached.
  if (form_ == nullptr) return;
  form_->PlayList.SetListener(nullptr);
  playList_.SetSource(nullptr);
  form_ = nullptr;
}

bool Win32MainWindow::Run(const std::function<void(TFileListForm&)>& handler) {
  // Every window event reaches the player through here. Wheel, Drop and MinMaxInfo use the
  // returned bool to decide whether to go on.
  return RunFormHandler(*this, form_, handler);
}

void Win32MainWindow::ShowException(const std::exception& error) {
  ShowHandlerError(*this, form_, error);
}

void Win32MainWindow::ShowAll() {
  for (const FormElement element :
       {FormElement::PlayStatus, FormElement::CurrentFileName, FormElement::NumberofList,
        FormElement::Nameoflist, FormElement::Title, FormElement::Options,
        FormElement::StatusLine}) {
    Changed(element);
  }
}

void Win32MainWindow::Changed(FormElement element) {
  // Before Attach, or after the window is destroyed, changes are ignored; ShowAll at Attach
  // catches up.
  if (form_ == nullptr || window_ == nullptr) return;
  switch (element) {
    case FormElement::Title:
      SetTitleText(form_->Title);
      return;
    case FormElement::Options:
      ShowOptions();
      return;
    case FormElement::StatusLine:
      if (statusBar_ != nullptr) {
        SendMessageW(static_cast<HWND>(statusBar_), SB_SETTEXTW, SB_SIMPLEID,
                     reinterpret_cast<LPARAM>(Utf16(form_->StatusLineText).c_str()));
      }
      return;
    default:
      break;
  }
  // Any other element belongs to the panel labels; every design entry with a label member and this
  // element is refreshed, so one element can update several labels.
  for (const TLabelDesign& design : PanelDesign()) {
    if (design.label != nullptr && design.element == element) ShowLabel(design);
  }
}

void Win32MainWindow::SetTitleText(const std::string& title) {
  SetWindowTextW(static_cast<HWND>(window_), Utf16(title).c_str());
  // The task-bar button shows the application's title.
  application_.SetTitle(title);
}

void Win32MainWindow::ShowLabel(const TLabelDesign& design) {
  const auto it = labels_.find(design.name);
  if (it == labels_.end() || form_ == nullptr) return;
  HWND label = static_cast<HWND>(it->second);
  // design.label is a pointer to a member of the player, whose Caption is the text shown.
  const std::wstring text = Utf16((form_->*design.label).Caption);
  SetWindowTextW(label, text.c_str());
  const SIZE size = TextSize(label, static_cast<HFONT>(font_), text);
  SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
  InvalidateRect(label, nullptr, TRUE);
  // A change to the count or to the list name moves the name label after the count's new width.
  if (design.element == FormElement::NumberofList || design.element == FormElement::Nameoflist)
    LayOutListLabels();
}

void Win32MainWindow::LayOutListLabels() {
  const auto count = labels_.find("NumberofList");
  const auto name = labels_.find("Nameoflist");
  if (count == labels_.end() || name == labels_.end()) return;
  RECT rect{};
  GetWindowRect(static_cast<HWND>(count->second), &rect);
  // Converts the label's screen rectangle to the main window's client coordinates.
  MapWindowPoints(nullptr, static_cast<HWND>(window_), reinterpret_cast<POINT*>(&rect), 2);
  // The right edge is converted back to design pixels for ListNameLeft, and the result is scaled
  // again. For example, at 120 DPI a right edge at 150 pixels is 150 × 96 / 120 = 120 design
  // pixels.
  const int countRight = MulDiv(rect.right, 96, dpi_);
  RECT nameRect{};
  GetWindowRect(static_cast<HWND>(name->second), &nameRect);
  MapWindowPoints(nullptr, static_cast<HWND>(window_), reinterpret_cast<POINT*>(&nameRect), 2);
  // Only x changes; the name label keeps its current top.
  SetWindowPos(static_cast<HWND>(name->second), nullptr, Scale(ListNameLeft(countRight)),
               nameRect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void Win32MainWindow::ShowOptions() {
  HMENU bar = GetMenu(static_cast<HWND>(window_));
  if (bar == nullptr) return;
  for (const auto& [id, command] : commands_) {
    // Only commands with an option member carry a check mark.
    if (command.option == nullptr) continue;
    // Before the player is there, the items show the window's design.
    const bool checked = form_ != nullptr ? (form_->*command.option).Checked
                                          : command.option != &TPlayerCore::InsertModeMenu;
    CheckMenuItem(bar, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
  }
}

// ---------------------------------------------------------------- IFormView

int Win32MainWindow::ShowMessageBox(const std::string& text, const std::string& caption,
                                    unsigned flags) {
  // Modal to the main window once it is shown, else to the application
  // window (the start-up's boxes come before the window is shown).
  HWND owner = static_cast<HWND>(window_);
  if (owner == nullptr || !IsWindowVisible(owner)) owner = static_cast<HWND>(application_.Window());
  // MB_SETFOREGROUND brings the box to the front even when the program is not the active one.
  const int answer =
      MessageBoxW(owner, Utf16(text).c_str(), Utf16(caption).c_str(), flags | MB_SETFOREGROUND);
  // Only IDCANCEL becomes kIdCancel; every other answer, such as Yes, No or OK, becomes kIdOk.
  return answer == IDCANCEL ? kIdCancel : kIdOk;
}

void Win32MainWindow::FocusPlayList() {
  if (playList_.Window() != nullptr) SetFocus(static_cast<HWND>(playList_.Window()));
}

void Win32MainWindow::SetStatusBarVisible(bool visible) {
  // Kept so that Layout subtracts the bar's height only while the bar is shown.
  statusBarVisible_ = visible;
  if (statusBar_ != nullptr) ShowWindow(static_cast<HWND>(statusBar_), visible ? SW_SHOW : SW_HIDE);
  // The grid takes the freed space.
  Layout();
}

int Win32MainWindow::ScreenWidth() const {
  return GetSystemMetrics(SM_CXSCREEN);
}

int Win32MainWindow::ScreenHeight() const {
  return GetSystemMetrics(SM_CYSCREEN);
}

TWindowPlacement Win32MainWindow::Placement() const {
  HWND window = static_cast<HWND>(window_);
  RECT rect{};
  if (window == nullptr) return {};
  if (IsIconic(window) || IsZoomed(window)) {
    // The place the window comes back to, in screen coordinates (the
    // placement's are the work area's).
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(window, &placement);
    rect = placement.rcNormalPosition;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // For example, with the work area starting at x = 40, a normal left of 100 becomes 140 on the
    // screen.
    OffsetRect(&rect, work.left, work.top);
  } else {
    GetWindowRect(window, &rect);
  }
  TWindowPlacement placement;
  placement.Top = rect.top;
  placement.Left = rect.left;
  // Width and height are those of the outer rectangle, borders included.
  placement.Height = rect.bottom - rect.top;
  placement.Width = rect.right - rect.left;
  return placement;
}

void Win32MainWindow::SetPlacement(const TWindowPlacement& placement) {
  HWND window = static_cast<HWND>(window_);
  if (window == nullptr) return;
  // No window larger than the work area, none smaller than its smallest size.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Without a player, the TMinMaxInfo defaults stand.
  TMinMaxInfo smallest;
  if (form_ != nullptr) {
    // The player is asked for its smallest size through the same message that WM_GETMINMAXINFO
    // sends it, in design pixels.
    TMessage message{kWmGetMinMaxInfo, 0, reinterpret_cast<std::intptr_t>(&smallest), 0};
    Run([&message](TFileListForm& f) { f.Dispatch(message); });
  }
  const auto fit = [](int value, int low, int high) {
    return std::max(low, std::min(value, high));
  };
  // Each size stays between the scaled minimum and the work area. When the minimum exceeds the
  // work area, the minimum wins; for example, a width of 2000 on a 1600-wide work area with a
  // minimum of 300 gives 1600.
  const int width = fit(placement.Width, Scale(smallest.MinTrackWidth),
                        std::max<int>(work.right - work.left, Scale(smallest.MinTrackWidth)));
  const int height = fit(placement.Height, Scale(smallest.MinTrackHeight),
                         std::max<int>(work.bottom - work.top, Scale(smallest.MinTrackHeight)));
  // Minimized or maximized, only the remembered normal rectangle changes, in work-area
  // coordinates; the window returns there when restored but is not restored now.
  if (IsIconic(window) || IsZoomed(window)) {
    WINDOWPLACEMENT normal{};
    normal.length = sizeof(normal);
    GetWindowPlacement(window, &normal);
    normal.rcNormalPosition =
        RECT{placement.Left - work.left, placement.Top - work.top,
             placement.Left - work.left + width, placement.Top - work.top + height};
    SetWindowPlacement(window, &normal);
    return;
  }
  // Only the size is clamped; the position is taken as given.
  SetWindowPos(window, nullptr, placement.Left, placement.Top, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

int Win32MainWindow::PlayListFontHeight() const {
  return fontHeight_;
}

void Win32MainWindow::SetDefaultRowHeight(int pixels) {
  playList_.SetRowHeight(pixels);
}

unsigned Win32MainWindow::RegisterMessage(const std::string& name) {
  // The same name gives the same message number in every process.
  return RegisterWindowMessageA(name.c_str());
}

void Win32MainWindow::DragAcceptFiles(bool accept) {
  if (window_ != nullptr) ::DragAcceptFiles(static_cast<HWND>(window_), accept ? TRUE : FALSE);
}

void Win32MainWindow::InstallHintHandler() {
  // SetHint and the WM_SETCURSOR tracking do nothing until this has been called.
  hintsInstalled_ = true;
}

void Win32MainWindow::Close() {
  // Closed as by its close box, once the handler that asks has returned
  // (a toolbar button is still inside its own click then).
  if (window_ != nullptr) PostMessageW(static_cast<HWND>(window_), WM_CLOSE, 0, 0);
}

// ---------------------------------------------------------------- layout

void Win32MainWindow::Layout() {
  HWND window = static_cast<HWND>(window_);
  if (window == nullptr) return;
  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right;
  int bottom = client.bottom;
  // The toolbar sits 2 scaled pixels below the top and is 4 scaled pixels shorter than its band,
  // leaving room for the two-pixel borders that PaintToolBarBorders draws.
  if (toolBar_ != nullptr) {
    // Between the border lines above and below.
    MoveWindow(static_cast<HWND>(toolBar_), 0, Scale(2), width,
               Scale(kToolBarHeight) - 2 * Scale(2), TRUE);
  }
  if (statusBar_ != nullptr) {
    // An empty WM_SIZE makes the status bar place itself along the bottom of its parent.
    SendMessageW(static_cast<HWND>(statusBar_), WM_SIZE, 0, 0);
    if (statusBarVisible_) {
      RECT status{};
      GetWindowRect(static_cast<HWND>(statusBar_), &status);
      // Only a visible bar takes room from the grid.
      bottom -= status.bottom - status.top;
    }
  }
  // The grid starts below the toolbar band and the label panel, both in design pixels and scaled
  // together.
  const int top = Scale(kToolBarHeight + kPanelHeight);
  // A client area too small for the bands gives the grid a height of 0 rather than a negative one.
  playList_.Move(0, top, width, std::max(bottom - top, 0));
  // The whole client area is marked for repainting, so the borders are drawn again at the new
  // width.
  InvalidateRect(window, nullptr, FALSE);
}

// Paints the main window for WM_PAINT. It draws only two etched lines, shadow above highlight, at
// the top and at the bottom of the toolbar band.
void Win32MainWindow::PaintToolBarBorders() {
  HWND window = static_cast<HWND>(window_);
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  const int height = Scale(kToolBarHeight);
  const auto line = [&](int y, int colour) {
    RECT rect{0, y, client.right, y + 1};
    FillRect(dc, &rect, GetSysColorBrush(colour));
  };
  line(0, COLOR_BTNSHADOW);
  line(1, COLOR_BTNHIGHLIGHT);
  line(height - 2, COLOR_BTNSHADOW);
  line(height - 1, COLOR_BTNHIGHLIGHT);
  EndPaint(window, &paint);
}

// ---------------------------------------------------------------- events

void Win32MainWindow::OnCommand(unsigned id) {
  const auto it = commands_.find(id);
  // Ids not in commands_, and entries without a click, are ignored.
  if (it == commands_.end() || it->second.click == nullptr) return;
  const FormClick click = it->second.click;
  const bool option = it->second.option != nullptr;
  Run([click](TFileListForm& f) { (f.*click)(); });
  // The check marks are the player's.
  if (option) ShowOptions();
}

std::intptr_t Win32MainWindow::OnNotify(const void* header) {
  std::intptr_t result = 0;
  // The grid answers its own notifications first and sets the result.
  if (playList_.OnNotify(header, result)) return result;
  const auto* notice = static_cast<const NMHDR*>(header);
  if (notice->code == TTN_GETDISPINFOW) {
    auto* tip = const_cast<NMTTDISPINFOW*>(reinterpret_cast<const NMTTDISPINFOW*>(header));
    // A member rather than a local, because the tooltip reads lpszText after this handler has
    // returned.
    tipText_.clear();
    // With TTF_IDISHWND, idFrom is a label's handle, matched against labels_; otherwise it is a
    // toolbar button's command id.
    if (tip->uFlags & TTF_IDISHWND) {
      // A label's tooltip is its hint (the list file's full path).
      for (const TLabelDesign& design : PanelDesign()) {
        const auto it = labels_.find(design.name);
        if (it == labels_.end() || reinterpret_cast<UINT_PTR>(it->second) != notice->idFrom)
          continue;
        if (design.label != nullptr && form_ != nullptr)
          tipText_ = Utf16((form_->*design.label).Hint);
      }
    } else {
      const auto it = commands_.find(static_cast<unsigned>(notice->idFrom));
      if (it != commands_.end()) tipText_ = Utf16(it->second.hint);
    }
    tip->lpszText = tipText_.data();
    // A null hinst means lpszText is the text itself, not a resource id.
    tip->hinst = nullptr;
    return 0;
  }
  return 0;
}

void Win32MainWindow::Wheel(int delta) {
  // The sign of what wheel_.Add returns is passed to WheelMessageOf, and its magnitude is the
  // number of messages dispatched; 0 dispatches none.
  const int notches = wheel_.Add(delta);
  for (int i = 0; i < std::abs(notches); ++i) {
    TMessage message = WheelMessageOf(notches);
    // Stops as soon as Run returns false, so no further notches are sent.
    if (!Run([&message](TFileListForm& f) { f.Dispatch(message); })) break;
  }
}

void Win32MainWindow::Drop(void* drop) {
  // The handle releases the HDROP when it leaves scope, whether or not the player finished it.
  DropHandle handle(static_cast<HDROP>(drop));
  TMessage message{kWmDropFiles,
                   reinterpret_cast<std::uintptr_t>(static_cast<IDropHandle*>(&handle)), 0, 0};
  if (!Run([&message](TFileListForm& f) { f.Dispatch(message); })) {
    // A drop the player could not take is released all the same, and the
    // window takes drops again.
    handle.Finish();
    DragAcceptFiles(true);
  }
}

void Win32MainWindow::MinMaxInfo(void* info) {
  if (form_ == nullptr) return;
  TMinMaxInfo smallest;
  TMessage message{kWmGetMinMaxInfo, 0, reinterpret_cast<std::intptr_t>(&smallest), 0};
  // When the player's handler fails, the default minimum stays.
  if (!Run([&message](TFileListForm& f) { f.Dispatch(message); })) return;
  auto* minMax = static_cast<MINMAXINFO*>(info);
  // Scaled from design pixels to the screen's.
  minMax->ptMinTrackSize.x = Scale(smallest.MinTrackWidth);
  minMax->ptMinTrackSize.y = Scale(smallest.MinTrackHeight);
}

bool Win32MainWindow::CopyData(const void* data) {
  const auto* copy = static_cast<const COPYDATASTRUCT*>(data);
  // Only data tagged kAddFilesData that has a buffer is taken; anything else answers FALSE to the
  // sender.
  if (copy == nullptr || copy->dwData != kAddFilesData || copy->lpData == nullptr) return false;
  const char* bytes = static_cast<const char*>(copy->lpData);
  std::vector<std::string> paths;
  std::string path;
  for (DWORD i = 0; i < copy->cbData; ++i) {
    // The buffer holds names, each ended by a zero byte. Empty names are skipped, and a last name
    // without a terminator is still taken; for example, the bytes a\0\0b give the two paths "a"
    // and "b".
    if (bytes[i] == '\0') {
      if (!path.empty()) paths.push_back(std::move(path));
      path.clear();
    } else {
      path += bytes[i];
    }
  }
  if (!path.empty()) paths.push_back(std::move(path));
  // The sender waits for this answer only: the files are added once it
  // has it.
  if (onAddFiles) onAddFiles(std::move(paths));
  return true;
}

void Win32MainWindow::SetHint(const std::string& hint) {
  // Only a change of hint reaches the player, so the timer's repeated calls with the same hint go
  // no further.
  if (!hintsInstalled_ || hint == currentHint_) return;
  currentHint_ = hint;
  Run([&hint](TFileListForm& f) { f.DisplayHint(hint); });
}

std::string Win32MainWindow::HintUnderPointer() const {
  HWND window = static_cast<HWND>(window_);
  POINT point{};
  if (window == nullptr || !GetCursorPos(&point)) return {};
  HWND under = WindowFromPoint(point);
  // A pointer over another program's window, or outside this one, gives no hint.
  if (under == nullptr || (under != window && !IsChild(window, under))) return {};
  if (under == static_cast<HWND>(toolBar_)) {
    POINT inBar = point;
    ScreenToClient(under, &inBar);
    const auto index =
        static_cast<int>(SendMessageW(under, TB_HITTEST, 0, reinterpret_cast<LPARAM>(&inBar)));
    // A negative TB_HITTEST result means the point lies on no button, which gives no hint.
    if (index < 0) return {};
    TBBUTTON button{};
    if (!SendMessageW(under, TB_GETBUTTON, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(&button)))
      return {};
    // The command id leads back to the hint stored by BuildToolBar.
    const auto it = commands_.find(static_cast<unsigned>(button.idCommand));
    return it != commands_.end() ? it->second.hint : std::string();
  }
  if (form_ == nullptr) return {};
  for (const TLabelDesign& design : PanelDesign()) {
    const auto it = labels_.find(design.name);
    if (it != labels_.end() && it->second == under && design.label != nullptr)
      return (form_->*design.label).Hint;
  }
  return {};
}

std::intptr_t Win32MainWindow::Handle(void* handle, unsigned message, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
  HWND window = static_cast<HWND>(handle);
  // Set at the earliest message that reaches the object, so handlers run during CreateWindowExW
  // already have it.
  if (message == WM_NCCREATE) window_ = window;
  // The player's registered wheel message (0 until the player sets one) is dispatched whole,
  // before any other handling, and its result is returned.
  if (form_ != nullptr && form_->WheelMessage != 0 && message == form_->WheelMessage) {
    TMessage roll{message, wParam, lParam, 0};
    Run([&roll](TFileListForm& f) { f.Dispatch(roll); });
    // Whatever result the player left in the message; it starts at 0.
    return roll.Result;
  }
  switch (message) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_PAINT:
      PaintToolBarBorders();
      return 0;
    case WM_GETMINMAXINFO:
      MinMaxInfo(reinterpret_cast<void*>(lParam));
      return 0;
    case WM_COMMAND:
      // lParam 0 means a menu or accelerator command, and a toolbar command carries the toolbar's
      // handle; commands from other controls, such as the labels, are ignored.
      if (lParam == 0 || reinterpret_cast<HWND>(lParam) == static_cast<HWND>(toolBar_))
        OnCommand(LOWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(reinterpret_cast<const void*>(lParam));
    case WM_INITMENUPOPUP:
      // Refreshed each time a menu opens, so the check marks follow the player however an option
      // changed.
      ShowOptions();
      return 0;
    case WM_MENUSELECT: {
      const unsigned flags = HIWORD(wParam);
      // The system reports the closing of a menu as HIWORD 0xFFFF with no menu handle.
      if (flags == 0xFFFF && lParam == 0) {
        // The menu closed: it leaves no hint behind.
        SetHint({});
      } else if (flags & (MF_POPUP | MF_SEPARATOR | MF_SYSMENU)) {
        // Popups, separators and the system menu carry no command of this window, so the hint is
        // cleared.
        SetHint({});
      } else {
        const auto it = commands_.find(LOWORD(wParam));
        SetHint(it != commands_.end() ? it->second.hint : std::string());
      }
      return 0;
    }
    case WM_ENTERMENULOOP:
      // The pointer timer stops while a menu is open, and WM_MENUSELECT drives the hint then; the
      // next WM_SETCURSOR starts the timer again.
      if (hintTimer_) KillTimer(window, kHintTimer);
      hintTimer_ = false;
      break;
    case WM_SETCURSOR:
      if (hintsInstalled_ && form_ != nullptr) {
        SetHint(HintUnderPointer());
        // The pointer may leave the window without a word: a short timer
        // looks again until it is gone.
        if (!hintTimer_) hintTimer_ = SetTimer(window, kHintTimer, kHintTimerMs, nullptr) != 0;
      }
      // break, so that DefWindowProcW still sets the pointer's shape.
      break;
    case WM_TIMER:
      if (wParam == kHintTimer) {
        POINT point{};
        GetCursorPos(&point);
        HWND under = WindowFromPoint(point);
        SetHint(HintUnderPointer());
        // Once the pointer is outside this window and its children, the timer stops after one last
        // SetHint, which clears the hint because HintUnderPointer is empty there.
        if (under != window && !IsChild(window, under)) {
          KillTimer(window, kHintTimer);
          hintTimer_ = false;
        }
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      // Labels draw on the button-face colour, matching the class background.
      return reinterpret_cast<std::intptr_t>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETFOCUS:
      // Only the grid takes the keyboard focus.
      FocusPlayList();
      return 0;
    case WM_MOUSEWHEEL:
      Wheel(GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    case WM_DROPFILES:
      Drop(reinterpret_cast<void*>(wParam));
      return 0;
    case WM_COPYDATA:
      return CopyData(reinterpret_cast<const void*>(lParam)) ? TRUE : FALSE;
    case WM_SHOWWINDOW:
      // Shown by the program (not restored with its owner): the show handler.
      if (wParam != 0 && lParam == 0) Run([](TFileListForm& f) { f.FormShow(); });
      break;
    case WM_SYSCOMMAND:
      // Minimized, the program stands on the task bar as its application
      // window, which takes this one along.
      if ((wParam & 0xFFF0) == SC_MINIMIZE) {
        application_.Minimize();
        return 0;
      }
      break;
    case WM_CLOSE: {
      // With no player the window closes at once; otherwise FormClose decides, and false keeps the
      // window open.
      bool close = form_ == nullptr;
      if (form_ != nullptr) Run([&close](TFileListForm& f) { close = f.FormClose(); });
      // Only DestroyWindow closes it; DefWindowProcW never sees WM_CLOSE.
      if (close) DestroyWindow(window);
      return 0;
    }
    case WM_DESTROY:
      if (hintTimer_) KillTimer(window, kHintTimer);
      hintTimer_ = false;
      // Destroying the main window ends the message loop.
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // After this no message reaches the object; the window, toolbar, status bar and tooltip
      // handles are cleared, so methods called later see no window.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      toolBar_ = statusBar_ = toolTip_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kelvo
