/*
 * Drives TFileListForm through fakes for the view, event loop, playback device, system menu, file
 * dialogs and a memory-backed settings store. After each user action it checks the grid rows, the
 * captions, the device's command log and the focus count. FormTest builds one form per test over
 * those fakes. Its helpers fill the grid, read it back, deliver a file drop as a window message,
 * and write list files into a temporary directory. Dialog and message-box answers are queued in
 * the fakes before the action that uses them, so each test sets its answers first and then calls
 * the handler.
 */
#include "shell/file_list_form.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_view.h"
#include "fakes/file_hold.h"
#include "fakes/memory_registry.h"
#include "fakes/native_path.h"
#include "fakes/scripted_device.h"
#include "fakes/scripted_dialogs.h"
#include "fakes/temp_dir.h"

namespace kelvo {
namespace {

using Paths = std::vector<std::string>;

using testing::ScriptedDialogs;
using DropHandle = testing::ListDropHandle;

// Members are initialised in declaration order: loop comes before device, and every fake comes
// before form. Moving form or device higher would hand them references to objects not yet built.
class FormTest : public ::testing::Test {
 protected:
  FormTest()
      : device(loop),
        form(view, loop, device, menu, dialogs, testing::MemoryRegistry::Factory(store)) {
    // With shuffle off, playback follows the row order the tests expect; the tests that need marks
    // turn it back on.
    form.RandomMenu.Checked = false;
  }
  // Reset clears the list before filling it. The same insertion point is passed for every path,
  // and the tests read the rows back in the given order, so the entries land one after another.
  void SetRows(const Paths& paths) {
    form.PlayList.Reset();
    int point = 0;
    for (const auto& p : paths) form.PlayList.InsertEntry(point, p, false);
  }
  Paths Rows() const {
    Paths rows;
    // Reads the path of every grid row, including empty ones, so an unfilled row shows up as "".
    for (int r = 0; r < form.PlayList.RowCount(); ++r) rows.emplace_back(form.PlayList.Path(r));
    return rows;
  }
  // The handle's address travels as the message parameter. Dispatch must report the message as
  // handled, and the form must finish the handle exactly once, whatever it did with the names.
  void Drop(const Paths& names) {
    DropHandle handle(names);
    TMessage message{kWmDropFiles, reinterpret_cast<std::uintptr_t>(&handle)};
    EXPECT_TRUE(form.Dispatch(message));
    EXPECT_EQ(handle.finished, 1);
  }
  std::string List(const std::string& name, const std::string& body) {
    // Every list file written here starts with the header line the form's list reader and Save As
    // check expect, followed by the given body.
    return dir.Write(name, "[zododizuza]\r\n" + body);
  }

