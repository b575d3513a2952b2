// The main window: its layout, texts, menus, keys, focus, options, hints,
// message boxes, the grid's selection and rows, and closing.

#include <gtest/gtest.h>

#include <QAction>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <fstream>
#include <limits>
#include <map>
#include <ostream>
#include <stdexcept>

#include "shell/qt/svg_icons.h"
#include "window_fixture.h"

// Sizes in failure messages read as "width x height".
static void PrintTo(const QSize& size, std::ostream* out) {
  *out << size.width() << " x " << size.height();
}

// Texts in failure messages read as they stand.
static void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace kelvo::testing {
namespace {

QString U(const char* text) {
  return QString::fromUtf8(text);
}

// ---------------------------------------------------------------- layout

TEST_F(WindowTest, ClientAreaToolbarPanelAndStatusLineHaveTheDesignSizes) {
  Start();
  // The menu bar's height depends on the platform style, so it is read and subtracted; the
  // design's 248 is the client area below the menu bar, and the window is 280 wide.
  const int menuHeight = window->menuBar()->height();
  EXPECT_EQ(window->width(), 280);
  EXPECT_EQ(window->height() - menuHeight, 248);
  // Worked: 248 - 31 for the toolbar - 40 for the panel - 21 for the status line leaves 156 pixels
  // for the grid.
  EXPECT_EQ(window->findChild<QWidget*>("ToolBar")->height(), 31);
  EXPECT_EQ(window->findChild<QWidget*>("PanelTop")->height(), 40);
  EXPECT_EQ(window->statusBar()->height(), 21);
  // The grid takes the rest.
  EXPECT_EQ(window->PlayList()->height(), 248 - 31 - 40 - 21);
}

TEST_F(WindowTest, ToolbarButtonsStandInTheDocumentedOrderWithTheirImagesAndHints) {
  struct Row {
    const char* name;
    int left;
    int image;
    const char* hint;
  };
  // Each button is 25 wide and the next one starts where the last ends, except across the 8-pixel
  // gap widgets. ButtonLoad runs from 4 to 29 and ToolButton1 fills 29 to 37, so ButtonAdd starts
  // at 37. ButtonDown ends at 137 and the gap reaches 145 for ButtonQuit. ButtonQuit ends at 170
  // and the last gap reaches 178 for ButtonPlay.
  const Row rows[] = {
      {"ButtonLoad", 4, 10, "演奏リストを読み込みます(O)。"},
      {"ButtonAdd", 37, 5, "演奏リストに追加するファイルを選択します(A)。"},
      {"ButtonRemove", 62, 6, "選択されている曲を演奏リストからはずします(D)。"},
      {"ButtonUp", 87, 7, "選択されている曲を、1行上に移動します(B)。"},
      {"ButtonDown", 112, 8, "選択されている曲を、1行下に移動します(N)。"},
      {"ButtonQuit", 145, 12, "プログラムを終了します。"},
      {"ButtonPlay", 178, 0, "再生を開始します(P)。"},
      {"ButtonStop", 203, 1, "再生を停止します(S)。"},
      {"ButtonPlayNext", 228, 4, "次の曲を再生します(T)。"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // ASSERT_NE stops the whole test on a missing name, because the checks after it would
    // dereference a null button; SCOPED_TRACE has already tagged the failure with the row's name.
    QToolButton* button = window->ToolButton(U(row.name));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->x(), row.left);
    EXPECT_EQ(button->size(), QSize(25, 24));
    EXPECT_EQ(button->toolTip(), U(row.hint));
    // The image index is read back as the dynamic property imageIndex, and the button must also
    // carry an icon.
    EXPECT_EQ(button->property("imageIndex").toInt(), row.image);
    EXPECT_FALSE(button->icon().isNull());
    // NoFocus keeps a click from taking keyboard focus; the focus test below shows the grid
    // getting it back after each click.
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  }
  // The three gap widgets sit between button groups, each 8 pixels wide, which is what puts
  // ButtonAdd at 37 rather than 29.
  for (const auto& [name, left] :
       {std::pair{"ToolButton1", 29}, {"ToolButton2", 137}, {"ToolButton3", 170}}) {
    auto* gap = window->findChild<QWidget*>(name);
    ASSERT_NE(gap, nullptr) << name;
    EXPECT_EQ(gap->x(), left);
    EXPECT_EQ(gap->width(), 8);
  }
}

TEST_F(WindowTest, EveryToolbarImageIsDrawnAndNoTwoAreAlike) {
  std::vector<QImage> images;
  // Each image is drawn at 18 x 18 and compared with every earlier one, so any two indices that
  // draw the same picture fail; the number of comparisons grows as n(n-1)/2, small for a toolbar
  // set.
  for (int i = 0; i < kToolbarImageCount; ++i) {
    const QIcon icon = ToolbarImage(i);
    ASSERT_FALSE(icon.isNull()) << i;
    const QImage image = icon.pixmap(18, 18).toImage();
    EXPECT_EQ(image.size(), QSize(18, 18));
    for (const QImage& other : images) EXPECT_NE(image, other) << i;
    images.push_back(image);
  }
  // One index past the last gives a null icon rather than wrapping round or repeating an image.
  EXPECT_TRUE(ToolbarImage(kToolbarImageCount).isNull());
  const QIcon program = ProgramIcon();
  ASSERT_FALSE(program.isNull());
  // Both sizes must be listed by availableSizes, so they exist as drawn sizes and not only as
  // scaled requests.
  for (const int side : {16, 32}) {
    EXPECT_TRUE(program.availableSizes().contains(QSize(side, side))) << side;
  }
}

TEST_F(WindowTest, LabelsStandAtTheirPlacesWithTheirFirstCaptions) {
  struct Row {
    const char* name;
    int left;
    int top;
    const char* caption;
  };
  const Row rows[] = {
      {"PlayStatus", 4, 4, "演奏停止:"},
      {"CurrentFileName", 68, 4, "演奏中のファイル名"},
      {"Label1", 4, 20, "演奏リスト:"},
      {"NumberofList", 68, 20, "0 曲"},
      {"Nameoflist", 120, 20, "リストファイル名"},
  };
  // Captions are read before Start, so they are the design texts; Start then empties only the two
  // file-name labels, as the checks after the loop show.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QLabel* label = window->Label(U(row.name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pos(), QPoint(row.left, row.top));
    EXPECT_EQ(label->text(), U(row.caption));
    // Plain text format keeps a caption such as a file name with angle brackets from being read as
    // rich text.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  // The start-up empties the file labels.
  Start();
  EXPECT_EQ(window->Label("CurrentFileName")->text(), QString());
  EXPECT_EQ(window->Label("Nameoflist")->text(), QString());
  EXPECT_EQ(window->windowTitle(), U("オーディオ再生"));
}

TEST_F(WindowTest, TheWindowFontIsAJapaneseFontOfTwelvePixelsThatHasTheTexts) {
  // The font is read without Start, so it is already set when the window is built.
  const QFont font = window->font();
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_EQ(font.families().value(0), U("ＭＳ Ｐゴシック"));
  const QFontMetrics metrics(font);
  // Each character must have a glyph in the chosen font itself; the note mark ♪ is the text the
  // mark column shows for a marked row.
  for (const char32_t ch : {U'演', U'奏', U'曲', U'リ', U'♪', U'：'}) {
    // A failure names the code point in hex, since the character itself may not print in the log.
    EXPECT_TRUE(metrics.inFontUcs4(ch)) << std::hex << static_cast<unsigned>(ch);
  }
}

TEST_F(WindowTest, GridShowsTwoFixedWidthColumnsWithoutHeadersOrEditing) {
  Start();
  PlayListView* grid = window->PlayList();
  // The path column is 1024 wide, far wider than the window, and the horizontal bar is off, so
  // long paths are cut at the right edge rather than scrolled to.
  EXPECT_EQ(grid->columnWidth(0), 18);
  EXPECT_EQ(grid->columnWidth(1), 1024);
  EXPECT_FALSE(grid->horizontalHeader()->isVisible());
  EXPECT_FALSE(grid->verticalHeader()->isVisible());
  EXPECT_EQ(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  // Rows are selected whole and one at a time, which the selection, key and drag tests below
  // depend on.
  EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grid->selectionMode(), QAbstractItemView::SingleSelection);
  // The start-up sets rows of the font's height plus 2.
  EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 14);
  // PlayListFontHeight holds -12 while the rows use 12 + 2 = 14; its sign differs from the pixel
  // size of 12.
  EXPECT_EQ(window->PlayListFontHeight(), -12);
}

TEST_F(WindowTest, SmallestSizeComesFromThePlayerAndHoldsTheWindow) {
  Start();
  EXPECT_EQ(window->MinimumOuterSize(), QSize(165, 160));
  // A 50 x 50 request is held at the smallest outer size of 165 x 160, frame included, so
  // frameGeometry is what gets compared.
  window->resize(50, 50);
  Settle();
  EXPECT_EQ(window->frameGeometry().size(), QSize(165, 160));
}

TEST_F(WindowTest, PlacementIsTheOuterGeometryBothWays) {
  Start();
  // TWindowPlacement lists top, left, height, width, as the stored names in the close test show;
  // here that is top 70, left 90, height 330, width 310, all of the outer frame.
  const TWindowPlacement wanted{70, 90, 330, 310};
  window->SetPlacement(wanted);
  Settle();
  // Reading the placement back gives the same four numbers, so setting and reading agree on frame
  // geometry versus client geometry.
  EXPECT_EQ(window->Placement(), wanted);
}

// The outer size the window has, as TWindowPlacement gives it.
QSize PlacedSize(const TWindowPlacement& placement) {
  // Width and height are taken by name because the aggregate order puts height before width.
  return {placement.Width, placement.Height};
}

// The outer size that closing stored.
QSize StoredSize(const MemoryStore& store) {
  // A name the store lacks reads as -1, never a real size, so a missing write fails the
  // comparison; std::get throws if the stored value is not a 32-bit integer.
  const auto value = [&store](const char* name) {
    const auto it = store.values.find(name);
    return it == store.values.end() ? -1 : std::get<std::int32_t>(it->second);
  };
  return {value("WindowWidth"), value("WindowHeight")};
}

// The two kinds of window system the window meets: one that draws a frame
// around it, and one that reports none (no window manager).
struct FrameKind {
  // Names the kind in the failure trace.
  const char* what;
  // Applied as Qt::FramelessWindowHint between NewRun and Start, so each run starts with that kind
  // of window.
  bool frameless;
};
// Each size test runs once per kind; with no frame the outer and client sizes are equal, so any
// frame arithmetic shows up as a difference between the two runs.
constexpr FrameKind kFrameKinds[] = {{"with a frame", false}, {"without a frame", true}};

// Stored widths and heights are held per axis. Below 165 x 160 they rise to it, and past the
// screen's available area they fall to it. An axis with no stored value keeps the design size. The
// int32 extremes check the far ends of the stored range.
TEST_F(WindowTest, AStoredSizeIsHeldBetweenTheSmallestSizeAndTheScreen) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QSize screenSize = screen->availableGeometry().size();
  const QSize least(165, 160);
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kSmallest = std::numeric_limits<std::int32_t>::min();
  for (const FrameKind& kind : kFrameKinds) {
    SCOPED_TRACE(kind.what);
    // The design size, frame included, as a run without a stored size shows it.
    NewRun({});
    // A run with no stored values gives the design size for this frame kind, which rows that store
    // one axis or none are compared against.
    window->setWindowFlag(Qt::FramelessWindowHint, kind.frameless);
    Start();
    const QSize design = window->frameGeometry().size();
    // The ordinary rows must lie inside the screen to mean anything.
    ASSERT_GT(screenSize.width(), std::max(design.width(), 301));
    ASSERT_GT(screenSize.height(), std::max(design.height(), 301));
    struct Row {
      const char* what;
      std::map<std::string, MemoryStore::Value> stored;
      QSize size;
    };
    const Row rows[] = {
        {"an ordinary size", {{"WindowHeight", 301}, {"WindowWidth", 277}}, {277, 301}},
        {"the largest width", {{"WindowWidth", kLargest}}, {screenSize.width(), design.height()}},
        {"the largest height", {{"WindowHeight", kLargest}}, {design.width(), screenSize.height()}},
        {"the largest both", {{"WindowHeight", kLargest}, {"WindowWidth", kLargest}}, screenSize},
        {"one pixel past the screen",
         {{"WindowHeight", screenSize.height() + 1}, {"WindowWidth", screenSize.width() + 1}},
         screenSize},
        {"the screen exactly",
         {{"WindowHeight", screenSize.height()}, {"WindowWidth", screenSize.width()}},
         screenSize},
        {"below the smallest size", {{"WindowHeight", 50}, {"WindowWidth", 50}}, least},
        {"negative sizes", {{"WindowHeight", kSmallest}, {"WindowWidth", -5}}, least},
        {"a Left alone", {{"WindowLeft", 44}}, design},
        {"a Top alone", {{"WindowTop", 33}}, design},
    };
    // Worked: the largest-width row stores only WindowWidth = 2147483647, which is held to the
    // screen's available width, while the height, not stored, stays the design height.
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      // Each row starts over with its own stored values, so no size carries over from one row to
      // the next.
      NewRun(row.stored);
      window->setWindowFlag(Qt::FramelessWindowHint, kind.frameless);
      Start();
      EXPECT_EQ(window->frameGeometry().size(), row.size);
      // Rows that store only WindowLeft or WindowTop keep the design size, because a stored
      // position alone brings no stored size.
      EXPECT_EQ(PlacedSize(window->Placement()), row.size);
      // StoredSize then reads what this close wrote, which must be the size the window had on
      // screen.
      ASSERT_TRUE(window->close());
      // What is written back is the size the window had, not the one asked for.
      EXPECT_EQ(StoredSize(*store), row.size);
    }
  }
}

