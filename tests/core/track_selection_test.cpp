#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/random.h"
#include "fakes/test_player.h"

namespace kelvo {
namespace {

using testing::RecordingPlayer;
using Paths = std::vector<std::string>;

Paths Numbered(int n) {
  Paths paths;
  for (int i = 0; i < n; ++i) paths.push_back("/f" + std::to_string(i));
  return paths;
}

TEST(ShufflePass, VisitsEveryRowOnceThenEnds) {
  for (int n : {1, 2, 3, 17, 500}) {
    RecordingPlayer p;
    p.SetRows(Numbered(n));
    p.RepeatMenu.Checked = false;
    SeedRandom(12345 + n);
    for (int i = 0; i < n; ++i) ASSERT_TRUE(p.PlayNextEntry(false)) << n << ":" << i;
    std::set<std::string> distinct(p.played.begin(), p.played.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(p.PlayList.MarkedCount(), n);
    const int selected = p.PlayList.Row();
    EXPECT_FALSE(p.PlayNextEntry(false));  // the pass is used up
    EXPECT_EQ(p.PlayList.MarkedCount(), 0);
    EXPECT_EQ(p.PlayList.Row(), selected);
    EXPECT_EQ(p.played.size(), static_cast<std::size_t>(n));
  }
}

TEST(ShufflePass, OneRow) {
  RecordingPlayer p;
  p.SetRows({"/only"});
  p.RepeatMenu.Checked = false;
  EXPECT_TRUE(p.PlayNextEntry(false));
  EXPECT_TRUE(p.PlayList.IsMarked(0));
  EXPECT_FALSE(p.PlayNextEntry(false));
  EXPECT_FALSE(p.PlayList.IsMarked(0));
  EXPECT_TRUE(p.PlayNextEntry(false));  // marks it again
  EXPECT_TRUE(p.PlayNextEntry(true));   // force starts a new pass
  EXPECT_EQ(p.played, Paths({"/only", "/only", "/only"}));
  p.RepeatMenu.Checked = true;
  EXPECT_TRUE(p.PlayNextEntry(false));
  EXPECT_EQ(p.played.size(), 4u);
}

// Every draw's row is known from the generator, so the choices can be
// predicted exactly.
TEST(ShufflePass, NewPassAvoidsTheSelectedRowForUpToNDraws) {
  // Find seeds whose next draws (mod 2) are: 1,1 (both hit row 1) and 1,0.
  auto drawsFrom = [](std::int32_t seed, int count) {
    std::vector<int> rows;
    for (int i = 0; i < count; ++i) rows.push_back((seed = MinimalStandardStep(seed)) % 2);
    return rows;
  };
  std::int32_t bothHit = 0, secondMisses = 0;
  for (std::int32_t s = 1; !bothHit || !secondMisses; ++s) {
    // On a fully marked list the first step makes all 2N = 4 draws, then the new pass.
    const auto rows = drawsFrom(s, 6);
    if (rows[4] == 1 && rows[5] == 1 && !bothHit) bothHit = s;
    if (rows[4] == 1 && rows[5] == 0 && !secondMisses) secondMisses = s;
  }
  for (auto [seed, expected] : {std::pair{bothHit, 1}, std::pair{secondMisses, 0}}) {
    RecordingPlayer p;
    p.SetRows({"/a", "/b"});
    p.PlayList.SetMark(0, true);
    p.PlayList.SetMark(1, true);
    p.PlayList.SetRow(1);
    SeedRandom(seed);
    EXPECT_TRUE(p.PlayNextEntry(false));  // repeat is on by default
    EXPECT_EQ(p.PlayList.Row(), expected);
    EXPECT_EQ(p.Marks(), std::vector<bool>({expected == 0, expected == 1}));
  }
}

TEST(ShufflePass, ExhaustedPassWithForceStartsOver) {
  RecordingPlayer p;
  p.SetRows(Numbered(4));
  p.RepeatMenu.Checked = false;
  for (int r = 0; r < 4; ++r) p.PlayList.SetMark(r, true);
  p.PlayList.SetRow(2);
  EXPECT_FALSE(p.PlayNextEntry(false));
  EXPECT_EQ(p.PlayList.MarkedCount(), 0);
  EXPECT_EQ(p.PlayList.Row(), 2);
  for (int r = 0; r < 4; ++r) p.PlayList.SetMark(r, true);
  EXPECT_TRUE(p.PlayNextEntry(true));
  EXPECT_EQ(p.PlayList.MarkedCount(), 1);
  EXPECT_TRUE(p.PlayList.IsMarked(p.PlayList.Row()));
}

TEST(ShufflePass, FailedEntryKeepsItsMarkAndIsNotChosenAgain) {
  RecordingPlayer p;
  p.SetRows(Numbered(6));
  p.RepeatMenu.Checked = false;
  p.playResult = [](const std::string& path) { return path != "/f3"; };
  SeedRandom(99);
  int failures = 0;
  for (int i = 0; i < 6; ++i) failures += !p.PlayNextEntry(false);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(std::count(p.played.begin(), p.played.end(), "/f3"), 1);
  EXPECT_EQ(p.PlayList.MarkedCount(), 6);
}

TEST(ShufflePass, EmptyPathIsNeverMarkedAndEndsUpChosenEachTime) {
  RecordingPlayer p;
  p.SetRows({"/a", "", "/c"});
  p.RepeatMenu.Checked = false;
  SeedRandom(5);
  int started = 0;
  for (int i = 0; i < 10; ++i) started += p.PlayNextEntry(false);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(p.Marks(), std::vector<bool>({true, false, true}));
  EXPECT_EQ(p.PlayList.Row(), 1);
  EXPECT_EQ(p.played.size(), 2u);
}

TEST(ShufflePass, EmptyListSelectsRowZeroAndMarksNothing) {
  for (bool shuffle : {true, false}) {
    RecordingPlayer p;
    p.SetRows({""});
    p.RandomMenu.Checked = shuffle;
    EXPECT_FALSE(p.PlaySelected());
    EXPECT_FALSE(p.PlayNextEntry(false));
    EXPECT_FALSE(p.PlayNextEntry(true));
    EXPECT_EQ(p.PlayList.Row(), 0);
    EXPECT_FALSE(p.PlayList.IsMarked(0));
    EXPECT_TRUE(p.played.empty());
  }
}

TEST(ListOrder, StepsOnAndWrapsOnlyWithRepeatOrForce) {
  RecordingPlayer p;
  p.RandomMenu.Checked = false;
  p.RepeatMenu.Checked = false;
  p.SetRows({"/a", "", "/c"});
  EXPECT_FALSE(p.PlayNextEntry(false));  // the next row has no path
  EXPECT_EQ(p.PlayList.Row(), 1);
  EXPECT_TRUE(p.PlayNextEntry(false));
  EXPECT_EQ(p.PlayList.Row(), 2);
  EXPECT_FALSE(p.PlayNextEntry(false));  // last row, no repeat
  EXPECT_EQ(p.PlayList.Row(), 2);
  EXPECT_TRUE(p.PlayNextEntry(true));
  EXPECT_EQ(p.PlayList.Row(), 0);
  p.PlayList.SetRow(2);
  p.RepeatMenu.Checked = true;
  EXPECT_TRUE(p.PlayNextEntry(false));
  EXPECT_EQ(p.PlayList.Row(), 0);
  EXPECT_EQ(p.played, Paths({"/c", "/a", "/a"}));
  EXPECT_EQ(p.PlayList.MarkedCount(), 0);  // list order marks nothing
}

TEST(PlaySelected, MarksBeforePlayingOnlyInShuffle) {
  RecordingPlayer p;
  p.SetRows({"/a", "/b"});
  p.PlayList.SetRow(1);
  p.playResult = [&](const std::string&) {
    EXPECT_TRUE(p.PlayList.IsMarked(1));
    return false;
  };
  EXPECT_FALSE(p.PlaySelected());
  p.RandomMenu.Checked = false;
  p.PlayList.SetMark(1, false);
  p.playResult = nullptr;
  EXPECT_TRUE(p.PlaySelected());
  EXPECT_FALSE(p.PlayList.IsMarked(1));
}

// When every bounded draw hits a played row, the walk forward from the last
// draw finds the unplayed one: a seed is searched for whose 2N draws all
// miss the one unmarked row (checked here before it is used).
TEST(ShufflePass, WalkForwardFindsTheRowEveryDrawMissed) {
  constexpr int kRows = 8;
  constexpr int kUnmarked = kRows - 1;
  std::int32_t seed = 0;
  for (std::int32_t candidate = 1; seed == 0 && candidate < 1000000; ++candidate) {
    std::int32_t state = candidate;
    bool missed = true;
    for (int draw = 0; draw < 2 * kRows && missed; ++draw) {
      state = MinimalStandardStep(state);
      missed = state % kRows != kUnmarked;
    }
    if (missed) seed = candidate;
  }
  ASSERT_NE(seed, 0) << "no seed whose draws all miss the last row";

  RecordingPlayer p;
  p.SetRows(Numbered(kRows));
  p.RepeatMenu.Checked = false;
  for (int r = 0; r < kRows; ++r) p.PlayList.SetMark(r, r != kUnmarked);
  SeedRandom(seed);
  ASSERT_TRUE(p.PlayNextEntry(false));
  EXPECT_EQ(p.played, Paths({"/f7"}));
  EXPECT_EQ(p.PlayList.Row(), kUnmarked);
}

// The choice made in advance (to prepare the next file before the current
// one ends) is the one the chain then makes, in every mode, through whole
// passes, at the end of the list and with repeat; and making it changes
// nothing: no mark, no selection, no step of the generator.
TEST(NextEntryInAdvance, IsTheChoiceThatFollows) {
  for (const bool shuffle : {false, true}) {
    for (const bool repeat : {false, true}) {
      for (const int n : {1, 2, 7, 40}) {
        SCOPED_TRACE(::testing::Message()
                     << "shuffle " << shuffle << " repeat " << repeat << " n " << n);
        RecordingPlayer p;
        p.SetRows(Numbered(n));
        p.RandomMenu.Checked = shuffle;
        p.RepeatMenu.Checked = repeat;
        SeedRandom(977 + n);
        for (int step = 0; step < 3 * n + 2; ++step) {
          const auto state = RandomState();
          const auto marks = p.Marks();
          const int row = p.PlayList.Row();
          const auto peeked = p.PeekNextEntry();
          ASSERT_EQ(RandomState(), state);
          ASSERT_EQ(p.Marks(), marks);
          ASSERT_EQ(p.PlayList.Row(), row);
          const std::size_t before = p.played.size();
          const bool played = p.PlayNextEntry(false);
          ASSERT_EQ(played, peeked.has_value()) << "step " << step;
          if (played) {
            ASSERT_EQ(p.played.size(), before + 1);
            EXPECT_EQ(p.PlayList.Row(), *peeked) << "step " << step;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvo
