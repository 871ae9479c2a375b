// The main window on Qt's offscreen platform: every control gets a widget,
// user actions reach the thin controls' handlers, code changes reach the
// widgets without echoing back, pictures report the mouse in their own scale,
// and closing asks the station to stop once (window_stop_test.cpp: the stop
// itself, also by SIGTERM).
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bind.h"
#include "app/frmpeltrovan.h"
#include "app/pictureview.h"
#include "core/form.h"
#include "support/qtenv.h"
#include "support/widgetapp.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterWidgetApp();

using testing::PaintCounter;
using testing::WaitUntil;
constexpr int kWaitMs = 5000;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDesignValues(f);
    w = std::make_unique<FrmPeltrovan>(f);
    w->onPictureMouse = [this](const PictureMouseEvent& e) { mouse.push_back(e); };
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  }
  void TearDown() override { w.reset(); }

  template <class W>
  W* Widget(const Control& c) {
    W* x = w->widgetFor<W>(c);
    EXPECT_NE(x, nullptr) << c.Name;
    return x;
  }

  FormControls f;
  std::unique_ptr<FrmPeltrovan> w;
  std::vector<PictureMouseEvent> mouse;
};

// ---- building --------------------------------------------------------------------

TEST_F(WindowTest, EveryControlIsNamedAndBoundToItsOwnWidget) {
  std::set<QObject*> seen;
  int count = 0;
  ForEachControl(f, [&](Control& c) {
    ++count;
    EXPECT_FALSE(c.Name.empty());
    QObject* o = w->objectFor(c);
    EXPECT_NE(o, nullptr) << c.Name << "(" << c.Index << ")";
    if (o) {
      EXPECT_TRUE(seen.insert(o).second) << c.Name << " shares a widget";
    }
  });
  EXPECT_GT(count, kStationSlots + 150);  // the icons and the controls of every page
  EXPECT_EQ(f.Picture7[100].Name, "Picture7");
  EXPECT_EQ(f.Picture7[100].Index, 100);
  EXPECT_EQ(f.txtDiffTime[1].Index, 1);
}

TEST_F(WindowTest, BuildsTheSixTabControlsWithTheirPageCaptions) {
  struct Case {
    TabControl* tab;
    std::vector<const char*> captions;
  };
  const std::vector<Case> cases = {
      {&f.SSTab1, {"Radar", "Remote", "Sync", "Internet", "Map"}},
      {&f.SSTab2, {"Local Station", "Display Options"}},
      {&f.SSTab3, {"Setup", "Calib", "Gain", "Options", "About"}},
      {&f.SSTab4, {"Local", "Remote", "Drag && Drop"}},
      {&f.SSTab5, {"Antenna", "Filter", "Diag", "RAM Drv", "Alarm"}},
      {&f.SSTab6, {"0.00000 ", "00\xC2\xB0 00' 00\""}},
  };
  for (const Case& c : cases) {
    auto* tabs = Widget<QTabWidget>(*c.tab);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), static_cast<int>(c.captions.size())) << c.tab->Name;
    for (int i = 0; i < tabs->count(); ++i)
      EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(c.captions[static_cast<std::size_t>(i)]))
          << c.tab->Name << " page " << i;
  }
  // Nesting: the set-up tabs sit on the "Radar" page, the station tabs on "Map".
  EXPECT_TRUE(Widget<QTabWidget>(f.SSTab1)->widget(0)->isAncestorOf(Widget<QWidget>(f.SSTab3)));
  EXPECT_TRUE(Widget<QTabWidget>(f.SSTab3)->widget(0)->isAncestorOf(Widget<QWidget>(f.SSTab5)));
  EXPECT_TRUE(Widget<QTabWidget>(f.SSTab3)->widget(1)->isAncestorOf(Widget<QWidget>(f.SSTab4)));
  EXPECT_TRUE(Widget<QTabWidget>(f.SSTab1)->widget(4)->isAncestorOf(Widget<QWidget>(f.SSTab2)));
  EXPECT_TRUE(Widget<QTabWidget>(f.SSTab2)->widget(0)->isAncestorOf(Widget<QWidget>(f.SSTab6)));
}

