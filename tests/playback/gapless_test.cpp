// The chain with the next file prepared before the current one ends: the
// device joins it to the running play, and the player's choice of the next
// entry keeps its meaning exactly. When the guess no longer holds by the
// time the notice is handled, the ordinary open takes over.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/random.h"
#include "fakes/fake_view.h"
#include "fakes/scripted_device.h"
#include "fakes/temp_dir.h"
#include "playback/gst/glib_event_loop.h"
#include "playback/gst/gst_media_device.h"
#include "playback/media_fixtures.h"
#include "playback/playback_control.h"

namespace kelvo {
namespace {

using Paths = std::vector<std::string>;
using testing::TempDir;

constexpr int kChainTimeoutMs = 30000;

// Every file the player starts, as its window shows them.
class StartsView : public testing::FakeView {
 public:
  void Changed(FormElement element) override {
    FakeView::Changed(element);
    if (form && element == FormElement::PlayStatus && form->PlayStatus.Caption == "再生中:")
      started.push_back(form->CurrentFileName.Hint);
  }
  const TPlaybackForm* form = nullptr;
  Paths started;
};

class GaplessChainTest : public ::testing::Test {
 protected:
  // `count` files of 300 ms each on a clocked output.
  void MakePlayer(int count, std::function<void(const std::string&)> onJoin = {}) {
    GstMediaDevice::Options options;
    options.audioSink = "fakesink sync=true";
    options.onJoinPrepared = std::move(onJoin);
    device = std::make_unique<GstMediaDevice>(loop, options);
    form = std::make_unique<TPlaybackForm>(view, loop, *device, menu);
    view.form = form.get();
    form->PlayList.Reset();
    int point = 0;
    for (int i = 0; i < count; ++i) {
      files.push_back(testing::WriteFile(dir.Path(), "f" + std::to_string(i) + ".wav",
                                         testing::WavBytes(300, 300 + 50 * i)));
      form->PlayList.InsertEntry(point, files.back(), false);
    }
  }
  // Runs the loop until `plays` files have started and the chain has
  // settled (nothing more starts for a while).
  void RunChain(std::size_t plays) {
    ASSERT_TRUE(loop.RunUntil([&] { return view.started.size() >= plays; }, kChainTimeoutMs))
        << view.started.size() << " of " << plays << " started";
  }
  void Settle(int ms) {
    loop.RunUntil([] { return false; }, ms);
  }

  TempDir dir;
  GlibEventLoop loop;
  StartsView view;
  testing::FakeSystemMenu menu;
  std::unique_ptr<GstMediaDevice> device;
  std::unique_ptr<TPlaybackForm> form;
  Paths files;
};

TEST_F(GaplessChainTest, ListOrderJoinsEachFileAndEndsAtTheLastRow) {
  MakePlayer(4);
  form->RandomMenu.Checked = false;
  form->RepeatMenu.Checked = false;
  form->ButtonPlayClick();
  RunChain(4);
  ASSERT_TRUE(loop.RunUntil([&] { return form->PlayStatus.Caption == "再生停止:"; }, 5000));
  Settle(400);
  EXPECT_EQ(view.started, files);
  EXPECT_EQ(device->JoinsTakenUp(), 3);
  EXPECT_EQ(form->PlayList.Row(), 3);
  EXPECT_TRUE(form->Playing);  // ended by itself
  EXPECT_FALSE(form->RetryPending());
}

TEST_F(GaplessChainTest, ShufflePlaysEveryEntryOncePerPassAndRepeatStartsANewOne) {
  MakePlayer(5);
  form->RandomMenu.Checked = true;
  form->RepeatMenu.Checked = true;
  SeedRandom(4242);
  form->PlayNextEntry(false);
  RunChain(8);
  const Paths firstPass(view.started.begin(), view.started.begin() + 5);
  EXPECT_EQ(std::set<std::string>(firstPass.begin(), firstPass.end()),
            std::set<std::string>(files.begin(), files.end()));
  EXPECT_GE(device->JoinsTakenUp(), 6);
  form->ButtonStopClick();
  // The marks are those of the second pass: as many as it has played.
  Settle(100);
  EXPECT_EQ(form->PlayList.MarkedCount(), static_cast<int>(view.started.size()) - 5);
}

TEST_F(GaplessChainTest, RepeatWrapsToTheFirstRow) {
  MakePlayer(3);
  form->RandomMenu.Checked = false;
  form->RepeatMenu.Checked = true;
  form->ButtonPlayClick();
  RunChain(5);
  form->ButtonStopClick();
  EXPECT_EQ(Paths(view.started.begin(), view.started.begin() + 5),
            Paths({files[0], files[1], files[2], files[0], files[1]}));
  EXPECT_GE(device->JoinsTakenUp(), 4);
}

// The list changes after the next file was handed over and before the
// notice is handled: the chain plays what it chooses now, through the
// ordinary open, and never the file that was prepared.
TEST_F(GaplessChainTest, AListEditedJustBeforeTheJoinFallsBackToTheOrdinaryOpen) {
  bool edited = false;
  MakePlayer(4, [&](const std::string&) {
    loop.Post([&] {
      if (std::exchange(edited, true)) return;
      form->PlayList.RemoveRow(1);  // the prepared file leaves the list
    });
  });
  form->RandomMenu.Checked = false;
  form->RepeatMenu.Checked = false;
  form->ButtonPlayClick();
  RunChain(3);
  ASSERT_TRUE(loop.RunUntil([&] { return form->PlayStatus.Caption == "再生停止:"; }, 5000));
  Settle(400);
  EXPECT_TRUE(edited);
  EXPECT_EQ(view.started, Paths({files[0], files[2], files[3]}));
  EXPECT_EQ(device->JoinsTakenUp(), 1);  // f2 -> f3 still joined
}

TEST_F(GaplessChainTest, StopJustBeforeTheJoinEndsItAll) {
  MakePlayer(3, [&](const std::string&) { loop.Post([&] { form->ButtonStopClick(); }); });
  form->RandomMenu.Checked = false;
  form->RepeatMenu.Checked = false;
  form->ButtonPlayClick();
  RunChain(1);
  ASSERT_TRUE(loop.RunUntil([&] { return !form->Playing; }, 5000));
  Settle(1000);
  EXPECT_EQ(view.started, Paths({files[0]}));
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(form->PlayStatus.Caption, "再生停止:");
  EXPECT_EQ(device->JoinsTakenUp(), 0);
}

TEST_F(GaplessChainTest, NextJustBeforeTheJoinPlaysTheNextEntryOnce) {
  bool pressed = false;
  MakePlayer(3, [&](const std::string&) {
    loop.Post([&] {
      if (!std::exchange(pressed, true)) form->ButtonPlayNextClick();
    });
  });
  form->RandomMenu.Checked = false;
  form->RepeatMenu.Checked = false;
  form->ButtonPlayClick();
  RunChain(3);
  ASSERT_TRUE(loop.RunUntil([&] { return form->PlayStatus.Caption == "再生停止:"; }, 5000));
  Settle(400);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(view.started, files);
}

}  // namespace
}  // namespace kelvo
