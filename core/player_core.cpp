#include "core/player_core.h"

#include <new>
#include <utility>

#include "core/background.h"
#include "core/os.h"
#include "core/play_list_file.h"
#include "core/random.h"
#include "core/text.h"

namespace kelvo {

TPlayerCore::TPlayerCore(IFormView& view, IEventLoop& loop) : view_(view), loop_(loop) {}

void TPlayerCore::SetCaption(TLabel& label, FormElement element, std::string caption) {
  label.Caption = std::move(caption);
  view_.Changed(element);
}

void TPlayerCore::SetTitle(std::string title) {
  Title = std::move(title);
  view_.Changed(FormElement::Title);
}

void TPlayerCore::ShowError(const TLibraryError& error) {
  view_.ShowMessageBox(error.what(), Title, kBoxOk | kBoxIconStop);
}

// ---------------------------------------------------------------- start-up

void TPlayerCore::FormCreate(const std::vector<std::string>& args) {
  Guarded([&] { RunCreationSteps(args); });
}

void TPlayerCore::RunCreationSteps(const std::vector<std::string>& args) {
  WheelMessage = view_.RegisterMessage("MSWHEEL_ROLLMSG");
  SetCaption(CurrentFileName, FormElement::CurrentFileName, "");
  Playing = false;
  ListFileName.clear();
  SetCaption(Nameoflist, FormElement::Nameoflist, "");
  SeedRandom(TimeOfDayMs ? TimeOfDayMs() : MillisecondsSinceLocalMidnight());
  view_.InstallHintHandler();
  view_.DragAcceptFiles(true);
  SetMediaTimeFormat();
  LoadSettings();

  PlayList.Reset();
  for (const auto& arg : args) LoadPlayList(arg, false);
  if (PlayList.Path(0).empty()) return;

  if (args.size() == 1) SetListFileName(args.front());
  if (RandomMenu.Checked) {
    PlayNextEntry(false);
  } else {
    PlaySelected();
  }
}

void TPlayerCore::FormShow() {
  auto placement = view_.Placement();
  const auto before = placement;
  if (placement.Top >= view_.ScreenHeight() - 64 || placement.Top < -8) placement.Top = 64;
  if (placement.Left >= view_.ScreenWidth() - 64 || placement.Left < -64) placement.Left = 64;
  if (placement != before) view_.SetPlacement(placement);
  const int fontHeight = view_.PlayListFontHeight();
  view_.SetDefaultRowHeight((fontHeight < 0 ? -fontHeight : fontHeight) + 2);
}

bool TPlayerCore::FormClose() {
  if (!Guarded([&] { SaveSettings(); })) return false;
  // Whatever still waits on a file gives up now: the window is going.
  Closed = true;
  return true;
}

void TPlayerCore::DisplayHint(const std::string& hint) {
  StatusLineText = hint;
  view_.Changed(FormElement::StatusLine);
}

// ---------------------------------------------------------------- play list

void TPlayerCore::ShowEntryCount() {
  SetCaption(NumberofList, FormElement::NumberofList,
             CountText(PlayList.IsEmpty(), PlayList.RowCount()));
}

void TPlayerCore::ButtonRemoveClick() {
  PlayList.RemoveRow(PlayList.Row());
  ShowEntryCount();
  view_.FocusPlayList();
}

void TPlayerCore::ButtonUpClick() {
  const int row = PlayList.Row();
  if (row > 0) {
    PlayList.SwapRows(row - 1, row);
    PlayList.SetRow(row - 1);
  }
  view_.FocusPlayList();
}

void TPlayerCore::ButtonDownClick() {
  const int row = PlayList.Row();
  if (row >= 0 && PlayList.RowCount() >= 2 && row + 1 < PlayList.RowCount()) {
    PlayList.SwapRows(row, row + 1);
    PlayList.SetRow(row + 1);
  }
  view_.FocusPlayList();
}

void TPlayerCore::ClearMenuClick() {
  if (!PlayList.IsEmpty()) {
    const int answer = view_.ShowMessageBox("演奏リストをクリアしてもいいですか？", "クリアの確認",
                                            kBoxOkCancel | kBoxIconExclamation);
    if (answer == kIdOk) {
      PlayList.Reset();
      ShowEntryCount();
    }
  }
  view_.FocusPlayList();
}

// ---------------------------------------------------------------- play-list files

void TPlayerCore::SetListFileName(const std::string& path) {
  ListFileName = path;
  Nameoflist.Hint = PathText(path);
  SetCaption(Nameoflist, FormElement::Nameoflist, PathText(FileNamePart(path)));
}

void TPlayerCore::ShowFileBox(const std::string& text) {
  view_.ShowMessageBox(text, std::string(kAppTitle), kBoxOk | kBoxIconExclamation);
}

bool TPlayerCore::LoadPlayList(const std::string& path, bool replace, int* inserted) {
  if (inserted) *inserted = 0;
  // Read off the window's thread: a list on a stalled share fails when its
  // reads show no progress, as an unreadable one does, and the window answers
  // meanwhile.
  const auto read = RunInBackground<PlayListBytes>(
      loop_, kStallTimeoutMs,
      [path](const ProgressTick& tick) { return ReadPlayListBytes(path, tick); },
      [this] { return Closed; });
  if (Closed) return false;
  if (!read || !read->opened) {
    ShowFileBox("演奏リストファイル[" + PathText(path) + "]がオープンできません。");
    return false;
  }
  const std::string tooLarge = "演奏リストファイル[" + PathText(path) +
                               "]は大きすぎるため読み込めません。演奏リストは変わりません。";
  if (read->tooLarge) {
    ShowFileBox(tooLarge);
    return false;
  }
  std::size_t entries = 0;
  std::size_t bytes = 0;
  ParsePlayListText(read->bytes, [&](std::string_view entry) {
    ++entries;
    bytes += entry.size();
  });
  const std::size_t kept = replace ? 0 : static_cast<std::size_t>(PlayList.RowCount());
  if (entries > static_cast<std::size_t>(kMaxRows) - kept) {
    ShowFileBox(tooLarge);
    return false;
  }
  try {
    // All the room first, so that memory runs out before the list changes
    // rather than halfway through it.
    PlayList.Reserve(entries, bytes);
  } catch (const std::bad_alloc&) {
    ShowFileBox(tooLarge);
    return false;
  }
  int count = 0;
  bool cut = false;
  {
    ListUpdate batch(PlayList);
    try {
      // The list is emptied only now that the file is known to open, and
      // the insertion point is taken after that.
      if (replace) {
        PlayList.Reset();
        PlayList.Reserve(entries, bytes);
      }
      int point = InsertionPoint();
      ParsePlayListText(read->bytes, [&](std::string_view entry) {
        InsertEntry(point, entry);
        ++count;
      });
    } catch (const std::bad_alloc&) {
      // Memory taken by something else meanwhile: what was read stays.
      cut = true;
    }
  }
  if (inserted) *inserted = count;
  ShowEntryCount();
  if (cut)
    ShowFileBox("演奏リストファイル[" + PathText(path) + "]は大きすぎるため、" +
                std::to_string(count) + " 曲目までしか読み込めませんでした。");
  return true;
}

bool TPlayerCore::SavePlayList(const std::string& path) {
  const auto pathAt = [&](int row) { return PlayList.Path(row); };
  const std::string cannotCreate = "演奏リストファイル[" + PathText(path) + "]を作成できません。";
  // A file that would read back as another list is not written at all.
  if (const auto row = UnstorableEntry(PlayList.RowCount(), pathAt)) {
    ShowFileBox(cannotCreate + "\n" + std::to_string(*row + 1) +
                " 曲目のファイル名は演奏リストファイルに正しく保存できません"
                "（改行などの制御文字を含むか、長すぎます）。\n" +
                PathText(PrintableName(PlayList.Path(*row))));
    return false;
  }
  std::string text;
  try {
    text = FormatPlayListText(PlayList.RowCount(), pathAt);
  } catch (const std::bad_alloc&) {
    ShowFileBox(cannotCreate);
    return false;
  }
  // Written off the window's thread: a save to a stalled share fails when
  // its writes show no progress.
  const auto written = RunInBackground<bool>(
      loop_, kStallTimeoutMs, [path, text = std::move(text)](const ProgressTick& tick) {
        return WritePlayListText(path, text, tick);
      });
  if (!written || !*written) {
    ShowFileBox(cannotCreate);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- track selection

bool TPlayerCore::PlaySelected() {
  const int row = PlayList.Row();
  const std::string path(PlayList.Path(row));
  if (path.empty()) return false;
  if (RandomMenu.Checked) PlayList.SetMark(row, true);
  return PlayFile(path);
}

bool TPlayerCore::PlayNextEntry(bool force) {
  const NextChoice choice = ChooseNext(force, [] { return NextRandom(); });
  if (choice.passEnds) ClearMarks();
  if (!choice.row) return false;
  PlayList.SetRow(*choice.row);
  return PlaySelected();
}

std::optional<int> TPlayerCore::PeekNextEntry() const {
  // The same draws on a copy of the generator's state.
  std::int32_t state = RandomState();
  return ChooseNext(false, [&state] { return state = MinimalStandardStep(state); }).row;
}

TPlayerCore::NextChoice TPlayerCore::ChooseNext(
    bool force, const std::function<std::int32_t()>& nextRandom) const {
  const int n = PlayList.RowCount();
  const int selected = PlayList.Row();
  if (!RandomMenu.Checked) {
    if (selected < n - 1) return {selected + 1, false};
    if (RepeatMenu.Checked || force) return {0, false};
    return {};
  }
  const auto draw = [&] { return nextRandom() % n; };

  // Up to 2N draws for an unmarked row; the last draw is taken as it is.
  // While nothing is marked the first draw always stands.
  int r = 0;
  for (int budget = 2 * n;;) {
    r = draw();
    if (--budget <= 0 || !PlayList.IsMarked(r)) break;
  }
  // Walk forward to the first unmarked row, wrapping; stays put when none is.
  if (PlayList.IsMarked(r)) {
    const int unmarked = PlayList.NextUnmarked(r + 1);
    if (unmarked >= 0) r = unmarked;
  }
  if (!PlayList.IsMarked(r)) return {r, false};
  // The pass ends when every row is marked: the marks go, and without
  // repeat (or the Next command) nothing more plays.
  if (!RepeatMenu.Checked && !force) return {std::nullopt, true};
  // First row of the new pass: for up to N draws avoid the row selected
  // when this choice began.
  for (int budget = n;;) {
    r = draw();
    if (--budget <= 0 || n <= 1 || r != selected) break;
  }
  return {r, true};
}

}  // namespace kelvo
