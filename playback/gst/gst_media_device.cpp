#include "playback/gst/gst_media_device.h"

#include <fcntl.h>
#include <gst/audio/audio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/background.h"
#include "playback/gst/media_file.h"
#include "playback/gst/shared_synth.h"

namespace kelvo {

namespace {

using Clock = std::chrono::steady_clock;

// playbin's flags: audio and video only (no subtitles: a text file must not
// be taken for something to show).
constexpr unsigned kPlayVideo = 0x1;
constexpr unsigned kPlayAudio = 0x2;
// A volume of our own in the pipeline, whatever the output offers.
constexpr unsigned kPlaySoftVolume = 0x10;
constexpr unsigned kPlayDeinterlace = 0x200;
constexpr unsigned kPlaySoftColorBalance = 0x400;

// decodebin's answer to "autoplug-select": leave this element out.
constexpr int kAutoplugSkip = 2;

// The bus messages the device waits for or acts on.
constexpr int kQueuedMessages = GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_ASYNC_DONE |
                                GST_MESSAGE_STREAM_START | GST_MESSAGE_APPLICATION;
// The application message that ends a preparation at once: the file has
// nothing to play (a picture), or asked for something that is never made
// (a network source).
constexpr const char* kRefusedMessage = "kelvo-refused";

// Before the end of a play: how long the window's thread may take to say
// which file comes next, and how long that file's check may take.
constexpr int kNextFileAskMs = 250;
constexpr int kNextFileCheckMs = 300;
// A file read to its end before its play started: how long the question
// waits for the play.
constexpr int kEarlyEndWaitMs = 3000;

bool NonEmpty(const char* value) {
  return value && *value;
}

int CodeOf(const GError* error) {
  if (error->domain == GST_RESOURCE_ERROR) {
    switch (error->code) {
      case GST_RESOURCE_ERROR_NOT_FOUND:
        return GstMediaDevice::kErrorFileNotFound;
      case GST_RESOURCE_ERROR_OPEN_READ:
      case GST_RESOURCE_ERROR_READ:
      case GST_RESOURCE_ERROR_SEEK:
        return GstMediaDevice::kErrorFileRead;
      default:
        // Write, busy, settings: the output's failures.
        return GstMediaDevice::kErrorHardware;
    }
  }
  if (error->domain == GST_STREAM_ERROR) return GstMediaDevice::kErrorInvalidFile;
  if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
    return GstMediaDevice::kErrorInvalidFile;
  return GstMediaDevice::kErrorInternal;
}

std::string FactoryName(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory ? GST_OBJECT_NAME(factory) : "";
}

// ---------------------------------------------------------------- stuck pipelines

// Pipelines and opens left to threads that have not let go of them yet, by
// the mount point of their file. It lives as long as the process: those
// threads may still end while the program does.
struct StuckRegistry {
  std::mutex mutex;
  std::map<std::string, int> count;
};
StuckRegistry& Stuck() {
  static auto* registry = new StuckRegistry;
  return *registry;
}

void CountStuck(const std::string& source, int change) {
  StuckRegistry& stuck = Stuck();
  std::lock_guard lock(stuck.mutex);
  if ((stuck.count[source] += change) <= 0) stuck.count.erase(source);
}

bool MayOpenOn(const std::string& source) {
  StuckRegistry& stuck = Stuck();
  std::lock_guard lock(stuck.mutex);
  int all = 0;
  for (const auto& [point, count] : stuck.count) all += count;
  const auto it = stuck.count.find(source);
  return all < GstMediaDevice::kMaxStuck &&
         (it == stuck.count.end() || it->second < GstMediaDevice::kMaxStuckPerSource);
}

// ---------------------------------------------------------------- GStreamer

void EnsureGstreamer() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    // Video sinks that take over the screen, or crash inside a desktop
    // session, are never the ones autovideosink picks.
    for (const char* name : {"dfbvideosink", "kmssink", "fbdevsink"}) {
      if (GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), name)) {
        gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
        gst_object_unref(feature);
      }
    }
    // MIDI plays on the process's one synthesizer, its font loaded once.
    RegisterSharedSynthDecoder();
  });
}

// Whether the output described can be opened (brought to READY).
bool DescribedOutputOpens(const std::string& description, std::string& why) {
  GError* error = nullptr;
  GstElement* sink = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
  if (error) {
    why = error->message;
    g_error_free(error);
    if (sink) gst_object_unref(sink);
    return false;
  }
  if (!sink) return false;
  gst_object_ref_sink(sink);
  const bool opens = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  gst_element_set_state(sink, GST_STATE_NULL);
  gst_object_unref(sink);
  if (!opens) why = "cannot be opened";
  return opens;
}

// Runs `work` on a thread of its own and waits up to `timeoutMs` for its
// result; nothing when it takes longer (it then finishes alone).
template <class T>
std::optional<T> WithinTime(int timeoutMs, std::function<T()> work) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> result;
  };
  auto slot = std::make_shared<Slot>();
  std::thread([slot, work = std::move(work)] {
    T result = work();
    std::lock_guard lock(slot->mutex);
    slot->result = std::move(result);
    slot->done.notify_all();
  }).detach();
  std::unique_lock lock(slot->mutex);
  slot->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return slot->result.has_value(); });
  return slot->result;
}

}  // namespace

// ---------------------------------------------------------------- the pipeline

// One playbin with its output, and what its threads report. It outlives the
// device when it is abandoned: it is released on a thread of its own, after
// its streaming threads have stopped.
struct GstMediaDevice::Pipeline : std::enable_shared_from_this<GstMediaDevice::Pipeline> {
  struct Stamped {
    GstMessage* message;
    std::uint64_t epoch;
  };

  GstElement* playbin = nullptr;
  GstElement* audioSink = nullptr;
  std::string soundFont;
  std::function<void(GstElement*)> elementHook;
  std::function<void(const std::string&)> joinHook;
  IEventLoop* loop = nullptr;
  // The mount point of the file it was last given.
  std::string source;
  // Video is rendered: only for a file with pictures (loop side, or the
  // open's thread while it owns the pipeline).
  bool videoOn = false;
  bool videoSinkSet = false;

  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Stamped> queue;
  std::uint64_t epoch = 0;
  bool dispatchPosted = false;
  // Whom its reports go to while a device owns it; nobody once abandoned.
  std::weak_ptr<Notices> owner;
  bool owned = false;
  // The open under way is told of every sign of progress.
  std::function<void()> tick;
  Clock::time_point lastProgress;
  // An open's thread works on it: bringing it down is left to that thread.
  bool busy = false;
  // Left alone by the device, for good.
  bool abandoned = false;
  bool released = false;
  // Counted among the stuck ones until it is brought down.
  bool stuck = false;
  // The play (its epoch) that the next file may join; 0: none. And the
  // file handed over to follow it.
  std::uint64_t joinPlay = 0;
  std::uint64_t commands = 0;
  bool started = false;  // a play has started since the last command
  bool joinHanded = false;
  std::string joinPath;
  std::optional<std::int64_t> joinLength;

  ~Pipeline() {
    if (playbin) gst_object_unref(playbin);
    if (audioSink) gst_object_unref(audioSink);
    std::lock_guard lock(mutex);
    for (auto& item : queue) gst_message_unref(item.message);
  }

  void Progress() {
    std::lock_guard lock(mutex);
    lastProgress = Clock::now();
    if (tick) tick();
  }

  std::uint64_t NewEpoch() {
    std::lock_guard lock(mutex);
    return ++epoch;
  }

