// Files on a source whose reads stall or crawl (a share that went away, a
// failing disk), made real with a FUSE file system: the device never holds
// its loop while it waits on such a file, fails a file whose reads do not
// come back at its bound, plays a slow one, and keeps what stuck files may
// hold bounded.

#include <dirent.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "fakes/stalled_mount.h"
#include "fakes/temp_dir.h"
#include "playback/gst/glib_event_loop.h"
#include "playback/gst/gst_media_device.h"
#include "playback/gst/media_file.h"
#include "playback/media_fixtures.h"

namespace kelvo {
namespace {

using Clock = std::chrono::steady_clock;
using Options = GstMediaDevice::Options;
using testing::StalledMount;
using testing::TempDir;

constexpr int kNoticeTimeoutMs = 10000;

int ThreadCount() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
  }
  return count;
}

class StalledSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mount.Why().empty()) GTEST_SKIP() << "no FUSE file system here: " << mount.Why();
  }

  void MakeDevice(Options options) {
    device = std::make_unique<GstMediaDevice>(loop, std::move(options));
    device->SetOnNotify([this] { ++notices; });
  }
  static Options Clocked(int openTimeoutMs) {
    Options options;
    options.audioSink = "fakesink sync=true";
    options.openTimeoutMs = openTimeoutMs;
    return options;
  }

  // Runs `command` while a timer ticks every 20 ms on the loop; the longest
  // time the loop went without running a tick.
  std::chrono::milliseconds LongestStall(const std::function<void()>& command) {
    auto last = Clock::now();
    auto longest = Clock::duration::zero();
    std::function<void()> tick = [&] {
      const auto now = Clock::now();
      longest = std::max(longest, now - last);
      last = now;
      timer = loop.StartTimer(20, tick);
    };
    timer = loop.StartTimer(20, tick);
    command();
    const auto now = Clock::now();
    longest = std::max(longest, now - last);
    loop.CancelTimer(timer);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
  }

  void Open(const std::string& path) {
    device->SetNotify(false);
    device->SetWait(true);
    device->SetFileName(path);
    device->Open();
  }
  void Play() {
    device->SetNotify(true);
    device->SetWait(false);
    device->Play();
  }

  StalledMount mount;
  TempDir local;
  GlibEventLoop loop;
  std::unique_ptr<GstMediaDevice> device;
  IEventLoop::TimerId timer = 0;
  int notices = 0;
};

// A file whose reads never come back fails at the open's bound, as a file
// that cannot be read; the loop ran all along; the device plays on.
TEST_F(StalledSourceTest, AFileWhoseReadsNeverComeBackFailsAtTheBoundWhileTheLoopRuns) {
  MakeDevice(Clocked(1500));
  const auto stuck = mount.Write("stuck.wav", testing::WavBytes(2000));
  mount.Stall(true);
  const auto start = Clock::now();
  const auto stall = LongestStall([&] { EXPECT_THROW(Open(stuck), EMCIDeviceError); });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_EQ(device->Error(), GstMediaDevice::kErrorNotReady) << device->ErrorText();
  EXPECT_GE(took.count(), 1400);
  EXPECT_LT(took.count(), 1500 + 5000);
  EXPECT_LT(stall.count(), 1000) << "the loop stood still while the file was waited for";

  Open(testing::WriteFile(local.Path(), "good.wav", testing::WavBytes(200)));
  EXPECT_EQ(device->Error(), 0) << device->ErrorText();
  Play();
  EXPECT_TRUE(loop.RunUntil([&] { return notices == 1; }, kNoticeTimeoutMs));
}

// A slow source is no stuck one: every read that comes back is progress,
// and a file that takes far longer than the bound to read plays.
TEST_F(StalledSourceTest, AFileOnASlowSourcePlaysWhenItIsReady) {
  StalledMount slow(0.25);
  if (!slow.Why().empty()) GTEST_SKIP() << slow.Why();
  MakeDevice(Clocked(1000));
  // MPEG audio is read whole (to count its frames): 30 s of frames, some
  // 480 KB, are eight reads of a quarter of a second each.
  const auto mp3 = slow.Write("long.mp3", testing::Mp3Bytes(30000));
  const auto start = Clock::now();
  const auto stall = LongestStall([&] { EXPECT_NO_THROW(Open(mp3)) << device->ErrorText(); });
  EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_NEAR(device->Length(), 30000, 40);
  EXPECT_LT(stall.count(), 1000);
}