// Follows the size through three changes: a user resize, a placement the player sets on the shown
// window, and a second user resize. Close must write only the last of them.
TEST_F(WindowTest, TheSizeWrittenAtCloseIsTheOneTheWindowHasThen) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QSize screenSize = screen->availableGeometry().size();
  for (const FrameKind& kind : kFrameKinds) {
    SCOPED_TRACE(kind.what);
    // The store starts with a 277 x 301 window at top 20, left 10.
    NewRun({{"WindowTop", 20}, {"WindowLeft", 10}, {"WindowHeight", 301}, {"WindowWidth", 277}});
    window->setWindowFlag(Qt::FramelessWindowHint, kind.frameless);
    Start();
    ASSERT_EQ(window->frameGeometry().size(), QSize(277, 301));

    // The user drags the window's edge.
    window->resize(window->size() + QSize(120, 50));
    Settle();
    // resize works on the client size, but the frame grows by the same amount: 277 + 120 = 397
    // wide and 301 + 50 = 351 high.
    ASSERT_EQ(window->frameGeometry().size(), QSize(397, 351));
    // In placement order that is top 20, left 10, height 351, width 397.
    EXPECT_EQ(window->Placement(), (TWindowPlacement{20, 10, 351, 397}));

    // A size the player applies to the shown window is held by the screen too.
    window->SetPlacement({20, 10, std::numeric_limits<std::int32_t>::max(), 290});
    // Height INT32_MAX is held to the screen's available height, while the width of 290 is kept as
    // given.
    Settle();
    EXPECT_EQ(window->frameGeometry().size(), QSize(290, screenSize.height()));

    // And the user has the last word.
    window->resize(window->size() - QSize(10, 400));
    Settle();
    // Worked: 290 - 10 = 280 wide, and the screen height less 400 high.
    ASSERT_EQ(window->frameGeometry().size(), QSize(280, screenSize.height() - 400));
    ASSERT_TRUE(window->close());
    EXPECT_EQ(StoredSize(*store), QSize(280, screenSize.height() - 400));
    // The position read at start, 20 and 10, is written back unchanged for both frame kinds.
    EXPECT_EQ(std::get<std::int32_t>(store->values["WindowTop"]), 20);
    EXPECT_EQ(std::get<std::int32_t>(store->values["WindowLeft"]), 10);
  }
}

