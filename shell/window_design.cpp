/*
 * Keeps the main window's design as static tables built on first use: menus, toolbar buttons,
 * panel labels and toolbar image names. Each entry pairs a name and a text with a TFileListForm
 * handler or a TPlayerCore member. Small helpers place the list-name label, count wheel notches,
 * build a wheel message and run form handlers, turning an exception into a message box.
 */
#include "shell/window_design.h"

#include <algorithm>
#include <string>

#include "core/text.h"

namespace kelvo {

// Each item is a name, a caption with its & key, a hint, a click handler and, for the option
// items, the core member behind them; "-" entries have no handler.
const std::vector<TMenuDesign>& MainMenuDesign() {
  using F = TFileListForm;
  static const std::vector<TMenuDesign> menus{
      {"FileMenu",
       "ファイル(&F)",
       {
           {"OpenMenu", "開く(&O)...", "演奏リストを読み込みます。", &F::OpenMenuClick, nullptr},
           {"SaveMenu", "上書き保存(&S)", "演奏リストを保存します。", &F::SaveMenuClick, nullptr},
           {"SaveAsMenu", "名前を付けて保存(&A)...", "演奏リストを別名で保存します。",
            &F::SaveAsMenuClick, nullptr},
           {"N1", "-", "", nullptr, nullptr},
           {"AddMenu", "追加(&I)...", "演奏リストに追加するファイルを選択します。",
            &F::ButtonAddClick, nullptr},
           {"ClearMenu", "演奏リストをクリア(&D)", "演奏リストを空にします。", &F::ClearMenuClick,
            nullptr},
           {"N2", "-", "", nullptr, nullptr},
           {"ExitMenu", "終了(&X)", "プログラムを終了します。", &F::ButtonQuitClick, nullptr},
       }},
      {"PlayMenu",
       "演奏(&P)",
       {
           {"PlayStartMenu", "再生(&P)", "再生を開始します。", &F::ButtonPlayClick, nullptr},
           {"PlayStopMenu", "停止(&S)", "再生を停止します。", &F::ButtonStopClick, nullptr},
           {"PlayNextMenu", "次を再生(&T)", "次の曲を再生します。", &F::ButtonPlayNextClick,
            nullptr},
       }},
      {"OptionMenu",
       "オプション(&O)",
       {
           {"RandomMenu", "ランダム(&A)", "シャッフル再生をON/OFFします。", &F::RandomMenuClick,
            &TPlayerCore::RandomMenu},
           {"RepeatMenu", "リピート(&R)", "繰り返し再生をON/OFFします。", &F::RepeatMenuClick,
            &TPlayerCore::RepeatMenu},
           {"StatusBarMenu", "ステータスバーを表示(&S)",
            "ステータスバーの表示/非表示を切り替えます。", &F::StatusBarMenuClick,
            &TPlayerCore::StatusBarMenu},
           {"WindowPosMenu", "ウインドウ位置を保存(&W)",
            "終了時にウインドウ位置を保存するか指定します。", &F::WindowPosMenuClick,
            &TPlayerCore::WindowPosMenu},
           {"InsertModeMenu", "曲追加はその場に挿入(&I)",
            "リストの最後に追加するか、その場に挿入するかを選択します。", &F::InsertModeMenuClick,
            &TPlayerCore::InsertModeMenu},
       }},
      {"HelpMenu",
       "ヘルプ(&H)",
       {
           {"AboutMenu", "このプログラムについて(&A)...", "", &F::AboutMenuClick, nullptr},
       }},
  };
  return menus;
}

// Each button is a name, a left edge, an image index into ToolbarImageNames and a hint with a
// handler; entries with image -1 and no handler sit between the groups.
const std::vector<TToolButtonDesign>& ToolBarDesign() {
  using F = TFileListForm;
  static const std::vector<TToolButtonDesign> buttons{
      {"ButtonLoad", 4, 10, "演奏リストを読み込みます(O)。", &F::OpenMenuClick},
      {"ToolButton1", 29, -1, "", nullptr},
      {"ButtonAdd", 37, 5, "演奏リストに追加するファイルを選択します(A)。", &F::ButtonAddClick},
      {"ButtonRemove", 62, 6, "選択されている曲を演奏リストからはずします(D)。",
       &F::ButtonRemoveClick},
      {"ButtonUp", 87, 7, "選択されている曲を、1行上に移動します(B)。", &F::ButtonUpClick},
      {"ButtonDown", 112, 8, "選択されている曲を、1行下に移動します(N)。", &F::ButtonDownClick},
      {"ToolButton2", 137, -1, "", nullptr},
      {"ButtonQuit", 145, 12, "プログラムを終了します。", &F::ButtonQuitClick},
      {"ToolButton3", 170, -1, "", nullptr},
      {"ButtonPlay", 178, 0, "再生を開始します(P)。", &F::ButtonPlayClick},
      {"ButtonStop", 203, 1, "再生を停止します(S)。", &F::ButtonStopClick},
      {"ButtonPlayNext", 228, 4, "次の曲を再生します(T)。", &F::ButtonPlayNextClick},
  };
  return buttons;
}

const std::vector<TLabelDesign>& PanelDesign() {
  // A label with a core member shows that member's text, while Label1 has none and keeps its fixed
  // text.
  static const std::vector<TLabelDesign> labels{
      {"Label1", 4, 20, "演奏リスト:", nullptr, FormElement::PlayStatus},
      {"PlayStatus", 4, 4, "演奏停止:", &TPlayerCore::PlayStatus, FormElement::PlayStatus},
      {"CurrentFileName", 68, 4, "演奏中のファイル名", &TPlayerCore::CurrentFileName,
       FormElement::CurrentFileName},
      {"NumberofList", 68, 20, "0 曲", &TPlayerCore::NumberofList, FormElement::NumberofList},
      {"Nameoflist", kListNameLeft, 20, "リストファイル名", &TPlayerCore::Nameoflist,
       FormElement::Nameoflist},
  };
  return labels;
}

const std::vector<const char*>& ToolbarImageNames() {
  // The order matters: a name's position is the toolbar's image index, and the resource id is
  // KELVO_TOOLBAR_IMAGE_BASE plus that index.
  static const std::vector<const char*> names{
      "play",     "stop",       "pause", "skip_back",   "skip_forward", "plus",  "minus",
      "arrow_up", "arrow_down", "page",  "folder_open", "diskette",     "eject",
  };
  return names;
}

int ListNameLeft(int countRight) {
  // The list name starts at kListNameLeft, or further right when the count label ends within
  // kLabelGap of it.
  return std::max(kListNameLeft, countRight + kLabelGap);
}

// Adds wheel distance up to whole notches and carries the remainder forward. With a kWheelDelta of
// 120, 60 and then 60 give 0 and then 1. 60 and then -60 give 0 and 0, because the turn drops the
// +60 first.
int TWheelNotches::Add(int delta) {
  if (delta == 0) return 0;
  if ((delta > 0) != (rest_ > 0)) rest_ = 0;
  rest_ += delta;
  // Division truncates toward zero, so a negative remainder keeps its sign.
  const int notches = rest_ / kWheelDelta;
  rest_ -= notches * kWheelDelta;
  return notches;
}

TMessage WheelMessageOf(int notch) {
  const int distance = notch > 0 ? kWheelDelta : -kWheelDelta;
  // Going through int16 keeps a negative distance's 16 bits, which then sit in the high word as
  // WM_MOUSEWHEEL carries them.
  const auto high = static_cast<std::uint16_t>(static_cast<std::int16_t>(distance));
  return TMessage{kWmMouseWheel, static_cast<std::uintptr_t>(high) << 16, 0, 0};
}

void ShowHandlerError(IFormView& view, const TFileListForm* form, const std::exception& error) {
  // Without a form, the caption is the program's title.
  const std::string caption = form != nullptr ? form->Title : std::string(kAppTitle);
  view.ShowMessageBox(error.what(), caption, kBoxOk | kBoxIconStop);
}

bool RunFormHandler(IFormView& view, TFileListForm* form,
                    const std::function<void(TFileListForm&)>& handler) {
  // A missing form or an empty handler runs nothing and returns false.
  if (form == nullptr || !handler) return false;
  try {
    handler(*form);
    return true;
  } catch (const std::exception& error) {
    // A std::exception is shown in a stop box, and the call returns false, as a skipped one does.
    ShowHandlerError(view, form, error);
  }
  return false;
}

}  // namespace kelvo
