#pragma once
// The media device over one GStreamer playbin: WAV, MPEG audio, MIDI (through
// midiparse and the process's one FluidSynth) and AVI.
//
// Commands run on the thread of the event loop given to the constructor.
// Completion notices and the bus messages behind them reach that thread
// through IEventLoop::Post, whatever event dispatcher the loop runs on.
//
// The window never waits on a file. Open reads the file, loads the
// SoundFont and prepares the pipeline on a thread of its own while the
// loop's messages run; an open whose reads show no progress for a while
// fails, and its pipeline is left to that thread. Every other command that
// may wait on a streaming thread is bounded: a pipeline whose source is stuck
// is abandoned to a thread that brings it down whenever it can.
//
// A play that asked for a notice is joined, without a gap, by the file the
// player will open next (SetNextFileQuery): the notice comes when the join
// happens, and the player's Open and Play of that file find it playing.

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "playback/media_device.h"

namespace kelvo {

// Whether the system's own audio output (what autoaudiosink picks) can be
// opened; without it a player goes to a fake sink.
bool SystemAudioOutputAvailable();

class GstMediaDevice : public IMediaDevice {
 public:
  // Result codes of Error(), with the numbers of the platform the player
  // first ran on.
  static constexpr int kErrorNone = 0;
  static constexpr int kErrorNotOpen = 257;       // no file open for the command
  static constexpr int kErrorHardware = 262;      // the output failed
  static constexpr int kErrorFileNotFound = 275;  // missing file
  static constexpr int kErrorNotReady = 276;      // no answer within the time allowed
  static constexpr int kErrorInternal = 277;      // anything else
  static constexpr int kErrorCancelled = 278;     // ended by a newer command
  static constexpr int kErrorInvalidFile = 296;   // not a media file, damaged, a folder
  static constexpr int kErrorFileRead = 348;      // the file could not be read

  // The system's General MIDI font (Debian's alternative, which names the
  // font the administrator chose), else TimGM6mb.
  static constexpr const char* kSystemSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
  static constexpr const char* kFallbackSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  static std::string DefaultSoundFont();

  // At most this many pipelines stuck on one file system (a share that went
  // away) are kept waiting for their reads; past that a file there fails at
  // once. And at most this many in all.
  static constexpr int kMaxStuckPerSource = 2;
  static constexpr int kMaxStuck = 8;
  // Pipelines abandoned and not yet brought down, by the mount point of
  // their file (for tests and figures).
  static int StuckPipelines(const std::string& mountPoint = {});

  struct Options {
    // A gst-launch description of the audio output; empty: autoaudiosink.
    std::string audioSink;
    // The SoundFont that MIDI plays with.
    std::string soundFont = DefaultSoundFont();
    // Whether a display is there for video; without one video goes to a fakesink.
    bool display = false;
    // How long an open waits for its file while nothing happens (no read
    // comes back, the pipeline makes no progress): generous, so that a
    // busy machine does not turn a good file into an error, while a file
    // that is stuck still fails. The preparation of the pipeline ends at
    // openLimitMs in all.
    int openTimeoutMs = 10000;
    int openLimitMs = 60000;
    // How long a state change that brings a pipeline down may take before
    // the pipeline is abandoned (its streaming thread is stuck).
    int stopTimeoutMs = 1000;
    // Called with each element the pipeline makes, for tests.
    std::function<void(GstElement*)> onElementSetup;
    // Called on a streaming thread when the next file has been handed over
    // to follow the running play, with its path; for tests.
    std::function<void(const std::string& path)> onJoinPrepared;
    // Whether the output is tried before the first file: with no audioSink
    // the system's output, else the one described. When it cannot be
    // opened the device plays on a fake sink and says so.
    bool probeOutput = false;
    // A problem of the set-up (no sound output, a SoundFont that does not
    // load), told once per kind on the loop's thread, in words for the user;
    // the device also writes it to standard error.
    std::function<void(const std::string& message)> onSetupProblem;

    // KELVO_AUDIO_SINK, KELVO_SOUNDFONT, DISPLAY and WAYLAND_DISPLAY.
    static Options FromEnvironment();
  };

  explicit GstMediaDevice(IEventLoop& loop, Options options = Options::FromEnvironment());
  ~GstMediaDevice() override;
  GstMediaDevice(const GstMediaDevice&) = delete;
  GstMediaDevice& operator=(const GstMediaDevice&) = delete;