// Stuck files on one source hold a bounded number of threads: past the
// bound, a file there fails at once; files elsewhere still open; the stuck
// ones let go once their reads come back.
TEST_F(StalledSourceTest, StuckFilesOnOneSourceAreBounded) {
  // A bound long enough for a loaded machine to reach the stuck read: an
  // open given up before its thread read anything is slow, not stuck.
  MakeDevice(Clocked(2000));
  const int threadsBefore = ThreadCount();
  mount.Stall(true);
  const std::string source = MountPointOf(mount.Point());
  ASSERT_EQ(source, mount.Point());
  for (int i = 0; i < 5; ++i) {
    const auto path = mount.Write("stuck" + std::to_string(i) + ".wav", testing::WavBytes(500));
    const auto start = Clock::now();
    EXPECT_THROW(Open(path), EMCIDeviceError);
    EXPECT_EQ(device->Error(), GstMediaDevice::kErrorNotReady);
    const auto took = Clock::now() - start;
    if (i >= GstMediaDevice::kMaxStuckPerSource) {
      EXPECT_LT(took, std::chrono::milliseconds(1000)) << "open " << i << " waited for the bound";
    }
  }
  EXPECT_EQ(GstMediaDevice::StuckPipelines(source), GstMediaDevice::kMaxStuckPerSource);
  EXPECT_LE(ThreadCount() - threadsBefore, 4 * GstMediaDevice::kMaxStuckPerSource);

  // (with the bound a player has: a busy machine prepares a good file slowly)
  MakeDevice(Clocked(10000));
  Open(testing::WriteFile(local.Path(), "elsewhere.wav", testing::WavBytes(100)));
  EXPECT_EQ(device->Error(), 0) << device->ErrorText();

  mount.Stall(false);
  EXPECT_TRUE(loop.RunUntil([&] { return GstMediaDevice::StuckPipelines(source) == 0; }, 10000));
}

// A play whose reads stop holds no command: Stop and Close come back, the
// play's notice is told, and the next file plays.
TEST_F(StalledSourceTest, AStuckPlayHoldsNoCommand) {
  Options options = Clocked(1500);
  options.stopTimeoutMs = 300;
  MakeDevice(options);
  Open(mount.Write("hangs.wav", testing::WavBytes(4000)));
  ASSERT_EQ(device->Error(), 0) << device->ErrorText();
  Play();
  loop.RunUntil([] { return false; }, 300);
  mount.Stall(true);
  loop.RunUntil([] { return false; }, 1500);  // its reads wait now

  const auto start = Clock::now();
  device->SetNotify(false);
  device->SetWait(true);
  EXPECT_NO_THROW(device->Stop());
  device->SetWait(true);
  device->Close();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * 300 + 1000));
  EXPECT_FALSE(device->IsOpen());
  ASSERT_TRUE(loop.RunUntil([&] { return notices == 1; }, kNoticeTimeoutMs));

  Open(testing::WriteFile(local.Path(), "next.wav", testing::WavBytes(200)));
  EXPECT_EQ(device->Error(), 0) << device->ErrorText();
  Play();
  ASSERT_TRUE(loop.RunUntil([&] { return notices == 2; }, kNoticeTimeoutMs));
  loop.RunUntil([] { return false; }, 100);
  EXPECT_EQ(notices, 2);
}

// A SoundFont on a stalled share is waited for as a file is: the MIDI file
// fails at the bound, and the loop runs meanwhile.
TEST_F(StalledSourceTest, ASoundFontWhoseReadsNeverComeBackFailsAtTheBound) {
  Options options = Clocked(1500);
  options.soundFont = mount.Copy("/usr/share/sounds/sf2/TimGM6mb.sf2", "stuck.sf2");
  MakeDevice(options);
  mount.Stall(true);
  const auto midi = testing::WriteFile(local.Path(), "tune.mid", testing::MidiBytes(200));
  const auto start = Clock::now();
  const auto stall = LongestStall([&] { EXPECT_THROW(Open(midi), EMCIDeviceError); });
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500 + 5000));
  EXPECT_LT(stall.count(), 1000);
}

// A MIDI file of 65,535 empty tracks takes the parser seconds to prepare:
// the loop runs all the while.
TEST(LongPreparation, TheLoopRunsWhileAFileIsPrepared) {
  std::string midi("MThd\0\0\0\x06\0\x01\xff\xff\x01\xe0", 14);
  for (int i = 0; i < 65535; ++i) midi += std::string("MTrk\0\0\0\x04\0\xff\x2f\0", 12);
  TempDir dir;
  const auto path = testing::WriteFile(dir.Path(), "tracks.mid", midi);
  GlibEventLoop loop;
  Options options;
  options.audioSink = "fakesink sync=true";
  options.openTimeoutMs = 60000;
  GstMediaDevice device(loop, options);
  auto last = Clock::now();
  auto longest = Clock::duration::zero();
  IEventLoop::TimerId timer = 0;
  std::function<void()> tick = [&] {
    const auto now = Clock::now();
    longest = std::max(longest, now - last);
    last = now;
    timer = loop.StartTimer(20, tick);
  };
  timer = loop.StartTimer(20, tick);
  const auto start = Clock::now();
  device.SetWait(true);
  device.SetFileName(path);
  try {
    device.Open();
  } catch (const EMCIDeviceError&) {
    // Whether such a file plays is not the question here.
  }
  loop.CancelTimer(timer);
  longest = std::max(longest, Clock::now() - last);
  std::printf(
      "prepared in %lld ms\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
  EXPECT_LT(longest, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace kelvo