  testing::TempDir dir;
  std::shared_ptr<testing::MemoryStore> store = std::make_shared<testing::MemoryStore>();
  testing::FakeView view;
  testing::FakeEventLoop loop;
  testing::FakeSystemMenu menu;
  testing::ScriptedDevice device;
  ScriptedDialogs dialogs;
  TFileListForm form;
};

// Only upper-case letters and a few signs are commands. A handled key is zeroed, so the grid never
// sees it; lower-case and unassigned letters pass through unchanged.
TEST_F(FormTest, KeysActOnTheListInUpperCaseOnly) {
  SetRows({"/a", "/b", "/c"});
  form.PlayList.SetRow(1);
  struct Case {
    char key;
    bool handled;
  } cases[] = {{'a', false}, {'d', false}, {'x', false}, {'B', true}, {'N', true}};
  for (const auto& c : cases) {
    char key = c.key;
    form.PlayListKeyPress(key);
    // A handled key is one the form set to 0, so the key's final value tells whether the form took
    // it.
    EXPECT_EQ(key == 0, c.handled) << c.key;
  }
  // B and N both act with row 1 selected.
  EXPECT_EQ(Rows(), Paths({"/a", "/b", "/c"}));  // B then N: up and back down
  EXPECT_EQ(form.PlayList.Row(), 1);

  char key = 'D';
  form.PlayListKeyPress(key);
  // D removes the selected row 1 (/b); the selection then rests on /c, which '-' removes next.
  EXPECT_EQ(Rows(), Paths({"/a", "/c"}));
  key = '-';
  form.PlayListKeyPress(key);
  EXPECT_EQ(Rows(), Paths({"/a"}));

  // The three answers are used in order: one by 'A', one by '+', one by the Insert key. Each adds
  // after the rows present, giving /a, /new1, /new2, /new3.
  dialogs.answers = {Paths{"/new1"}, Paths{"/new2"}, Paths{"/new3"}};
  for (char add : {'A', '+'}) {
    key = add;
    form.PlayListKeyPress(key);
  }
  std::uint16_t vk = kVkInsert;
  form.PlayListKeyDown(vk);
  // A zeroed virtual key means the form consumed it; Delete likewise removes one row, 4 -> 3.
  EXPECT_EQ(vk, 0);
  EXPECT_EQ(Rows(), Paths({"/a", "/new1", "/new2", "/new3"}));
  vk = kVkDelete;
  form.PlayListKeyDown(vk);
  EXPECT_EQ(form.PlayList.RowCount(), 3);
  vk = 0x25;  // an arrow key is the grid's
  form.PlayListKeyDown(vk);
  EXPECT_EQ(vk, 0x25);
}

TEST_F(FormTest, EnterOnAnEmptyRowPlaysNothing) {
  // Shuffle is on so that a played row would get a mark; row 1 staying unmarked shows that the
  // empty path was skipped, not played.
  form.RandomMenu.Checked = true;
  SetRows({"/a", ""});
  form.PlayList.SetRow(1);
  char key = '\r';
  form.PlayListKeyPress(key);
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(device.commands.empty());
  EXPECT_FALSE(form.PlayList.IsMarked(1));
}

TEST_F(FormTest, PlaybackKeys) {
  // Each key leaves a run in the device log. P opens and plays /a, T stops and moves on to /b, the
  // space bar stops and starts /a again, and S stops and closes the device.
  SetRows({"/a", "/b"});
  char key = 'P';
  form.PlayListKeyPress(key);
  key = 'T';
  form.PlayListKeyPress(key);
  key = ' ';
  form.PlayListKeyPress(key);
  key = 'S';
  form.PlayListKeyPress(key);
  EXPECT_EQ(device.commands, Paths({"Open /a", "Play /a", "Stop", "Open /b", "Play /b", "Stop",
                                    "Open /a", "Play /a", "Stop", "Close"}));
  EXPECT_FALSE(form.Playing);
}

TEST_F(FormTest, AddCancelledStillRefreshesTheCountAndFocus) {
  // No answer is queued, so the dialog is cancelled. The form still sets the count caption (0 for
  // the list Reset leaves) and gives the grid focus once.
  form.PlayList.Reset();
  form.ButtonAddClick();
  EXPECT_EQ(form.NumberofList.Caption, "0 曲");
  EXPECT_EQ(view.focusCount, 1);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].Title, "演奏するファイルの選択");
  EXPECT_TRUE(dialogs.requests[0].MultiSelect);
  // The dialog allows multiple selection and offers seven filters; the first filter combines the
  // four media patterns.
  EXPECT_EQ(dialogs.requests[0].Filters.size(), 7u);
  EXPECT_EQ(dialogs.requests[0].Filters[0].second, "*.wav;*.mid;*.mp?;*.avi");
}