TEST_F(WindowTest, ShowsOneViewAtATimeAndFollowsCodeChanges) {
  EXPECT_TRUE(Widget<QWidget>(f.Picture1)->isVisible());
  EXPECT_FALSE(Widget<QWidget>(f.Picture4)->isVisible());
  EXPECT_FALSE(Widget<QWidget>(f.lstOnline)->isVisible());
  EXPECT_GE(w->width(), 792);
  EXPECT_GE(w->height(), 573);

  f.Picture1.SetVisible(false);
  f.Picture4.SetVisible(true);
  f.lstOnline.SetVisible(true);
  EXPECT_FALSE(Widget<QWidget>(f.Picture1)->isVisible());
  EXPECT_TRUE(Widget<QWidget>(f.Picture4)->isVisible());
  EXPECT_TRUE(Widget<QWidget>(f.lstOnline)->isVisible());

  // Icons on the map follow their control's position, in map pixels.
  f.Picture7[5].Move(100, 200);
  EXPECT_EQ(Widget<QWidget>(f.Picture7[5])->pos(), QPoint(102, 202));  // inside the 2 px frame
  // So do the frame of the shown station and the labels of the map.
  f.ShapeMapperIndex.Move(99, 199, 11, 11);
  EXPECT_EQ(Widget<QWidget>(f.ShapeMapperIndex)->geometry(), QRect(101, 201, 11, 11));
  // A "Who is" label sizes itself to its text, and its control learns the
  // size at once.
  f.lblWhoIs.SetCaption("Station B, far away");
  f.lblWhoIs.Move(300, 40, 20, 5);
  f.lblWhoIs.SetVisible(true);
  auto* who = Widget<QLabel>(f.lblWhoIs);
  EXPECT_EQ(who->geometry(), QRect(QPoint(302, 42), who->sizeHint()));
  EXPECT_EQ(f.lblWhoIs.Width(), who->sizeHint().width());
  EXPECT_EQ(f.lblWhoIs.Height(), who->sizeHint().height());
  EXPECT_TRUE(who->isVisible());

  f.Form.SetCaption("V8.5.31 Peltrovan - test");
  EXPECT_EQ(w->windowTitle(), QStringLiteral("V8.5.31 Peltrovan - test"));
}

// ---- text boxes ------------------------------------------------------------------

TEST_F(WindowTest, TypingRunsChangeForEveryEditAndKeyUpForEveryKey) {
  f.SSTab1.SetTab(4);  // "Map", where the position boxes are
  auto* edit = Widget<QLineEdit>(f.txtLatitude);
  ASSERT_NE(edit, nullptr);
  edit->clear();
  f.txtLatitude.SetDesignText("");
  std::vector<std::string> changes;
  std::vector<std::pair<int, int>> keys;
  f.txtLatitude.Change = [&] { changes.push_back(f.txtLatitude.Text()); };
  f.txtLatitude.KeyUp = [&](int code, int shift) { keys.emplace_back(code, shift); };
  int enterDown = 0;
  f.txtLatitude.KeyDown = [&](int code, int) { enterDown += code == 13; };

  QTest::keyClicks(edit, "5,2");
  QTest::keyClick(edit, 'A', Qt::ShiftModifier);
  QTest::keyClick(edit, Qt::Key_Return);

  EXPECT_EQ(f.txtLatitude.Text(), "5,2A");
  EXPECT_EQ(changes, (std::vector<std::string>{"5", "5,", "5,2", "5,2A"}));
  // The Shift key's own release comes too, as on the old platform.
  EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{
                      {53, 0}, {188, 0}, {50, 0}, {65, 1}, {16, 0}, {13, 0}}));
  EXPECT_EQ(enterDown, 1);

  // A character that Windows-1252 cannot hold: the box shows what the
  // program holds, so widget and control never disagree.
  QKeyEvent arrow(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xE2\x86\x92"));
  QApplication::sendEvent(edit, &arrow);
  EXPECT_EQ(f.txtLatitude.Text(), "5,2A?");
  EXPECT_EQ(edit->text(), QStringLiteral("5,2A?"));
}

TEST_F(WindowTest, CodeTextReachesTheWidgetWithoutEchoEvenWhenTheHandlerRewrites) {
  // The box's page is shown: a box out of sight takes its text when it
  // shows (below).
  f.SSTab1.SetTab(4);
  f.SSTab2.SetTab(1);
  auto* edit = Widget<QLineEdit>(f.txtAngularSeparation);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->isVisible());
  int changes = 0;
  // An editor that rewrites its own box, as the validated boxes do.
  f.txtAngularSeparation.Change = [&] {
    ++changes;
    if (f.txtAngularSeparation.Text() == "7") f.txtAngularSeparation.SetText("7.0");
  };
  f.txtAngularSeparation.SetText("7");
  EXPECT_EQ(changes, 2);  // the rewrite runs the editor once more, which then finds nothing to do
  EXPECT_EQ(edit->text(), QStringLiteral("7.0"));

  // Red while invalid, as a validated box shows it.
  f.txtAngularSeparation.SetBackColor(0x0000FF);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 0, 0));

  // Windows-1252 bytes arrive as their characters, and come back unchanged.
  f.txtStationName.SetText("Caf\xE9 \x80");
  f.SSTab2.SetTab(0);
  EXPECT_EQ(Widget<QLineEdit>(f.txtStationName)->text(), QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"));
}