  void DropQueued() {
    std::deque<Stamped> items;
    {
      std::lock_guard lock(mutex);
      items.swap(queue);
    }
    for (auto& item : items) gst_message_unref(item.message);
  }

  void SetJoinPlay(std::uint64_t play) {
    std::lock_guard lock(mutex);
    joinPlay = play;
    if (play == 0) joinHanded = false;
    arrived.notify_all();
  }
  // The next file has taken over: until the player takes it up as its
  // play, no further file may join.
  void JoinHappened() {
    std::lock_guard lock(mutex);
    joinPlay = 0;
    joinHanded = false;
    started = false;
  }
  // A play has started: the next file may join it when `joinable`.
  void StartPlay(std::uint64_t play, bool joinable) {
    std::lock_guard lock(mutex);
    started = true;
    joinPlay = joinable ? play : 0;
    arrived.notify_all();
  }

  // A command of the device ends the play's course: a question about the
  // next file that waits for the play gives up.
  void Interrupt() {
    std::lock_guard lock(mutex);
    ++commands;
    started = false;
    arrived.notify_all();
  }

  // Posts a message that ends a preparation at once.
  void Refuse() {
    gst_element_post_message(
        playbin,
        gst_message_new_application(GST_OBJECT(playbin), gst_structure_new_empty(kRefusedMessage)));
  }

  // On whatever thread posts: queued with the epoch in force, so that a
  // message of a play that is over is never taken for one of the current
  // play; the loop is told of those it acts on.
  void Take(GstMessage* message);

  // Waits for a message of `epoch` with one of `types` (ASYNC_DONE only from
  // the pipeline itself); nullptr when `timeoutMs` passed first or the
  // pipeline was abandoned. With `limitMs`, the time-out runs from the
  // pipeline's last progress, up to `limitMs` in all.
  GstMessage* WaitFor(std::uint64_t epoch, int types, int timeoutMs, int limitMs = 0);

  // Given up by the device: brought down and released on a thread of its
  // own (or by the open's thread that works on it); when its streaming
  // threads are stuck that thread waits for them.
  static void Release(std::shared_ptr<Pipeline> pipe);
  // Brings it down on the calling thread.
  static void BringDown(const std::shared_ptr<Pipeline>& pipe);
};

struct GstMediaDevice::Notices {
  std::function<void()> handler;
  std::function<std::string()> nextFile;
  // Plays started so far: a notice posted before the latest start is stale.
  std::uint64_t playsStarted = 0;
  // The device while it lives (the loop's thread only).
  GstMediaDevice* device = nullptr;
};

// What an open's own thread is given and gives back.
struct GstMediaDevice::Job {
  std::string path;
  std::string source;
  Options options;
  double volume = 1.0;
  IEventLoop* loop = nullptr;
  std::weak_ptr<Notices> owner;
  std::atomic<bool> cancelled{false};
  // Shared by the open's thread and the device.
  std::mutex mutex;
  std::shared_ptr<Pipeline> pipe;
  bool done = false;     // the open's thread is finished with it
  bool givenUp = false;  // the device no longer waits for it
  bool stuck = false;    // counted among the stuck ones until its thread ends
  // Decided at the first open: the output described, and the problem told.
  bool decideOutput = false;
  std::string output;
  std::string outputProblem;
  // The result.
  int error = 0;
  std::string errorText;
  std::string soundFontProblem;
  std::optional<std::int64_t> lengthMs;
};

namespace {

using Pipeline = GstMediaDevice::Pipeline;

}  // namespace

void GstMediaDevice::Pipeline::Take(GstMessage* message) {
  const GstMessageType type = GST_MESSAGE_TYPE(message);
  std::lock_guard lock(mutex);
  // Any message is a sign of progress of the pipeline.
  lastProgress = Clock::now();
  if (tick) tick();
  if (!(type & kQueuedMessages)) return;
  queue.push_back({gst_message_ref(message), epoch});
  arrived.notify_all();
  const bool forTheLoop =
      type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR || type == GST_MESSAGE_STREAM_START;
  if (!forTheLoop || !owned || std::exchange(dispatchPosted, true)) return;
  // Through the event loop itself: the device depends on no particular
  // dispatcher running GLib's main context. Posted under the lock: once
  // the device has let go of the pipeline, nothing more is posted.
  loop->Post([target = owner, from = weak_from_this()] {
    const auto pipe = from.lock();
    if (!pipe) return;
    {
      std::lock_guard lock(pipe->mutex);
      pipe->dispatchPosted = false;
    }
    if (const auto notices = target.lock(); notices && notices->device)
      notices->device->Dispatch(*pipe);
  });
}

GstMessage* GstMediaDevice::Pipeline::WaitFor(std::uint64_t epochWanted, int types, int timeoutMs,
                                              int limitMs) {
  const auto start = Clock::now();
  const auto timeout = std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(mutex);
  const auto take = [&]() -> GstMessage* {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      GstMessage* message = it->message;
      if (it->epoch != epochWanted || !(GST_MESSAGE_TYPE(message) & types)) continue;
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE &&
          GST_MESSAGE_SRC(message) != GST_OBJECT(playbin))
        continue;
      queue.erase(it);
      return message;
    }
    return nullptr;
  };
  // With a limit, the time-out runs from the pipeline's last progress (a
  // read come back, a message), up to the limit in all.
  const auto deadline = [&] {
    if (limitMs <= 0) return start + timeout;
    return std::min(std::max(start, lastProgress) + timeout,
                    start + std::chrono::milliseconds(limitMs));
  };
  for (;;) {
    if (GstMessage* message = take()) return message;
    if (abandoned) return nullptr;
    const auto now = Clock::now();
    const auto until = deadline();
    if (now >= until) return nullptr;
    arrived.wait_until(lock, std::min(until, now + std::chrono::milliseconds(200)));
  }
}

void GstMediaDevice::Pipeline::Release(std::shared_ptr<Pipeline> pipe) {
  {
    std::lock_guard lock(pipe->mutex);
    if (pipe->released) return;
    pipe->released = true;
    pipe->owned = false;
    pipe->tick = nullptr;
    pipe->abandoned = true;
    pipe->arrived.notify_all();
    if (pipe->busy) return;  // the open's thread brings it down when it is done
  }
  std::thread([pipe] { BringDown(pipe); }).detach();
}

void GstMediaDevice::Pipeline::BringDown(const std::shared_ptr<Pipeline>& pipe) {
  if (pipe->playbin) gst_element_set_state(pipe->playbin, GST_STATE_NULL);
  bool stuck = false;
  {
    std::lock_guard lock(pipe->mutex);
    stuck = std::exchange(pipe->stuck, false);
  }
  if (stuck) CountStuck(pipe->source, -1);
}