TEST_F(WindowTest, TheListFileNameMovesAlongWithTheCountText) {
  Start();
  // The label shows only the last path component. It is pushed right when the count text grows
  // into its place, and it returns to 120 once the count is short again.
  form->SetListFileName("/m/a-rather-long-name-for-a-play-list-file.ini");
  QLabel* count = window->Label("NumberofList");
  QLabel* name = window->Label("Nameoflist");
  ASSERT_EQ(name->text(), U("a-rather-long-name-for-a-play-list-file.ini"));
  struct Row {
    const char* count;
    bool fits;  // the count leaves the name its design place
  };
  // In this order: the name moves right and comes back.
  const Row rows[] = {{"0 曲", true},       {"9999 曲", false},    {"10000 曲", false},
                      {"100000 曲", false}, {"1000000 曲", false}, {"99999999 曲", false},
                      {"12 曲", true}};
  // Worked: "0 曲" ends before 120, so the name stays at its design place. "9999 曲" and the longer
  // counts end past it, so the name starts after the count's text. "12 曲" brings the name back to
  // 120.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    // The form field is set first and then the window is told which element changed; the label
    // text and the name's position are read only after that call.
    form->NumberofList.Caption = row.count;
    window->Changed(FormElement::NumberofList);
    ASSERT_EQ(count->text(), U(row.count));
    // countTextEnd is where the drawn text ends, which can fall short of the label's own right
    // edge; the name must start strictly past it.
    const int countTextEnd = count->x() + count->fontMetrics().horizontalAdvance(count->text());
    EXPECT_FALSE(count->geometry().intersects(name->geometry()));
    EXPECT_GT(name->x(), countTextEnd);
    EXPECT_EQ(name->y(), 20);
    // The name is shown whole, at the width its text needs.
    EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->text()));
    if (row.fits) {
      EXPECT_EQ(name->x(), 120);
    }
  }
  // The player's own count rule takes the same road.
  Fill(Numbered(100000));
  // Numbered(100000) makes the player write the count itself, which must give the same text and
  // push the name clear in the same way.
  EXPECT_EQ(count->text(), U("100000 曲"));
  EXPECT_FALSE(count->geometry().intersects(name->geometry()));
}

// ---------------------------------------------------------------- menus