TEST_F(WindowTest, ABoxOutOfSightTakesItsTextWhenItShows) {
  // The "Gain" page, with the detector's read-outs, is not shown.
  auto* box = Widget<QLineEdit>(f.txtSigmaNoise);
  ASSERT_NE(box, nullptr);
  ASSERT_FALSE(box->isVisible());
  const QString before = box->text();
  for (const char* t : {"118", "121", "125"}) f.txtSigmaNoise.SetText(t);
  // Nothing laid out while the page is away.
  EXPECT_EQ(box->text(), before);
  f.txtSigmaNoise.SetForeColor(0x0000FF);
  f.SSTab3.SetTab(2);
  ASSERT_TRUE(box->isVisible());
  EXPECT_EQ(box->text(), QStringLiteral("125"));
  EXPECT_EQ(box->palette().color(QPalette::Text), QColor(255, 0, 0));
  // While shown it follows at once; on the page shown again it has the
  // text it was given while away, not the one it showed last.
  f.txtSigmaNoise.SetText("130");
  EXPECT_EQ(box->text(), QStringLiteral("130"));
  f.SSTab3.SetTab(0);
  f.txtSigmaNoise.SetText("131");
  f.SSTab3.SetTab(2);
  EXPECT_EQ(box->text(), QStringLiteral("131"));
  // A box hidden on purpose takes its text when it is shown.
  f.txtSigmaNoise.SetVisible(false);
  f.txtSigmaNoise.SetText("132");
  f.txtSigmaNoise.SetVisible(true);
  EXPECT_EQ(box->text(), QStringLiteral("132"));
}

// ---- check boxes, option buttons, lists -------------------------------------------------

TEST_F(WindowTest, CheckBoxClickRunsClickAndCodeValueMovesTheBox) {
  auto* box = Widget<QCheckBox>(f.Check1);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->isVisible());
  std::vector<int> clicks;
  f.Check1.Click = [&] { clicks.push_back(f.Check1.Value()); };

  const QPoint indicator(6, box->height() / 2);
  QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
  EXPECT_EQ(f.Check1.Value(), 1);
  EXPECT_TRUE(box->isChecked());

  f.Check1.SetValue(0);
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(clicks, (std::vector<int>{1, 0}));  // one per change, none echoed
}

TEST_F(WindowTest, OptionButtonsOfAGroupExcludeEachOtherBothWays) {
  f.SSTab3.SetTab(1);
  f.SSTab4.SetTab(2);
  auto* angle = Widget<QRadioButton>(f.OptionCalibrateAngle);
  auto* table = Widget<QRadioButton>(f.OptionCalibrateNonLinAngle);
  ASSERT_TRUE(angle && table);
  EXPECT_TRUE(table->isChecked());
  int angleClicks = 0;
  f.OptionCalibrateAngle.Click = [&] {
    ++angleClicks;
    EXPECT_FALSE(f.OptionCalibrateNonLinAngle.Value());  // cleared before the handler runs
  };

  QTest::mouseClick(angle, Qt::LeftButton, {}, QPoint(6, angle->height() / 2));
  EXPECT_TRUE(f.OptionCalibrateAngle.Value());
  EXPECT_FALSE(f.OptionCalibrateNonLinAngle.Value());
  EXPECT_EQ(angleClicks, 1);

  f.OptionCalibrateNonLinAngle.SetValue(true);
  EXPECT_TRUE(table->isChecked());
  EXPECT_FALSE(angle->isChecked());
  EXPECT_FALSE(f.OptionCalibrateAngle.Value());

  // Clearing the selected button from code clears its widget too.
  f.OptionCalibrateNonLinAngle.SetValue(false);
  EXPECT_FALSE(table->isChecked());
}