namespace {

// --------------------------------------------------------------- element hooks

// wavparse times mono ADPCM as if every byte held a sample: its timestamps
// run at twice the true pace, and a sink that follows them drops what it
// takes for overlap. The true pace is known from the caps (the decoder's
// samples per block); the parser's own from its first buffer. Its buffers,
// segments and the seeks sent to it are scaled between the two.
struct TimeShim {
  double truePerByte = 0;  // seconds of audio in one byte; 0: not a block format
  double scale = 0;        // true time / the parser's time; 0: not known yet
};

GstPadProbeReturn ShimProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* shim = static_cast<TimeShim*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (shim->truePerByte > 0 && shim->scale == 0 && GST_BUFFER_DURATION_IS_VALID(buffer) &&
        gst_buffer_get_size(buffer) > 0) {
      const double parserPerByte = static_cast<double>(GST_BUFFER_DURATION(buffer)) / GST_SECOND /
                                   static_cast<double>(gst_buffer_get_size(buffer));
      const double scale = shim->truePerByte / parserPerByte;
      shim->scale = std::fabs(scale - 1) < 0.005 ? 1 : scale;
    }
    if (shim->scale > 0 && shim->scale != 1) {
      buffer = gst_buffer_make_writable(buffer);
      const auto scaled = [&](GstClockTime t) {
        return GST_CLOCK_TIME_IS_VALID(t) ? static_cast<GstClockTime>(std::llround(t * shim->scale))
                                          : t;
      };
      GST_BUFFER_PTS(buffer) = scaled(GST_BUFFER_PTS(buffer));
      GST_BUFFER_DTS(buffer) = scaled(GST_BUFFER_DTS(buffer));
      GST_BUFFER_DURATION(buffer) = scaled(GST_BUFFER_DURATION(buffer));
      GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    return GST_PAD_PROBE_OK;
  }
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (!event) return GST_PAD_PROBE_OK;
  if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    shim->truePerByte = 0;
    shim->scale = 0;
    gint rate = 0, channels = 0, align = 0;
    const char* layout = s ? gst_structure_get_string(s, "layout") : nullptr;
    if (s && gst_structure_has_name(s, "audio/x-adpcm") && layout &&
        gst_structure_get_int(s, "rate", &rate) &&
        gst_structure_get_int(s, "channels", &channels) &&
        gst_structure_get_int(s, "block_align", &align) && rate > 0 && channels > 0) {
      // Samples a block, as the decoder counts them.
      int perBlock = 0;
      if (std::strcmp(layout, "dvi") == 0 && align > 4 * channels)
        perBlock = (align - 4 * channels) * 2 / channels + 1;
      else if (std::strcmp(layout, "microsoft") == 0 && align > 7 * channels)
        perBlock = (align - 7 * channels) * 2 / channels + 2;
      if (perBlock > 0) shim->truePerByte = static_cast<double>(perBlock) / rate / align;
    }
    return GST_PAD_PROBE_OK;
  }
  if (shim->scale <= 0 || shim->scale == 1) return GST_PAD_PROBE_OK;
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
    const GstSegment* in = nullptr;
    gst_event_parse_segment(event, &in);
    if (in->format != GST_FORMAT_TIME) return GST_PAD_PROBE_OK;
    GstSegment segment;
    gst_segment_copy_into(in, &segment);
    const auto scaled = [&](guint64 t) {
      return GST_CLOCK_TIME_IS_VALID(t) ? static_cast<guint64>(std::llround(t * shim->scale)) : t;
    };
    segment.start = scaled(segment.start);
    segment.stop = scaled(segment.stop);
    segment.time = scaled(segment.time);
    segment.position = scaled(segment.position);
    segment.duration = scaled(segment.duration);
    GstEvent* replaced = gst_event_new_segment(&segment);
    gst_event_set_seqnum(replaced, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = replaced;
  } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
    gdouble rate = 1;
    GstFormat format = GST_FORMAT_UNDEFINED;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType startType = GST_SEEK_TYPE_NONE, stopType = GST_SEEK_TYPE_NONE;
    gint64 start = 0, stop = 0;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (format != GST_FORMAT_TIME) return GST_PAD_PROBE_OK;
    const auto unscaled = [&](gint64 t) {
      return t >= 0 ? static_cast<gint64>(std::llround(t / shim->scale)) : t;
    };
    GstEvent* replaced = gst_event_new_seek(rate, format, flags, startType, unscaled(start),
                                            stopType, unscaled(stop));
    gst_event_set_seqnum(replaced, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = replaced;
  }
  return GST_PAD_PROBE_OK;
}

void AddTimeShim(GstPad* pad) {
  gst_pad_add_probe(
      pad,
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                   GST_PAD_PROBE_TYPE_EVENT_UPSTREAM),
      &ShimProbe, new TimeShim, [](gpointer shim) { delete static_cast<TimeShim*>(shim); });
}

GstPadProbeReturn ReadProbe(GstPad*, GstPadProbeInfo*, gpointer data) {
  static_cast<Pipeline*>(data)->Progress();
  return GST_PAD_PROBE_OK;
}

// Only local files are played: nothing that fetches from the network, or
// reads play lists of network streams (HLS, DASH, Smooth Streaming, SDP),
// is ever made for an entry. A file that asks for one fails as any
// unplayable file does.
bool IsRefusedFactory(GstElementFactory* factory) {
  static const std::set<std::string> names{
      "hlsdemux", "hlsdemux2",    "dashdemux",   "dashdemux2",  "mssdemux", "mssdemux2",
      "sdpdemux", "rtspsrc",      "souphttpsrc", "curlhttpsrc", "rtmpsrc",  "rtmp2src",
      "udpsrc",   "tcpclientsrc", "giosrc",      "srtsrc",      "ristsrc",  "webrtcbin"};
  if (names.count(GST_OBJECT_NAME(factory)) > 0) return true;
  const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  return klass && (std::strstr(klass, "Adaptive") || std::strstr(klass, "Network") ||
                   std::strstr(klass, "Source"));
}

int OnAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer data) {
  if (!IsRefusedFactory(factory)) return 0;  // try it
  auto* pipe = static_cast<Pipeline*>(data);
  pipe->Refuse();
  return kAutoplugSkip;
}

void OnHaveType(GstElement*, guint, GstCaps* caps, gpointer data) {
  // A picture (under its own name or named .wav) has nothing to play: said
  // at once, not when the preparation's time has run out.
  const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
  if (s && g_str_has_prefix(gst_structure_get_name(s), "image/"))
    static_cast<Pipeline*>(data)->Refuse();
}

void OnElementSetup(GstElement*, GstElement* element, gpointer data) {
  auto* pipe = static_cast<Pipeline*>(data);
  if (pipe->elementHook) pipe->elementHook(element);
  const std::string name = FactoryName(element);
  if (name == "fluiddec") {
    // Set before the element starts, so that it never searches the
    // system's folders for a default font.
    g_object_set(element, "soundfont", pipe->soundFont.c_str(), nullptr);
  } else if (name == "filesrc") {
    // Every read that comes back is progress of the preparation.
    if (GstPad* pad = gst_element_get_static_pad(element, "src")) {
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &ReadProbe, pipe, nullptr);
      gst_object_unref(pad);
    }
  } else if (name == "typefind") {
    g_signal_connect(element, "have-type", G_CALLBACK(&OnHaveType), pipe);
  } else if (name == "uridecodebin" || name == "decodebin") {
    g_signal_connect(element, "autoplug-select", G_CALLBACK(&OnAutoplugSelect), pipe);
  } else if (name == "wavparse") {
    if (GstPad* pad = gst_element_get_static_pad(element, "src")) {
      AddTimeShim(pad);
      gst_object_unref(pad);
    }
  } else if (GstElementFactory* factory = gst_element_get_factory(element);
             factory && IsRefusedFactory(factory) && name != "filesrc" && name != "pushfilesrc") {
    pipe->Refuse();
  }
}

GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
  static_cast<Pipeline*>(data)->Take(message);
  // A sync handler that drops a message owns it and must release it.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void OnAboutToFinish(GstElement* playbin, gpointer data);