TEST_F(WindowTest, MenusHoldEveryItemWithItsCaptionHintAndCheck) {
  Start();
  struct Row {
    const char* name;
    const char* caption;
    const char* hint;
    bool checkable;
    bool checked;
  };
  const Row rows[] = {
      {"FileMenu", "ファイル(&F)", "", false, false},
      {"OpenMenu", "開く(&O)...", "演奏リストを読み込みます。", false, false},
      {"SaveMenu", "上書き保存(&S)", "演奏リストを保存します。", false, false},
      {"SaveAsMenu", "名前を付けて保存(&A)...", "演奏リストを別名で保存します。", false, false},
      {"AddMenu", "追加(&I)...", "演奏リストに追加するファイルを選択します。", false, false},
      {"ClearMenu", "演奏リストをクリア(&D)", "演奏リストを空にします。", false, false},
      {"ExitMenu", "終了(&X)", "プログラムを終了します。", false, false},
      {"PlayMenu", "演奏(&P)", "", false, false},
      {"PlayStartMenu", "再生(&P)", "再生を開始します。", false, false},
      {"PlayStopMenu", "停止(&S)", "再生を停止します。", false, false},
      {"PlayNextMenu", "次を再生(&T)", "次の曲を再生します。", false, false},
      {"OptionMenu", "オプション(&O)", "", false, false},
      {"RandomMenu", "ランダム(&A)", "シャッフル再生をON/OFFします。", true, true},
      {"RepeatMenu", "リピート(&R)", "繰り返し再生をON/OFFします。", true, true},
      {"StatusBarMenu", "ステータスバーを表示(&S)", "ステータスバーの表示/非表示を切り替えます。",
       true, true},
      {"WindowPosMenu", "ウインドウ位置を保存(&W)",
       "終了時にウインドウ位置を保存するか指定します。", true, true},
      {"InsertModeMenu", "曲追加はその場に挿入(&I)",
       "リストの最後に追加するか、その場に挿入するかを選択します。", true, false},
      {"HelpMenu", "ヘルプ(&H)", "", false, false},
      {"AboutMenu", "このプログラムについて(&A)...", "", false, false},
  };
  // The letters after & are menu mnemonics; no item has a shortcut, and the grid keys are sent to
  // the grid in the key tests below.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QAction* item = window->MenuItem(U(row.name));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), U(row.caption));
    EXPECT_EQ(item->isCheckable(), row.checkable);
    EXPECT_EQ(item->isChecked(), row.checked);
    EXPECT_TRUE(item->shortcut().isEmpty());
    // Hovering an item puts its hint (or nothing) into the status line,
    // after another item's hint.
    window->MenuItem(row.name == std::string("ExitMenu") ? "OpenMenu" : "ExitMenu")->hover();
    // The status line must hold some text before the hover; only then does a hint-less item
    // clearing it show. ExitMenu's own row hovers OpenMenu first, since hovering ExitMenu before
    // ExitMenu would not change the line.
    ASSERT_NE(window->StatusText(), QString());
    item->hover();
    Settle();
    EXPECT_EQ(window->StatusText(), U(row.hint));
  }
  // The menu bar's order, and the separators of the File menu.
  QStringList titles;
  // The menu bar's actions are the four top menus, compared in order.
  for (QAction* action : window->menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles,
            (QStringList{U("ファイル(&F)"), U("演奏(&P)"), U("オプション(&O)"), U("ヘルプ(&H)")}));
  QStringList file;
  for (QAction* action : window->MenuItem("FileMenu")->menu()->actions())
    file << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
  EXPECT_EQ(file, (QStringList{"OpenMenu", "SaveMenu", "SaveAsMenu", "-", "AddMenu", "ClearMenu",
                               "-", "ExitMenu"}));
}

TEST_F(WindowTest, MenuCommandsReachTheirHandlers) {
  Start();
  Fill({"/m/a.wav", "/m/b.wav"});
  // Start plays the first entry, /m/a.wav.
  window->MenuItem("PlayStartMenu")->trigger();
  EXPECT_EQ(device.openFile, "/m/a.wav");
  EXPECT_TRUE(form->Playing);
  window->MenuItem("PlayNextMenu")->trigger();
  // RandomMenu starts checked, so next may open either file.
  EXPECT_TRUE(device.openFile == "/m/a.wav" || device.openFile == "/m/b.wav");
  window->MenuItem("PlayStopMenu")->trigger();
  EXPECT_FALSE(form->Playing);
  // The queued answer is what the file dialog returns for Add. InsertModeMenu starts unchecked, so
  // the file is appended after /m/b.wav, which gives three entries and the count 3 曲.
  dialogs.openAnswers.push_back(std::vector<std::string>{"/m/c.wav"});
  window->MenuItem("AddMenu")->trigger();
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/m/a.wav", "/m/b.wav", "/m/c.wav"}));
  EXPECT_EQ(window->Label("NumberofList")->text(), U("3 曲"));
}

TEST_F(WindowTest, ClearAsksAndCancelKeepsTheList) {
  Start();
  Fill({"/m/a.wav", "/m/b.wav"});
  {
    // BoxAnswerer presses the button at the given index: 1 is Cancel and 0 is OK, matching the
    // message box test's rows.
    BoxAnswerer answer(1);  // Cancel
    window->MenuItem("ClearMenu")->trigger();
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes[0].title, U("クリアの確認"));
    EXPECT_EQ(answer.boxes[0].text, U("演奏リストをクリアしてもいいですか？"));
    EXPECT_EQ(answer.boxes[0].icon, QMessageBox::Warning);
  }
  // Cancel leaves both rows in place.
  EXPECT_EQ(window->PlayListRows()->rowCount(), 2);
  {
    BoxAnswerer answer(0);  // OK
    window->MenuItem("ClearMenu")->trigger();
    EXPECT_EQ(answer.boxes.size(), 1u);
  }
  // After clearing, the grid keeps a single row while the count reads 0 曲, so the row count and
  // the list length differ for an empty list.
  EXPECT_EQ(window->PlayListRows()->rowCount(), 1);
  EXPECT_EQ(window->Label("NumberofList")->text(), U("0 曲"));
}

// ---------------------------------------------------------------- message boxes

