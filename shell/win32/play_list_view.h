#pragma once
// The play list's grid as an owner-data list view: the control holds no
// rows, it asks the play list for the cells of the rows it shows, so a
// million entries show at once. Two columns, the played mark on a button-
// coloured cell and the path; one selected row, which is the list's; rows
// dragged by their mark cell to another place. Keys, the wheel and double
// clicks go to the window through the callbacks.

#include <cstdint>
#include <functional>
#include <string>

#include "core/play_list.h"

namespace kelvo {

class Win32PlayListView {
 public:
  Win32PlayListView() = default;
  ~Win32PlayListView();
  Win32PlayListView(const Win32PlayListView&) = delete;
  Win32PlayListView& operator=(const Win32PlayListView&) = delete;

  // Makes the control as a child of `parent` (HWND) with the control id;
  // `scale` turns the design's pixels into the screen's.
  bool Create(void* parent, int id, std::function<int(int)> scale);
  void* Window() const { return window_; }

  // The rows shown (nullptr: none). The view follows the list's changes
  // through OnListChange.
  void SetSource(PlayListModel* rows);
  void OnListChange(const ListChange& change);

  void SetFont(void* font);
  // The height of a row in pixels, at the least (the font may ask more).
  void SetRowHeight(int pixels);
  void Move(int left, int top, int width, int height);

  // Handles a WM_NOTIFY that came from the control; true with `result` set
  // when it was one of its own.
  bool OnNotify(const void* header, std::intptr_t& result);

  // Keys: the virtual-key code of a key going down (Delete, Insert); and a
  // typed character (carriage return for Enter). Each returns true when the
  // window handled it (the control then does nothing more with it).
  std::function<bool(std::uint16_t key)> onKeyDown;
  std::function<bool(char character)> onChar;
  // A wheel movement over the list, its distance as the message gives it.
  std::function<void(int delta)> onWheel;
  std::function<void()> onDoubleClick;
  // A row dragged by its mark cell, from one place to another.
  std::function<void(int from, int to)> onRowMoved;

  // The control's own messages (its subclass procedure's work).
  std::intptr_t Subclassed(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                           bool& handled);

 private:
  void ShowCount();
  void ShowSelectedRow(bool scroll);
  void ShowTopRow();
  // The row the control shows on top is the list's top row, and the rows
  // it shows whole are its visible row count.
  void ReadBack();
  void FitPathColumn();
  int RowAt(int x, int y, int* column) const;

  void* window_ = nullptr;
  void* rowImages_ = nullptr;  // an image list that gives the rows their height
  PlayListModel* rows_ = nullptr;
  std::function<int(int)> scale_;
  bool syncing_ = false;
  // A row dragged by its mark cell: where it came from; -1 when none.
  int dragFrom_ = -1;
  std::wstring text_;
};

}  // namespace kelvo