TEST_F(FormTest, AddInsertsEveryChosenFileAtTheInsertionPoint) {
  SetRows({"/a", "/b"});
  form.PlayList.SetRow(1);
  // Insert mode puts the files before selected row 1 in the order the dialog returned them, giving
  // /a, x, y, /b and a count of 4.
  form.InsertModeMenu.Checked = true;
  const auto x = testing::NativePath("/d/x.mid"), y = testing::NativePath("/d/y.mid");
  dialogs.answers = {Paths{x, y}};
  form.ButtonAddClick();
  EXPECT_EQ(Rows(), Paths({"/a", x, y, "/b"}));
  EXPECT_EQ(form.NumberofList.Caption, "4 曲");
  // The dialog's starting directory follows the folder of the chosen files. The second request
  // starts in /d, which was remembered from the first add before /e/z.mid was picked.
  EXPECT_EQ(form.OpenDialog.InitialDir, testing::NativePath("/d"));
  dialogs.answers = {Paths{testing::NativePath("/e/z.mid")}};
  form.ButtonAddClick();
  EXPECT_EQ(dialogs.requests[1].InitialDir, testing::NativePath("/d"));
}

// Files handed over from a file manager go where the Add command puts its
// files; the first of them plays when nothing plays, and only then.
TEST_F(FormTest, FilesFromOutsideAreAddedAndTheFirstPlaysWhenNothingPlays) {
  // Each case gives the insert mode, whether a file is already playing, the expected rows and the
  // row that starts. Appending puts the files at rows 2 and 3, so row 2 plays; inserting before
  // row 1 plays row 1.
  struct Case {
    bool insertMode;
    bool playing;
    Paths rows;
    int playedRow;  // -1: nothing starts
  } cases[] = {
      {false, false, {"/a", "/b", "/n/x.mid", "/n/y.wav"}, 2},
      {true, false, {"/a", "/n/x.mid", "/n/y.wav", "/b"}, 1},
      {false, true, {"/a", "/b", "/n/x.mid", "/n/y.wav"}, -1},
  };
  // After the list has ended by itself nothing plays, as the window shows:
  // the first new file plays.
  {
    // Repeat is off, so finishing the only row ends the list once the loop delivers the notice at
    // Advance(0).
    SetRows({"/a"});
    form.RepeatMenu.Checked = false;
    form.PlaySelected();
    device.Finish();
    loop.Advance(0);
    // Playing stays true after the list has ended on its own, so AddFiles cannot rely on that flag
    // alone. The new file still opens and the status caption shows playback.
    ASSERT_TRUE(form.Playing);
    form.AddFiles({"/n/after.wav"});
    EXPECT_EQ(device.openFile, "/n/after.wav");
    EXPECT_EQ(form.PlayStatus.Caption, "再生中:");
    form.ButtonStopClick();
  }
  for (const auto& c : cases) {
    SetRows({"/a", "/b"});
    form.PlayList.SetRow(1);
    form.InsertModeMenu.Checked = c.insertMode;
    if (c.playing) form.PlaySelected();
    // The log is cleared so that only AddFiles' own commands are compared.
    device.commands.clear();
    form.AddFiles({"/n/x.mid", "/n/y.wav"});
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(form.NumberofList.Caption, "4 曲");
    if (c.playedRow < 0) {
      EXPECT_TRUE(device.commands.empty());
    } else {
      EXPECT_EQ(form.PlayList.Row(), c.playedRow);
      EXPECT_EQ(device.commands, Paths({"Open /n/x.mid", "Play /n/x.mid"}));
    }
    // Stopping between cases lets the next case start idle.
    form.ButtonStopClick();
  }
  // Into an empty list: the empty row is filled first.
  form.PlayList.Reset();
  // Reset leaves one empty row; AddFiles fills it instead of appending after it, so the list holds
  // just this file and it starts playing.
  form.AddFiles({"/only.wav"});
  EXPECT_EQ(Rows(), Paths({"/only.wav"}));
  EXPECT_TRUE(form.Playing);
}