TEST_F(WindowTest, ComboChoiceSetsTheTextSilentlyThenClicksEvenForTheSameItem) {
  f.SSTab1.SetTab(1);
  auto* combo = Widget<QComboBox>(f.cmbRemoteHost);
  ASSERT_NE(combo, nullptr);
  f.cmbRemoteHost.AddItem("Alpha");
  f.cmbRemoteHost.AddItem("B\xE4ta");
  f.cmbRemoteHost.SetItemData(1, 2);
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(1), QString::fromUtf8("B\xC3\xA4ta"));

  std::vector<std::string> clicks;
  int changes = 0;
  f.cmbRemoteHost.Click = [&] { clicks.push_back(f.cmbRemoteHost.Text()); };
  f.cmbRemoteHost.Change = [&] { ++changes; };
  emit combo->activated(1);
  emit combo->activated(1);
  EXPECT_EQ(f.cmbRemoteHost.ListIndex(), 1);
  EXPECT_EQ(f.cmbRemoteHost.ItemData(1), 2);
  EXPECT_EQ(clicks, (std::vector<std::string>{"B\xE4ta", "B\xE4ta"}));
  EXPECT_EQ(changes, 0);

  QTest::keyClicks(combo->lineEdit(), "x");
  EXPECT_EQ(changes, 1);

  f.cmbRemoteHost.Clear();
  EXPECT_EQ(combo->count(), 0);
}

// The list filled again leaves no item chosen and the name in the box's
// text. Only an item chosen in the list runs the box's Click; the combo
// box's own choice of the item its text names, when the text loses the
// focus or takes Return, is not the user's.
TEST_F(WindowTest, ComboRunsClickOnlyForAnItemChosenInItsList) {
  struct Case {
    const char* what;
    std::function<void(QComboBox*)> steps;
    std::vector<std::string> clicks;
  };
  const auto openList = [](QComboBox* combo) { ASSERT_TRUE(testing::OpenComboList(combo, kWaitMs)); };
  const auto clickItem = [](QComboBox* combo, int item) {
    ASSERT_TRUE(testing::ClickComboItem(combo, item, kWaitMs));
  };
  const std::vector<Case> cases = {
      {"the focus leaves the box",
       [](QComboBox* combo) {
         combo->setFocus();
         QApplication::processEvents();
         combo->window()->setFocus();
         QApplication::processEvents();
       },
       {}},
      {"the list opened and closed by Escape",
       [&](QComboBox* combo) {
         openList(combo);
         QTest::keyClick(combo->view(), Qt::Key_Escape);
       },
       {}},
      {"Return in the box's text",
       [](QComboBox* combo) {
         combo->setFocus();
         QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
       },
       {}},
      {"the named item clicked in the list",
       [&](QComboBox* combo) {
         openList(combo);
         clickItem(combo, 0);
       },
       {"Alpha"}},
      {"another item clicked in the list",
       [&](QComboBox* combo) {
         openList(combo);
         clickItem(combo, 1);
       },
       {"Bravo"}},
  };
  f.SSTab1.SetTab(1);
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  auto* combo = Widget<QComboBox>(f.cmbRemoteHost);
  ASSERT_NE(combo, nullptr);
  std::vector<std::string> clicks;
  f.cmbRemoteHost.Click = [&] { clicks.push_back(f.cmbRemoteHost.Text()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.cmbRemoteHost.Clear();
    for (const char* name : {"Alpha", "Bravo"}) f.cmbRemoteHost.AddItem(name);
    f.cmbRemoteHost.SetDesignText("Alpha");
    ASSERT_EQ(combo->currentIndex(), -1);
    ASSERT_EQ(combo->currentText().toStdString(), "Alpha");
    clicks.clear();
    c.steps(combo);
    QApplication::processEvents();
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST_F(WindowTest, ListChoiceClicksAndDoubleClicks) {
  f.Frame3.SetVisible(true);
  auto* list = Widget<QListWidget>(f.File2);
  ASSERT_NE(list, nullptr);
  for (const char* n : {"a.bmp", "b.jpg"}) f.File2.AddItem(n);
  int clicks = 0, doubles = 0;
  f.File2.Click = [&] { ++clicks; };
  f.File2.DblClick = [&] { ++doubles; };

  const QPoint second = list->visualItemRect(list->item(1)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(f.File2.ListIndex(), 1);
  EXPECT_EQ(clicks, 1);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(doubles, 1);

  // A selection made by code raises the click as well (the chooser relies on it).
  f.File2.SetListIndex(0);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(list->currentRow(), 0);
}

TEST_F(WindowTest, SyncReadoutsClickAndSwitchTheirBackground) {
  f.SSTab1.SetTab(2);
  auto* readout = Widget<QLabel>(f.txtDiffTime[0]);
  ASSERT_NE(readout, nullptr);
  ASSERT_TRUE(readout->isVisible());
  int clicks = 0;
  f.txtDiffTime[0].Click = [&] { ++clicks; };
  QTest::mouseClick(readout, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);

  f.txtDiffTime[0].SetCaption("12 D 0 V 3.5");
  EXPECT_EQ(readout->text(), QStringLiteral("12 D 0 V 3.5"));
  EXPECT_TRUE(readout->autoFillBackground());
  f.txtDiffTime[0].SetBackStyle(0);
  EXPECT_FALSE(readout->autoFillBackground());
  // The picture slides inside its page; the read-outs sit on the picture.
  f.PicSync[0].Move(-67, 0);
  EXPECT_EQ(Widget<QWidget>(f.PicSync[0])->pos(), QPoint(-67, 0));
  EXPECT_EQ(readout->parentWidget(), Widget<QWidget>(f.PicSync[0]));
}

// ---- tabs -----------------------------------------------------------------------

TEST_F(WindowTest, TabChangesFromBothSidesRunClickWithThePreviousPage) {
  auto* tabs = Widget<QTabWidget>(f.SSTab1);
  ASSERT_NE(tabs, nullptr);
  std::vector<std::pair<int, int>> clicks;  // (previous, now)
  f.SSTab1.Click = [&](int previous) { clicks.emplace_back(previous, f.SSTab1.Tab()); };

  f.SSTab1.SetTab(2);  // code
  EXPECT_EQ(tabs->currentIndex(), 2);

  QTabBar* bar = tabs->tabBar();
  const QRect internet = bar->tabRect(3);
  ASSERT_TRUE(bar->rect().contains(internet.center()));
  QTest::mouseClick(bar, Qt::LeftButton, {}, internet.center());  // the user
  EXPECT_EQ(f.SSTab1.Tab(), 3);

  // A click on the page already shown runs the handler with that page.
  QTest::mouseClick(bar, Qt::LeftButton, {}, internet.center());
  EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{0, 2}, {2, 3}, {3, 3}}));
}

TEST_F(WindowTest, TabStripFocusReachesTheTabControl) {
  int got = 0, lost = 0;
  f.SSTab1.GotFocus = [&] { ++got; };
  f.SSTab1.LostFocus = [&] { ++lost; };
  QTabBar* bar = Widget<QTabWidget>(f.SSTab1)->tabBar();
  bar->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(WaitUntil([&] { return got == 1; }, kWaitMs));
  f.txtStationName.SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return lost == 1; }, kWaitMs));

  // The server list refills itself when it gets the focus.
  int comboGot = 0;
  f.CmbStateServer.GotFocus = [&] { ++comboGot; };
  f.SSTab1.SetTab(1);
  f.CmbStateServer.SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return comboGot == 1; }, kWaitMs));
}

