// The window of a running station as a user works it, with real key and
// mouse events: the boxes that have an editor typed key by key, the
// "Remote" page after a "Connect" on a station's icon, the "Who is" panel
// over the map, what "Learn" and "Edit StationList" say in the window, and
// the listened stations kept through what the user does in the station
// chooser and on the map.
//
// PELTROVAN_WINDOW_SHOTS names a folder to save what the user sees in: the
// calibration page after an angle was typed (calib-local.png), the "Remote"
// page after a "Connect" (remote.png), the "Who is" panel over the map
// (whois.png) and the window after Escape in the opened station chooser
// (remote-escape.png).
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/frmpeltrovan.h"
#include "app/pictureview.h"
#include "location/builtinmap.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "support/fakepeer.h"
#include "support/mapheader.h"
#include "support/peerlines.h"
#include "support/qtenv.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"
#include "support/widgetapp.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterWidgetApp();

constexpr int kWaitMs = 5000;

// One key as a user types it: pressed; while it is held the box repaints
// and the window runs what that set going; then released.
void TypeKey(QLineEdit* box, char c) {
  const Qt::Key key = c == '\b'  ? Qt::Key_Backspace
                      : c == '.' ? Qt::Key_Period
                                 : static_cast<Qt::Key>(Qt::Key_0 + (c - '0'));
  const QString text = c == '\b' ? QString() : QString(QChar(c));
  const std::unique_ptr<testing::PaintCounter> painted = std::make_unique<testing::PaintCounter>(box);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(box, &press);
  EXPECT_TRUE(testing::WaitUntil([&] { return painted->paints > 0; }, kWaitMs)) << "no repaint";
  // What the repaint posted (the window's own paint handler) runs too.
  QApplication::processEvents();
  QApplication::processEvents();
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(box, &release);
}

using Settings = std::vector<std::tuple<std::string, std::string, std::string>>;