TEST_F(WindowTest, MessageBoxShowsTheFlagsIconAndButtonsAndReturnsTheButtonPressed) {
  struct Row {
    unsigned flags;
    int press;
    QMessageBox::Icon icon;
    QStringList buttons;
    int result;
  };
  // By these rows, the 0xF0 part of the flags picks the icon: 0x10 Critical, 0x30 Warning, 0x40
  // Information, 0 none. The low part picks the buttons: 0 gives OK alone, 1 gives OK and キャンセル.
  const Row rows[] = {
      {0x00, 0, QMessageBox::NoIcon, {"OK"}, kIdOk},
      {0x10, 0, QMessageBox::Critical, {"OK"}, kIdOk},
      {0x30, 0, QMessageBox::Warning, {"OK"}, kIdOk},
      {0x40, 0, QMessageBox::Information, {"OK"}, kIdOk},
      {0x31, 0, QMessageBox::Warning, {"OK", U("キャンセル")}, kIdOk},
      {0x31, 1, QMessageBox::Warning, {"OK", U("キャンセル")}, kIdCancel},
  };
  for (const Row& row : rows) {
    // The flags name the row in the failure trace.
    SCOPED_TRACE(row.flags);
    BoxAnswerer answer(row.press);
    const int result = window->ShowMessageBox("<b>本文</b>", "題名", row.flags);
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes[0].icon, row.icon);
    EXPECT_EQ(answer.boxes[0].buttons, row.buttons);
    EXPECT_EQ(answer.boxes[0].title, U("題名"));
    // Text is shown as it stands, never as markup.
    EXPECT_EQ(answer.boxes[0].text, U("<b>本文</b>"));
    // Pressing OK returns kIdOk; pressing Cancel on a 0x31 box returns kIdCancel.
    EXPECT_EQ(result, row.result);
  }
}

TEST_F(WindowTest, TitleAndErrorCaptionShowAFileNameWithQtsMarkAsItStands) {
  Start();
  // Qt reads [*] in a window title as the modified-state placeholder, and a doubled [*][*] shows
  // as one literal [*]. Names with one, two and three marks check that the file name reaches the
  // shown title unchanged.
  for (const char* name : {"x[*].wav", "[*][*]y.wav", "z[*][*][*].wav"}) {
    SCOPED_TRACE(name);
    const QString title = U(name) + U(" - オーディオ再生");
    form->PlayFile(std::string("/m/") + name);
    ASSERT_NE(window->windowHandle(), nullptr);
    // windowHandle()->title() is the title the window system receives, after Qt has handled the
    // placeholder, unlike windowTitle().
    EXPECT_EQ(window->windowHandle()->title(), title);
    // An error box takes the title as its caption.
    BoxAnswerer answer;
    QString caption;
    // onBox runs while the box is up, so the active modal widget is the box itself and its native
    // title can be read at that moment.
    answer.onBox = [&caption] {
      const QWidget* box = QApplication::activeModalWidget();
      if (box != nullptr && box->windowHandle() != nullptr) caption = box->windowHandle()->title();
    };
    // The error box raised here must take the window's title as its caption.
    window->ShowException(std::runtime_error("error"));
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(caption, title);
  }
}

TEST_F(WindowTest, AboutShowsTheAboutTextWithoutIcon) {
  Start();
  BoxAnswerer answer;
  window->MenuItem("AboutMenu")->trigger();
  ASSERT_EQ(answer.boxes.size(), 1u);
  EXPECT_EQ(answer.boxes[0].title, U("オーディオ再生"));
  // The text is compared with AboutText() as a std::string, byte for byte.
  EXPECT_EQ(answer.boxes[0].text.toStdString(), AboutText());
  EXPECT_EQ(answer.boxes[0].icon, QMessageBox::NoIcon);
}

// ---------------------------------------------------------------- keys

TEST_F(WindowTest, KeysOnTheGridReachTheirCommands) {
  struct Row {
    const char* what;
    int key;
    const char* text;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> after;
    size_t dialogs;
    bool used;
  };
  // Every row starts from these two entries, with row 0 selected and a file dialog ready to answer
  // /m/new.wav. Adding rows therefore end with that path, and removing rows lose /m/a.wav.
  const std::vector<std::string> start{"/m/a.wav", "/m/b.wav"};
  const std::vector<std::string> added{"/m/a.wav", "/m/b.wav", "/m/new.wav"};
  const std::vector<std::string> removed{"/m/b.wav"};
  // Keys are matched by their text as well as their code. Shift+A (text A) adds, but a alone does
  // nothing, and keypad + acts like +. Alt+Shift+A is left to the menu bar, so the grid neither
  // adds nor opens a dialog for it.
  const Row rows[] = {
      {"a does nothing", Qt::Key_A, "a", Qt::NoModifier, start, 0, false},
      {"Shift+A adds", Qt::Key_A, "A", Qt::ShiftModifier, added, 1, true},
      {"+ adds", Qt::Key_Plus, "+", Qt::NoModifier, added, 1, true},
      {"keypad + adds", Qt::Key_Plus, "+", Qt::KeypadModifier, added, 1, true},
      {"Insert adds", Qt::Key_Insert, "", Qt::NoModifier, added, 1, true},
      {"Delete removes", Qt::Key_Delete, "", Qt::NoModifier, removed, 0, true},
      {"D removes", Qt::Key_D, "D", Qt::ShiftModifier, removed, 0, true},
      {"- removes", Qt::Key_Minus, "-", Qt::NoModifier, removed, 0, true},
      {"d does nothing", Qt::Key_D, "d", Qt::NoModifier, start, 0, false},
      {"Alt+A is the menu's", Qt::Key_A, "A", Qt::AltModifier | Qt::ShiftModifier, start, 0, false},
      {"x does nothing", Qt::Key_X, "x", Qt::NoModifier, start, 0, false},
  };
  Start();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fill(start);
    form->PlayList.SetRow(0);
    dialogs.openRequests.clear();
    dialogs.openAnswers = {std::vector<std::string>{"/m/new.wav"}};
    // Key reports whether the event was accepted; only the rows that act are checked for it.
    const bool accepted = Key(row.key, QString::fromUtf8(row.text), row.modifiers);
    if (row.used) {
      EXPECT_TRUE(accepted);
    }
    EXPECT_EQ(Paths(), row.after);
    // One file dialog request is made for each adding key, and none for removal or unused keys.
    EXPECT_EQ(dialogs.openRequests.size(), row.dialogs);
    // The view's row count must match the list, which shows the model was told of each insert or
    // removal.
    EXPECT_EQ(window->PlayListRows()->rowCount(), static_cast<int>(row.after.size()));
    // An unused letter never moves the selection (no search by typing).
    if (!row.used) {
      EXPECT_EQ(form->PlayList.Row(), 0);
    }
  }
}

