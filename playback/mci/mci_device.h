#pragma once
// The media device over the Windows Media Control Interface: one file at a
// time, opened on the device its kind asks for (waveaudio for WAVE,
// sequencer for MIDI, mpegvideo for MPEG audio and AVI), played with a
// completion notice that reaches the player through the event loop.
//
// MCI posts its notices (MM_MCINOTIFY) to a message-only window of the
// device's own, on the thread that makes the device (the user-interface
// thread). Every play that asked for a notice gets exactly one; a notice of
// a play that is over (stopped, closed, opened over) never passes for the
// notice of the play that runs now.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "playback/media_device.h"

namespace kelvo {

class MciMediaDevice : public IMediaDevice {
 public:
  // Codes of Error() besides MCI's own (which are below 512).
  static constexpr int kErrorNone = 0;
  static constexpr int kErrorNotOpen = 257 + 5;  // MCIERR_INVALID_DEVICE_ID

  explicit MciMediaDevice(IEventLoop& loop);
  ~MciMediaDevice() override;
  MciMediaDevice(const MciMediaDevice&) = delete;
  MciMediaDevice& operator=(const MciMediaDevice&) = delete;

  void SetNotify(bool notify) override { notify_ = notify; }
  void SetWait(bool wait) override { wait_ = wait; }
  void SetFileName(const std::string& path) override { fileName_ = path; }
  void Open() override;
  void SetTimeFormatMilliseconds() override;
  void Play() override;
  void Stop() override;
  void Close() override;
  std::int64_t Length() override;
  std::optional<std::int64_t> Position() override;
  bool CanSeek() override { return device_ != 0; }
  bool Seek(std::int64_t milliseconds) override;
  int Error() const override { return error_; }
  void SetOnNotify(std::function<void()> handler) override;

  // What went wrong in the last command that failed, in MCI's words.
  const std::string& ErrorText() const { return errorText_; }
  bool IsOpen() const { return device_ != 0; }
  // The MCI device type a file is opened with ("waveaudio", "sequencer",
  // "mpegvideo"), chosen from the file's first bytes (its name's extension
  // when they cannot be read).
  static std::string DeviceTypeOf(const std::string& path);

  // The notice window's work (an MM_MCINOTIFY for `deviceId`).
  void OnMciNotify(unsigned deviceId);

 private:
  // A notice MCI owes to a play: delivered when it comes, unless a newer
  // play has started since.
  struct Owed {
    unsigned deviceId;
    std::uint64_t play;
    bool deliver;  // false: a command superseded by a seek of the same play
  };

  bool TakeNotify();
  bool TakeWait();
  // Sends a command to the open device; Error() holds the result.
  bool Send(unsigned message, unsigned long flags, void* parameters);
  void Fail(unsigned code);
  // The running play ended by a command (stop, close, open over it): its
  // notice is still owed, and comes as MCI sends it.
  void EndPlay();
  void Deliver();

  IEventLoop& loop_;
  void* window_ = nullptr;  // the notice window (an HWND)
  std::shared_ptr<std::function<void()>> handler_;
  bool notify_ = false;
  bool wait_ = false;
  std::string fileName_;
  unsigned device_ = 0;
  int error_ = 0;
  std::string errorText_;
  // Plays started; the play that runs now (0: none) and whether its notice
  // is pending.
  std::uint64_t plays_ = 0;
  std::uint64_t playing_ = 0;
  std::deque<Owed> owed_;
};

}  // namespace kelvo