TEST_F(FormTest, AFailedOpenLeavesTheListFileWhereTheShownListCameFrom) {
  SetRows({"/old"});
  const auto good = List("good.ini", "/g1\r\n/g2\r\n");
  const auto held = List("held.ini", "/h1\r\n/h2\r\n/h3\r\n/h4\r\n");
  dialogs.answers = {Paths{good}, Paths{held}, Paths{dir.File("gone.ini")}};
  form.OpenMenuClick();
  EXPECT_EQ(Rows(), Paths({"/g1", "/g2"}));
  EXPECT_EQ(form.ListFileName, good);
  EXPECT_EQ(form.Nameoflist.Caption, "good.ini");
  EXPECT_EQ(dialogs.requests[0].Title, "演奏リストの読み込み");
  EXPECT_EQ(dialogs.requests[0].DefaultExt, "ini");
  EXPECT_FALSE(dialogs.requests[0].MultiSelect);
  // The open dialog asks for a single file, defaults to the ini extension and offers the play-list
  // filter.
  EXPECT_EQ(dialogs.requests[0].Filters, PlayListFilter());

  // Another program holds the list while it writes it: it cannot be read,
  // and a Save afterwards must not put the shown list over it.
  {
    // The hold keeps held.ini open for writing while the block lasts; the assert checks that the
    // hold took effect, or the test would prove nothing.
    const testing::WriterHold writer(held);
    ASSERT_TRUE(writer.Held());
    form.OpenMenuClick();
    form.OpenMenuClick();  // and a file that vanished between the dialog and the read
  }
  // One error box each for the held file and the vanished one.
  EXPECT_EQ(view.boxes.size(), 2u);
  EXPECT_EQ(Rows(), Paths({"/g1", "/g2"}));
  EXPECT_EQ(form.ListFileName, good);
  EXPECT_EQ(form.Nameoflist.Caption, "good.ini");
  EXPECT_EQ(form.Nameoflist.Hint, good);
  form.SaveMenuClick();
  EXPECT_EQ(testing::TempDir::Read(held), "[zododizuza]\r\n/h1\r\n/h2\r\n/h3\r\n/h4\r\n");
  EXPECT_EQ(testing::TempDir::Read(good), "[zododizuza]\r\n/g1\r\n/g2\r\n");
  // Neither Open nor Save gives the grid focus.
  EXPECT_EQ(view.focusCount, 0);
}

// The first Open fills the list and sets the dialog's starting directory. Clearing ListFileName
// then leaves a list without a file, so Save has to run the Save As dialog, which proposes
// newname.ini in that same directory.
TEST_F(FormTest, SaveRunsSaveAsUntilTheListHasAFile) {
  SetRows({"/a"});
  const auto opened = List("opened.ini", "/x\r\n");
  dialogs.answers = {Paths{opened}};
  form.OpenMenuClick();
  form.ListFileName.clear();
  const auto target = dir.File("saved.ini");
  dialogs.answers = {Paths{target}};
  form.SaveMenuClick();
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[1].Title, "演奏リストの保存");
  EXPECT_EQ(dialogs.requests[1].ProposedName, "newname.ini");
  EXPECT_EQ(dialogs.requests[1].InitialDir, dir.Path().string());  // taken over from Open
  EXPECT_EQ(form.ListFileName, target);
  EXPECT_EQ(testing::TempDir::Read(target), "[zododizuza]\r\n/x\r\n");

  // Now that a file is named, Save writes the changed row straight to it; the request count stays
  // at 2.
  form.PlayList.SetPath(0, "/y");
  form.SaveMenuClick();  // straight to the file, no dialog
  EXPECT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(testing::TempDir::Read(target), "[zododizuza]\r\n/y\r\n");
}

