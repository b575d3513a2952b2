#include "playback/playback_control.h"

#include "core/os.h"
#include "core/text.h"

namespace kelvo {

TPlaybackForm::TPlaybackForm(IFormView& view, IEventLoop& loop, IMediaDevice& device,
                             ISystemMenu& systemMenu)
    : TPlayerCore(view, loop), MediaPlayer1(device), systemMenu_(systemMenu) {
  MediaPlayer1.SetOnNotify([this] { MediaPlayer1Notify(); });
  MediaPlayer1.SetNextFileQuery([this] { return NextFileOfTheChain(); });
}

TPlaybackForm::~TPlaybackForm() {
  CancelRetry();
  MediaPlayer1.SetOnNotify(nullptr);
  MediaPlayer1.SetNextFileQuery(nullptr);
}

std::string TPlaybackForm::NextFileOfTheChain() const {
  // Only a play that the chain goes on from: started by the player, with
  // nothing else under way.
  if (!Playing || !playShown_ || Starting() || RetryPending()) return {};
  const auto row = PeekNextEntry();
  return row ? std::string(PlayList.Path(*row)) : std::string();
}

void TPlaybackForm::SetMediaTimeFormat() {
  MediaPlayer1.SetTimeFormatMilliseconds();
}

void TPlaybackForm::ShowPlayState(bool playing) {
  playShown_ = playing;
  std::string item;
  if (playing) {
    SetCaption(PlayStatus, FormElement::PlayStatus, "再生中:");
    item = "停止(&P)";
  } else {
    SetCaption(PlayStatus, FormElement::PlayStatus, "再生停止:");
    SetTitle(std::string(kAppTitle));
    item = "再生(&P)";
  }
  systemMenu_.ModifyItem(SC_PLAYSTOP, item);
}

// Commands that arrive while a file is being started (the messages run while
// the device opens it):
// - another start (Play, Next, Enter, the chain) supersedes it: the newer
//   file is opened, and the older start returns without touching the display
//   or the device again;
// - Stop ends it at once: nothing plays (CancelStart);
// - closing the window ends it too, once the settings are stored;
// - every other command (list edits, options, list files) acts at once.
bool TPlaybackForm::PlayFile(const std::string& path) {
  const std::uint64_t start = ++startSerial_;
  ++startsInProgress_;
  struct Leave {
    int& count;
    ~Leave() { --count; }
  } leave{startsInProgress_};
  const auto superseded = [&] { return start != startSerial_; };
  // A chain waiting to try its next entry gives way to the file started now.
  CancelRetry();

  if (Playing) {
    // Playing is cleared first, so that the notice of the stopped play,
    // handled while the messages run, only shows the stopped state.
    Playing = false;
    MediaPlayer1.SetNotify(false);
    MediaPlayer1.SetWait(true);
    MediaPlayer1.Stop();
    loop_.ProcessMessages();
    if (superseded()) return false;
  }
  const std::string name = PathText(FileNamePart(path));
  CurrentFileName.Hint = PathText(path);
  SetCaption(CurrentFileName, FormElement::CurrentFileName, name);
  SetTitle(name + " - " + std::string(kAppTitle));
  try {
    MediaPlayer1.SetNotify(false);
    MediaPlayer1.SetWait(true);
    MediaPlayer1.SetFileName(path);
    MediaPlayer1.Open();
    if (superseded()) return false;
    MediaPlayer1.SetNotify(true);
    MediaPlayer1.SetWait(false);
    MediaPlayer1.SetTimeFormatMilliseconds();
    MediaPlayer1.Play();
  } catch (const EMCIDeviceError&) {
    // The start is judged by Error() alone.
  }
  if (superseded()) return false;
  CurrentLength = -1;
  if (MediaPlayer1.Error() != 0) {
    ShowPlayState(false);
    SetCaption(PlayStatus, FormElement::PlayStatus, "エラー:");
    return false;
  }
  Playing = true;
  ShowPlayState(true);
  const auto length = MediaPlayer1.Length();
  CurrentLength = length;
  SetCaption(CurrentFileName, FormElement::CurrentFileName, name + "  " + LengthText(length));
  return true;
}

void TPlaybackForm::CancelStart() {
  if (!Starting()) return;
  ++startSerial_;
  // Ends an open that is waiting, and whatever the start left open.
  MediaPlayer1.SetNotify(false);
  MediaPlayer1.SetWait(true);
  MediaPlayer1.Close();
}

void TPlaybackForm::ButtonStopClick() {
  CancelRetry();
  if (Playing) {
    Playing = false;
    MediaPlayer1.SetNotify(false);
    MediaPlayer1.SetWait(true);
    MediaPlayer1.Stop();
    MediaPlayer1.SetNotify(false);
    MediaPlayer1.SetWait(true);
    MediaPlayer1.Close();
  }
  CancelStart();
  ShowPlayState(false);
  view_.FocusPlayList();
}

void TPlaybackForm::ButtonPlayClick() {
  PlaySelected();
  view_.FocusPlayList();
}

void TPlaybackForm::ButtonPlayNextClick() {
  PlayNextEntry(true);
  view_.FocusPlayList();
}

void TPlaybackForm::ButtonPlayStopClick() {
  // Judged by what the window shows: after the list has ended by itself the
  // item reads "play", and it plays.
  if (SomethingPlays()) {
    ButtonStopClick();
  } else {
    PlaySelected();
  }
  view_.FocusPlayList();
}

void TPlaybackForm::PlayListDblClick() {
  PlaySelected();
}

void TPlaybackForm::MediaPlayer1Notify() {
  ShowPlayState(false);
  // The notice of a play the program stopped itself.
  if (!Playing) return;
  // A newer chain takes the place of one that is waiting.
  CancelRetry();
  ChainStep();
}

void TPlaybackForm::ChainStep() {
  const std::uint64_t serial = startSerial_;
  if (PlayNextEntry(false)) return;
  // A command that came while the chosen file was being started (another
  // start, a stop) decides what happens now.
  if (startSerial_ > serial + 1) return;
  if (!RepeatMenu.Checked) {
    const int n = PlayList.RowCount();
    if (RandomMenu.Checked) {
      if (PlayList.MarkedCount() == 0) return;  // the shuffle pass is used up
    } else if (PlayList.Row() >= n - 1) {
      return;  // the last row was tried
    }
  }
  // Wait without blocking the window; the messages keep running meanwhile.
  retryTimer_ = loop_.StartTimer(kRetryDelayMs, [this] {
    retryTimer_ = 0;
    // A file started during the wait ends the chain.
    if (Playing) return;
    ChainStep();
  });
}

void TPlaybackForm::CancelRetry() {
  if (retryTimer_ == 0) return;
  loop_.CancelTimer(retryTimer_);
  retryTimer_ = 0;
}

}  // namespace kelvo