  void SetNotify(bool notify) override { notify_ = notify; }
  void SetWait(bool wait) override { wait_ = wait; }
  void SetFileName(const std::string& path) override { fileName_ = path; }
  // Runs the loop's messages while the file is prepared. A Close or another
  // Open among them ends this one: it raises with kErrorCancelled, and
  // leaves the device as the newer command left it.
  void Open() override;
  void SetTimeFormatMilliseconds() override {}
  void Play() override;
  void Stop() override;
  void Close() override;
  std::int64_t Length() override;
  std::optional<std::int64_t> Position() override;
  bool CanSeek() override;
  bool Seek(std::int64_t milliseconds) override;
  void SetVolume(double volume) override;
  double Volume() const override { return volume_; }
  int Error() const override { return error_; }
  void SetOnNotify(std::function<void()> handler) override;
  void SetNextFileQuery(std::function<std::string()> query) override;

  // What went wrong in the last command that failed, for people.
  const std::string& ErrorText() const { return errorText_; }
  // True while a file is open.
  bool IsOpen() const { return open_; }
  // True while an open waits for its file.
  bool Opening() const { return job_ != nullptr; }
  // Files that followed the play before them without a gap and were taken
  // up as the player's next play (for tests and figures).
  int JoinsTakenUp() const { return joinsTakenUp_; }
  // Makes GStreamer ready and the pipeline now, on the calling thread;
  // otherwise that happens at the first Open, off the window's thread.
  // Nothing of GStreamer is loaded before, so that a window that plays
  // nothing yet comes up without it.
  void Start();

  // The audio output element (a bin when the output was described); it is
  // the same for the device's whole life unless a stuck pipeline had to be
  // abandoned, so probes set on it stay valid.
  GstElement* AudioSink();
  const Options& Settings() const { return options_; }

  struct Pipeline;
  struct Notices;
  struct Job;

  // Asked on the loop's thread (for a streaming thread) shortly before the
  // play `play` ends: the file the player will open next; empty when the
  // play is no longer the one that runs, or nothing is to follow it.
  std::string NextFileOfThePlay(std::uint64_t play);

 private:
  // Runs on the open's own thread: the file examined, the pipeline made
  // or taken down from its last play, and prepared.
  static void Prepare(Job& job, const std::function<void()>& tick);
  // Gives up the current pipeline (its threads may be stuck): it is brought
  // down and released on a thread of its own; the next open makes another.
  void AbandonPipeline();
  // A state change of the pipeline that cannot hold the caller longer than
  // `timeoutMs`: past that the pipeline is abandoned and FAILURE returned.
  GstStateChangeReturn SetState(GstState state, int timeoutMs);
  // Runs `operation` on the pipeline on a thread of its own and waits up
  // to `timeoutMs`; past that the pipeline is abandoned and nothing returned.
  std::optional<int> RunBounded(int timeoutMs, std::function<int(GstElement* playbin)> operation);

  bool TakeNotify();
  bool TakeWait();
  // Ends an open that waits below this command.
  void CancelJob();
  // Ends the current play, if any; a play that asked for a notice gets it.
  void EndPlay();
  // The bus messages of the running play (end, error, the join of the next
  // file), on the loop's thread; those of a pipeline an open works on are
  // left to it.
  void Dispatch(Pipeline& from);
  // The end of an open's thread: it lets go of the pipeline, and brings it
  // down when the device no longer waits for it.
  static void Handover(Job& job);
  // Takes what the first open (or Start) decided of the output.
  void AdoptOutput(const Job& job);
  // After a notice was handled: a joined file that the player did not take
  // up is stopped.
  void AfterNotice();
  // Loads the SoundFont off the window's thread while a play runs, when the
  // file to follow it is a MIDI file.
  void WarmUpNext();
  void PostNotice();
  void Fail(int code, std::string text);
  void FailWith(GstMessage* error, int fallback);
  // A set-up problem told once per kind.
  void TellSetupProblem(const std::string& kind, const std::string& message);

  IEventLoop& loop_;
  Options options_;
  std::shared_ptr<Pipeline> pipe_;
  std::shared_ptr<Notices> notices_;
  std::shared_ptr<Job> job_;
  double volume_ = 1.0;
  // The kinds of set-up problem told already.
  std::set<std::string> told_;

  // Commands (loop thread only).
  bool notify_ = false;
  bool wait_ = false;
  std::string fileName_;
  std::string openPath_;
  bool open_ = false;
  bool atStart_ = false;  // prerolled at the start, never played since
  std::optional<std::int64_t> lengthMs_;
  int error_ = 0;
  std::string errorText_;
  std::uint64_t playEpoch_ = 0;  // the epoch of the current play; 0: none
  bool noticePending_ = false;
  // A file joined to the play that ended, not yet taken up by an Open of
  // its path (then by the Play that follows).
  bool joinedWaiting_ = false;
  bool joinedTakenUp_ = false;
  bool joinedEnded_ = false;
  int joinsTakenUp_ = 0;
};

}  // namespace kelvo