// Save As over an existing play list replaces it at once; over any other
// file (a media file named by mistake) only after a question.
TEST_F(FormTest, SaveAsAsksBeforeReplacingAFileThatIsNoPlayList) {
  // A file that starts like a wave file and is clearly not a play list.
  const std::string wave = "RIFF\x24\x00\x00\x00WAVEfmt " + std::string(200, '\x01');
  // An empty before means no such file exists yet. answer is the reply to the overwrite question,
  // asked says whether the question must appear, and replaced says whether the file and
  // ListFileName change.
  struct Case {
    const char* name;
    std::string before;  // empty: no such file
    int answer;
    bool asked;
    bool replaced;
  } cases[] = {
      {"new.ini", "", kIdOk, false, true},
      {"list.ini", "[zododizuza]\r\n/old\r\n", kIdOk, false, true},
      {"unix.ini", "[zododizuza]\n/old\n", kIdOk, false, true},
      {"song.wav", wave, kIdCancel, true, false},
      {"song2.wav", wave, kIdOk, true, true},
      {"notes.ini", "[zododizuza] and more\n", kIdCancel, true, false},
  };
  SetRows({"/a"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // File only builds the path, while Write creates the file with the given content.
    const auto target = c.before.empty() ? dir.File(c.name) : dir.Write(c.name, c.before);
    // Starting each case from a known name shows whether Save As adopted the target or kept the
    // old name.
    form.ListFileName = "/before.ini";
    view.boxes.clear();
    view.answers = {c.answer};
    dialogs.answers = {Paths{target}};
    form.SaveAsMenuClick();
    ASSERT_EQ(view.boxes.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(view.boxes[0].Caption, "上書きの確認");
      EXPECT_EQ(view.boxes[0].Flags, kBoxOkCancel | kBoxIconExclamation);
    }
    // A replaced file holds the header plus /a with CRLF endings even when it had LF endings
    // before; a refused one keeps its bytes.
    EXPECT_EQ(testing::TempDir::Read(target), c.replaced ? "[zododizuza]\r\n/a\r\n" : c.before);
    EXPECT_EQ(form.ListFileName, c.replaced ? target : "/before.ini");
  }
}

TEST_F(FormTest, DropOfMediaFilesFollowsTheInsertionMode) {
  // On the emptied list the dropped files fill it in drop order, and afterwards the window takes
  // drops again.
  form.PlayList.Reset();
  Drop({"/m/1.mid", "/m/2.wav", "/m/3.mp3"});
  EXPECT_EQ(Rows(), Paths({"/m/1.mid", "/m/2.wav", "/m/3.mp3"}));
  EXPECT_EQ(form.NumberofList.Caption, "3 曲");
  EXPECT_TRUE(view.acceptingDrops);

  SetRows({"r0", "r1", "r2", "r3", "r4"});
  // In insert mode x and y go before selected row 2 (r2). The selection stays on index 2, which is
  // now x.
  form.PlayList.SetRow(2);
  form.InsertModeMenu.Checked = true;
  Drop({"x", "y"});
  EXPECT_EQ(Rows(), Paths({"r0", "r1", "x", "y", "r2", "r3", "r4"}));
  EXPECT_EQ(form.PlayList.Row(), 2);
  // Also, a drop gives the grid no focus.
  EXPECT_TRUE(device.commands.empty());  // a drop starts nothing
  EXPECT_EQ(view.focusCount, 0);
}

TEST_F(FormTest, PlayListFilesAreRecognisedByTheirEnding) {
  // A name counts as a play list when it ends in .ini in any letter case and has something before
  // the dot. a.ini.mid and a bare .ini are media names.
  const auto list = List("L.InI", "/from/list\r\n");
  struct Case {
    std::string name;
    bool isList;
  } cases[] = {{list, true},
               {dir.File("a.ini.mid"), false},
               {".ini", false},
               {dir.File("x.INI"), true},
               {"a.ini", true}};
  for (const auto& c : cases) {
    form.PlayList.Reset();
    view.boxes.clear();
    Drop({c.name});
    // A name counts as read as a list when the rows equal the list's content, or when an error box
    // appeared because no file by that name exists (x.INI, a.ini).
    const bool readAsList = Rows() == Paths({"/from/list"}) || !view.boxes.empty();
    EXPECT_EQ(readAsList, c.isList) << c.name;
  }
}

TEST_F(FormTest, DroppedListNamesTheListOnlyOnAShortList) {
  // The dropped list becomes the list file only when the grid held at most one row before the
  // drop. The emptied list and the list with just /one take the name; with two rows /kept.ini
  // stays.
  const auto list = List("three.ini", "/l1\r\n/l2\r\n/l3\r\n");
  form.PlayList.Reset();
  Drop({list, "/media.mid"});
  EXPECT_EQ(Rows(), Paths({"/l1", "/l2", "/l3", "/media.mid"}));
  EXPECT_EQ(form.ListFileName, list);
  EXPECT_EQ(form.Nameoflist.Caption, "three.ini");

  SetRows({"/one"});
  form.ListFileName.clear();
  Drop({list});
  EXPECT_EQ(form.ListFileName, list);

  SetRows({"/one", "/two"});
  form.ListFileName = "/kept.ini";
  Drop({list});
  EXPECT_EQ(form.ListFileName, "/kept.ini");

  // A dropped list that cannot be read names nothing.
  form.PlayList.Reset();
  // The missing file brings an error box and changes no name.
  Drop({dir.File("missing.ini")});
  EXPECT_EQ(form.ListFileName, "/kept.ini");
}

TEST_F(FormTest, DroppedListSelectionIsRestoredUnlessItWasRowZero) {
  // With row 0 selected, the selection moves to row 2, the last row before the drop. Any other
  // selected row is kept.
  const auto list = List("two.ini", "/l1\r\n/l2\r\n");
  SetRows({"/a", "/b", "/c"});
  form.PlayList.SetRow(0);
  Drop({list});
  EXPECT_EQ(Rows(), Paths({"/a", "/b", "/c", "/l1", "/l2"}));
  EXPECT_EQ(form.PlayList.Row(), 2);  // the former last row

  SetRows({"/a", "/b", "/c"});
  form.PlayList.SetRow(1);
  Drop({list});
  EXPECT_EQ(form.PlayList.Row(), 1);

  SetRows({"/a", "/b", "/c"});
  form.PlayList.SetRow(1);
  form.InsertModeMenu.Checked = true;
  // In insert mode the list's entries and /m go before selected row 1, in drop order.
  Drop({list, "/m"});
  EXPECT_EQ(Rows(), Paths({"/a", "/l1", "/l2", "/m", "/b", "/c"}));
}

TEST_F(FormTest, NoDropWhileADropIsHandled) {
  form.PlayList.Reset();
  const auto missing = dir.File("missing.ini");
  // The error box for the missing list opens while the drop is handled. During it the window
  // refuses drops, and a nested drop is finished without adding /inner.
  view.onMessageBox = [&] {
    EXPECT_FALSE(view.acceptingDrops);
    DropHandle inner({"/inner"});
    TMessage message{kWmDropFiles, reinterpret_cast<std::uintptr_t>(&inner)};
    form.Dispatch(message);
    EXPECT_EQ(inner.finished, 1);
  };
  Drop({missing, "/after"});
  // After the box the first drop goes on with /after and drops are accepted again.
  EXPECT_EQ(Rows(), Paths({"/after"}));
  EXPECT_TRUE(view.acceptingDrops);
}

TEST_F(FormTest, WheelMovesTheViewOneRowPerMessage) {
  // Six rows with four visible, so the top row can reach at most 2 (rows 2 to 5 shown).
  SetRows({"0", "1", "2", "3", "4", "5"});
  form.PlayList.SetVisibleRowCount(4);
  auto wheel = [&](int delta) {
    TMessage message{kWmMouseWheel,
                     static_cast<std::uintptr_t>(static_cast<std::uint16_t>(delta)) << 16, 0, -1};
    form.Dispatch(message);
    return message.Result;
  };
  EXPECT_EQ(wheel(120), 0);  // at the top
  EXPECT_EQ(form.PlayList.TopRow(), 0);
  // Five notches at once still move one row: one row per message, whatever the distance.
  wheel(-120 * 5);
  EXPECT_EQ(form.PlayList.TopRow(), 1);
  wheel(-120);
  EXPECT_EQ(form.PlayList.TopRow(), 2);
  wheel(-120);  // the last row is shown: no further
  EXPECT_EQ(form.PlayList.TopRow(), 2);
  EXPECT_EQ(wheel(0), -1);  // no distance: nothing at all
  wheel(120);
  EXPECT_EQ(form.PlayList.TopRow(), 1);
  EXPECT_EQ(form.PlayList.Row(), 0);  // the selection does not move

  // FormCreate sets up WheelMessage. A first parameter of -3 as uint32 scrolls the view down one
  // row, from 0 to 1.
  form.FormCreate({});
  SetRows({"0", "1", "2", "3", "4", "5"});
  TMessage roll{form.WheelMessage, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(-3))};
  EXPECT_TRUE(form.Dispatch(roll));
  EXPECT_EQ(form.PlayList.TopRow(), 1);
}

