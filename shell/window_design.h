#pragma once
// The main window's design, the same on every system: its sizes (pixels at
// 96 dpi), its menus, toolbar buttons and labels with their texts, hints and
// handlers, and the few rules of its look that do not depend on the toolkit.
// Each platform's window builds its controls from these tables.

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "shell/file_list_form.h"

namespace kelvo {

// The client area below the menu bar.
inline constexpr int kClientWidth = 280;
inline constexpr int kClientHeight = 248;
inline constexpr int kToolBarHeight = 31;
inline constexpr int kButtonWidth = 25;
inline constexpr int kButtonHeight = 24;
inline constexpr int kSeparatorWidth = 8;
inline constexpr int kToolbarImageSize = 18;
inline constexpr int kPanelHeight = 40;
// The list-file name's place while the count text leaves room, and the gap
// after a count text that reaches it.
inline constexpr int kListNameLeft = 120;
inline constexpr int kLabelGap = 6;
inline constexpr int kStatusLineHeight = 21;
inline constexpr int kMarkColumnWidth = 18;
inline constexpr int kPathColumnWidth = 1024;
inline constexpr int kDesignRowHeight = 18;
// The window's font: its character height in pixels.
inline constexpr int kFontPixels = 12;
// One notch of a mouse wheel.
inline constexpr int kWheelDelta = 120;

using FormClick = void (TFileListForm::*)();

struct TMenuItemDesign {
  const char* name;
  const char* caption;  // "-": a separator
  const char* hint;     // empty: the status line is emptied
  FormClick click;      // nullptr for a separator
  // The option flag the item's check shows, or nullptr.
  TMenuItem TPlayerCore::*option;
};

struct TMenuDesign {
  const char* name;
  const char* caption;
  std::vector<TMenuItemDesign> items;
};

struct TToolButtonDesign {
  const char* name;
  int left;
  int image;  // index into the toolbar images; -1 for a separator
  const char* hint;
  FormClick click;
};

struct TLabelDesign {
  const char* name;
  int left;
  int top;
  const char* caption;
  // The player's label the window shows there, or nullptr (a fixed text).
  TLabel TPlayerCore::*label;
  FormElement element;
};

// The main menu, left to right, with its items top to bottom.
const std::vector<TMenuDesign>& MainMenuDesign();
// The toolbar, left to right.
const std::vector<TToolButtonDesign>& ToolBarDesign();
// The labels of the panel below the toolbar.
const std::vector<TLabelDesign>& PanelDesign();

// The file names of the toolbar images, in image order (13 images, of
// which the toolbar shows some).
const std::vector<const char*>& ToolbarImageNames();

// Where the list-file name begins: its design place, or a gap after the
// count text once that grows up to it (from 10 000 entries on).
int ListNameLeft(int countRight);

// Turns a mouse wheel's movements into whole notches: small steps of fine
// wheels add up, and a turn the other way starts afresh.
class TWheelNotches {
 public:
  // The notches `delta` completes: positive away from the user, negative
  // toward the user; each is one wheel message of the distance
  // +kWheelDelta or -kWheelDelta.
  int Add(int delta);

 private:
  int rest_ = 0;
};

// Sets a flag for the life of a scope: a window marks the changes it makes
// itself (a selection it shows, a size it sets), so that their notices are
// not taken for the user's.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = before_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool before_;
};

// The wheel message of one notch (positive: away from the user).
TMessage WheelMessageOf(int notch);

// An error that left a handler, shown as the player shows the errors of its
// own handlers: a box with the window's title and a stop sign.
void ShowHandlerError(IFormView& view, const TFileListForm* form, const std::exception& error);

// Runs `handler` on the form; an error that leaves it is shown in a box (no
// toolkit can carry it out of an event handler). False when there is no form
// or the handler failed.
bool RunFormHandler(IFormView& view, TFileListForm* form,
                    const std::function<void(TFileListForm&)>& handler);

}  // namespace kelvo