// Makes a new pipeline with its output; one without playbin when GStreamer
// has none.
std::shared_ptr<Pipeline> BuildPipeline(const std::string& output,
                                        const GstMediaDevice::Options& options, double volume) {
  auto pipe = std::make_shared<Pipeline>();
  pipe->soundFont = options.soundFont;
  pipe->elementHook = options.onElementSetup;
  pipe->joinHook = options.onJoinPrepared;
  pipe->playbin = gst_element_factory_make("playbin", nullptr);
  if (!pipe->playbin) return pipe;
  gst_object_ref_sink(pipe->playbin);

  if (!output.empty()) {
    GError* error = nullptr;
    pipe->audioSink = gst_parse_bin_from_description(output.c_str(), TRUE, &error);
    if (error) {
      std::fprintf(stderr, "kelvo: audio output \"%s\": %s\n", output.c_str(), error->message);
      g_error_free(error);
    }
  }
  if (!pipe->audioSink) pipe->audioSink = gst_element_factory_make("autoaudiosink", nullptr);
  if (pipe->audioSink) {
    gst_object_ref_sink(pipe->audioSink);
    // One format into the output whatever the file (float, 44.1 kHz,
    // stereo): a file that follows another of another format (a MIDI file
    // after a WAVE file, 48 kHz after 44.1) joins the same stream on the
    // sound server, which a change of format would end, losing the audio it
    // still held.
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    if (bin && convert && resample && filter) {
      GstCaps* caps = gst_caps_from_string("audio/x-raw, format=(string)" GST_AUDIO_NE(
          F32) ", rate=(int)44100, channels=(int)2, layout=(string)interleaved");
      g_object_set(filter, "caps", caps, nullptr);
      gst_caps_unref(caps);
      gst_bin_add_many(GST_BIN(bin), convert, resample, filter,
                       GST_ELEMENT(gst_object_ref(pipe->audioSink)), nullptr);
      gst_element_link_many(convert, resample, filter, pipe->audioSink, nullptr);
      GstPad* pad = gst_element_get_static_pad(convert, "sink");
      gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
      gst_object_unref(pad);
      g_object_set(pipe->playbin, "audio-sink", bin, nullptr);
    } else {
      for (GstElement* element : {bin, convert, resample, filter})
        if (element) gst_object_unref(element);
      g_object_set(pipe->playbin, "audio-sink", pipe->audioSink, nullptr);
    }
  }
  // Audio only until a file shows a video stream: a video output (and the
  // toolkit and GL libraries it loads) is made for such a file alone.
  g_object_set(pipe->playbin, "flags", kPlayAudio | kPlaySoftVolume, "volume", volume, nullptr);
  // The signals and the bus reach the Pipeline, which outlives its playbin.
  g_signal_connect(pipe->playbin, "element-setup", G_CALLBACK(&OnElementSetup), pipe.get());
  g_signal_connect(pipe->playbin, "about-to-finish", G_CALLBACK(&OnAboutToFinish), pipe.get());
  GstBus* bus = gst_element_get_bus(pipe->playbin);
  gst_bus_set_sync_handler(bus, &OnBusMessage, pipe.get(), nullptr);
  gst_object_unref(bus);
  return pipe;
}

// Renders video from now on, or only audio; the pipeline is at most READY.
void SetVideo(Pipeline& pipe, bool on, bool display) {
  if (on == pipe.videoOn) return;
  if (on && !pipe.videoSinkSet) {
    GstElement* sink = nullptr;
    if (display) sink = gst_element_factory_make("autovideosink", nullptr);
    if (!sink) {
      // Without a display the pictures pass at their pace and are dropped.
      sink = gst_element_factory_make("fakesink", nullptr);
      if (sink) g_object_set(sink, "sync", TRUE, nullptr);
    }
    if (sink) g_object_set(pipe.playbin, "video-sink", sink, nullptr);
    pipe.videoSinkSet = true;
  }
  unsigned flags = kPlayAudio | kPlaySoftVolume;
  if (on) {
    flags |= kPlayVideo;
    if (display) flags |= kPlayDeinterlace | kPlaySoftColorBalance;
  }
  g_object_set(pipe.playbin, "flags", flags, nullptr);
  pipe.videoOn = on;
}

// The duration, asked again for up to `timeoutMs`; nothing when unknown.
std::optional<std::int64_t> QueryLength(GstElement* playbin, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    gint64 duration = -1;
    if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &duration) && duration >= 0)
      return (duration + GST_MSECOND / 2) / GST_MSECOND;
    // Some demuxers (MIDI) know the length only a moment after preroll.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string ErrorMessageOf(GstMessage* message, int* code) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = error->message;
  *code = CodeOf(error);
  g_error_free(error);
  g_free(debug);
  return text;
}

// Brings the pipeline to PAUSED and waits until it is prerolled, on the
// open's own thread. Sets the job's error when it failed.
bool Preroll(GstMediaDevice::Job& job, Pipeline& pipe, std::uint64_t epoch) {
  const auto fail = [&](int code, std::string text) {
    job.error = code;
    job.errorText = std::move(text);
    return false;
  };
  const auto failWith = [&](GstMessage* message, int fallback) {
    if (!message) return fail(fallback, "ファイル[" + job.path + "]を再生できません。");
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_APPLICATION) {
      gst_message_unref(message);
      return fail(GstMediaDevice::kErrorInvalidFile,
                  "[" + job.path + "]には再生できる音声も映像もありません。");
    }
    int code = fallback;
    const std::string why = ErrorMessageOf(message, &code);
    gst_message_unref(message);
    return fail(code, "ファイル[" + job.path + "]を再生できません: " + why);
  };
  const GstStateChangeReturn result = gst_element_set_state(pipe.playbin, GST_STATE_PAUSED);
  constexpr int kEnds = GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION;
  if (result == GST_STATE_CHANGE_FAILURE) {
    // The element that failed has posted why, as a rule before returning.
    return failWith(pipe.WaitFor(epoch, kEnds, 200), GstMediaDevice::kErrorInvalidFile);
  }
  if (result != GST_STATE_CHANGE_ASYNC) {
    GstMessage* error = pipe.WaitFor(epoch, kEnds, 0);
    return error ? failWith(error, GstMediaDevice::kErrorInvalidFile) : true;
  }
  GstMessage* message = pipe.WaitFor(epoch, kEnds | GST_MESSAGE_ASYNC_DONE,
                                     job.options.openTimeoutMs, job.options.openLimitMs);
  if (!message)
    return fail(GstMediaDevice::kErrorNotReady,
                "ファイル[" + job.path + "]の準備が時間内に終わりませんでした。");
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ASYNC_DONE)
    return failWith(message, GstMediaDevice::kErrorInvalidFile);
  gst_message_unref(message);
  return true;
}

// Whether the prerolled file has an audio stream, or a video stream with a
// length: a picture, a text or a stream with no length is nothing to play.
bool HasSomethingToPlay(Pipeline& pipe) {
  gint audio = 0, video = 0;
  g_object_get(pipe.playbin, "n-audio", &audio, "n-video", &video, nullptr);
  if (audio > 0) return true;
  if (video <= 0) return false;
  const auto length = QueryLength(pipe.playbin, 500);
  return length && *length > 0;
}

std::string SoundFontProblem(const std::string& font) {
  return "MIDI の音色ファイル（SoundFont）[" + font +
         "]を読み込めないため、MIDI ファイルを再生できません。\n"
         "ファイルがあるか、読めるかを確かめてください。環境変数 KELVO_SOUNDFONT で別の "
         "SoundFont を指定することもできます（例: "
         "KELVO_SOUNDFONT=/usr/share/sounds/sf2/TimGM6mb.sf2）。";
}