TEST_F(FormTest, SmallestWindow) {
  // The form raises the given minimums of 10 by 10 to 165 by 160. A message it does not handle
  // returns false.
  TMinMaxInfo info{10, 10};
  TMessage message{kWmGetMinMaxInfo, 0, reinterpret_cast<std::intptr_t>(&info)};
  EXPECT_TRUE(form.Dispatch(message));
  EXPECT_EQ(info.MinTrackWidth, 165);
  EXPECT_EQ(info.MinTrackHeight, 160);
  TMessage other{0x0F};
  EXPECT_FALSE(form.Dispatch(other));
}

TEST_F(FormTest, SystemCommandsMaskTheLowFourBits) {
  // Only the low four bits are cleared. 1990 and 1999 both give 1984, the play/stop entry whose
  // menu text flips; 2015 gives 2000, which moves to row 1.
  SetRows({"/a", "/b"});
  EXPECT_TRUE(form.AppWndProc(kWmSysCommand, 1990));
  EXPECT_TRUE(form.Playing);
  EXPECT_EQ(menu.items[1984], "停止(&P)");
  EXPECT_TRUE(form.AppWndProc(kWmSysCommand, 2015));
  EXPECT_EQ(form.PlayList.Row(), 1);
  EXPECT_TRUE(form.AppWndProc(kWmSysCommand, 1999));
  EXPECT_FALSE(form.Playing);
  EXPECT_EQ(menu.items[1984], "再生(&P)");
  const auto before = device.commands.size();
  // 1983 gives 1968 and 2016 stays 2016, both outside 1984 to 2000. The other code and the other
  // message number are also refused, and the device log does not grow.
  EXPECT_FALSE(form.AppWndProc(kWmSysCommand, 1983));
  EXPECT_FALSE(form.AppWndProc(kWmSysCommand, 2016));
  EXPECT_FALSE(form.AppWndProc(kWmSysCommand, 0xF060));
  EXPECT_FALSE(form.AppWndProc(0x10, 1984));
  EXPECT_EQ(device.commands.size(), before);
}

