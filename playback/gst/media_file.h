#pragma once
// What the device needs to know of a media file before it hands it to
// GStreamer, read from the file's own bytes. Everything here reads the file
// and may wait on it (a stalled share): it runs off the window's thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

enum class MediaKind { Other, Wave, Midi, MpegAudio };

struct MediaFile {
  // 0 when the file may be handed to GStreamer; else the device's error
  // code, and `errorText` says why for people.
  int error = 0;
  std::string errorText;
  MediaKind kind = MediaKind::Other;
  // The URI that playbin opens: a WAVE file is read in push mode.
  std::string uri;
  // The exact length where the file's own bytes tell it.
  std::optional<std::int64_t> lengthMs;
};

// Examines `path`: a regular file, its kind and length. `progress` is called
// whenever a read comes back.
MediaFile ExamineMediaFile(const std::string& path, const std::function<void()>& progress);

// A Standard MIDI File, bare or in a RIFF RMID wrapper: its header, or
// nothing when `head` is none.
struct MidiHeader {
  std::uint16_t format = 0;
  std::uint16_t tracks = 0;
  std::uint16_t division = 0;
};
std::optional<MidiHeader> ParseMidiHeader(std::string_view head);

// The mount point that `path` lies on (from /proc/self/mountinfo, which
// never waits on a file system); "/" when none is known.
std::string MountPointOf(const std::string& path);

}  // namespace kelvo
