/*
 * Plays a file through Windows MCI and reports the end of each play to a handler. Each command
 * first consumes the one-shot notify and wait flags, then sends an MCI command on the opened
 * device, and Fail records the result code and its text. Notices that MCI posts to a hidden
 * message-only window reach OnMciNotify. It matches them against owed_, the notices still
 * expected, each tagged with the play serial it belongs to, and passes on only the one for the
 * newest play. Open and Close ask MCI for no notice, so they post the handler through the event
 * loop instead.
 */
#include "playback/mci/mci_device.h"

#include <windows.h>
// mmsystem.h needs the types windows.h defines first.
#include <mmsystem.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace kelvo {

namespace {

constexpr wchar_t kClassName[] = L"KelvoMciNotice";

// At WM_NCCREATE it stores the device pointer passed to CreateWindowExW. For MM_MCINOTIFY it hands
// that device the lParam, which is the ID of the device that sent the notice. A zero pointer, as
// the destructor leaves it, drops the notice.
LRESULT CALLBACK NoticeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (message == MM_MCINOTIFY) {
    if (auto* device = reinterpret_cast<MciMediaDevice*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      device->OnMciNotify(static_cast<unsigned>(lParam));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Casts through unsigned char because std::tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The device passes itself as the window's creation parameter, so notices come back to this
// object. handler_ is shared so that calls already posted keep the function alive.
MciMediaDevice::MciMediaDevice(IEventLoop& loop)
    : loop_(loop), handler_(std::make_shared<std::function<void()>>()) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = NoticeWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), this);
}

MciMediaDevice::~MciMediaDevice() {
  if (device_ != 0) mciSendCommandA(device_, MCI_CLOSE, MCI_WAIT, 0);
  if (auto* window = static_cast<HWND>(window_)) {
    // Cleared before the window is destroyed, so that no message reaching the procedure from now
    // on calls into this object.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

void MciMediaDevice::SetOnNotify(std::function<void()> handler) {
  *handler_ = std::move(handler);
}

// Both flags are one-shot: every command takes them, so a flag set for one command never carries
// over to the next.
bool MciMediaDevice::TakeNotify() {
  return std::exchange(notify_, false);
}
bool MciMediaDevice::TakeWait() {
  return std::exchange(wait_, false);
}

// Code 0 clears the error. Otherwise the text comes from MCI, and when MCI gives none, code N
// becomes "MCI error N".
void MciMediaDevice::Fail(unsigned code) {
  error_ = static_cast<int>(code);
  errorText_.clear();
  if (code == 0) return;
  char text[256] = {};
  if (mciGetErrorStringA(code, text, sizeof text)) errorText_ = text;
  if (errorText_.empty()) errorText_ = "MCI error " + std::to_string(code);
}

bool MciMediaDevice::Send(unsigned message, unsigned long flags, void* parameters) {
  const MCIERROR result =
      mciSendCommandA(static_cast<MCIDEVICEID>(device_), message, static_cast<DWORD_PTR>(flags),
                      reinterpret_cast<DWORD_PTR>(parameters));
  Fail(static_cast<unsigned>(result));
  return result == 0;
}

// Picks the MCI device type from the first 12 bytes and falls back on the extension when the bytes
// say nothing. A RIFF header with WAVE at offset 8 gives waveaudio; one with RMID gives sequencer,
// as does a bare MThd. An unreadable song.MID is lowered to mid and also gives sequencer, and
// anything else goes to mpegvideo.
std::string MciMediaDevice::DeviceTypeOf(const std::string& path) {
  char head[12] = {};
  DWORD read = 0;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    if (!ReadFile(file, head, sizeof head, &read, nullptr)) read = 0;
    CloseHandle(file);
  }
  const std::string bytes(head, read);
  if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0) {
    if (bytes.compare(8, 4, "WAVE") == 0) return "waveaudio";
    if (bytes.compare(8, 4, "RMID") == 0) return "sequencer";
  }
  if (bytes.size() >= 4 && bytes.compare(0, 4, "MThd") == 0) return "sequencer";
  const auto dot = path.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : Lower(path.substr(dot + 1));
  if (extension == "wav") return "waveaudio";
  if (extension == "mid" || extension == "midi" || extension == "rmi") return "sequencer";
  return "mpegvideo";
}

void MciMediaDevice::EndPlay() {
  // Its notice is owed still: MCI sends it (aborted) for the command that
  // ended it, and it is delivered unless a newer play starts first.
  playing_ = 0;
}

void MciMediaDevice::Open() {
  const bool notify = TakeNotify();
  TakeWait();  // every command here returns when it is done
  // A file still open is closed first, so each Open leaves at most one device.
  if (device_ != 0) {
    EndPlay();
    mciSendCommandA(device_, MCI_CLOSE, MCI_WAIT, 0);
    device_ = 0;
  }
  const std::string type = DeviceTypeOf(fileName_);
  MCI_OPEN_PARMSA open{};
  open.lpstrDeviceType = type.c_str();
  open.lpstrElementName = fileName_.c_str();
  const MCIERROR result = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                                          reinterpret_cast<DWORD_PTR>(&open));
  Fail(static_cast<unsigned>(result));
  // On failure device_ stays 0 and the error text travels in the exception.
  if (result != 0) throw EMCIDeviceError(errorText_);
  device_ = open.wDeviceID;
  if (notify)
    loop_.Post([handler = handler_] {
      if (*handler) (*handler)();
    });
}

void MciMediaDevice::SetTimeFormatMilliseconds() {
  if (device_ == 0) return;
  MCI_SET_PARMS set{};
  set.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
  const int error = error_;
  const std::string text = errorText_;
  Send(MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT, &set);
  // The result of the last command stays that of the command before.
  error_ = error;
  errorText_ = text;
}