TEST_F(WindowTest, RepaintRunsThePaintHandlerAfterThePaint) {
  int paints = 0;
  f.Form.Paint = [&] { ++paints; };
  w->update();
  w->repaint();
  ASSERT_TRUE(WaitUntil([&] { return paints >= 1; }, kWaitMs));
}

TEST_F(WindowTest, OnlyTheWindowsOwnRepaintRunsThePaintHandler) {
  int paints = 0;
  f.Form.Paint = [&] { ++paints; };
  auto* readout = Widget<QLineEdit>(f.Text3);
  auto* count = Widget<QLabel>(f.Text2);
  ASSERT_TRUE(readout && count);
  PaintCounter window(w.get());
  PaintCounter readoutPainted(readout);
  PaintCounter countPainted(count);
  QApplication::processEvents();
  paints = 0;
  window.paints = 0;

  // Read-outs with new values repaint themselves, and the window's
  // background behind them: not the window's own repaint.
  f.Text3.SetText("123.4 deg  0.5 %  N:12");
  f.Text2.SetCaption("4711");
  ASSERT_TRUE(WaitUntil([&] { return readoutPainted.paints > 0 && countPainted.paints > 0; }, kWaitMs));
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_GT(window.paints, 0);
  EXPECT_EQ(paints, 0);

  // The window repainted whole, resized, or hidden and shown again: its own.
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"update", [&] { w->update(); }},
      {"resize", [&] { w->resize(w->width() + 8, w->height() + 8); }},
      {"shown again", [&] {
         w->hide();
         w->show();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    paints = 0;
    c.act();
    EXPECT_TRUE(WaitUntil([&] { return paints >= 1; }, kWaitMs));
  }
}

