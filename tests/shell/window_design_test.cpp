#include "shell/window_design.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The files of a multi-select open dialog, from the texts of its buffer.
TEST(DialogFileNames, OneTextIsTheFileAndMoreAreAFolderWithItsNames) {
  using Texts = std::vector<std::string>;
  struct Case {
    Texts texts;
    Texts files;
  } cases[] = {
      {{}, {}},
      {{"C:\\music\\a.mid"}, {"C:\\music\\a.mid"}},
      {{"C:\\music", "b.wav", "a.mid"}, {"C:\\music\\b.wav", "C:\\music\\a.mid"}},
      // A drive's root already ends in a backslash: the join keeps both.
      {{"C:\\", "a.mid"}, {"C:\\\\a.mid"}},
      // A code page 932 folder whose last byte is a trail byte 0x5C.
      {{"C:\\\x95\x5c", "\x83\x5c.mid"}, {"C:\\\x95\x5c\\\x83\x5c.mid"}},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinDialogFileNames(c.texts), c.files);
}

// A fine wheel's small steps add up to whole notches; a turn the other way
// starts afresh; each notch is one wheel message of a full notch's distance.
TEST(WheelNotches, SmallStepsAddUpAndATurnBackStartsAfresh) {
  TWheelNotches wheel;
  EXPECT_EQ(wheel.Add(0), 0);
  EXPECT_EQ(wheel.Add(40), 0);
  EXPECT_EQ(wheel.Add(40), 0);
  EXPECT_EQ(wheel.Add(40), 1);
  EXPECT_EQ(wheel.Add(100), 0);
  EXPECT_EQ(wheel.Add(-60), 0) << "the 100 left over is forgotten on a turn back";
  EXPECT_EQ(wheel.Add(-60), -1);
  EXPECT_EQ(wheel.Add(3 * kWheelDelta + 10), 3);

  const TMessage up = WheelMessageOf(1);
  EXPECT_EQ(up.Msg, kWmMouseWheel);
  EXPECT_EQ(static_cast<std::int16_t>(up.WParam >> 16), kWheelDelta);
  EXPECT_EQ(static_cast<std::int16_t>(WheelMessageOf(-1).WParam >> 16), -kWheelDelta);
  EXPECT_EQ(WheelMessageOf(-1).WParam & 0xFFFF, 0u);
}

}  // namespace
}  // namespace kelvo