void MciMediaDevice::Play() {
  const bool notify = TakeNotify();
  const bool wait = TakeWait();
  if (device_ == 0) {
    error_ = kErrorNotOpen;
    errorText_ = "メディアデバイスでファイルが開かれていません。";
    return;
  }
  MCI_PLAY_PARMS play{};
  play.dwCallback = reinterpret_cast<DWORD_PTR>(window_);
  play.dwFrom = 0;
  // The serial rises before sending, even when MCI refuses, so a notice owed to any earlier play
  // no longer equals plays_ and is dropped.
  const std::uint64_t serial = ++plays_;
  // The entry goes in before the command and comes out again on refusal, so owed_ keeps an entry
  // only when MCI accepted the notify request.
  if (notify) owed_.push_back({device_, serial, true});
  if (!Send(MCI_PLAY, MCI_FROM | (notify ? MCI_NOTIFY : 0) | (wait ? MCI_WAIT : 0), &play)) {
    if (notify) owed_.pop_back();  // a refused command posts no notice
    return;
  }
  // Set only on success: Position and Seek answer only while playing_ is nonzero.
  playing_ = serial;
}

void MciMediaDevice::Stop() {
  const bool notify = TakeNotify();
  TakeWait();
  if (device_ == 0) {
    error_ = kErrorNotOpen;
    errorText_ = "メディアデバイスでファイルが開かれていません。";
    throw EMCIDeviceError(errorText_);
  }
  MCI_GENERIC_PARMS stop{};
  stop.dwCallback = reinterpret_cast<DWORD_PTR>(window_);
  // The stop's notice is tagged with the newest play serial, so it reaches the handler unless
  // another Play starts before it arrives.
  if (notify) owed_.push_back({device_, plays_, true});
  EndPlay();
  if (!Send(MCI_STOP, MCI_WAIT | (notify ? MCI_NOTIFY : 0), &stop) && notify) owed_.pop_back();
}

void MciMediaDevice::Close() {
  const bool notify = TakeNotify();
  TakeWait();
  // Clears the previous error and returns quietly even when no file is open.
  Fail(0);
  if (device_ == 0) return;
  EndPlay();
  mciSendCommandA(device_, MCI_CLOSE, MCI_WAIT, 0);
  device_ = 0;
  if (notify)
    loop_.Post([handler = handler_] {
      if (*handler) (*handler)();
    });
}

// Returns 0 both when no device is open and when MCI refuses; error_ tells the two apart.
std::int64_t MciMediaDevice::Length() {
  MCI_STATUS_PARMS status{};
  status.dwItem = MCI_STATUS_LENGTH;
  if (device_ == 0) {
    error_ = kErrorNotOpen;
    return 0;
  }
  return Send(MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, &status)
             ? static_cast<std::int64_t>(status.dwReturn)
             : 0;
}

std::optional<std::int64_t> MciMediaDevice::Position() {
  // Nothing while no play is in progress; a failing status query also gives nothing and leaves
  // error_ untouched.
  if (device_ == 0 || playing_ == 0) return std::nullopt;
  MCI_STATUS_PARMS status{};
  status.dwItem = MCI_STATUS_POSITION;
  const MCIERROR result = mciSendCommandA(device_, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT,
                                          reinterpret_cast<DWORD_PTR>(&status));
  if (result != 0) return std::nullopt;
  return static_cast<std::int64_t>(status.dwReturn);
}

bool MciMediaDevice::Seek(std::int64_t milliseconds) {
  if (device_ == 0 || playing_ == 0 || milliseconds < 0) return false;
  // The play goes on from there: the notice MCI owes to the command before
  // (superseded now) is no end of it; the new command's is.
  bool askedForNotice = false;
  // Example: play 3 owes a delivering notice. Its entry is muted and a new one for play 3 is added
  // for this command, so the old command's aborted notice is dropped and the new one ends the
  // play.
  for (auto& owed : owed_) {
    if (owed.play == playing_ && owed.deliver) {
      owed.deliver = false;
      askedForNotice = true;
    }
  }
  MCI_PLAY_PARMS play{};
  play.dwCallback = reinterpret_cast<DWORD_PTR>(window_);
  play.dwFrom = static_cast<DWORD>(milliseconds);
  if (askedForNotice) owed_.push_back({device_, playing_, true});
  // Sent without MCI_WAIT, so the call returns at once while playback goes on from the new
  // position.
  const MCIERROR result =
      mciSendCommandA(device_, MCI_PLAY, MCI_FROM | (askedForNotice ? MCI_NOTIFY : 0),
                      reinterpret_cast<DWORD_PTR>(&play));
  // On refusal the new entry is removed and every entry of this play is set to deliver again.
  if (result != 0 && askedForNotice) {
    owed_.pop_back();
    for (auto& owed : owed_)
      if (owed.play == playing_) owed.deliver = true;
  }
  return result == 0;
}

// Takes the oldest entry owed by the sending device, whatever command the notice answers; a notice
// with no entry is ignored.
void MciMediaDevice::OnMciNotify(unsigned deviceId) {
  const auto it = std::find_if(owed_.begin(), owed_.end(),
                               [&](const Owed& owed) { return owed.deviceId == deviceId; });
  if (it == owed_.end()) return;
  const Owed owed = *it;
  owed_.erase(it);
  // A play started since the one this is for would take it for its own.
  if (!owed.deliver || owed.play != plays_) return;
  // playing_ is cleared only if it still names this play, after which Position and Seek stop
  // answering.
  if (playing_ == owed.play) playing_ = 0;
  Deliver();
}

void MciMediaDevice::Deliver() {
  const auto handler = handler_;
  if (*handler) (*handler)();
}

}  // namespace kelvo