// ---- pictures ---------------------------------------------------------------------

TEST_F(WindowTest, PictureMouseArrivesInThePicturesScale) {
  f.Picture1.SetVisible(false);
  f.Picture5.SetVisible(true);  // the history: 24 hours across, 180 degrees down
  auto* view = Widget<PictureView>(f.Picture5);
  ASSERT_NE(view, nullptr);
  const int frame = view->frame();

  struct Case {
    Qt::MouseButton button;
    int pixelX, pixelY;
    int expectButton;
  };
  for (const Case& c : {Case{Qt::LeftButton, 278, 100, 1}, Case{Qt::RightButton, 0, 556, 2}}) {
    mouse.clear();
    QTest::mouseClick(view, c.button, Qt::ShiftModifier, QPoint(frame + c.pixelX, frame + c.pixelY));
    std::vector<MouseKind> kinds;
    for (const auto& e : mouse)
      if (e.kind != MouseKind::Move) kinds.push_back(e.kind);
    ASSERT_EQ(kinds, (std::vector<MouseKind>{MouseKind::Down, MouseKind::Up, MouseKind::Click}));
    const PictureMouseEvent& click = mouse.back();
    EXPECT_EQ(click.name, "Picture5");
    EXPECT_EQ(click.index, -1);
    EXPECT_EQ(click.button, c.expectButton);
    EXPECT_EQ(click.shift, 1);
    EXPECT_DOUBLE_EQ(click.x, c.pixelX * 24.0 / kViewSize);
    EXPECT_DOUBLE_EQ(click.y, c.pixelY * 180.0 / kViewSize);
  }

  // A double click: the second press is a DblClick, and no second Click follows.
  mouse.clear();
  QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(frame + 10, frame + 10));
  int clicks = 0, doubles = 0;
  for (const auto& e : mouse) {
    clicks += e.kind == MouseKind::Click;
    doubles += e.kind == MouseKind::DblClick;
  }
  EXPECT_EQ(doubles, 1);
  EXPECT_LE(clicks, 1);
}

TEST_F(WindowTest, DraggingAStationIconReportsDragOverOnTheMap) {
  f.Picture1.SetVisible(false);
  f.Picture4.SetVisible(true);
  f.Picture7[7].Move(50, 60);
  auto* icon = Widget<PictureView>(f.Picture7[7]);
  auto* map = Widget<PictureView>(f.Picture4);
  ASSERT_TRUE(icon && map);
  icon->raise();

  auto send = [](QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button,
                 Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  };
  // A move without a button, then a press and a drag well past the drag distance.
  send(icon, QEvent::MouseMove, QPoint(4, 4), Qt::NoButton, Qt::NoButton);
  send(icon, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton, Qt::LeftButton);
  send(icon, QEvent::MouseMove, QPoint(44, 34), Qt::NoButton, Qt::LeftButton);
  send(icon, QEvent::MouseButtonRelease, QPoint(44, 34), Qt::LeftButton, Qt::NoButton);

  std::vector<MouseKind> kinds;
  for (const auto& e : mouse) kinds.push_back(e.kind);
  ASSERT_EQ(kinds, (std::vector<MouseKind>{MouseKind::Move, MouseKind::Down, MouseKind::DragOver}));
  EXPECT_EQ(mouse[0].name, "Picture7");
  EXPECT_EQ(mouse[0].index, 7);
  const PictureMouseEvent& drag = mouse[2];
  EXPECT_EQ(drag.name, "Picture4");
  EXPECT_EQ(drag.sourceName, "Picture7");
  EXPECT_EQ(drag.sourceIndex, 7);
  EXPECT_DOUBLE_EQ(drag.x, 50 + 44);  // map pixels under the pointer
  EXPECT_DOUBLE_EQ(drag.y, 60 + 34);

  // Without a drag, the release reports the button (the icon's pop-up menu).
  mouse.clear();
  send(icon, QEvent::MouseButtonPress, QPoint(4, 4), Qt::RightButton, Qt::RightButton);
  send(icon, QEvent::MouseButtonRelease, QPoint(4, 4), Qt::RightButton, Qt::NoButton);
  ASSERT_EQ(mouse.size(), 3u);
  EXPECT_EQ(mouse[1].kind, MouseKind::Up);
  EXPECT_EQ(mouse[1].button, 2);
}