// Shortly before a play ends (on a streaming thread): the file that the
// player will open next is checked and handed over to follow it at once.
void OnAboutToFinish(GstElement* playbin, gpointer data) {
  auto* pipe = static_cast<Pipeline*>(data);
  std::uint64_t play = 0;
  struct Answer {
    std::mutex mutex;
    std::condition_variable given;
    std::optional<std::string> path;
  };
  auto answer = std::make_shared<Answer>();
  {
    std::unique_lock lock(pipe->mutex);
    // A short file may be read to its end before its play has started (or,
    // joined itself, before the player took it up): the question waits for
    // the play, unless a command ends its course.
    const std::uint64_t commands = pipe->commands;
    pipe->arrived.wait_for(lock, std::chrono::milliseconds(kEarlyEndWaitMs), [&] {
      return (pipe->started && !pipe->joinHanded) || pipe->commands != commands || !pipe->owned;
    });
    play = pipe->joinPlay;
    if (play == 0 || pipe->joinHanded || !pipe->owned || pipe->commands != commands) return;
    pipe->loop->Post([target = pipe->owner, answer, play] {
      std::string path;
      if (const auto notices = target.lock(); notices && notices->device)
        path = notices->device->NextFileOfThePlay(play);
      std::lock_guard lock(answer->mutex);
      answer->path = std::move(path);
      answer->given.notify_all();
    });
  }
  std::string path;
  {
    std::unique_lock lock(answer->mutex);
    // The window's thread may be busy: then the play ends as it would.
    if (!answer->given.wait_for(lock, std::chrono::milliseconds(kNextFileAskMs),
                                [&] { return answer->path.has_value(); }))
      return;
    path = *answer->path;
  }
  if (path.empty()) return;
  // A file on a slow share is not waited for: it opens after the end.
  const auto file =
      WithinTime<MediaFile>(kNextFileCheckMs, [path] { return ExamineMediaFile(path, nullptr); });
  if (!file || file->error != 0 || file->kind == MediaKind::Other) return;
  if (file->kind == MediaKind::Midi && !SharedSynthHolds(pipe->soundFont)) return;
  {
    std::lock_guard lock(pipe->mutex);
    if (pipe->joinPlay != play || !pipe->owned) return;
    pipe->joinHanded = true;
    pipe->joinPath = path;
    pipe->joinLength = file->lengthMs;
  }
  g_object_set(playbin, "uri", file->uri.c_str(), nullptr);
  if (pipe->joinHook) pipe->joinHook(path);
}

}  // namespace

// ---------------------------------------------------------------- the device

std::string GstMediaDevice::DefaultSoundFont() {
  struct stat info {};
  if (::stat(kSystemSoundFont, &info) == 0 && S_ISREG(info.st_mode)) return kSystemSoundFont;
  return kFallbackSoundFont;
}

GstMediaDevice::Options GstMediaDevice::Options::FromEnvironment() {
  Options options;
  if (const char* sink = std::getenv("KELVO_AUDIO_SINK"); NonEmpty(sink)) options.audioSink = sink;
  if (const char* font = std::getenv("KELVO_SOUNDFONT"); NonEmpty(font)) options.soundFont = font;
  options.display = NonEmpty(std::getenv("DISPLAY")) || NonEmpty(std::getenv("WAYLAND_DISPLAY"));
  return options;
}

int GstMediaDevice::StuckPipelines(const std::string& mountPoint) {
  StuckRegistry& stuck = Stuck();
  std::lock_guard lock(stuck.mutex);
  int count = 0;
  for (const auto& [point, n] : stuck.count)
    if (mountPoint.empty() || point == mountPoint) count += n;
  return count;
}

GstMediaDevice::GstMediaDevice(IEventLoop& loop, Options options)
    : loop_(loop), options_(std::move(options)), notices_(std::make_shared<Notices>()) {
  notices_->device = this;
}

GstMediaDevice::~GstMediaDevice() {
  CancelJob();
  notices_->device = nullptr;
  if (!pipe_) return;
  // Brought down here when it can be at once; abandoned when its streaming
  // thread is stuck.
  pipe_->Interrupt();
  SetState(GST_STATE_NULL, options_.stopTimeoutMs);
  if (pipe_) {
    {
      std::lock_guard lock(pipe_->mutex);
      pipe_->owned = false;
      pipe_->released = true;
    }
    pipe_.reset();
  }
}

void GstMediaDevice::SetOnNotify(std::function<void()> handler) {
  notices_->handler = std::move(handler);
}

void GstMediaDevice::SetNextFileQuery(std::function<std::string()> query) {
  notices_->nextFile = std::move(query);
}

void GstMediaDevice::Start() {
  EnsureGstreamer();
  if (pipe_ || job_) return;
  if (options_.probeOutput) {
    Job job;
    job.options = options_;
    job.decideOutput = true;
    Prepare(job, nullptr);
    AdoptOutput(job);
  }
  pipe_ = BuildPipeline(options_.audioSink, options_, volume_);
  std::lock_guard lock(pipe_->mutex);
  pipe_->loop = &loop_;
  pipe_->owner = notices_;
  pipe_->owned = true;
}

GstElement* GstMediaDevice::AudioSink() {
  Start();
  return pipe_ ? pipe_->audioSink : nullptr;
}

void GstMediaDevice::AdoptOutput(const Job& job) {
  if (!job.decideOutput || !options_.probeOutput) return;
  options_.probeOutput = false;
  options_.audioSink = job.output;
  if (!job.outputProblem.empty()) TellSetupProblem("output", job.outputProblem);
}

void GstMediaDevice::TellSetupProblem(const std::string& kind, const std::string& message) {
  if (!told_.insert(kind).second) return;
  const auto firstLine = message.substr(0, message.find('\n'));
  std::fprintf(stderr, "kelvo: %s\n", firstLine.c_str());
  if (options_.onSetupProblem) options_.onSetupProblem(message);
}

