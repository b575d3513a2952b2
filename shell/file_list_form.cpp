/*
 * Carries out the main window's commands on top of TPlaybackForm. Each TOpenDialog or TSaveDialog
 * is turned into a TDialogRequest and run through IFileDialogs, and the answer goes back into that
 * struct for the add, open and save commands. Files from a dialog, a drop or AddFiles are inserted
 * at InsertionPoint inside a ListUpdate batch, and then ShowEntryCount updates the count. Option
 * toggles flip a menu's Checked flag and tell the view; Dispatch and AppWndProc route window and
 * system-menu messages to their handlers.
 */
#include "shell/file_list_form.h"

#include "core/background.h"
#include "core/os.h"
#include "core/play_list_file.h"
#include "core/text.h"
#include "settings/settings_store.h"

namespace kelvo {

const std::vector<TFileFilter>& AudioFilter() {
  static const std::vector<TFileFilter> filter{
      {"オーディオファイル(*.wav;*.mid;*.mp?;*.avi)", "*.wav;*.mid;*.mp?;*.avi"},
      {"オーディオファイル(*.wav;*.mid)", "*.wav;*.mid"},
      {"WAVEファイル(*.wav)", "*.wav"},
      {"MIDIファイル(*.mid)", "*.mid"},
      {"MPEGファイル(*.mpg;*.mp2;*.mp3)", "*.mpg;*.mp2;*.mp3"},
      {"AVIファイル(*.avi)", "*.avi"},
      {"すべてのファイル(*.*)", "*.*"},
  };
  return filter;
}

const std::vector<TFileFilter>& PlayListFilter() {
  static const std::vector<TFileFilter> filter{
      {"演奏リスト(*.ini)", "*.ini"},
      {"全ファイル(*.*)", "*.*"},
  };
  return filter;
}

std::vector<std::string> JoinDialogFileNames(const std::vector<std::string>& texts) {
  // Zero or one text is already the result; with more, the first text is the folder and is joined
  // to each later one: {"C:\Music", "a.mid", "b.wav"} gives "C:\Music\a.mid" and "C:\Music\b.wav".
  if (texts.size() <= 1) return texts;
  std::vector<std::string> files;
  files.reserve(texts.size() - 1);
  for (std::size_t i = 1; i < texts.size(); ++i) files.push_back(texts[0] + "\\" + texts[i]);
  return files;
}

bool IsPlayListFileName(const std::string& name) {
  const auto n = name.size();
  // OR-ing with 0x20 folds an ASCII capital to lower case, so ".INI" and ".Ini" match just as
  // ".ini" does.
  return n >= 5 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'i' &&
         (name[n - 2] | 0x20) == 'n' && (name[n - 1] | 0x20) == 'i';
}

std::string AboutText() {
  return "kelvo 0.1.0\n"
         "MIDI・WAVE・MP3・AVI ファイルの演奏リストを順に、またはシャッフルして演奏します。\n"
         "Copyright (C) 2026 kelvo の開発チーム";
}

TFileListForm::TFileListForm(IFormView& view, IEventLoop& loop, IMediaDevice& device,
                             ISystemMenu& systemMenu, IFileDialogs& dialogs,
                             RegistryFactory createRegistry)
    : TPlaybackForm(view, loop, device, systemMenu),
      dialogs_(dialogs),
      createRegistry_(std::move(createRegistry)) {}

TFileListForm::~TFileListForm() = default;

// Qualified with ::kelvo so that the free function runs, not this member of the same name.
void TFileListForm::LoadSettings() {
  ::kelvo::LoadSettings(*this, view_, createRegistry_);
}

void TFileListForm::SaveSettings() {
  ::kelvo::SaveSettings(*this, view_, createRegistry_);
}

bool TFileListForm::FormClose() {
  // When the base refuses, the window stays open and nothing below is cancelled.
  if (!TPlaybackForm::FormClose()) return false;
  // The window closes at once: a chain's wait and a start under way end.
  CancelRetry();
  CancelStart();
  return true;
}

// ---------------------------------------------------------------- file dialogs

bool TFileListForm::ExecuteOpenDialog(TOpenDialog& dialog) {
  TDialogRequest request;
  request.Title = dialog.Title;
  // An empty DefaultExt marks the media-file dialog; any other DefaultExt asks for the play-list
  // filters.
  request.Filters = dialog.DefaultExt.empty() ? AudioFilter() : PlayListFilter();
  request.DefaultExt = dialog.DefaultExt;
  request.InitialDir = dialog.InitialDir;
  request.MultiSelect = dialog.AllowMultiSelect;
  request.MustExist = true;
  auto chosen = dialogs_.RunOpen(request);
  // A cancel, or a choice of no files, leaves the dialog struct unchanged.
  if (!chosen || chosen->empty()) return false;
  // Cleared even in single-select mode, so Files never keeps names from an earlier run.
  dialog.Files.clear();
  if (!dialog.AllowMultiSelect) {
    // The folder of the choice becomes the starting folder of the next run.
    dialog.InitialDir = DirectoryOf(chosen->front());
    dialog.FileName = chosen->front();
    return true;
  }
  // Every chosen file is taken, however many there are.
  dialog.InitialDir = DirectoryOf(chosen->front());
  dialog.Files = std::move(*chosen);
  return true;
}

bool TFileListForm::ExecuteSaveDialog(TSaveDialog& dialog) {
  TDialogRequest request;
  request.Title = dialog.Title;
  request.Filters = PlayListFilter();
  request.DefaultExt = dialog.DefaultExt;
  request.InitialDir = dialog.InitialDir;
  request.ProposedName = "newname.ini";
  const auto chosen = dialogs_.RunSave(request);
  if (!chosen || chosen->empty()) return false;
  dialog.InitialDir = DirectoryOf(*chosen);
  dialog.FileName = *chosen;
  return true;
}

void TFileListForm::ButtonAddClick() {
  if (ExecuteOpenDialog(OpenDialog)) {
    // The batch lives inside the if, so it ends before ShowEntryCount; the count and the focus
    // update even after a cancel.
    ListUpdate batch(PlayList);
    int point = InsertionPoint();
    for (const auto& path : OpenDialog.Files) InsertEntry(point, path);
  }
  ShowEntryCount();
  view_.FocusPlayList();
}

void TFileListForm::AddFiles(const std::vector<std::string>& paths) {
  int first = -1;
  {
    // The inner scope ends the batch before the count is shown and playback starts.
    ListUpdate batch(PlayList);
    int point = InsertionPoint();
    for (const auto& path : paths) {
      // Empty paths are skipped, so first stays -1 when every path is empty, and then nothing
      // starts.
      if (path.empty()) continue;
      if (first < 0) first = point;
      InsertEntry(point, path);
    }
  }
  ShowEntryCount();
  // "When nothing plays" as the window shows it: after the list has ended by
  // itself the first new file plays.
  if (first >= 0 && !SomethingPlays()) {
    PlayList.SetRow(first);
    PlaySelected();
  }
}

void TFileListForm::OpenMenuClick() {
  if (!ExecuteOpenDialog(plOpenDialog)) return;
  // The list-file name changes only with the list: after a failed open the
  // shown list still came from the old file, and Save must write there.
  const std::string path = plOpenDialog.FileName;
  if (LoadPlayList(path, true)) SetListFileName(path);
}

void TFileListForm::SaveMenuClick() {
  if (ListFileName.empty()) {
    // A list that was never saved or opened has no file name yet, so Save asks for one.
    SaveAsMenuClick();
  } else {
    SavePlayList(ListFileName);
  }
}

void TFileListForm::SaveAsMenuClick() {
  // The first save dialog starts in the folder that the open dialog last used.
  if (plSaveDialog.InitialDir.empty()) plSaveDialog.InitialDir = plOpenDialog.InitialDir;
  if (!ExecuteSaveDialog(plSaveDialog)) return;
  const std::string path = plSaveDialog.FileName;
  // A refusal returns before SetListFileName, so the list keeps its old file name.
  if (!MayReplace(path)) return;
  SetListFileName(path);
  SavePlayList(ListFileName);
}

bool TFileListForm::MayReplace(const std::string& path) {
  // An existing play list is replaced without a question; any other file (a
  // media file named by mistake) only when the user says so.
  const auto target = RunInBackground<SaveTarget>(
      loop_, kStallTimeoutMs, [path](const ProgressTick&) { return ClassifySaveTarget(path); },
      [this] { return Closed; });
  // An empty result is treated like Other: the user is asked.
  if (target && *target != SaveTarget::Other) return true;
  const int answer = view_.ShowMessageBox(
      "ファイル[" + PathText(path) + "]は演奏リストファイルではありません。\n" +
          "演奏リストで上書きすると、元の内容は失われます。上書きしてもいいですか？",
      "上書きの確認", kBoxOkCancel | kBoxIconExclamation);
  // Any answer but OK keeps the file as it is.
  return answer == kIdOk;
}

// ---------------------------------------------------------------- keys

void TFileListForm::PlayListKeyDown(std::uint16_t& key) {
  if (key == kVkDelete) {
    ButtonRemoveClick();
    // Zeroing the key stops the grid from also acting on it.
    key = 0;
  } else if (key == kVkInsert) {
    ButtonAddClick();
    key = 0;
  }
}

void TFileListForm::PlayListKeyPress(char& key) {
  switch (key) {
    case '\r':
      PlaySelected();
      break;
    // Only capital letters are commands; lower case falls to the default branch and on to the
    // grid.
    case 'A':
    case '+':
      ButtonAddClick();
      break;
    case 'D':
    case '-':
      ButtonRemoveClick();
      break;
    case 'B':
      ButtonUpClick();
      break;
    case 'N':
      ButtonDownClick();
      break;
    case 'P':
      ButtonPlayClick();
      break;
    case 'S':
      ButtonStopClick();
      break;
    case 'T':
    case ' ':
      ButtonPlayNextClick();
      break;
    case 'O':
      OpenMenuClick();
      break;
    default:
      return;  // left to the grid
  }
  key = 0;
}

// ---------------------------------------------------------------- options

void TFileListForm::RandomMenuClick() {
  RandomMenu.Checked = !RandomMenu.Checked;
  // Unchecking clears the marks; checking leaves them as they are.
  if (!RandomMenu.Checked) ClearMarks();
  view_.Changed(FormElement::Options);
}

void TFileListForm::RepeatMenuClick() {
  RepeatMenu.Checked = !RepeatMenu.Checked;
  view_.Changed(FormElement::Options);
}

void TFileListForm::StatusBarMenuClick() {
  StatusBarMenu.Checked = !StatusBarMenu.Checked;
  view_.Changed(FormElement::Options);
  view_.SetStatusBarVisible(StatusBarMenu.Checked);
}

void TFileListForm::WindowPosMenuClick() {
  WindowPosMenu.Checked = !WindowPosMenu.Checked;
  view_.Changed(FormElement::Options);
}

void TFileListForm::InsertModeMenuClick() {
  InsertModeMenu.Checked = !InsertModeMenu.Checked;
  view_.Changed(FormElement::Options);
}

void TFileListForm::AboutMenuClick() {
  view_.ShowMessageBox(AboutText(), std::string(kAppTitle), 0);
}

// ---------------------------------------------------------------- window messages

bool TFileListForm::Dispatch(TMessage& message) {
  if (message.Msg == kWmDropFiles) {
    WMDropFiles(message);
  } else if (message.Msg == kWmGetMinMaxInfo) {
    WMGetMinMaxInfo(message);
  } else if (message.Msg == kWmMouseWheel) {
    WMMouseWheel(message);
  } else if (message.Msg == WheelMessage && WheelMessage != 0) {
    // This branch needs a nonzero WheelMessage, so a zero WheelMessage cannot match a message
    // whose Msg is 0.
    WMWheelRoll(message);
  } else {
    return false;
  }
  return true;
}

void TFileListForm::WMDropFiles(TMessage& message) {
  auto* drop = reinterpret_cast<IDropHandle*>(message.WParam);
  if (drop == nullptr) return;
  if (dropping_) {
    // No further drop while one is handled (a box of it may be open).
    drop->Finish();
    return;
  }
  dropping_ = true;
  // Further drops are refused while this one is inserted, and are accepted again at the end.
  view_.DragAcceptFiles(false);
  const int count = drop->Count();
  int point = InsertionPoint();
  // The selection from before the drop, put back at the end when it is above row 0.
  const int selected = PlayList.Row();
  for (int i = 0; i < count; ++i) {
    const std::string name = drop->Name(i);
    if (IsPlayListFileName(name)) {
      // Dropped on a list of at most one entry, the file becomes the list's
      // file; but only once it has been read, so that a file that could not
      // be read is never the one a Save writes over.
      const bool takesName = PlayList.RowCount() < 2 || PlayList.Path(1).empty();
      // Before the list is read, the selected row is set to point, or to the last row when point
      // lies past the end.
      PlayList.SetRow(point < PlayList.RowCount() ? point : PlayList.RowCount() - 1);
      int inserted = 0;
      if (LoadPlayList(name, false, &inserted) && takesName) SetListFileName(name);
      // inserted counts the entries the list added, so the next dropped file goes after them.
      point += inserted;
    } else {
      InsertEntry(point, name);
    }
  }
  if (selected > 0) PlayList.SetRow(selected);
  drop->Finish();
  view_.DragAcceptFiles(true);
  dropping_ = false;
  ShowEntryCount();
  message.Result = 0;
}

void TFileListForm::WMGetMinMaxInfo(TMessage& message) {
  auto* info = reinterpret_cast<TMinMaxInfo*>(message.LParam);
  if (info != nullptr) {
    // The window cannot be dragged smaller than 165 by 160; a null LParam is left alone.
    info->MinTrackWidth = 165;
    info->MinTrackHeight = 160;
  }
  message.Result = 0;
}

void TFileListForm::Wheel(std::int32_t distance, TMessage& message) {
  // A positive distance scrolls up one row and stops at the top; a negative one scrolls down one
  // row and stops once the last row is visible; zero leaves Result unset.
  if (distance > 0) {
    if (PlayList.TopRow() > 0) PlayList.SetTopRow(PlayList.TopRow() - 1);
    message.Result = 0;
  } else if (distance < 0) {
    if (PlayList.TopRow() + PlayList.VisibleRowCount() < PlayList.RowCount())
      PlayList.SetTopRow(PlayList.TopRow() + 1);
    message.Result = 0;
  }
}

void TFileListForm::WMMouseWheel(TMessage& message) {
  // The wheel distance is the signed high word of WParam: 0xFF880000 gives 0xFF88, which is -120,
  // one row down.
  Wheel(static_cast<std::int16_t>((message.WParam >> 16) & 0xFFFF), message);
}

void TFileListForm::WMWheelRoll(TMessage& message) {
  Wheel(static_cast<std::int32_t>(message.WParam & 0xFFFFFFFFu), message);
}

// ---------------------------------------------------------------- system menu

bool TFileListForm::AppWndProc(unsigned message, std::uintptr_t wParam) {
  if (message != kWmSysCommand) return false;
  // The low four bits are masked off, so the sixteen values from a multiple of 16 upward all pick
  // the same case.
  switch (wParam & ~std::uintptr_t{0xF}) {
    case SC_PLAYSTOP:
      Guarded([&] { ButtonPlayStopClick(); });
      return true;
    case SC_PLAYNEXT:
      Guarded([&] { ButtonPlayNextClick(); });
      return true;
    default:
      return false;
  }
}

}  // namespace kelvo
