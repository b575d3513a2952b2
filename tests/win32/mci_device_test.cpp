// The media device over MCI, under Wine, with files that sox made (in the
// folder KELVO_MCI_MEDIA names, Unix-style) and a sound server the run of
// these tests records (tests/win32/mci_sound_test.sh): exact lengths, one
// notice for each play that asks, the notice of a stopped play at once and
// never taken for the next play's, MCI's errors for what is no media file.

#include "playback/mci/mci_device.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/win32/win32_event_loop.h"

namespace kelvo {
namespace {

constexpr int kNoticeTimeoutMs = 10000;

// A file of the media folder, as Windows names it (Wine's drive Z: is /).
std::string Media(const std::string& name) {
  const char* folder = std::getenv("KELVO_MCI_MEDIA");
  std::string path = std::string("Z:") + (folder ? folder : "") + "/" + name;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

class MciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KELVO_MCI_MEDIA")) GTEST_SKIP() << "run by tests/win32/mci_sound_test.sh";
    device.SetOnNotify([this] { ++notices; });
  }
  void Open(const std::string& name) {
    device.SetNotify(false);
    device.SetWait(true);
    device.SetFileName(Media(name));
    device.Open();
    device.SetTimeFormatMilliseconds();
  }
  void Play() {
    device.SetNotify(true);
    device.SetWait(false);
    device.Play();
  }
  bool WaitForNotices(int count, int timeoutMs = kNoticeTimeoutMs) {
    return loop.RunUntil([&] { return notices >= count; }, timeoutMs);
  }
  void Settle(int ms) {
    loop.RunUntil([] { return false; }, ms);
  }

  Win32EventLoop loop;
  MciMediaDevice device{loop};
  int notices = 0;
};

TEST_F(MciTest, AWaveFileOpensWithItsLengthAndPlaysToItsEndWithOneNotice) {
  EXPECT_EQ(MciMediaDevice::DeviceTypeOf(Media("tone.wav")), "waveaudio");
  ASSERT_NO_THROW(Open("tone.wav")) << device.ErrorText();
  EXPECT_NEAR(device.Length(), 1500, 50);
  const auto start = GetTickCount64();
  Play();
  ASSERT_EQ(device.Error(), 0) << device.ErrorText();
  EXPECT_EQ(notices, 0) << "the notice comes through the loop, never inside Play";
  ASSERT_TRUE(WaitForNotices(1));
  EXPECT_GE(GetTickCount64() - start, 1300u) << "the play ended before its sound could";
  Settle(300);
  EXPECT_EQ(notices, 1);
}

TEST_F(MciTest, StopGivesTheNoticeAtOnceAndNeverToTheNextPlay) {
  ASSERT_NO_THROW(Open("tone.wav"));
  Play();
  Settle(200);
  device.SetNotify(false);
  device.SetWait(true);
  device.Stop();
  EXPECT_EQ(device.Error(), 0) << device.ErrorText();
  ASSERT_TRUE(WaitForNotices(1, 2000)) << "the stopped play's notice did not come at once";
  // Opened over a play whose notice is still on its way: that notice is no
  // end of the new play.
  Play();
  Settle(200);
  ASSERT_NO_THROW(Open("short.wav"));
  Play();
  ASSERT_TRUE(WaitForNotices(2));
  Settle(1500);
  EXPECT_LE(notices, 3);
  device.SetWait(true);
  device.Close();
  EXPECT_FALSE(device.IsOpen());
}

TEST_F(MciTest, WhatIsNoMediaFileFailsWithAnMciError) {
  for (const char* name : {"text.wav", "missing.wav"}) {
    EXPECT_THROW(Open(name), EMCIDeviceError) << name;
    EXPECT_NE(device.Error(), 0) << name;
    EXPECT_FALSE(device.ErrorText().empty());
    EXPECT_FALSE(device.IsOpen());
    Play();
    EXPECT_NE(device.Error(), 0);
  }
  Settle(200);
  EXPECT_EQ(notices, 0);
}

// A container has no MIDI output: the file opens with its length, and its
// play is not waited for here.
TEST_F(MciTest, AMidiFileOpensWithItsLength) {
  EXPECT_EQ(MciMediaDevice::DeviceTypeOf(Media("note.mid")), "sequencer");
  ASSERT_NO_THROW(Open("note.mid")) << device.ErrorText();
  EXPECT_NEAR(device.Length(), 2500, 100);
}

TEST_F(MciTest, AnMp3PlaysThroughMpegvideoWhereTheSystemCan) {
  EXPECT_EQ(MciMediaDevice::DeviceTypeOf(Media("tone.mp3")), "mpegvideo");
  try {
    Open("tone.mp3");
  } catch (const EMCIDeviceError& error) {
    GTEST_SKIP() << "this system's mpegvideo device does not open MP3: " << error.what();
  }
  EXPECT_NEAR(device.Length(), 1500, 100);
  Play();
  ASSERT_EQ(device.Error(), 0) << device.ErrorText();
  // It plays: its place moves on.
  Settle(300);
  const auto early = device.Position();
  Settle(500);
  const auto later = device.Position();
  ASSERT_TRUE(early && later);
  EXPECT_GT(*later, *early);
  // Wine's mpegvideo device (over its DirectShow) sends no completion
  // notice; Windows' does.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    std::printf("under Wine: the completion notice of mpegvideo is not waited for\n");
    return;
  }
  EXPECT_TRUE(WaitForNotices(1));
}

}  // namespace
}  // namespace kelvo