TEST_F(WindowTest, DrawingOnASurfaceRepaintsItsView) {
  auto* view = Widget<PictureView>(f.Picture1);
  ASSERT_NE(view, nullptr);
  const int frame = view->frame();
  QImage before = view->grab().toImage();
  EXPECT_EQ(before.pixelColor(frame + 10, frame + 20), QColor(0, 0, 0));

  f.Picture1.PSet(10, 20, Rgb(255, 255, 0));
  ASSERT_TRUE(WaitUntil(
      [&] { return view->grab().toImage().pixelColor(frame + 10, frame + 20) == QColor(255, 255, 0); },
      kWaitMs));
}

// ---- the pop-up menu --------------------------------------------------------------------

TEST_F(WindowTest, PopUpMenuOpensAndItsItemsRunTheirHandlers) {
  auto* menu = Widget<QMenu>(f.mnuPopUp);
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Select", "Connect", "Disconnect", "Who is", "Delete",
                                "Reset Correlation Counter", "Clear Correlation Display",
                                "Reset Correlator"}));

  f.mnuPopUp.PopUp();
  ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }, kWaitMs));
  menu->hide();

  // The check mark is the handler's: it inverts it itself.
  int presses = 0;
  f.cmdWhoIs.Click = [&] {
    ++presses;
    f.cmdWhoIs.SetChecked(!f.cmdWhoIs.Checked());
  };
  QAction* whoIs = w->widgetFor<QAction>(f.cmdWhoIs);
  ASSERT_NE(whoIs, nullptr);
  whoIs->trigger();
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(f.cmdWhoIs.Checked());
  EXPECT_TRUE(whoIs->isChecked());
  whoIs->trigger();
  EXPECT_FALSE(f.cmdWhoIs.Checked());
  EXPECT_FALSE(whoIs->isChecked());
}

// ---- closing ----------------------------------------------------------------------

TEST_F(WindowTest, ClosingRunsTheShutDownOnce) {
  int closes = 0;
  w->onClose = [&] { ++closes; };
  EXPECT_TRUE(f.Form.Visible());
  w->close();
  w->close();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(f.Form.Visible());
}

TEST_F(WindowTest, ControlsOutliveTheWindow) {
  w.reset();
  // Nothing is left pointing at the destroyed widgets.
  f.txtLatitude.SetText("1");
  f.Check1.SetValue(1);
  f.Picture1.PSet(1, 1, 0xFF);
  f.mnuPopUp.PopUp();
  f.txtStationName.SetFocus();
  f.SSTab1.SetTab(3);
  EXPECT_EQ(f.SSTab1.Tab(), 3);
}

// ---- design values and the thin controls themselves ---------------------------------------

TEST(FormDesign, AFirstStartShowsTheDesignValues) {
  FormControls f;
  SetDesignValues(f);
  const std::vector<std::pair<TextBox*, const char*>> texts = {
      {&f.txtStationName, "New Station"}, {&f.txtLatitude, "-89.99999"},
      {&f.txtLongitude, "-179.99999"},    {&f.txtTresholdQuotient, "80"},
      {&f.txtThresholdOffset, "0"},       {&f.txtMinStrength, "80"},
      {&f.txtAge, "30"},                  {&f.txtAngularSeparation, "10"},
      {&f.txtFocusWindow, "1"},           {&f.txtMinAuto, "99"},
      {&f.txtAngleAtServer, "000.0"},     {&f.txtAlarmRate, "10"},
      {&f.txtAlarmDistance, "25"},        {&f.txtAlarmLatitude, "52.0"},
      {&f.txtAlarmLongitude, "6.0"},      {&f.txtMindB, "- dB"},
      {&f.txtLastPing, "0.0.0.0"},        {&f.txtLocalClockDrift, "-100000"},
  };
  for (const auto& [box, text] : texts) EXPECT_EQ(box->Text(), text) << box->Name;

  const std::vector<std::pair<CheckBox*, int>> checks = {
      {&f.OptionCalibLocal, 1},     {&f.OptionCalibRemote, 1},
      {&f.OptionClockDriftCompensation, 1}, {&f.optStationListUpdate, 1},
      // Clear, so that start-up's checking of it runs its handler and saves "1".
      {&f.OptionHighPass, 0},       {&f.OptionLogLocalRemote, 0},
      {&f.OptionInhibit, 0},        {&f.OptionRealTime, 0},
      {&f.Check1, 0},               {&f.Check6, 0},
  };
  for (const auto& [box, value] : checks) EXPECT_EQ(box->Value(), value) << box->Name;

  EXPECT_TRUE(f.OptionCalibrateNonLinAngle.Value());
  EXPECT_FALSE(f.OptionCalibrateAngle.Value());
  EXPECT_EQ(f.File2.Pattern, "*.bmp;*.jpg;*.gif");
  EXPECT_EQ(f.File1.Pattern, "*N.csv");
  EXPECT_FALSE(f.Frame2.Visible());
  EXPECT_FALSE(f.lstOnline.Visible());
  EXPECT_TRUE(f.Picture1.Visible());
  EXPECT_FALSE(f.Picture5.Visible());
  // The views are 557 pixels square; the history is scaled in hours and degrees.
  EXPECT_EQ(f.Picture4.Width(), kViewSize);
  EXPECT_EQ(f.Picture4.Height(), kViewSize);
  EXPECT_DOUBLE_EQ(f.Picture5.ScaleWidth(), 24);
  EXPECT_DOUBLE_EQ(f.Picture5.ScaleHeight(), 180);
  EXPECT_EQ(f.Picture2.BackColor(), Rgb(0, 0, 64));
  // No real machine is named at design.
  EXPECT_NE(f.txtRemoteHost.Text().find("example.org"), std::string::npos);
  EXPECT_NE(f.txtHomePage.Text().find("example.org"), std::string::npos);
}