TEST_F(FormTest, OptionToggles) {
  // Switching shuffle off or on clears every mark, including the mark on the empty row.
  form.RandomMenu.Checked = true;
  SetRows({"/a", "", "/c"});
  for (int r = 0; r < 3; ++r) form.PlayList.SetMark(r, true);
  form.RandomMenuClick();
  EXPECT_FALSE(form.RandomMenu.Checked);
  EXPECT_EQ(form.PlayList.MarkedCount(), 0);
  form.RandomMenuClick();
  EXPECT_TRUE(form.RandomMenu.Checked);
  EXPECT_EQ(form.PlayList.MarkedCount(), 0);

  // Each click inverts its option, and the status bar is hidden at once.
  form.StatusBarMenuClick();
  EXPECT_FALSE(view.statusBarVisible);
  form.RepeatMenuClick();
  form.WindowPosMenuClick();
  form.InsertModeMenuClick();
  EXPECT_FALSE(form.RepeatMenu.Checked);
  EXPECT_FALSE(form.WindowPosMenu.Checked);
  EXPECT_TRUE(form.InsertModeMenu.Checked);
  EXPECT_EQ(view.focusCount, 0);
  // Settings reach the store only in FormClose. With the window-position option off, no WindowTop
  // is written.
  EXPECT_TRUE(store->values.empty());  // nothing written before the close
  EXPECT_TRUE(form.FormClose());
  EXPECT_EQ(store->values["StatusBarMenu"], testing::MemoryStore::Value(0));
  EXPECT_EQ(store->values.count("WindowTop"), 0u);
}

