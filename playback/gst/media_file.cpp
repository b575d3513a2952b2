#include "playback/gst/media_file.h"

#include <fcntl.h>
#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "playback/gst/gst_media_device.h"
#include "playback/mpeg_audio.h"
#include "playback/wave_header.h"

namespace kelvo {

namespace {

constexpr std::size_t kHeadBytes = 64 * 1024;
// MPEG audio is read whole to count its frames, up to this size.
constexpr std::uint64_t kLargestCountedMpeg = 16 * 1024 * 1024;
// Reads of this size: one request of a network file system each, so that
// a slow one still shows its progress often.
constexpr std::size_t kChunk = 64 * 1024;

std::uint16_t Be16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) << 8 |
                                    static_cast<unsigned char>(b[at + 1]));
}

// Reads up to `limit` bytes of the file from its start, chunk by chunk.
// False when a read failed.
bool ReadStart(int fd, std::uint64_t limit, std::string& out,
               const std::function<void()>& progress) {
  std::vector<char> buffer(kChunk);
  while (out.size() < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - out.size()));
    const ssize_t n = ::read(fd, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (progress) progress();
    if (n == 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<MidiHeader> ParseMidiHeader(std::string_view head) {
  std::size_t at = 0;
  // A RIFF RMID file holds the Standard MIDI File in its data chunk.
  if (head.substr(0, 4) == "RIFF" && head.size() >= 20 && head.substr(8, 4) == "RMID") at = 20;
  if (head.size() < at + 14 || head.substr(at, 4) != "MThd") return std::nullopt;
  MidiHeader header;
  header.format = Be16(head, at + 8);
  header.tracks = Be16(head, at + 10);
  header.division = Be16(head, at + 12);
  return header;
}

MediaFile ExamineMediaFile(const std::string& path, const std::function<void()>& progress) {
  MediaFile file;
  const auto fail = [&](int code, std::string text) {
    file.error = code;
    file.errorText = std::move(text);
    return file;
  };
  // Non-blocking, so that a FIFO cannot hold the open; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (progress) progress();
  if (fd < 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR || path.empty();
    return fail(missing ? GstMediaDevice::kErrorFileNotFound : GstMediaDevice::kErrorFileRead,
                "ファイル[" + path + "]を開けません: " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Only regular files: a pipe or a device would block the reader or never end.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return fail(GstMediaDevice::kErrorInvalidFile,
                "[" + path + "]はメディアファイルではありません。");
  const auto size = static_cast<std::uint64_t>(info.st_size);

  std::string bytes;
  if (!ReadStart(fd, kHeadBytes, bytes, progress))
    return fail(GstMediaDevice::kErrorFileRead, "ファイル[" + path + "]を読めません。");

  GError* uriError = nullptr;
  // The URI escapes the path's bytes as they are; filesrc gets them back.
  gchar* uri = gst_filename_to_uri(path.c_str(), &uriError);
  if (!uri) {
    file = fail(GstMediaDevice::kErrorFileNotFound,
                "ファイル[" + path + "]を開けません: " + (uriError ? uriError->message : ""));
    if (uriError) g_error_free(uriError);
    return file;
  }
  file.uri = uri;
  g_free(uri);

  if (const auto wave = ParseWaveHeader(bytes, size)) {
    // Read in push mode: wavparse pulling from the file drops some whole
    // files (8-bit audio of certain sizes plays nothing). The header gives
    // the exact length, which wavparse misjudges for ADPCM.
    file.kind = MediaKind::Wave;
    file.uri = "push" + file.uri;
    file.lengthMs = WaveLengthMs(*wave);
  } else if (const auto midi = ParseMidiHeader(bytes)) {
    // A file whose ticks have no length can never be timed: it would
    // "play" in silence for ever.
    if (midi->division == 0 || midi->tracks == 0)
      return fail(GstMediaDevice::kErrorInvalidFile,
                  "MIDI ファイル[" + path + "]の時間の単位が壊れています。");
    file.kind = MediaKind::Midi;
  } else if (MayBeMpegAudio(bytes)) {
    // The frames counted: a variable bit rate without a Xing header leaves
    // GStreamer only an estimate from the first frames.
    file.kind = MediaKind::MpegAudio;
    if (size <= kLargestCountedMpeg) {
      if (!ReadStart(fd, size, bytes, progress))
        return fail(GstMediaDevice::kErrorFileRead, "ファイル[" + path + "]を読めません。");
      file.lengthMs = MpegAudioLengthMs(bytes);
    }
  }
  return file;
}

std::string MountPointOf(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size()) != nullptr)
      absolute = std::string(cwd.data()) + "/" + path;
  }
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  std::string best = "/";
  while (std::getline(mounts, line)) {
    // ID PARENT MAJ:MIN ROOT MOUNTPOINT ...; blanks in the point are \040.
    std::size_t at = 0;
    for (int field = 0; field < 4 && at != std::string::npos; ++field) {
      at = line.find(' ', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) continue;
    const std::string escaped = line.substr(at, line.find(' ', at) - at);
    std::string point;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] == '\\' && i + 3 < escaped.size()) {
        point.push_back(static_cast<char>(std::stoi(escaped.substr(i + 1, 3), nullptr, 8)));
        i += 3;
      } else {
        point.push_back(escaped[i]);
      }
    }
    const bool under =
        absolute.compare(0, point.size(), point) == 0 &&
        (point == "/" || absolute.size() == point.size() || absolute[point.size()] == '/');
    if (under && point.size() > best.size()) best = point;
  }
  return best;
}

}  // namespace kelvo
