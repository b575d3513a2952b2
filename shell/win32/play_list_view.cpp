/*
 * Keeps a play list model and a Win32 owner-data list view in step. Model changes arrive through
 * OnListChange and are pushed into the control. The control's scrolling, size, clicks and drags go
 * back to the model as its top row, visible row count and selected row, or out through the
 * callbacks. syncing_ is held by TFlagScope guards around the view's own changes; OnListChange and
 * LVN_ITEMCHANGED check it so those changes are not sent back the other way. A window subclass
 * sends the control's own messages to Subclassed, and cell text is supplied on demand from the
 * model's mark and path.
 */
#include "shell/win32/play_list_view.h"

#include <windows.h>
// commctrl.h needs the types windows.h defines first.
#include <commctrl.h>

#include <algorithm>

#include "shell/win32/utf16.h"
#include "shell/window_design.h"

namespace kelvo {

namespace {

// The same id is given when the subclass is set and when it is removed, so both calls name this
// one subclass.
constexpr UINT_PTR kSubclassId = 1;

// `data` is the view pointer passed to SetWindowSubclass in Create. On WM_NCDESTROY the subclass
// is removed before default handling, so the dying control no longer calls into the view. Any
// message Subclassed leaves unhandled goes to DefSubclassProc.
LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR data) {
  auto* view = reinterpret_cast<Win32PlayListView*>(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, ViewProcedure, kSubclassId);
    return DefSubclassProc(window, message, wParam, lParam);
  }
  bool handled = false;
  const std::intptr_t result = view->Subclassed(message, wParam, lParam, handled);
  if (handled) return result;
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

// Removing the subclass stops the control from calling a destroyed view; the image list that sets
// the row height is owned here and destroyed with the view.
Win32PlayListView::~Win32PlayListView() {
  if (window_ != nullptr) {
    RemoveWindowSubclass(static_cast<HWND>(window_), ViewProcedure, kSubclassId);
  }
  if (rowImages_ != nullptr) ImageList_Destroy(static_cast<HIMAGELIST>(rowImages_));
}

// With LVS_OWNERDATA the control stores only a row count, and every cell's text is asked for
// through LVN_GETDISPINFOW. Column 0 holds the mark and column 1 the path, with design widths
// scaled by `scale`. On failure window_ stays null, so the methods that check it do nothing.
bool Win32PlayListView::Create(void* parent, int id, std::function<int(int)> scale) {
  scale_ = std::move(scale);
  HWND window = CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | LVS_REPORT | LVS_OWNERDATA |
          LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER,
      0, 0, 0, 0, static_cast<HWND>(parent), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return false;
  window_ = window;
  ListView_SetExtendedListViewStyle(window,
                                    LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_FMT;
  column.fmt = LVCFMT_LEFT;
  column.cx = scale_(kMarkColumnWidth);
  ListView_InsertColumn(window, 0, &column);
  column.cx = scale_(kPathColumnWidth);
  ListView_InsertColumn(window, 1, &column);
  SetWindowSubclass(window, ViewProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
  return true;
}

// `rows` may be null; the count then shows 0, and the selection and top-row steps return early.
void Win32PlayListView::SetSource(PlayListModel* rows) {
  rows_ = rows;
  ShowCount();
  ShowSelectedRow(false);
  ShowTopRow();
}

// Only a selection change scrolls its row into view. A top-row change raised by ReadBack's own
// SetTopRow arrives with syncing_ set and is skipped. Any other kind of change is treated as a new
// row count.
void Win32PlayListView::OnListChange(const ListChange& change) {
  switch (change.What) {
    case ListChange::Kind::SelectionChanged:
      ShowSelectedRow(true);
      break;
    case ListChange::Kind::TopRowChanged:
      if (!syncing_) ShowTopRow();
      break;
    case ListChange::Kind::CellsChanged:
      InvalidateRect(static_cast<HWND>(window_), nullptr, FALSE);
      break;
    default:
      ShowCount();
      ShowSelectedRow(false);
      break;
  }
}

void Win32PlayListView::SetFont(void* font) {
  if (window_ != nullptr)
    SendMessageW(static_cast<HWND>(window_), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// The new image list is set before the old one is destroyed, so the control never holds a
// destroyed list. Row height changes how many rows fit a page, hence the ReadBack.
void Win32PlayListView::SetRowHeight(int pixels) {
  if (window_ == nullptr || pixels <= 0) return;
  // A list view's rows are as high as their font or their images: images of
  // no width and the row's height make them that high.
  HIMAGELIST images = ImageList_Create(1, pixels, ILC_COLOR, 1, 0);
  if (images == nullptr) return;
  ListView_SetImageList(static_cast<HWND>(window_), images, LVSIL_SMALL);
  if (rowImages_ != nullptr) ImageList_Destroy(static_cast<HIMAGELIST>(rowImages_));
  rowImages_ = images;
  ReadBack();
}

void Win32PlayListView::Move(int left, int top, int width, int height) {
  if (window_ == nullptr) return;
  // Negative sizes are clamped to zero for MoveWindow.
  MoveWindow(static_cast<HWND>(window_), left, top, std::max(width, 0), std::max(height, 0), TRUE);
  FitPathColumn();
  ReadBack();
}

// Example: a 400-pixel client area and a 20-pixel mark column give a 380-pixel path column. The
// width is never below 1, and it is set only when it differs.
void Win32PlayListView::FitPathColumn() {
  // Only a vertical scroll bar: the path column ends at the view's right
  // edge, a longer path ends in an ellipsis there.
  HWND window = static_cast<HWND>(window_);
  RECT client{};
  GetClientRect(window, &client);
  const int width = std::max<int>(client.right - ListView_GetColumnWidth(window, 0), 1);
  if (ListView_GetColumnWidth(window, 1) != width) ListView_SetColumnWidth(window, 1, width);
}

// The flags keep the scroll position, and the whole area is invalidated instead. A new count can
// add or remove the scroll bar, so the path column is fitted again.
void Win32PlayListView::ShowCount() {
  if (window_ == nullptr) return;
  TFlagScope guard(syncing_);
  const int count = rows_ != nullptr ? rows_->RowCount() : 0;
  HWND window = static_cast<HWND>(window_);
  ListView_SetItemCountEx(window, count, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  InvalidateRect(window, nullptr, FALSE);
  FitPathColumn();
}

// The control's selection is moved onto the model's row. The guard makes the LVN_ITEMCHANGED
// notices this raises skip SetRow. ReadBack runs after the guard so a scroll done by EnsureVisible
// reaches the model.
void Win32PlayListView::ShowSelectedRow(bool scroll) {
  if (window_ == nullptr || rows_ == nullptr) return;
  HWND window = static_cast<HWND>(window_);
  {
    TFlagScope guard(syncing_);
    const int row = rows_->Row();
    const int shown = ListView_GetNextItem(window, -1, LVNI_SELECTED);
    if (shown != row && shown >= 0) ListView_SetItemState(window, shown, 0, LVIS_SELECTED);
    ListView_SetItemState(window, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetSelectionMark(window, row);
    // As the grid does, a newly selected row is brought into view.
    if (scroll) ListView_EnsureVisible(window, row, FALSE);
  }
  ReadBack();
}

// The control scrolls in pixels: with current top 10, wanted 4 and 18-pixel rows, it scrolls by
// -108. If the top row has no rectangle, as in an empty list, nothing scrolls.
void Win32PlayListView::ShowTopRow() {
  if (window_ == nullptr || rows_ == nullptr) return;
  HWND window = static_cast<HWND>(window_);
  {
    TFlagScope guard(syncing_);
    const int current = ListView_GetTopIndex(window);
    const int wanted = rows_->TopRow();
    RECT item{};
    if (wanted != current && ListView_GetItemRect(window, current, &item, LVIR_BOUNDS)) {
      ListView_Scroll(window, 0, (wanted - current) * (item.bottom - item.top));
    }
  }
  ReadBack();
}

// Tells the model how many rows fit a page and which row is really on top.
void Win32PlayListView::ReadBack() {
  if (window_ == nullptr || rows_ == nullptr) return;
  HWND window = static_cast<HWND>(window_);
  rows_->SetVisibleRowCount(ListView_GetCountPerPage(window));
  // The control cannot scroll past its last page: the row it really shows
  // on top is the list's top row.
  const int top = ListView_GetTopIndex(window);
  if (rows_->TopRow() != top) {
    TFlagScope guard(syncing_);
    rows_->SetTopRow(top);
  }
}

int Win32PlayListView::RowAt(int x, int y, int* column) const {
  HWND window = static_cast<HWND>(window_);
  if (column != nullptr) *column = x < ListView_GetColumnWidth(window, 0) ? 0 : 1;
  const int count = rows_ != nullptr ? rows_->RowCount() : 0;
  if (count == 0) return -1;
  const int top = ListView_GetTopIndex(window);
  RECT item{};
  if (!ListView_GetItemRect(window, top, &item, LVIR_BOUNDS)) return -1;
  const int height = std::max<int>(item.bottom - item.top, 1);
  const int offset = y - item.top;
  const int row = top + (offset >= 0 ? offset / height : -1 - (-offset - 1) / height);
  return std::clamp(row, 0, count - 1);
}

// Returns false for notices from other controls so the caller can handle them; result defaults to
// 0.
bool Win32PlayListView::OnNotify(const void* header, std::intptr_t& result) {
  const auto* notice = static_cast<const NMHDR*>(header);
  if (window_ == nullptr || notice->hwndFrom != static_cast<HWND>(window_)) return false;
  HWND window = static_cast<HWND>(window_);
  result = 0;
  switch (notice->code) {
    // The text is emptied first, so any early break shows an empty cell. I_IMAGENONE reserves no
    // image space. Text longer than the buffer is cut: with cchTextMax 260, 259 characters and a
    // NUL are copied.
    case LVN_GETDISPINFOW: {
      auto* info = const_cast<NMLVDISPINFOW*>(reinterpret_cast<const NMLVDISPINFOW*>(header));
      LVITEMW& item = info->item;
      if (item.mask & LVIF_IMAGE) item.iImage = I_IMAGENONE;
      if (!(item.mask & LVIF_TEXT) || item.pszText == nullptr || item.cchTextMax <= 0) break;
      item.pszText[0] = L'\0';
      if (rows_ == nullptr || item.iItem < 0 || item.iItem >= rows_->RowCount()) break;
      // The mark is our own text; the path is the ANSI bytes the list holds.
      text_ = item.iSubItem == 0 ? Utf16(rows_->Mark(item.iItem))
                                 : AnsiToUtf16(rows_->Path(item.iItem));
      const std::size_t n =
          std::min<std::size_t>(text_.size(), static_cast<std::size_t>(item.cchTextMax - 1));
      text_.copy(item.pszText, n);
      item.pszText[n] = L'\0';
      return true;
    }
    case LVN_ODFINDITEMW:
      // Typing a letter does not search the list.
      result = -1;
      return true;
    // Only a row that has just become selected is passed to SetRow; deselections are ignored.
    case LVN_ITEMCHANGED: {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
      if (syncing_ || rows_ == nullptr) return true;
      if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) &&
          !(change->uOldState & LVIS_SELECTED) && change->iItem >= 0 &&
          change->iItem < rows_->RowCount()) {
        rows_->SetRow(change->iItem);
      }
      return true;
    }
    case NM_DBLCLK:
      if (onDoubleClick) onDoubleClick();
      return true;
    // Capture sends the button-up to this control even when it happens outside it, where
    // Subclassed ends the drag.
    case LVN_BEGINDRAG: {
      const auto* drag = reinterpret_cast<const NMLISTVIEW*>(header);
      int column = 1;
      RowAt(drag->ptAction.x, drag->ptAction.y, &column);
      // Rows are dragged by their mark cell only.
      if (column == 0 && drag->iItem >= 0) {
        dragFrom_ = drag->iItem;
        SetCapture(window);
      }
      return true;
    }
    case LVN_ENDSCROLL:
      ReadBack();
      return true;
    // Asks for item, then sub-item, drawing notices. The mark cell is painted here and default
    // drawing is skipped; the path cell is drawn normally. Shrinking the cell by one pixel right
    // and below leaves the grid lines visible.
    case NM_CUSTOMDRAW: {
      auto* draw = const_cast<NMLVCUSTOMDRAW*>(reinterpret_cast<const NMLVCUSTOMDRAW*>(header));
      switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
          result = CDRF_NOTIFYITEMDRAW;
          break;
        case CDDS_ITEMPREPAINT:
          result = CDRF_NOTIFYSUBITEMDRAW;
          break;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
          if (draw->iSubItem == 0) {
            // The mark column is a fixed column of the grid: button-coloured
            // whether its row is selected or not, the mark in its middle.
            const int row = static_cast<int>(draw->nmcd.dwItemSpec);
            RECT cell{};
            if (ListView_GetItemRect(window, row, &cell, LVIR_BOUNDS)) {
              cell.right = cell.left + ListView_GetColumnWidth(window, 0) - 1;
              cell.bottom -= 1;
              FillRect(draw->nmcd.hdc, &cell, GetSysColorBrush(COLOR_BTNFACE));
              const std::wstring mark =
                  rows_ != nullptr && row < rows_->RowCount() ? Utf16(rows_->Mark(row)) : L"";
              if (!mark.empty()) {
                SetBkMode(draw->nmcd.hdc, TRANSPARENT);
                SetTextColor(draw->nmcd.hdc, GetSysColor(COLOR_BTNTEXT));
                DrawTextW(draw->nmcd.hdc, mark.c_str(), static_cast<int>(mark.size()), &cell,
                          DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
              }
            }
            result = CDRF_SKIPDEFAULT;
          } else {
            result = CDRF_DODEFAULT;
          }
          break;
        default:
          result = CDRF_DODEFAULT;
          break;
      }
      return true;
    }
    default:
      return false;
  }
  return true;
}

// Returning with `handled` left false sends the message to DefSubclassProc, so unknown messages
// and characters onChar does not take still get default handling.
std::intptr_t Win32PlayListView::Subclassed(unsigned message, std::uintptr_t wParam,
                                            std::intptr_t lParam, bool& handled) {
  HWND window = static_cast<HWND>(window_);
  const auto byDefault = [&] {
    handled = true;
    return DefSubclassProc(window, message, wParam, lParam);
  };
  // One row is always selected: a click beside the rows or a key does not
  // leave the list without one.
  const auto keepSelection = [&] {
    if (rows_ != nullptr && ListView_GetSelectedCount(window) == 0) ShowSelectedRow(false);
    ReadBack();
  };
  switch (message) {
    // Delete and Insert go to onKeyDown first; true consumes them. Any other key gets default
    // handling, and then the selection is restored.
    case WM_KEYDOWN:
      if ((wParam == VK_DELETE || wParam == VK_INSERT) && onKeyDown &&
          onKeyDown(static_cast<std::uint16_t>(wParam))) {
        handled = true;
        return 0;
      }
      {
        const std::intptr_t result = byDefault();
        keepSelection();
        return result;
      }
    // Only characters 1 to 127 typed without Alt are offered to onChar.
    case WM_CHAR:
      // Characters typed with Alt belong to the menu bar's letters.
      if (wParam > 0 && wParam < 0x80 && (GetKeyState(VK_MENU) & 0x8000) == 0 && onChar &&
          onChar(static_cast<char>(wParam))) {
        handled = true;
        return 0;
      }
      return 0;
    // The wheel is always consumed: the control never scrolls itself, and onWheel decides.
    case WM_MOUSEWHEEL:
      if (onWheel) onWheel(GET_WHEEL_DELTA_WPARAM(wParam));
      handled = true;
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      const std::intptr_t result = byDefault();
      keepSelection();
      return result;
    }
    // dragFrom_ is copied and reset before ReleaseCapture, whose WM_CAPTURECHANGED also clears it.
    // A drop on the starting row does nothing.
    case WM_LBUTTONUP:
      if (dragFrom_ >= 0) {
        const int from = dragFrom_;
        dragFrom_ = -1;
        ReleaseCapture();
        const int to =
            RowAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)), nullptr);
        if (to >= 0 && to != from && onRowMoved) onRowMoved(from, to);
        handled = true;
        return 0;
      }
      return byDefault();
    // Losing capture in any other way cancels the drag.
    case WM_CAPTURECHANGED:
      dragFrom_ = -1;
      return byDefault();
    // After the control scrolls or resizes, the scroll bar may have changed. The path column is
    // fitted again and the new top row and page size go to the model.
    case WM_VSCROLL:
    case WM_SIZE: {
      const std::intptr_t result = byDefault();
      FitPathColumn();
      ReadBack();
      return result;
    }
    default:
      return 0;
  }
}

}  // namespace kelvo