void GstMediaDevice::Prepare(Job& job, const std::function<void()>& tick) {
  EnsureGstreamer();
  if (job.decideOutput) {
    // Without a sound output the player still plays, silently, on a fake
    // sink, and says so.
    job.output = job.options.audioSink;
    if (job.output.empty()) {
      if (!SystemAudioOutputAvailable())
        job.outputProblem =
            "音声の出力先が見つからないため、音を出さずに再生します。\n"
            "サウンドサーバー（PipeWire や PulseAudio）が動いているか、サウンドカードが使えるかを"
            "確かめてから、もう一度起動してください。環境変数 KELVO_AUDIO_SINK で出力先を指定する"
            "こともできます（例: KELVO_AUDIO_SINK=pulsesink）。";
    } else {
      std::string why;
      if (!DescribedOutputOpens(job.output, why))
        job.outputProblem = "KELVO_AUDIO_SINK の音声の出力先「" + job.output +
                            "」を開けないため、音を出さずに再生します（" + why +
                            "）。\n環境変数 KELVO_AUDIO_SINK を直すか、消してください。";
    }
    if (!job.outputProblem.empty()) job.output = "fakesink sync=true";
    if (job.path.empty()) return;  // only the output was asked for
  }
  if (job.cancelled) return;

  const auto fail = [&](int code, std::string text) {
    job.error = code;
    job.errorText = std::move(text);
  };
  const MediaFile file = ExamineMediaFile(job.path, tick);
  if (file.error != 0) return fail(file.error, file.errorText);
  if (job.cancelled) return;
  if (file.kind == MediaKind::Midi) {
    // The font loads off the window's thread too; each read of it is
    // progress, so a large font on a busy machine is not taken for a stuck
    // file, while a font on a stalled share fails at the bound.
    SetSharedSynthFont(job.options.soundFont);
    if (!PrepareSharedSynth(tick)) {
      job.soundFontProblem = SoundFontProblem(job.options.soundFont);
      return fail(kErrorFileRead, job.soundFontProblem);
    }
  }
  if (job.cancelled) return;

  std::shared_ptr<Pipeline> made;
  {
    std::lock_guard lock(job.mutex);
    made = job.pipe;
  }
  if (made && made->playbin) {
    // Down from its last play. Ready keeps the output open for the next
    // file; but playbin takes a new URI only on its way down from PAUSED:
    // one that never got there (a failed preroll) must go down to NULL, or
    // it opens the old file again. A pipeline whose streaming thread is
    // stuck (its file's reads do not come back) is left behind.
    GstElement* playbin = made->playbin;
    const auto down = WithinTime<int>(job.options.stopTimeoutMs, [playbin] {
      GstState state = GST_STATE_NULL;
      gst_element_get_state(playbin, &state, nullptr, 0);
      return static_cast<int>(gst_element_set_state(
          playbin, state >= GST_STATE_PAUSED ? GST_STATE_READY : GST_STATE_NULL));
    });
    if (!down) {
      {
        std::lock_guard lock(made->mutex);
        made->busy = false;
        made->stuck = true;
      }
      CountStuck(made->source, 1);
      Pipeline::Release(made);
      made.reset();
      std::lock_guard lock(job.mutex);
      job.pipe.reset();
    }
  }
  if (!made) {
    made = BuildPipeline(job.output, job.options, job.volume);
    {
      std::lock_guard lock(made->mutex);
      made->loop = job.loop;
      made->owner = job.owner;
      made->owned = true;
      made->busy = true;
    }
    std::lock_guard lock(job.mutex);
    job.pipe = made;
  }
  Pipeline& pipe = *made;
  if (!pipe.playbin) return fail(kErrorInternal, "GStreamer の playbin がありません。");
  {
    std::lock_guard lock(pipe.mutex);
    pipe.tick = tick;
    pipe.source = job.source;
  }
  struct Untick {
    Pipeline& pipe;
    ~Untick() {
      std::lock_guard lock(pipe.mutex);
      pipe.tick = nullptr;
    }
  } untick{pipe};

  g_object_set(pipe.playbin, "uri", file.uri.c_str(), nullptr);
  SetVideo(pipe, false, job.options.display);
  std::uint64_t epoch = pipe.NewEpoch();
  pipe.DropQueued();
  bool prerolled = Preroll(job, pipe, epoch);
  gint videoStreams = 0;
  if (prerolled) g_object_get(pipe.playbin, "n-video", &videoStreams, nullptr);
  if (prerolled && videoStreams > 0 && !job.cancelled) {
    // A file with pictures: prepared again, now with a video output.
    gst_element_set_state(pipe.playbin, GST_STATE_READY);
    SetVideo(pipe, true, job.options.display);
    epoch = pipe.NewEpoch();
    pipe.DropQueued();
    prerolled = Preroll(job, pipe, epoch);
  }
  if (prerolled && !HasSomethingToPlay(pipe)) {
    prerolled = false;
    fail(kErrorInvalidFile, "[" + job.path + "]には再生できる音声も映像もありません。");
  }
  if (!prerolled) {
    gst_element_set_state(pipe.playbin, GST_STATE_NULL);
    pipe.NewEpoch();
    pipe.DropQueued();
    return;
  }
  job.lengthMs = file.lengthMs ? file.lengthMs : QueryLength(pipe.playbin, 1000);
}

void GstMediaDevice::Handover(Job& job) {
  std::shared_ptr<Pipeline> pipe;
  bool givenUp = false;
  bool stuck = false;
  {
    std::lock_guard lock(job.mutex);
    job.done = true;
    givenUp = job.givenUp;
    stuck = job.stuck;
    pipe = job.pipe;
  }
  if (stuck) CountStuck(job.source, -1);
  if (!pipe) return;
  bool bringDown = false;
  {
    std::lock_guard lock(pipe->mutex);
    pipe->busy = false;
    bringDown = givenUp || pipe->abandoned;
    if (bringDown) {
      pipe->released = pipe->abandoned = true;
      pipe->owned = false;
    }
  }
  if (bringDown) Pipeline::BringDown(pipe);
}

void GstMediaDevice::CancelJob() {
  if (!job_) return;
  job_->cancelled = true;
  job_.reset();
}

void GstMediaDevice::Open() {
  const bool notify = TakeNotify();
  TakeWait();   // every command here returns when it is done
  CancelJob();  // an open that waits below this one is over
  const std::string path = fileName_;

  // The file that joined the play that just ended plays already.
  if (joinedWaiting_ && !joinedTakenUp_ && path == openPath_) {
    joinedTakenUp_ = true;
    ++joinsTakenUp_;
    Fail(kErrorNone, {});
    if (notify) PostNotice();
    return;
  }
  if (pipe_) pipe_->Interrupt();
  if (open_ || joinedWaiting_) {
    // Silent at once; the rest of bringing it down happens off this thread.
    if (playEpoch_ != 0 || joinedWaiting_) SetState(GST_STATE_PAUSED, options_.stopTimeoutMs);
    if (pipe_) pipe_->NewEpoch();
    EndPlay();
    open_ = false;
    joinedWaiting_ = joinedTakenUp_ = joinedEnded_ = false;
  }
  lengthMs_.reset();

  // Files on a file system that already holds stuck reads fail at once.
  const std::string source = MountPointOf(path);
  if (!MayOpenOn(source)) {
    Fail(kErrorNotReady, "ファイル[" + path + "]のある場所の読み込みが止まったままです。");
    throw EMCIDeviceError(errorText_);
  }

  auto job = std::make_shared<Job>();
  job->path = path;
  job->source = source;
  job->options = options_;
  job->volume = volume_;
  job->loop = &loop_;
  job->owner = notices_;
  job->decideOutput = options_.probeOutput;
  job->output = options_.audioSink;
  if (pipe_) {
    std::lock_guard lock(pipe_->mutex);
    pipe_->busy = true;
  }
  job->pipe = std::move(pipe_);
  job_ = job;
  RunInBackground<bool>(
      loop_, options_.openTimeoutMs,
      [job](const ProgressTick& tick) {
        Prepare(*job, tick);
        Handover(*job);
        return true;
      },
      [job] { return job->cancelled.load(); });
  if (job_ == job) job_.reset();

  std::shared_ptr<Pipeline> pipe;
  bool done = false;
  bool stalled = false;
  {
    std::lock_guard lock(job->mutex);
    done = job->done;
    pipe = job->pipe;
    if (!done) {
      // Its thread goes on alone and brings down what it made.
      job->givenUp = true;
      stalled = job->stuck = !job->cancelled;
      job->cancelled = true;
      if (stalled) CountStuck(source, 1);
    }
  }
  if (!done || job->cancelled) {
    // The file's reads did not come back, or a newer command took the
    // device (it is as that command left it).
    if (pipe && done && !pipe_ && !job_) {
      pipe_ = pipe;  // free again: kept for the next file
    } else if (pipe) {
      Pipeline::Release(pipe);
    }
    if (stalled) {
      Fail(kErrorNotReady, "ファイル[" + path + "]の読み込みが止まったままです。");
    } else {
      Fail(kErrorCancelled, "ファイル[" + path + "]を開く前に次の操作が来ました。");
    }
    throw EMCIDeviceError(errorText_);
  }

  pipe_ = pipe;
  AdoptOutput(*job);
  if (!job->soundFontProblem.empty())
    TellSetupProblem("soundfont " + options_.soundFont, job->soundFontProblem);
  if (job->error != 0) {
    Fail(job->error, job->errorText);
    throw EMCIDeviceError(errorText_);
  }
  open_ = true;
  openPath_ = path;
  atStart_ = true;
  lengthMs_ = job->lengthMs;
  Fail(kErrorNone, {});
  if (notify) PostNotice();
}

