// Thousands of random commands, drops, toggles and completion notices from a
// fixed seed; after every step the player must still be whole.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fakes/fake_view.h"
#include "fakes/memory_registry.h"
#include "fakes/scripted_device.h"
#include "fakes/scripted_dialogs.h"
#include "fakes/temp_dir.h"
#include "shell/file_list_form.h"

namespace kelvo {
namespace {

using Paths = std::vector<std::string>;

// Owns a form over its own fakes and drives it with actions drawn from a seeded generator. Its
// list files include a header-led CRLF list holding an empty line and a failing file, an LF list
// whose ending is in capitals, and a path with no file. Chosen media names hit the files the
// device fails to open or play.
class Monkey {
 public:
  explicit Monkey(unsigned seed)
      : rng_(seed),
        device_(loop_),
        form_(view_, loop_, device_, menu_, dialogs_, testing::MemoryRegistry::Factory(store_)) {
    // Cleared so that the answers Step pushes are the only ones queued.
    view_.answers.clear();
    lists_ = {dir_.Write("a.ini", "[zododizuza]\r\n/m/1.mid\r\n/m/bad.wav\r\n\r\n/m/2.wav\r\n"),
              dir_.Write("b.INI", "/m/3.mid\n; zododizuza\n/m/4.mid\n"), dir_.File("missing.ini")};
    device_.failOpen = {"/m/bad.wav", "/m/x5.mid"};
    device_.failPlay = {"/m/x7.mid"};
    form_.FormCreate({lists_[0]});
  }

  // One random action; returns what it was, for the failure message.
  std::string Step() {
    // One box answer is queued every step, used or not, so unused answers pile up for later boxes.
    view_.answers.push_back(Pick(2) ? kIdOk : kIdCancel);
    // Sixteen outcomes: cases 0 to 14 plus default (15), which closes. Finish holds two slots, 5
    // and 6, so completion notices come twice as often as any other single action.
    switch (Pick(16)) {
      case 0: {
        // Includes keys the form ignores (lower case, x, q) next to its commands.
        const std::string keys = "\r aADd-+BNPSTOxq";
        char key = keys[Pick(static_cast<int>(keys.size()))];
        // Only the keys that open a dialog get a dialog answer.
        if (key == 'A' || key == '+') dialogs_.answers.push_back(SomeFiles());
        if (key == 'O') dialogs_.answers.push_back(Paths{lists_[Pick(3)]});
        form_.PlayListKeyPress(key);
        return "key";
      }
      case 1: {
        std::uint16_t key = Pick(2) ? kVkDelete : kVkInsert;
        if (key == kVkInsert) dialogs_.answers.push_back(SomeFiles());
        form_.PlayListKeyDown(key);
        return "keydown";
      }
      case 2:
        switch (Pick(7)) {
          case 0:
            form_.ButtonPlayClick();
            break;
          case 1:
            form_.ButtonStopClick();
            break;
          case 2:
            form_.ButtonPlayNextClick();
            break;
          case 3:
            form_.ButtonRemoveClick();
            break;
          case 4:
            form_.ButtonUpClick();
            break;
          case 5:
            form_.ButtonDownClick();
            break;
          default:
            form_.ButtonPlayStopClick();
            break;
        }
        return "command";
      case 3: {
        Paths names;
        // Pick(4) yields 0 to 3, so 1 to 4 names are dropped. Each is a media name three times in
        // four, and otherwise one of the three list paths.
        for (int i = Pick(4); i >= 0; --i) names.push_back(Pick(4) ? Media() : lists_[Pick(3)]);
        testing::ListDropHandle drop(names);
        TMessage message{kWmDropFiles, reinterpret_cast<std::uintptr_t>(&drop)};
        form_.Dispatch(message);
        if (drop.finished != 1) ADD_FAILURE() << "drop not finished";
        return "drop";
      }
      case 4:
        switch (Pick(5)) {
          case 0:
            form_.RandomMenuClick();
            break;
          case 1:
            form_.RepeatMenuClick();
            break;
          case 2:
            form_.StatusBarMenuClick();
            break;
          case 3:
            form_.WindowPosMenuClick();
            break;
          default:
            form_.InsertModeMenuClick();
            break;
        }
        return "toggle";
      case 5:
      case 6:
        device_.Finish();
        loop_.ProcessMessages();
        return "finish";
      case 7:
        loop_.Advance(Pick(4000));
        return "time";
      case 8:
        // RowCount is at least 1 by the checked invariant, so the pick always falls in range.
        form_.PlayList.SetRow(Pick(form_.PlayList.RowCount()));
        return "select";
      case 9:
        form_.PlayListRowMoved(Pick(form_.PlayList.RowCount()), Pick(form_.PlayList.RowCount()));
        return "drag";
      case 10:
        form_.ClearMenuClick();
        return "clear";
      case 11:
        form_.AppWndProc(kWmSysCommand, 1980 + Pick(40));
        return "syscommand";
      case 12:
        // Two times in three a file name, otherwise a cancelled dialog.
        dialogs_.answers.push_back(Pick(3) ? std::optional<Paths>(Paths{dir_.File("saved.ini")})
                                           : std::nullopt);
        Pick(2) ? form_.SaveMenuClick() : form_.SaveAsMenuClick();
        return "save";
      case 13:
        form_.PlayListDblClick();
        return "dblclick";
      case 14: {
        TMessage wheel{kWmMouseWheel,
                       static_cast<std::uintptr_t>(Pick(2) ? 0x00780000u : 0xFF880000u)};
        form_.PlayList.SetVisibleRowCount(Pick(10));
        form_.Dispatch(wheel);
        return "wheel";
      }
      default:
        form_.FormClose();
        return "close";
    }
  }