// Commands that edit the list or control playback give the grid the focus;
// toggles, About, Open, Save, Save As, a double click and a drop leave it.
TEST_F(FormTest, OnlyEditAndPlaybackCommandsMoveTheFocus) {
  // Open, Save As, Save, About, the toggles, a double click and a drop run first; together they
  // leave the focus count at 0.
  SetRows({"/a", "/b"});
  const auto list = List("f.ini", "/x\r\n");
  dialogs.answers = {Paths{list}, Paths{dir.File("s.ini")}};
  form.OpenMenuClick();
  form.SaveAsMenuClick();
  form.SaveMenuClick();
  form.AboutMenuClick();
  form.RandomMenuClick();
  form.InsertModeMenuClick();
  form.PlayListDblClick();
  Drop({"/dropped"});
  EXPECT_EQ(view.focusCount, 0);
  struct Command {
    const char* name;
    void (TFileListForm::*handler)();
  } commands[] = {
      {"Add", &TFileListForm::ButtonAddClick},
      {"Remove", &TFileListForm::ButtonRemoveClick},
      {"Up", &TFileListForm::ButtonUpClick},
      {"Down", &TFileListForm::ButtonDownClick},
      {"Clear", &TFileListForm::ClearMenuClick},
      {"Play", &TFileListForm::ButtonPlayClick},
      {"Stop", &TFileListForm::ButtonStopClick},
      {"Next", &TFileListForm::ButtonPlayNextClick},
      {"PlayStop", &TFileListForm::ButtonPlayStopClick},
  };
  for (const auto& command : commands) {
    const int before = view.focusCount;
    // A Cancel is queued for any command that asks a question; every command must still add at
    // least one focus call.
    view.answers = {kIdCancel};
    (form.*command.handler)();
    EXPECT_GE(view.focusCount, before + 1) << command.name;
  }
}

TEST_F(FormTest, AboutBox) {
  // The About box uses no flags, and its text runs to three lines (two newlines).
  form.AboutMenuClick();
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].Caption, "オーディオ再生");
  EXPECT_EQ(view.boxes[0].Flags, 0u);
  EXPECT_EQ(std::count(view.boxes[0].Text.begin(), view.boxes[0].Text.end(), '\n'), 2);
}

TEST_F(FormTest, ClosingEndsARetry) {
  // /bad is set to fail when opened. Finishing /a makes the form try /bad, and the failure leaves
  // a retry pending.
  SetRows({"/a", "/bad", "/c"});
  device.failOpen = {"/bad"};
  form.PlaySelected();
  device.Finish();
  loop.Advance(0);
  EXPECT_TRUE(form.RetryPending());
  const auto commands = device.commands;
  EXPECT_EQ(commands.back(), "Open /bad");
  // Closing cancels the pending retry. Ten seconds of loop time later, the device log is
  // unchanged.
  EXPECT_TRUE(form.FormClose());
  EXPECT_FALSE(form.RetryPending());
  loop.Advance(10000);
  EXPECT_EQ(device.commands, commands);
}

// Closing while a file is being opened closes at once: the settings are
// stored, and the open ends without starting anything.
TEST_F(FormTest, ClosingEndsAStartUnderWay) {
  SetRows({"/slow", "/b"});
  bool closed = false;
  // FormClose runs from inside the device's open call. It must store the settings and close the
  // device, and the open must then start nothing, which leaves Open and Close as the whole log.
  device.whileOpening = [&](const std::string&) { closed = form.FormClose(); };
  form.PlaySelected();
  device.whileOpening = nullptr;
  EXPECT_TRUE(closed);
  EXPECT_EQ(store->values.count("RandomMenu"), 1u);
  EXPECT_FALSE(form.Playing);
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.commands, Paths({"Open /slow", "Close"}));
}

}  // namespace
}  // namespace kelvo