TEST_F(WindowTest, PlayKeysPlayAndEnterOnAnEmptyRowPlaysNothing) {
  Start();
  // The fresh start has no entries, so Return is accepted but nothing is sent to the device.
  EXPECT_TRUE(Key(Qt::Key_Return, "\r"));
  EXPECT_TRUE(device.commands.empty());
  EXPECT_FALSE(form->Playing);

  Fill({"/m/a.wav", "", "/m/c.wav"});
  // Random is turned off so that next goes in list order.
  form->RandomMenu.Checked = false;
  form->PlayList.SetRow(1);
  // Row 1 has an empty path: keypad Enter is accepted but neither plays anything nor marks the
  // row.
  EXPECT_TRUE(Key(Qt::Key_Enter, "\r", Qt::KeypadModifier));
  EXPECT_TRUE(device.commands.empty());
  EXPECT_FALSE(form->PlayList.IsMarked(1));

  form->PlayList.SetRow(2);
  EXPECT_TRUE(Key(Qt::Key_Return, "\r"));
  EXPECT_EQ(device.openFile, "/m/c.wav");
  // Shift+S stops /m/c.wav, which Return has just started.
  EXPECT_TRUE(Key(Qt::Key_S, "S", Qt::ShiftModifier));
  EXPECT_FALSE(form->Playing);
  EXPECT_TRUE(Key(Qt::Key_Space, " "));  // next: wraps to row 0
  EXPECT_EQ(device.openFile, "/m/a.wav");
  EXPECT_EQ(form->PlayList.Row(), 0);
}

TEST_F(WindowTest, GridKeysMoveTheSelectionAsTheGridDoes) {
  Start();
  Fill(Numbered(40));
  struct Row {
    int key;
    int expected;
  };
  // Up and Down step one row, End and Home go to 39 and 0 of the 40 rows, and Right leaves the row
  // unchanged because the selection takes whole rows.
  const Row rows[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1},
                      {Qt::Key_End, 39}, {Qt::Key_Home, 0}, {Qt::Key_Right, 0}};
  for (const Row& row : rows) {
    Key(row.key);
    EXPECT_EQ(form->PlayList.Row(), row.expected) << row.key;
    // The player's row and the view's current index must agree after every key.
    EXPECT_EQ(window->PlayList()->currentIndex().row(), row.expected);
  }
  // Moving the selection brings it into view.
  Key(Qt::Key_End);
  // With 40 rows the grid cannot show them all, so End must scroll. TopRow then rises above 0 and
  // equals the scroll bar's value, and TopRow plus the visible count reaches the last row.
  EXPECT_GT(form->PlayList.TopRow(), 0);
  EXPECT_EQ(form->PlayList.TopRow(), window->PlayList()->verticalScrollBar()->value());
  EXPECT_GE(form->PlayList.TopRow() + form->PlayList.VisibleRowCount(), 40);
}

TEST_F(WindowTest, MovingUpAndDownFollowsTheEntry) {
  Start();
  Fill({"/m/a.wav", "/m/b.wav", "/m/c.wav"});
  form->PlayList.SetRow(1);
  // Worked: B on /m/b.wav at row 1 gives b, a, c with the selection on row 0. N twice takes b from
  // row 0 to row 1 (a, b, c) and then to row 2 (a, c, b), the selection following it.
  EXPECT_TRUE(Key(Qt::Key_B, "B", Qt::ShiftModifier));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/m/b.wav", "/m/a.wav", "/m/c.wav"}));
  EXPECT_EQ(window->PlayList()->currentIndex().row(), 0);
  EXPECT_TRUE(Key(Qt::Key_N, "N", Qt::ShiftModifier));
  EXPECT_TRUE(Key(Qt::Key_N, "N", Qt::ShiftModifier));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/m/a.wav", "/m/c.wav", "/m/b.wav"}));
  EXPECT_EQ(window->PlayList()->currentIndex().row(), 2);
  // The view's path cell shows the moved entry, so the model was refreshed as well as the list.
  EXPECT_EQ(window->PlayListRows()->index(2, 1).data().toString(), U("/m/b.wav"));
}

// ---------------------------------------------------------------- focus

TEST_F(WindowTest, AToolbarClickGivesTheFocusBackToTheGrid) {
  Start();
  Fill({"/m/a.wav", "/m/b.wav"});
  // WaitUntil polls until the grid holds the focus after start, before any button is clicked.
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == window->PlayList(); }));
  for (const char* name : {"ButtonRemove", "ButtonUp", "ButtonDown", "ButtonStop"}) {
    SCOPED_TRACE(name);
    // Focus is taken away first, so a pass shows the click handing it back rather than the grid
    // simply keeping it.
    window->PlayList()->clearFocus();
    ASSERT_FALSE(window->PlayList()->hasFocus());
    QTest::mouseClick(window->ToolButton(U(name)), Qt::LeftButton);
    EXPECT_TRUE(window->PlayList()->hasFocus());
  }
  // The keys work on the grid at once after a click: they go where the focus is.
  Fill({"/m/a.wav", "/m/b.wav", "/m/c.wav"});
  window->PlayList()->clearFocus();
  QTest::mouseClick(window->ToolButton("ButtonUp"), Qt::LeftButton);
  // The key goes to whatever widget has the focus. By the expected list, Up on the first entry
  // changes nothing and Delete then removes /m/a.wav, which only happens if that widget is the
  // grid.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/m/b.wav", "/m/c.wav"}));
}

// ---------------------------------------------------------------- options

TEST_F(WindowTest, OptionItemsToggleThePlayersFlagsAndShowThem) {
  Start();
  struct Row {
    const char* name;
    // A pointer to the form's TMenuItem member lets one loop cover all five options.
    TMenuItem TFileListForm::*flag;
  };
  const Row rows[] = {{"RandomMenu", &TFileListForm::RandomMenu},
                      {"RepeatMenu", &TFileListForm::RepeatMenu},
                      {"StatusBarMenu", &TFileListForm::StatusBarMenu},
                      {"WindowPosMenu", &TFileListForm::WindowPosMenu},
                      {"InsertModeMenu", &TFileListForm::InsertModeMenu}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QAction* item = window->MenuItem(U(row.name));
    // The state is read from the form before the trigger; triggering must flip both the form's
    // flag and the action's check.
    const bool before = ((*form).*row.flag).Checked;
    ASSERT_EQ(item->isChecked(), before);
    item->trigger();
    EXPECT_EQ(((*form).*row.flag).Checked, !before);
    EXPECT_EQ(item->isChecked(), !before);
    // A change made by the player itself shows too.
    ((*form).*row.flag).Checked = before;
    // The form is set back directly and then Changed(Options) is sent, after which the action must
    // show the old state again.
    window->Changed(FormElement::Options);
    EXPECT_EQ(item->isChecked(), before);
  }
}