  // The invariants that hold after every step.
  void Check(int step, const std::string& action) const {
    const auto& list = form_.PlayList;
    SCOPED_TRACE("step " + std::to_string(step) + " (" + action + ")");
    ASSERT_GE(list.RowCount(), 1);
    ASSERT_GE(list.Row(), 0);
    ASSERT_LT(list.Row(), list.RowCount());
    ASSERT_GE(list.TopRow(), 0);
    ASSERT_LT(list.TopRow(), list.RowCount());
    int marked = 0;
    for (int r = 0; r < list.RowCount(); ++r) marked += list.IsMarked(r);
    ASSERT_EQ(marked, list.MarkedCount());
    if (!form_.RandomMenu.Checked) {
      ASSERT_EQ(marked, 0) << "marks outside shuffle";
    }
    if (form_.Playing) {
      ASSERT_TRUE(device_.IsOpen()) << "Playing without an open file";
    }
    ASSERT_EQ(device_.staleNoticesThatStartedAFile, 0);
    const auto& count = form_.NumberofList.Caption;
    // The suffix is a space plus a three-byte UTF-8 character, 4 bytes, so a size of at least 5
    // demands at least one digit before it.
    ASSERT_GE(count.size(), 5u);
    ASSERT_EQ(count.substr(count.size() - 4), " 曲");
  }

 private:
  // An empty range (n <= 0) yields 0 instead of dividing by zero.
  int Pick(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  // Names run from /m/x0 to /m/x8, so x5.mid (fails to open) and x7.mid (fails to play) come up.
  std::string Media() { return "/m/x" + std::to_string(Pick(9)) + (Pick(2) ? ".mid" : ".wav"); }
  std::optional<Paths> SomeFiles() {
    // One time in four the dialog is cancelled; otherwise it returns 1 to 3 files.
    if (Pick(4) == 0) return std::nullopt;
    Paths files;
    for (int i = Pick(3); i >= 0; --i) files.push_back(Media());
    return files;
  }

  std::mt19937 rng_;
  testing::TempDir dir_;
  std::shared_ptr<testing::MemoryStore> store_ = std::make_shared<testing::MemoryStore>();
  testing::FakeView view_;
  testing::FakeEventLoop loop_;
  testing::FakeSystemMenu menu_;
  testing::ScriptedDevice device_;
  testing::ScriptedDialogs dialogs_;
  TFileListForm form_;
  Paths lists_;
};

TEST(Monkey, RandomCommandsKeepThePlayerWhole) {
  // Three seeds of 4000 steps each.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Monkey monkey(seed);
    for (int step = 0; step < 4000; ++step) {
      std::string action;
      try {
        action = monkey.Step();
      } catch (const std::exception& e) {
        // FAIL returns from the test body, so a throwing step ends the run at once.
        FAIL() << "step " << step << " threw: " << e.what();
      }
      monkey.Check(step, action);
      // An ASSERT inside Check only returns from Check, so the loop stops here at the first fatal
      // failure.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace kelvo