TEST(FormDesign, DesignValuesRunNoHandler) {
  FormControls f;
  int ran = 0;
  ForEachControl(f, [&](Control& c) {
    if (auto* t = dynamic_cast<TextBox*>(&c)) t->Change = [&] { ++ran; };
    if (auto* b = dynamic_cast<CheckBox*>(&c)) b->Click = [&] { ++ran; };
    if (auto* o = dynamic_cast<OptionButton*>(&c)) o->Click = [&] { ++ran; };
    if (auto* l = dynamic_cast<ListControl*>(&c)) {
      l->Click = [&] { ++ran; };
      l->Change = [&] { ++ran; };
    }
    if (auto* t = dynamic_cast<TabControl*>(&c)) t->Click = [&](int) { ++ran; };
  });
  SetDesignValues(f);
  EXPECT_EQ(ran, 0);
}

TEST(ThinControls, ListItemDataStaysWithItsItem) {
  ListControl l;
  for (const char* s : {"a", "b", "c"}) l.AddItem(s);
  for (int i = 0; i < 3; ++i) l.SetItemData(i, 10 + i);
  l.RemoveItem(0);
  EXPECT_EQ(l.ItemData(0), 11);
  EXPECT_EQ(l.ItemData(1), 12);
  EXPECT_EQ(l.ItemData(2), 0);   // beyond the list
  EXPECT_EQ(l.ItemData(-1), 0);
  l.Clear();
  l.AddItem("d");
  EXPECT_EQ(l.ItemData(0), 0);
}

TEST(KeyCodes, QtKeysMapToTheHandlersCodes) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    int code;
  };
  const std::vector<Case> cases = {
      {Qt::Key_A, Qt::NoModifier, 65},      {Qt::Key_Z, Qt::ShiftModifier, 90},
      {Qt::Key_0, Qt::NoModifier, 48},      {Qt::Key_7, Qt::KeypadModifier, 103},
      {Qt::Key_Return, Qt::NoModifier, 13}, {Qt::Key_Enter, Qt::KeypadModifier, 13},
      {Qt::Key_Backspace, Qt::NoModifier, 8}, {Qt::Key_Escape, Qt::NoModifier, 27},
      {Qt::Key_Left, Qt::NoModifier, 37},   {Qt::Key_Down, Qt::NoModifier, 40},
      {Qt::Key_Delete, Qt::NoModifier, 46}, {Qt::Key_F1, Qt::NoModifier, 112},
      {Qt::Key_Minus, Qt::NoModifier, 189}, {Qt::Key_Minus, Qt::KeypadModifier, 109},
      {Qt::Key_Period, Qt::NoModifier, 190}, {Qt::Key_Comma, Qt::NoModifier, 188},
      {Qt::Key_Exclam, Qt::ShiftModifier, 49}, {Qt::Key_unknown, Qt::NoModifier, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyCodeOf(c.key, c.mods), c.code) << c.key;
  EXPECT_EQ(ShiftStateOf(Qt::ShiftModifier | Qt::AltModifier), 5);
  EXPECT_EQ(ShiftStateOf(Qt::ControlModifier), 2);
  EXPECT_EQ(LabelText("Drag && Drop"), QStringLiteral("Drag & Drop"));
}

}  // namespace
}  // namespace pv