TEST_F(WindowTest, ShuffleOffEmptiesEveryMarkAndOnAgainKeepsThemEmpty) {
  Start();
  Fill({"/m/a.wav", "", "/m/c.wav"});
  // Row 1 has an empty path, yet it still takes a mark, shown as ♪ in column 0.
  for (int r = 0; r < 3; ++r) form->PlayList.SetMark(r, true);
  Settle();
  EXPECT_EQ(window->PlayListRows()->index(1, 0).data().toString(), U("♪"));
  // Off and then on again: the first trigger empties every mark, and the second, turning shuffle
  // back on, sets none.
  window->MenuItem("RandomMenu")->trigger();
  window->MenuItem("RandomMenu")->trigger();
  EXPECT_TRUE(form->RandomMenu.Checked);
  for (int r = 0; r < 3; ++r) {
    EXPECT_FALSE(form->PlayList.IsMarked(r));
    EXPECT_EQ(window->PlayListRows()->index(r, 0).data().toString(), QString());
  }
}

TEST_F(WindowTest, StatusBarItemHidesAndShowsTheStatusLine) {
  Start();
  EXPECT_TRUE(window->statusBar()->isVisible());
  const int gridHeight = window->PlayList()->height();
  // Hiding the status line hands its 21 pixels to the grid.
  window->MenuItem("StatusBarMenu")->trigger();
  Settle();
  EXPECT_FALSE(window->statusBar()->isVisible());
  // The grid takes the freed space.
  EXPECT_EQ(window->PlayList()->height(), gridHeight + 21);
  window->MenuItem("StatusBarMenu")->trigger();
  Settle();
  EXPECT_TRUE(window->statusBar()->isVisible());
}

// ---------------------------------------------------------------- hints

TEST_F(WindowTest, HoveringAButtonOrLabelShowsItsHintInTheStatusLine) {
  Start();
  QToolButton* add = window->ToolButton("ButtonAdd");
  // Enter and leave events are sent straight to the widget, so no real pointer is needed; the same
  // enter event is sent to the labels later.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(add, &enter);
  EXPECT_EQ(window->StatusText(), U("演奏リストに追加するファイルを選択します(A)。"));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(add, &leave);
  EXPECT_EQ(window->StatusText(), QString());

  // The list-file label carries the full path as its hint.
  const std::string list = dir.Write("曲.ini", "[zododizuza]\r\n/m/a.wav\r\n");
  form->SetListFileName(list);
  QLabel* name = window->Label("Nameoflist");
  EXPECT_EQ(name->text(), U("曲.ini"));
  EXPECT_EQ(name->toolTip(), QString::fromStdString(list));
  // The status line then shows the label's tooltip, which is the full path rather than the shown
  // base name.
  QApplication::sendEvent(name, &enter);
  EXPECT_EQ(window->StatusText(), QString::fromStdString(list));
  // A control without a hint shows none.
  QApplication::sendEvent(window->Label("Label1"), &enter);
  EXPECT_EQ(window->StatusText(), QString());
}

// ---------------------------------------------------------------- the grid

TEST_F(WindowTest, SelectionFollowsTheGridAndThePlayerBothWays) {
  Start();
  Fill(Numbered(5));
  PlayListView* grid = window->PlayList();
  // The click lands on the centre of row 3's path cell, in viewport coordinates as visualRect
  // gives them.
  const QRect cell = grid->visualRect(window->PlayListRows()->index(3, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  EXPECT_EQ(form->PlayList.Row(), 3);
  // SetRow on the player must move both the view's current index and its selection.
  form->PlayList.SetRow(1);
  EXPECT_EQ(grid->currentIndex().row(), 1);
  EXPECT_TRUE(grid->selectionModel()->isRowSelected(1, QModelIndex()));
  // Ctrl+click cannot leave the grid without a selected row.
  const QRect one = grid->visualRect(window->PlayListRows()->index(1, 1));
  // In single selection a Ctrl+click on the selected row would normally clear it; the player's row
  // must still be selected afterwards.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, one.center());
  EXPECT_TRUE(grid->selectionModel()->isRowSelected(form->PlayList.Row(), QModelIndex()));
  // A press on the mark column selects nothing.
  const QRect mark = grid->visualRect(window->PlayListRows()->index(4, 0));
  // Column 0 is the mark column, and a press there leaves the player's row at 1 rather than moving
  // it to 4.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, mark.center());
  EXPECT_EQ(form->PlayList.Row(), 1);
}

TEST_F(WindowTest, DoubleClickPlaysTheRowClicked) {
  Start();
  Fill({"/m/a.wav", "/m/b.wav", "/m/c.wav"});
  PlayListView* grid = window->PlayList();
  const QRect cell = grid->visualRect(window->PlayListRows()->index(2, 1));
  // The double click on row 2 plays /m/c.wav, and both the title and the status label switch to
  // the playing texts.
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  EXPECT_EQ(device.openFile, "/m/c.wav");
  EXPECT_TRUE(form->Playing);
  EXPECT_EQ(window->windowTitle(), U("c.wav - オーディオ再生"));
  EXPECT_EQ(window->Label("PlayStatus")->text(), U("再生中:"));
}

TEST_F(WindowTest, DraggingARowByItsMarkCellMovesIt) {
  Start();
  Fill({"/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav"});
  form->PlayList.SetRow(0);
  PlayListView* grid = window->PlayList();
  const auto at = [&](int row) {
    return grid->visualRect(window->PlayListRows()->index(row, 0)).center();
  };
  // Events are built by hand so that each move carries the held left button in its buttons state.
  const auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, grid->viewport()->mapToGlobal(pos), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &event);
  };
  // A press on row 0's mark cell starts the drag; moving over rows 1 and 2 sets MoveTarget to the
  // row under the pointer.
  send(QEvent::MouseButtonPress, at(0), Qt::LeftButton);
  send(QEvent::MouseMove, at(1), Qt::LeftButton);
  send(QEvent::MouseMove, at(2), Qt::LeftButton);
  EXPECT_EQ(grid->MoveTarget(), 2);
  // Release drops /m/a.wav at row 2, so a, b, c, d becomes b, c, a, d.
  send(QEvent::MouseButtonRelease, at(2), Qt::NoButton);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/m/b.wav", "/m/c.wav", "/m/a.wav", "/m/d.wav"}));
  // The selected entry moved along.
  EXPECT_EQ(form->PlayList.Row(), 2);
  EXPECT_EQ(grid->currentIndex().row(), 2);
  EXPECT_EQ(window->PlayListRows()->index(2, 1).data().toString(), U("/m/a.wav"));
  // MoveTarget goes back to -1 once the drag has ended.
  EXPECT_EQ(grid->MoveTarget(), -1);
}