void GstMediaDevice::Play() {
  const bool notify = TakeNotify();
  const bool wait = TakeWait();
  if (!open_) {
    Fail(kErrorNotOpen, "メディアデバイスでファイルが開かれていません。");
    return;
  }
  if (joinedTakenUp_) {
    // The file plays already, joined to the one before: this play is it.
    joinedWaiting_ = joinedTakenUp_ = false;
    ++notices_->playsStarted;
    noticePending_ = notify;
    Fail(kErrorNone, {});
    if (std::exchange(joinedEnded_, false)) {
      EndPlay();  // it has ended meanwhile (a file shorter than the wait)
    } else if (pipe_) {
      pipe_->StartPlay(playEpoch_, notify && !pipe_->videoOn);
      if (notify) WarmUpNext();
    }
    return;
  }
  // A file that is gone since it was opened is not played from what is left
  // of it in memory; a file system that does not answer at once is not
  // waited for.
  const auto gone = WithinTime<bool>(200, [path = openPath_] {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0;
  });
  if (gone.value_or(false)) {
    Fail(kErrorFileNotFound, "ファイル[" + openPath_ + "]が見つかりません。");
    return;
  }
  if (playEpoch_ != 0 && pipe_) {
    pipe_->Interrupt();
    // Paused first: a paused sink posts no end of stream, so nothing of the
    // old play can be stamped with the new play's epoch.
    SetState(GST_STATE_PAUSED, options_.stopTimeoutMs);
    if (pipe_) pipe_->NewEpoch();
    EndPlay();
  }
  if (!open_ || !pipe_) {
    // The pipeline was stuck and had to be left behind.
    Fail(kErrorFileRead, "ファイル[" + openPath_ + "]の読み込みが止まったままです。");
    return;
  }
  const std::uint64_t epoch = pipe_->NewEpoch();
  if (!atStart_) {
    const auto seeked = RunBounded(options_.stopTimeoutMs, [](GstElement* playbin) {
      const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
      return static_cast<int>(gst_element_seek_simple(playbin, GST_FORMAT_TIME, flags, 0));
    });
    if (!seeked) {
      Fail(kErrorFileRead, "ファイル[" + openPath_ + "]の読み込みが止まったままです。");
      return;
    }
    if (*seeked == 0) {
      // A stream that cannot seek is prepared again from its start.
      SetState(GST_STATE_READY, options_.stopTimeoutMs);
      if (!open_ || !pipe_) return;
      if (SetState(GST_STATE_PAUSED, options_.openTimeoutMs) == GST_STATE_CHANGE_FAILURE ||
          !pipe_) {
        Fail(kErrorFileRead, "ファイル[" + openPath_ + "]を最初から再生できません。");
        return;
      }
    }
  }
  atStart_ = false;
  playEpoch_ = epoch;
  noticePending_ = notify;
  if (SetState(GST_STATE_PLAYING, options_.stopTimeoutMs) == GST_STATE_CHANGE_FAILURE) {
    playEpoch_ = 0;
    noticePending_ = false;
    GstMessage* error = pipe_ ? pipe_->WaitFor(epoch, GST_MESSAGE_ERROR, 200) : nullptr;
    FailWith(error, kErrorHardware);
    return;
  }
  ++notices_->playsStarted;
  Fail(kErrorNone, {});
  // Only sound that asked for a notice is joined: a file with pictures
  // ends as it always did.
  pipe_->StartPlay(epoch, notify && !pipe_->videoOn);
  if (notify) WarmUpNext();
  if (!wait) return;
  // Bounded by the length, so that a stream that never ends cannot hold the
  // caller; the notice then comes when it ends.
  if (!lengthMs_) lengthMs_ = QueryLength(pipe_->playbin, 1000);
  const std::int64_t limit =
      std::min<std::int64_t>(lengthMs_.value_or(0), 24 * 3600 * 1000) + options_.openTimeoutMs;
  if (GstMessage* end =
          pipe_->WaitFor(epoch, GST_MESSAGE_EOS | GST_MESSAGE_ERROR, static_cast<int>(limit))) {
    if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
      FailWith(end, kErrorInternal);
    } else {
      gst_message_unref(end);
    }
    EndPlay();
  }
}

void GstMediaDevice::Stop() {
  const bool notify = TakeNotify();
  TakeWait();
  CancelJob();
  if (!open_) {
    Fail(kErrorNotOpen, "メディアデバイスでファイルが開かれていません。");
    throw EMCIDeviceError(errorText_);
  }
  // The play this is for has ended; the file that joined it plays on, for
  // the Open that follows.
  if (joinedWaiting_ && !joinedTakenUp_) {
    Fail(kErrorNone, {});
    if (notify) PostNotice();
    return;
  }
  if (pipe_) pipe_->Interrupt();
  SetState(GST_STATE_PAUSED, options_.stopTimeoutMs);
  if (pipe_) pipe_->NewEpoch();
  EndPlay();
  joinedWaiting_ = joinedTakenUp_ = joinedEnded_ = false;
  Fail(kErrorNone, {});
  if (notify) PostNotice();
}

void GstMediaDevice::Close() {
  const bool notify = TakeNotify();
  TakeWait();
  CancelJob();
  Fail(kErrorNone, {});
  if (!open_) return;
  if (pipe_) pipe_->Interrupt();
  SetState(GST_STATE_NULL, options_.stopTimeoutMs);
  if (pipe_) {
    pipe_->NewEpoch();
    pipe_->DropQueued();
  }
  EndPlay();
  open_ = false;
  joinedWaiting_ = joinedTakenUp_ = joinedEnded_ = false;
  lengthMs_.reset();
  if (notify) PostNotice();
}

std::optional<std::int64_t> GstMediaDevice::Position() {
  if (!open_ || playEpoch_ == 0 || !pipe_) return std::nullopt;
  gint64 position = -1;
  if (!gst_element_query_position(pipe_->playbin, GST_FORMAT_TIME, &position) || position < 0)
    return std::nullopt;
  return position / GST_MSECOND;
}

bool GstMediaDevice::CanSeek() {
  if (!open_ || !pipe_) return false;
  GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
  gboolean seekable = FALSE;
  const bool answered = gst_element_query(pipe_->playbin, query);
  if (answered) gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  gst_query_unref(query);
  if (answered && seekable) return true;
  // Some parsers (midiparse) say no and seek all the same: a file with a
  // known length can be moved in.
  if (!lengthMs_) lengthMs_ = QueryLength(pipe_->playbin, 0);
  return lengthMs_.value_or(0) > 0;
}

bool GstMediaDevice::Seek(std::int64_t milliseconds) {
  if (!open_ || playEpoch_ == 0 || !pipe_ || milliseconds < 0) return false;
  if (!lengthMs_) lengthMs_ = QueryLength(pipe_->playbin, 0);
  if (!lengthMs_ || milliseconds > *lengthMs_) return false;
  const auto seeked = RunBounded(options_.stopTimeoutMs, [milliseconds](GstElement* playbin) {
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    return static_cast<int>(
        gst_element_seek_simple(playbin, GST_FORMAT_TIME, flags, milliseconds * GST_MSECOND));
  });
  return seeked && *seeked != 0;
}