class StationWindow : public ::testing::Test {
 protected:
  // Station A in the middle of the built-in map with B (slot 1) and C
  // (slot 2) listed; B is the shown station. Then its window, shown.
  void Start(const Settings& extra = {}, std::vector<std::string> moreStations = {}) {
    testing::StationSetup setup;
    setup.name = "Station A";
    setup.latitude = C_DEFAULTMAP.latitude;
    setup.longitude = C_DEFAULTMAP.longitude;
    std::vector<std::string> stations = {testing::StationListLine(1, "Station B", "127.2.0.2", 48.15, 11.58),
                                         testing::StationListLine(2, "Station C", "127.2.0.3", 52.37, 4.90)};
    stations.insert(stations.end(), moreStations.begin(), moreStations.end());
    setup.stationList = testing::StationListFile(stations);
    setup.settings = {{"ClientSocket", "Tag 0", "1"}, {"ClientSocket", "Tag 1", ""}, {"Setting", "MapperIndex", "1"}};
    for (const auto& e : extra) setup.settings.push_back(e);
    setup.startTime = MakeDate(2026, 6, 1, 19, 20, 0);
    rig = std::make_unique<testing::StationRig>(dir.path(), setup);
    // As the program does: the window is built before start-up.
    w = std::make_unique<FrmPeltrovan>(f());
    rig->Start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  }
  void TearDown() override {
    w.reset();
    rig.reset();
  }
  FormControls& f() { return rig->station.window.form; }
  Station& s() { return rig->station; }
  ClassMapper& slot(int i) { return *s().location.Mappers[static_cast<std::size_t>(i)]; }
  template <class W>
  W* Widget(const Control& c) {
    W* x = w->widgetFor<W>(c);
    EXPECT_NE(x, nullptr) << c.Name;
    return x;
  }
  // A click on the direction display shows the map.
  void ShowMap() {
    QTest::mouseClick(Widget<PictureView>(f().Picture1), Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(f().Picture4.Visible());
  }
  // A menu item of a station icon's pop-up menu: right click on the icon,
  // then the item.
  void IconMenu(int station, MenuItem& item) {
    QTest::mouseClick(Widget<PictureView>(f().Picture7[static_cast<std::size_t>(station)]), Qt::RightButton, {},
                      QPoint(4, 4));
    auto* menu = qobject_cast<QMenu*>(w->objectFor(f().mnuPopUp));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(testing::WaitUntil([&] { return menu->isVisible(); }, kWaitMs));
    auto* action = qobject_cast<QAction*>(w->objectFor(item));
    ASSERT_NE(action, nullptr);
    action->trigger();
    menu->close();
  }
  // Whether PELTROVAN_WINDOW_SHOTS names a folder for the grabs.
  static bool ShotsWanted() {
    const char* folder = std::getenv("PELTROVAN_WINDOW_SHOTS");
    return folder != nullptr && *folder != 0;
  }
  // Saves a grab in PELTROVAN_WINDOW_SHOTS, when it names a folder.
  static void Save(const QImage& image, const char* name) {
    if (!ShotsWanted()) return;
    const char* folder = std::getenv("PELTROVAN_WINDOW_SHOTS");
    const std::string file = (std::filesystem::path(folder) / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
    std::printf("window shot: %s\n", file.c_str());
  }
  QImage Grab() {
    QApplication::processEvents();
    return w->grab().toImage();
  }

  testing::TempDir dir;
  std::unique_ptr<testing::StationRig> rig;
  std::unique_ptr<FrmPeltrovan> w;
};

// A box the user types into, on its page: the text the box shows after
// each key's release, and where the value went at the end.
struct TypedBox {
  const char* what;
  TextBox FormControls::*box;
  int page;        // of the main tabs
  int calibPage;   // of the calibration tabs, -1 for none
  const char* keys;
  std::vector<const char*> shown;
  std::function<bool(Station&)> taken;
};

TEST_F(StationWindow, EveryBoxWithAnEditorTakesWhatIsTypedKeyByKey) {
  const std::vector<TypedBox> cases = {
      // The editor rewrites the value formatted "0.0", so "1" becomes
      // "1.0" with the cursor after the "1".
      {"own correction angle", &FormControls::txtLocalCorrectionAngle, 0, 0, "1.5\b7",
       {"1.0", "1.0", "1.5", "1.0", "1.7"},
       [](Station& s) { return s.settings.LocalCorrectionAngle == 1.7; }},
      {"shown station's correction angle", &FormControls::txtCorrectionAngle, 0, 1, "2.5",
       {"2.0", "2.0", "2.5"},
       [](Station& s) { return s.settings.CorrectionAngle == 2.5 && s.location.Mappers[1]->dCorrectionAngle == 2.5; }},
      {"shown station's address", &FormControls::txtRemoteHost, 1, -1, "127.2.0.9",
       {"1", "12", "127", "127.", "127.2", "127.2.", "127.2.0", "127.2.0.", "127.2.0.9"},
       [](Station& s) { return s.location.Mappers[1]->sIP == "127.2.0.9"; }},
      {"shown station's clock pre-drift", &FormControls::txtClockDrift, 2, -1, "120", {"1", "12", "120"},
       [](Station& s) { return s.location.Mappers[1]->Corr->dPreDrift == 120.0; }},
  };
  Start();
  // The calibration pages take input while the map is shown.
  ShowMap();
  for (const TypedBox& c : cases) {
    SCOPED_TRACE(c.what);
    f().SSTab1.SetTab(c.page);
    if (c.calibPage >= 0) {
      f().SSTab3.SetTab(1);
      f().SSTab4.SetTab(c.calibPage);
    }
    auto* box = Widget<QLineEdit>(f().*c.box);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(testing::WaitUntil([&] { return box->isVisible() && box->isEnabled(); }, kWaitMs));
    box->setFocus();
    box->selectAll();
    for (std::size_t k = 0; c.keys[k] != 0; ++k) {
      TypeKey(box, c.keys[k]);
      EXPECT_EQ(box->text().toStdString(), c.shown.at(k)) << "key " << k;
    }
    EXPECT_TRUE(c.taken(s()));
    // The window repainted and shows the station again: the box keeps it.
    f().Form.Paint();
    EXPECT_EQ(box->text().toStdString(), c.shown.back());
    if (c.box == &FormControls::txtLocalCorrectionAngle) {
      // The calibration page as the user sees it, with what "Learn" said
      // under its buttons: a station listening to one peer learns nothing.
      QTest::mouseClick(Widget<QPushButton>(f().cmdLearnpSD), Qt::LeftButton);
      auto* learned = Widget<QLabel>(f().lblLearn);
      ASSERT_NE(learned, nullptr);
      EXPECT_TRUE(learned->isVisible());
      EXPECT_EQ(learned->text().toStdString(),
                "Learn: nothing learned, listens to 1 station, learning needs two");
      Save(Grab(), "calib-local.png");
      // The next change of a calibration takes it away.
      QTest::mouseClick(Widget<QPushButton>(f().cmdUndopSD), Qt::LeftButton);
      EXPECT_TRUE(learned->text().isEmpty());
    }
  }
  EXPECT_TRUE(rig->box.shown.empty());
}

TEST_F(StationWindow, TheRemotePageShowsTheConnectedStationFromItsOwnSlot) {
  Start();
  // No editor is set up here.
  rig->launcher.missing = {"notepad"};
  slot(1).lCorrelatedPlottedCount = 3;
  slot(2).lCorrelatedPlottedCount = 7;
  f().SSTab1.SetTab(1);
  // B chosen in the station chooser, as a user picks it from the list.
  auto* chooser = Widget<QComboBox>(f().cmbRemoteHost);
  ASSERT_NE(chooser, nullptr);
  f().SSTab1.GotFocus();  // the chooser is filled when the tabs get the focus
  ASSERT_GE(chooser->count(), 2);
  chooser->setCurrentIndex(0);
  emit chooser->activated(0);
  ASSERT_EQ(s().settings.MapperIndex, 1);
  ASSERT_EQ(chooser->currentText().toStdString(), "Station B");
  f().txtDateRecv.SetText("19:19:58 1899/12/30 00:00:02, 045.0, -070.0");  // B's last line

  // "Connect" on C's icon, on the map.
  ShowMap();
  IconMenu(2, f().cmdConnect);
  ASSERT_EQ(s().settings.MapperIndex, 2);
  QApplication::processEvents();
  // The name, the address and the read-outs are all C's.
  EXPECT_EQ(chooser->currentText().toStdString(), "Station C");
  EXPECT_EQ(chooser->currentIndex(), 1);
  EXPECT_EQ(Widget<QLineEdit>(f().txtRemoteHost)->text().toStdString(), "127.2.0.3");
  EXPECT_EQ(Widget<QLabel>(f().lblStrikeCount4)->text().toStdString(), "7");
  EXPECT_TRUE(Widget<QLineEdit>(f().txtDateRecv)->text().isEmpty());
  // A repaint keeps them so.
  f().Form.Paint();
  EXPECT_EQ(chooser->currentText().toStdString(), "Station C");

  // "Edit StationList" without an editor says so beside the button.
  QTest::mouseClick(Widget<QPushButton>(f().cmdEditStationList), Qt::LeftButton);
  auto* said = Widget<QLabel>(f().lblEditStationList);
  ASSERT_NE(said, nullptr);
  EXPECT_TRUE(said->isVisible());
  EXPECT_NE(said->text().indexOf("No text editor found"), -1);
  EXPECT_NE(said->text().indexOf("VISUAL"), -1);
  EXPECT_NE(said->text().indexOf("EDITOR"), -1);
  Save(Grab(), "remote.png");
  EXPECT_TRUE(rig->box.shown.empty());
}

TEST_F(StationWindow, TheWhoIsPanelShowsItsWholeTextAndLeavesTheHeaderReadable) {
  Start();
  ClassMapper& b = slot(1);
  b.dLastHeared = MakeDate(2026, 6, 1, 19, 16, 30);
  b.sRemoteIP = "127.2.0.2";
  b.dClock = 22049.98765;
  ShowMap();
  auto* map = Widget<PictureView>(f().Picture4);
  ASSERT_NE(map, nullptr);
  // A left click on B's icon, then "Who is" from its menu.
  QTest::mouseClick(Widget<PictureView>(f().Picture7[1]), Qt::LeftButton, {}, QPoint(4, 4));
  IconMenu(1, f().cmdWhoIs);
  ASSERT_TRUE(f().cmdWhoIs.Checked());
  const QImage shot = Grab();
  Save(shot, "whois.png");

  // Every label shows all of its text.
  const QRect header(0, 0, 130, 115);  // the band, the version and the age key
  std::string texts;
  for (Label* l : {&f().lblWhoIs, &f().LblStationName, &f().lblStationIp, &f().lblStationHostName,
                   &f().LblStationLastHeared, &f().LblStationClock}) {
    auto* label = Widget<QLabel>(*l);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible()) << l->Name;
    EXPECT_FALSE(label->text().isEmpty()) << l->Name;
    EXPECT_GE(label->width(), label->sizeHint().width()) << l->Name << " cut: " << label->text().toStdString();
    EXPECT_GE(label->height(), label->fontMetrics().height()) << l->Name;
    // Its place on the map, in map pixels, stays off the header.
    const QRect on(map->toScale(label->geometry().topLeft()).toPoint(), label->size());
    EXPECT_FALSE(on.intersects(header)) << l->Name << " at " << on.x() << "," << on.y();
    EXPECT_TRUE(QRect(0, 0, f().Picture4.Width(), f().Picture4.Height()).contains(on)) << l->Name;
    texts += label->text().toStdString() + "\n";
  }
  EXPECT_NE(texts.find("19:16:30"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Station B"), std::string::npos) << texts;
  // The details do not lie over each other.
  const std::vector<Label*> details = {&f().LblStationName, &f().lblStationIp, &f().lblStationHostName,
                                       &f().LblStationLastHeared, &f().LblStationClock};
  for (std::size_t i = 0; i + 1 < details.size(); ++i) {
    const QRect here = Widget<QLabel>(*details[i])->geometry();
    const QRect next = Widget<QLabel>(*details[i + 1])->geometry();
    EXPECT_FALSE(here.intersects(next)) << details[i]->Name;
  }
  EXPECT_TRUE(testing::HeaderShown(map->grab().toImage(), *map));
}

// ---- the listened stations -----------------------------------------------------

// What the user does in the window, with the window's real widgets.
class ListenedStations;
using UserSteps = std::function<void(ListenedStations&)>;

struct ListenedCase {
  const char* what;  // the test's name
  UserSteps steps;
  int16_t shown;   // the station shown after the steps
  int16_t client;  // and its client socket
  std::vector<std::string> tags = {"1", "2"};  // the client sockets' tags after the steps
  // With PELTROVAN_WINDOW_SHOTS: the window after the steps, with B and C
  // answering, saved under this name; null for none.
  const char* shot = nullptr;
};
void PrintTo(const ListenedCase& c, std::ostream* os) { *os << c.what; }

// Station A listens to B (slot 1) with client socket 0 and to C (slot 2)
// with socket 1, and lists D (slot 3); B is shown, on the "Remote" page.
// Whatever the user does in the station chooser or on the map, both stay
// listened to unless the user chose D, which takes the socket that the
// choice names: the tags in memory and, after the shut-down's saves, in
// the settings file.
class ListenedStations : public StationWindow, public ::testing::WithParamInterface<ListenedCase> {
 public:
  QComboBox* Chooser() { return Widget<QComboBox>(f().cmbRemoteHost); }
  // A click on a page of the main tabs, as a user's mouse does it: the tab
  // strip takes the focus.
  void ClickTab(int page) {
    auto* tabs = Widget<QTabWidget>(f().SSTab1);
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(page).center());
    QApplication::processEvents();
    EXPECT_EQ(f().SSTab1.Tab(), page);
  }
  // Opens the chooser's list as its arrow does.
  void OpenChooser() {
    QComboBox* box = Chooser();
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->showPopup();
    ASSERT_TRUE(testing::WaitUntil([&] { return box->view()->isVisible(); }, kWaitMs));
  }
  void PressEscape() {
    QTest::keyClick(Chooser()->view(), Qt::Key_Escape);
    ASSERT_TRUE(testing::WaitUntil([&] { return !Chooser()->view()->isVisible(); }, kWaitMs));
  }
  // Clicks item `item` in the opened list.
  void ClickItem(int item) {
    QAbstractItemView* view = Chooser()->view();
    const QPoint at = view->visualRect(view->model()->index(item, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(testing::WaitUntil([&] { return !view->isVisible(); }, kWaitMs));
  }
  void ChooseItem(int item) {
    OpenChooser();
    ClickItem(item);
  }
  // "Connect" from the menu of station `station`'s icon, after a left click
  // on the icon of `before`.
  void ConnectOnMap(int before, int station) {
    if (!f().Picture4.Visible()) ShowMap();
    QTest::mouseClick(Widget<PictureView>(f().Picture7[static_cast<std::size_t>(before)]), Qt::LeftButton, {},
                      QPoint(4, 4));
    ASSERT_EQ(s().window.map.SelectedStation, before);
    IconMenu(station, f().cmdConnect);
  }
  std::vector<std::string> Tags() {
    std::vector<std::string> tags;
    for (const auto& socket : s().net.sckClient) tags.push_back(socket->Tag);
    return tags;
  }
};

TEST_P(ListenedStations, StayListenedUnlessTheUserChoseAnother) {
  const ListenedCase& c = GetParam();
  // Only for a shot do B and C answer, so that it shows them connected:
  // the tests' listed peers lie where nothing listens.
  std::vector<std::unique_ptr<testing::FakePeer>> peers;
  const bool shot = c.shot != nullptr && ShotsWanted();
  if (shot) {
    peers.push_back(std::make_unique<testing::FakePeer>("127.2.0.2", kStationPort,
                                                        testing::Greeting("Station B", "011.58000", "048.15000")));
    peers.push_back(std::make_unique<testing::FakePeer>("127.2.0.3", kStationPort,
                                                        testing::Greeting("Station C", "004.90000", "052.37000")));
    for (const auto& peer : peers) ASSERT_TRUE(peer->listening()) << "a peer of the shot cannot listen";
  }
  const auto bothConnected = [&] {
    return s().net.sckClient[0]->State() == kSckConnected && s().net.sckClient[1]->State() == kSckConnected;
  };
  Start({{"ClientSocket", "Tag 1", "2"}}, {testing::StationListLine(3, "Station D", "127.2.0.4", 47.37, 8.54)});
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  // The map, where the icons show the connections, and the "Remote" page,
  // as a click on its tab shows it.
  ShowMap();
  ClickTab(1);
  ASSERT_GE(Chooser()->count(), 2);
  ASSERT_EQ(Tags(), (std::vector<std::string>{"1", "2"}));
  // The user was in the chooser and clicks the tab strip: the tabs' focus
  // fills the chooser again (no item chosen, the name still in its text).
  // A repaint of the whole window shows the choice again: on a real X
  // server late exposures may still bring one, and the click is repeated.
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        Chooser()->setFocus();
        ClickTab(1);
        return f().cmbRemoteHost.ListIndex() == -1;
      },
      kWaitMs));
  if (shot) {
    ASSERT_TRUE(testing::WaitUntil(bothConnected, kWaitMs)) << "B and C not connected";
  }
  c.steps(*this);
  QApplication::processEvents();
  if (shot) {
    EXPECT_TRUE(bothConnected());
    // The supervision's next second shows the shown station's connection.
    EXPECT_TRUE(testing::WaitUntil([&] { return f().txtStateClient.Text() == "Connected"; }, kWaitMs));
    Save(Grab(), c.shot);
  }

  EXPECT_EQ(Tags(), c.tags);
  EXPECT_EQ(s().settings.MapperIndex, c.shown);
  EXPECT_EQ(s().net.ClientIndex, c.client);
  EXPECT_EQ(Chooser()->currentText().toStdString(), slot(c.shown).sRemoteName);
  // The shut-down saves the tags: a restart listens to the same stations.
  w.reset();
  rig->Stop();
  const SettingsStore file(rig->ini());
  EXPECT_EQ(file.GetSetting(kAppName, "ClientSocket", "Tag 0", "?"), c.tags.at(0));
  EXPECT_EQ(file.GetSetting(kAppName, "ClientSocket", "Tag 1", "?"), c.tags.at(1));
  EXPECT_TRUE(rig->box.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ListenedStations,
    ::testing::Values(
        ListenedCase{"EscapeInTheOpenedChooser",
                     [](ListenedStations& t) {
                       t.OpenChooser();
                       t.PressEscape();
                     },
                     1, 0, {"1", "2"}, "remote-escape.png"},
        ListenedCase{"EscapeThenOtherPages", [](ListenedStations& t) {
                       t.OpenChooser();
                       t.PressEscape();
                       t.ClickTab(4);
                       t.ClickTab(1);
                       t.ClickTab(0);
                     }, 1, 0},
        ListenedCase{"TheShownStationChosenAgain", [](ListenedStations& t) { t.ChooseItem(0); }, 1, 0},
        ListenedCase{"TheOtherListenedStationChosenThenTheMapTab", [](ListenedStations& t) {
                       t.ChooseItem(1);
                       t.ClickTab(4);
                       t.ClickTab(1);
                       t.OpenChooser();
                       t.PressEscape();
                     }, 2, 1},
        ListenedCase{"ConnectOnTheOtherListenedStationWithBothSocketsInUse",
                     [](ListenedStations& t) { t.ConnectOnMap(1, 2); }, 2, 1},
        ListenedCase{"ConnectOnTheShownStation", [](ListenedStations& t) { t.ConnectOnMap(2, 1); }, 1, 0},
        // A station no socket listens to takes a socket as before: with
        // both in use, the chooser takes the one after the shown station's
        // and "Connect" the one of the station clicked before.
        ListenedCase{"AStationNotListenedChosen", [](ListenedStations& t) { t.ChooseItem(2); }, 3, 1, {"1", "3"}},
        ListenedCase{"ConnectOnAStationNotListened", [](ListenedStations& t) { t.ConnectOnMap(1, 3); }, 3, 0,
                     {"3", "2"}}),
    [](const ::testing::TestParamInfo<ListenedCase>& info) { return std::string(info.param.what); });

// At start no box holds the caret: the read-outs are rewritten with every
// detection, and a caret blinking in one of them would repaint the window
// twice a second for nothing. The first Tab enters the controls.
TEST_F(StationWindow, NoBoxHoldsTheCaretAtStartAndTabEntersTheControls) {
  Start();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QApplication::processEvents();
  QWidget* focused = QApplication::focusWidget();
  EXPECT_EQ(qobject_cast<QLineEdit*>(focused), nullptr)
      << "focus at start: " << (focused ? focused->objectName().toStdString() : "none");
  QTest::keyClick(w.get(), Qt::Key_Tab);
  focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_NE(focused, w.get());
  EXPECT_TRUE(w->isAncestorOf(focused));
}

}  // namespace
}  // namespace pv