TEST_F(WindowTest, PathsAreShownAsTheFileSystemNamesThem) {
  Start();
  Fill({"/音楽/曲.mid", "/m/<b>x</b>.wav"});
  // Non-ASCII paths and paths holding tag-like text come back from the model exactly as they were
  // added.
  EXPECT_EQ(window->PlayListRows()->index(0, 1).data().toString(), U("/音楽/曲.mid"));
  EXPECT_EQ(window->PlayListRows()->index(1, 1).data().toString(), U("/m/<b>x</b>.wav"));
  // The path cell lacks ItemIsEditable, so no edit can start on it.
  EXPECT_EQ(window->PlayListRows()->index(0, 1).flags() & Qt::ItemIsEditable, Qt::NoItemFlags);
}

TEST_F(WindowTest, ABatchOfAHundredThousandRowsReachesTheView) {
  Start();
  constexpr int kRows = 100000;
  // The list file is a bracketed header line followed by one path per CRLF-ended line, 100000
  // lines in all.
  std::string text = "[zododizuza]\r\n";
  for (int i = 0; i < kRows; ++i) text += "/music/track" + std::to_string(i) + ".mid\r\n";
  const std::string list = dir.Write("big.ini", text);
  ASSERT_TRUE(form->LoadPlayList(list, true));
  Settle();
  EXPECT_EQ(window->PlayListRows()->rowCount(), kRows);
  // The vertical header's count shows that the view itself, not only the model, holds every row.
  EXPECT_EQ(window->PlayList()->verticalHeader()->count(), kRows);
  EXPECT_EQ(window->Label("NumberofList")->text(), U("100000 曲"));
  Key(Qt::Key_End);
  EXPECT_EQ(form->PlayList.Row(), kRows - 1);
  // At the last row the view is scrolled to the bottom: top row plus visible rows equals exactly
  // 100000.
  EXPECT_EQ(form->PlayList.TopRow() + form->PlayList.VisibleRowCount(), kRows);
  EXPECT_EQ(form->PlayList.TopRow(), window->PlayList()->verticalScrollBar()->value());
  EXPECT_EQ(window->PlayListRows()->index(kRows - 1, 1).data().toString(),
            U("/music/track99999.mid"));
}

// ---------------------------------------------------------------- closing

TEST_F(WindowTest, ClosingWritesTheSettingsToTheRegistry) {
  Start();
  // RepeatMenu starts checked and InsertModeMenu unchecked, so these two triggers leave them
  // stored as 0 and 1.
  window->MenuItem("RepeatMenu")->trigger();
  window->MenuItem("InsertModeMenu")->trigger();
  // In placement order: top 40, left 30, height 300, width 290, written back under the four names
  // below.
  window->SetPlacement({40, 30, 300, 290});
  Settle();
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  // Checked items are stored as 1 and unchecked ones as 0.
  const std::map<std::string, std::int32_t> expected{
      {"RandomMenu", 1},    {"RepeatMenu", 0},     {"StatusBarMenu", 1},
      {"WindowPosMenu", 1}, {"InsertModeMenu", 1}, {"WindowTop", 40},
      {"WindowLeft", 30},   {"WindowHeight", 300}, {"WindowWidth", 290}};
  for (const auto& [name, value] : expected) {
    // A missing name stops the test here, before values[name] would insert a default entry into
    // the map.
    ASSERT_TRUE(store->values.count(name)) << name;
    EXPECT_EQ(std::get<std::int32_t>(store->values[name]), value) << name;
  }
}

TEST_F(WindowTest, TheQuitButtonClosesThroughTheSameRoad) {
  Start();
  // The click must hide the window and also write the settings; a stored RandomMenu shows that the
  // same saving path ran.
  QTest::mouseClick(window->ToolButton("ButtonQuit"), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(store->values.count("RandomMenu"));
}

TEST_F(WindowTest, AFailedSaveKeepsTheWindowOpenAndSaysWhy) {
  Start();
  // Writing RandomMenu fails, so the close is refused: the window stays visible, and one critical
  // box names the value that failed.
  store->failWrites = {"RandomMenu"};
  BoxAnswerer answer;
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(answer.boxes.size(), 1u);
  EXPECT_TRUE(answer.boxes[0].text.contains("RandomMenu"));
  EXPECT_EQ(answer.boxes[0].icon, QMessageBox::Critical);
}

TEST_F(WindowTest, StoredSettingsShapeTheWindowAtStart) {
  // With keyExists set, the stored values shape the start: the status line is hidden, Random is
  // unchecked, and the placement reads top 33, left 44, height 301, width 277.
  store->keyExists = true;
  store->values = {{"StatusBarMenu", 0}, {"RandomMenu", 0},     {"WindowTop", 33},
                   {"WindowLeft", 44},   {"WindowHeight", 301}, {"WindowWidth", 277}};
  Start();
  EXPECT_FALSE(window->statusBar()->isVisible());
  EXPECT_FALSE(window->MenuItem("RandomMenu")->isChecked());
  EXPECT_FALSE(window->MenuItem("StatusBarMenu")->isChecked());
  EXPECT_EQ(window->Placement(), (TWindowPlacement{33, 44, 301, 277}));
}

}  // namespace
}  // namespace kelvo::testing