void GstMediaDevice::SetVolume(double volume) {
  volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 1.0;
  if (pipe_ && pipe_->playbin) g_object_set(pipe_->playbin, "volume", volume_, nullptr);
}

std::int64_t GstMediaDevice::Length() {
  if (!open_ || !pipe_) {
    Fail(kErrorNotOpen, "メディアデバイスでファイルが開かれていません。");
    return 0;
  }
  if (!lengthMs_) lengthMs_ = QueryLength(pipe_->playbin, 1000);
  if (!lengthMs_) {
    Fail(kErrorNotReady, "ファイル[" + openPath_ + "]の長さがわかりません。");
    return 0;
  }
  Fail(kErrorNone, {});
  return *lengthMs_;
}

// ------------------------------------------------------------ loop side

void GstMediaDevice::Dispatch(Pipeline& from) {
  if (&from != pipe_.get() || job_) return;
  std::deque<Pipeline::Stamped> items;
  bool joined = false;
  std::string joinPath;
  std::optional<std::int64_t> joinLength;
  {
    std::lock_guard lock(pipe_->mutex);
    pipe_->dispatchPosted = false;
    items.swap(pipe_->queue);
    joined = pipe_->joinHanded;
    joinPath = pipe_->joinPath;
    joinLength = pipe_->joinLength;
  }
  for (auto& item : items) {
    const GstMessageType type = GST_MESSAGE_TYPE(item.message);
    const bool ofThePlay = playEpoch_ != 0 && item.epoch == playEpoch_;
    if (ofThePlay && type == GST_MESSAGE_STREAM_START && joined) {
      // The next file has taken over from the one that ended, without a
      // gap: that play's notice is due now, and the file waits for the
      // player's Open and Play.
      joined = false;
      pipe_->JoinHappened();
      openPath_ = joinPath;
      lengthMs_ = joinLength;
      atStart_ = false;
      joinedWaiting_ = true;
      joinedTakenUp_ = joinedEnded_ = false;
      if (std::exchange(noticePending_, false)) PostNotice();
    } else if (ofThePlay && (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR)) {
      // The end of the current play, however it ended; the pipeline stays
      // where it is until the next command.
      if (joinedWaiting_) {
        joinedEnded_ = true;
        playEpoch_ = 0;
      } else {
        EndPlay();
      }
    }
    gst_message_unref(item.message);
  }
}

void GstMediaDevice::WarmUpNext() {
  // A MIDI file next: its SoundFont is loaded while this one plays, so that
  // it can follow without a gap. Asked once the player has taken this play
  // as started.
  loop_.Post([target = std::weak_ptr(notices_)] {
    const auto notices = target.lock();
    if (!notices || !notices->device || !notices->nextFile) return;
    const std::string next = notices->nextFile();
    if (next.empty()) return;
    static std::atomic<bool> warming{false};
    if (warming.exchange(true)) return;
    std::thread([next, font = notices->device->options_.soundFont] {
      if (ExamineMediaFile(next, nullptr).kind == MediaKind::Midi) {
        SetSharedSynthFont(font);
        PrepareSharedSynth(nullptr);
      }
      warming = false;
    }).detach();
  });
}

void GstMediaDevice::AfterNotice() {
  if (!joinedWaiting_ || joinedTakenUp_) return;
  // The player did not take up the file that joined (its list changed, the
  // chain ended): it stops here, and stays open as the last file does.
  joinedWaiting_ = joinedEnded_ = false;
  if (pipe_) pipe_->Interrupt();
  SetState(GST_STATE_PAUSED, options_.stopTimeoutMs);
  if (pipe_) pipe_->NewEpoch();
  playEpoch_ = 0;
}

std::string GstMediaDevice::NextFileOfThePlay(std::uint64_t play) {
  if (play != playEpoch_ || !noticePending_ || joinedWaiting_ || job_ || !notices_->nextFile)
    return {};
  return notices_->nextFile();
}

bool GstMediaDevice::TakeNotify() {
  return std::exchange(notify_, false);
}
bool GstMediaDevice::TakeWait() {
  return std::exchange(wait_, false);
}

void GstMediaDevice::EndPlay() {
  if (playEpoch_ == 0) return;
  playEpoch_ = 0;
  if (pipe_) pipe_->SetJoinPlay(0);
  if (std::exchange(noticePending_, false)) PostNotice();
}

void GstMediaDevice::PostNotice() {
  loop_.Post([target = std::weak_ptr(notices_), posted = notices_->playsStarted] {
    // A device that is gone delivers nothing. A play started since this was
    // posted would take it for its own end: it is stale and dropped.
    const auto notices = target.lock();
    if (!notices || notices->playsStarted != posted || !notices->handler) return;
    const auto handler = notices->handler;
    handler();
    if (notices->device) notices->device->AfterNotice();
  });
}

void GstMediaDevice::Fail(int code, std::string text) {
  error_ = code;
  errorText_ = std::move(text);
}

void GstMediaDevice::FailWith(GstMessage* message, int fallback) {
  if (!message) {
    Fail(fallback, "ファイル[" + openPath_ + "]を再生できません。");
    return;
  }
  int code = fallback;
  const std::string why = ErrorMessageOf(message, &code);
  gst_message_unref(message);
  Fail(code, "ファイル[" + openPath_ + "]を再生できません: " + why);
}

void GstMediaDevice::AbandonPipeline() {
  if (!pipe_) return;
  {
    std::lock_guard lock(pipe_->mutex);
    pipe_->stuck = true;
  }
  CountStuck(pipe_->source, 1);
  Pipeline::Release(std::exchange(pipe_, nullptr));
  // A play that was running has ended, and is told so.
  EndPlay();
  open_ = false;
  joinedWaiting_ = joinedTakenUp_ = joinedEnded_ = false;
}

std::optional<int> GstMediaDevice::RunBounded(int timeoutMs,
                                              std::function<int(GstElement* playbin)> operation) {
  if (!pipe_ || !pipe_->playbin) return std::nullopt;
  auto* playbin = GST_ELEMENT(gst_object_ref(pipe_->playbin));
  const auto result = WithinTime<int>(timeoutMs, [playbin, operation = std::move(operation)] {
    const int result = operation(playbin);
    gst_object_unref(playbin);
    return result;
  });
  if (result) return result;
  // A streaming thread that does not stop (a read that never returns) holds
  // the operation: the pipeline is left to it.
  AbandonPipeline();
  return std::nullopt;
}

GstStateChangeReturn GstMediaDevice::SetState(GstState state, int timeoutMs) {
  const auto result = RunBounded(timeoutMs, [state](GstElement* playbin) {
    return static_cast<int>(gst_element_set_state(playbin, state));
  });
  return result ? static_cast<GstStateChangeReturn>(*result) : GST_STATE_CHANGE_FAILURE;
}

namespace {

// Standard error sent to /dev/null for the life of this object: the sound
// libraries that a probe of the outputs tries (ALSA, OpenAL, PulseAudio)
// print their failures there, though failing is what a probe may do.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

bool SystemAudioOutputAvailable() {
  gst_init(nullptr, nullptr);
  const QuietStandardError quiet;
  GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
  if (!sink) return false;
  gst_object_ref_sink(sink);
  bool available = false;
  if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
    // autoaudiosink falls back to a fake sink when no real output opens.
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      auto* child = GST_ELEMENT(g_value_get_object(&item));
      GstElementFactory* factory = gst_element_get_factory(child);
      available = factory && std::string(GST_OBJECT_NAME(factory)) != "fakesink";
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
  }
  gst_element_set_state(sink, GST_STATE_NULL);
  gst_object_unref(sink);
  return available;
}

}  // namespace kelvo
