// The window of a running station as a user works it, with real key and
// mouse events: the boxes that the program also writes, typed key by key;
// the correction curve after each change of its table or angle; the
// "Remote" page after a "Connect" on a station's icon; the "Who is" panel
// over the map; what "Learn" and "Edit StationList" say in the window; the
// longest texts of the read-outs, and the window made smaller than it can
// be; and the listened stations kept through what the user does in the
// station chooser and on the map.
//
// PELTROVAN_WINDOW_SHOTS names a folder to save what the user sees in: the
// calibration page after 1.7 was typed into the cleared correction box
// (calib-local.png) and after "Learn" (calib-learn.png), the "Remote" page
// after a "Connect" (remote.png), the "Who is" panel over the map
// (whois.png), the longest "Received" line (remote-received.png), drag
// read-outs (calib-readouts.png) and "Sync" read-outs (sync.png), the
// window made 600 x 400 from outside (small-window.png), and the window
// after Escape in the opened station chooser (remote-escape.png).
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFont>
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
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/frmpeltrovan.h"
#include "app/pictureview.h"
#include "core/numbertext.h"
#include "location/builtinmap.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "support/fakepeer.h"
#include "support/filebytes.h"
#include "support/mapheader.h"
#include "support/peerlines.h"
#include "support/qtenv.h"
#include "support/sferics.h"
#include "support/sitering.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"
#include "support/widgetapp.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterWidgetApp();

constexpr int kWaitMs = 5000;

// One key as a user types it: pressed; while it is held the box repaints
// and the window runs what that set going; then released. 'A' is Ctrl+A
// (select all), '\b' Backspace.
void TypeKey(QLineEdit* box, char c) {
  Qt::Key key = static_cast<Qt::Key>(Qt::Key_0 + (c - '0'));
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  QString text(QChar::fromLatin1(c));
  switch (c) {
    case '\b': key = Qt::Key_Backspace; text.clear(); break;
    case 'A': key = Qt::Key_A; mods = Qt::ControlModifier; text.clear(); break;
    case '.': key = Qt::Key_Period; break;
    case '-': key = Qt::Key_Minus; break;
    default: break;
  }
  const auto look = [box] { return box->text() + QChar(0) + box->selectedText(); };
  const QString before = look();
  const std::unique_ptr<testing::PaintCounter> painted = std::make_unique<testing::PaintCounter>(box);
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(box, &press);
  if (look() != before) {
    EXPECT_TRUE(testing::WaitUntil([&] { return painted->paints > 0; }, kWaitMs)) << "no repaint";
  }
  // What the repaint posted (the window's own paint handler) runs too.
  QApplication::processEvents();
  QApplication::processEvents();
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(box, &release);
}

// What a line edit shows after one more key, typed at the end of its text.
std::string AfterKey(std::string text, bool& selected, char c) {
  if (c == 'A') {
    selected = !text.empty();
    return text;
  }
  const bool replaced = std::exchange(selected, false);
  if (c == '\b') {
    if (replaced) return "";
    if (!text.empty()) text.pop_back();
    return text;
  }
  return (replaced ? std::string() : text) + c;
}

using Settings = std::vector<std::tuple<std::string, std::string, std::string>>;

class StationWindow : public ::testing::Test {
 protected:
  // Station A in the middle of the built-in map with B (slot 1) and C
  // (slot 2) listed; B is the shown station. Then its window, shown.
  void Start(const Settings& extra = {}, std::vector<std::string> moreStations = {}) {
    setup = testing::StationSetup{};
    setup.name = "Station A";
    setup.latitude = C_DEFAULTMAP.latitude;
    setup.longitude = C_DEFAULTMAP.longitude;
    std::vector<std::string> stations = {testing::StationListLine(1, "Station B", "127.2.0.2", 48.15, 11.58),
                                         testing::StationListLine(2, "Station C", "127.2.0.3", 52.37, cLongitude)};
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
  // Types keys into a box ('A' Ctrl+A, '\b' Backspace), as a user does.
  void Type(TextBox& c, const std::string& keys) {
    auto* box = Widget<QLineEdit>(c);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(testing::WaitUntil([&] { return box->isVisible() && box->isEnabled(); }, kWaitMs));
    box->setFocus();
    for (char k : keys) TypeKey(box, k);
  }
  // The correction curve panel as a station started afresh on this
  // station's files draws it on the calibration page `calibPage` (0 "Local",
  // 1 "Remote"): the same tables, station list and own correction angle.
  QImage FreshCurve(int calibPage) {
    s().location.stationList->StationListSave();
    testing::TempDir other;
    testing::StationSetup again = setup;
    again.stationList = testing::ReadFile(rig->work() / "StationList.dat");
    again.settings.emplace_back("Setting", "LocalCorrectionAngle",
                                NumberText(s().settings.LocalCorrectionAngle, s().locale, 17));
    testing::StationRig fresh(other.path(), again);
    if (std::filesystem::exists(rig->work() / "pSD"))
      std::filesystem::copy(rig->work() / "pSD", fresh.work() / "pSD", std::filesystem::copy_options::recursive);
    fresh.Start();
    FormControls& g = fresh.station.window.form;
    g.SSTab3.SetTab(1);
    g.SSTab4.SetTab(calibPage);
    return g.PicpSD.ToQImage().convertToFormat(QImage::Format_RGB32);
  }

  testing::StationSetup setup;
  double cLongitude = 4.90;  // station C's
  testing::TempDir dir;
  std::unique_ptr<testing::StationRig> rig;
  std::unique_ptr<FrmPeltrovan> w;
};

using Page = std::pair<TabControl FormControls::*, int>;
const std::vector<Page> kLocalCalib = {{&FormControls::SSTab1, 0}, {&FormControls::SSTab3, 1}, {&FormControls::SSTab4, 0}};
const std::vector<Page> kRemoteCalib = {{&FormControls::SSTab1, 0}, {&FormControls::SSTab3, 1}, {&FormControls::SSTab4, 1}};
const std::vector<Page> kGain = {{&FormControls::SSTab1, 0}, {&FormControls::SSTab3, 2}};
const std::vector<Page> kOptions = {{&FormControls::SSTab1, 0}, {&FormControls::SSTab3, 3}};
const std::vector<Page> kAlarm = {{&FormControls::SSTab1, 0}, {&FormControls::SSTab3, 0}, {&FormControls::SSTab5, 4}};
const std::vector<Page> kRemotePage = {{&FormControls::SSTab1, 1}};
const std::vector<Page> kSync = {{&FormControls::SSTab1, 2}};
const std::vector<Page> kDecimal = {{&FormControls::SSTab1, 4}, {&FormControls::SSTab2, 0}, {&FormControls::SSTab6, 0}};
const std::vector<Page> kDegrees = {{&FormControls::SSTab1, 4}, {&FormControls::SSTab2, 0}, {&FormControls::SSTab6, 1}};
const std::vector<Page> kDisplay = {{&FormControls::SSTab1, 4}, {&FormControls::SSTab2, 1}};

// What a text typed into a box left: the text and the value it stands for.
struct Typed {
  const char* text;
  double value;
};

// A box the program also writes, on its page; where its value goes; what
// is typed into it; and what it shows once the user has left it.
struct TypedBox {
  const char* what;
  TextBox FormControls::*box;
  std::vector<Page> pages;
  std::function<double(Station&)> applied;
  Typed first, second;
  // Typed after a minus; the value is the one kept where the box refuses it.
  std::optional<Typed> minus;
  const char* left;
};

// The value of the degree, minute or second box (`part` 0, 1 or 2) that a
// coordinate holds, given the other two boxes.
double PartOf(double coordinate, const FormControls& f, bool latitude, int part) {
  const TextBox* boxes[3] = {latitude ? &f.txtLatDeg : &f.txtLongDeg, latitude ? &f.txtLatMin : &f.txtLongMin,
                             latitude ? &f.txtLatSec : &f.txtLongSec};
  constexpr double kUnit[3] = {1.0, 1.0 / 60.0, 1.0 / 3600.0};
  double rest = coordinate;
  for (int k = 0; k < 3; ++k)
    if (k != part) rest -= ValDot(boxes[k]->Text()) * kUnit[k];
  return rest / kUnit[part];
}

// Every box whose text the program also writes shows what the user types
// and applies what is valid of it: the editor's own form of the value ("1"
// as "1.0"), the shown station's display and the detections' range read-
// outs wait until the user leaves the box.
TEST_F(StationWindow, EveryBoxTheProgramWritesShowsWhatIsTypedAndAppliesItsValidValue) {
  const auto lat = [](int part) {
    return [part](Station& s) { return PartOf(s.settings.Latitude, s.window.form, true, part); };
  };
  const auto lon = [](int part) {
    return [part](Station& s) { return PartOf(s.settings.Longitude, s.window.form, false, part); };
  };
  const std::vector<TypedBox> cases = {
      {"own correction angle", &FormControls::txtLocalCorrectionAngle, kLocalCalib,
       [](Station& s) { return s.settings.LocalCorrectionAngle; }, {"1.7", 1.7}, {"20", 20}, Typed{"-2", -2}, "-2.0"},
      {"shown station's correction angle", &FormControls::txtCorrectionAngle, kRemoteCalib,
       [](Station& s) { return s.location.Mappers[1]->dCorrectionAngle; }, {"1.7", 1.7}, {"20", 20},
       Typed{"-2", -2}, "-2.0"},
      {"threshold", &FormControls::txtTresholdQuotient, kGain,
       [](Station& s) { return double(s.detection.detector.opt.TresholdQuotient); }, {"85", 85}, {"90", 90},
       Typed{"-5", 85}, "-5"},
      {"threshold offset", &FormControls::txtThresholdOffset, kGain,
       [](Station& s) { return double(s.detection.detector.opt.TresholdOffset); }, {"3", 3}, {"2", 2},
       Typed{"-4", -4}, "-4"},
      {"floor of the automatic threshold", &FormControls::txtMinAuto, kGain,
       [](Station& s) { return double(s.detection.detector.opt.MinAuto); }, {"30", 30}, {"45", 45},
       Typed{"-5", 30}, "-5"},
      {"display minimum", &FormControls::txtMindB, kOptions,
       [](Station& s) { return double(s.settings.iDisplayAmpMin); }, {"-30", -30}, {"-60", -60}, Typed{"-45", -45},
       "-45 dB"},
      {"display maximum", &FormControls::txtMaxdB, kOptions,
       [](Station& s) { return double(s.settings.iDisplayAmpMax); }, {"-10", -10}, {"-20", -20}, Typed{"-5", -5},
       "-5 dB"},
      {"alarm rate", &FormControls::txtAlarmRate, kAlarm, [](Station& s) { return double(s.settings.AlarmRate); },
       {"12", 12}, {"30", 30}, Typed{"-5", -5}, "-5"},
      {"alarm distance", &FormControls::txtAlarmDistance, kAlarm,
       [](Station& s) { return double(s.settings.AlarmDistance); }, {"50", 50}, {"120", 120}, Typed{"-5", -5}, "-5"},
      {"alarm latitude", &FormControls::txtAlarmLatitude, kAlarm, [](Station& s) { return s.settings.AlarmLatitude; },
       {"50.5", 50.5}, {"48.15", 48.15}, Typed{"-33.5", -33.5}, "-33.5"},
      {"alarm longitude", &FormControls::txtAlarmLongitude, kAlarm,
       [](Station& s) { return s.settings.AlarmLongitude; }, {"4.4", 4.4}, {"11.58", 11.58}, Typed{"-70.5", -70.5},
       "-70.5"},
      // Not a number: the value is the address's last number.
      {"shown station's address", &FormControls::txtRemoteHost, kRemotePage,
       [](Station& s) {
         const std::string& address = s.location.Mappers[1]->sIP;
         return ValDot(std::string_view(address).substr(address.rfind('.') + 1));
       },
       {"127.2.0.9", 9}, {"127.2.0.8", 8}, std::nullopt, "127.2.0.9"},
      {"shown station's clock pre-drift", &FormControls::txtClockDrift, kSync,
       [](Station& s) { return s.location.Mappers[1]->Corr->dPreDrift; }, {"120", 120}, {"3000", 3000},
       Typed{"-4500", -4500}, "-4500"},
      {"latitude", &FormControls::txtLatitude, kDecimal, [](Station& s) { return s.settings.Latitude; },
       {"52.12345", 52.12345}, {"49.5", 49.5}, Typed{"-33.25", -33.25}, "-33.25"},
      {"longitude", &FormControls::txtLongitude, kDecimal, [](Station& s) { return s.settings.Longitude; },
       {"4.5", 4.5}, {"11.58", 11.58}, Typed{"-70.25", -70.25}, "-70.25"},
      {"latitude degrees", &FormControls::txtLatDeg, kDegrees, lat(0), {"52", 52}, {"49", 49}, Typed{"-33", -33},
       "-33"},
      // A red minute or second box stops the editor of the others: no
      // minus here (the degrees take one).
      {"latitude minutes", &FormControls::txtLatMin, kDegrees, lat(1), {"30", 30}, {"15", 15}, std::nullopt, "30"},
      {"latitude seconds", &FormControls::txtLatSec, kDegrees, lat(2), {"20", 20}, {"45", 45}, std::nullopt, "20"},
      {"longitude degrees", &FormControls::txtLongDeg, kDegrees, lon(0), {"4", 4}, {"11", 11}, Typed{"-70", -70},
       "-70"},
      {"longitude minutes", &FormControls::txtLongMin, kDegrees, lon(1), {"26", 26}, {"35", 35}, std::nullopt, "26"},
      {"longitude seconds", &FormControls::txtLongSec, kDegrees, lon(2), {"8", 8}, {"50", 50}, std::nullopt, "8"},
      {"map age", &FormControls::txtAge, kDisplay, [](Station& s) { return double(s.settings.Age); }, {"45", 45},
       {"120", 120}, Typed{"-5", 45}, "-5"},
      {"crossing angle", &FormControls::txtAngularSeparation, kDisplay,
       [](Station& s) { return s.settings.AngularSeparation; }, {"7.5", 7.5}, {"12", 12}, Typed{"-5", 7.5}, "-5"},
      {"minimum strength", &FormControls::txtMinStrength, kDisplay,
       [](Station& s) { return double(s.detection.detector.opt.MinStrength); }, {"95", 95}, {"60", 60},
       Typed{"-5", 95}, "-5"},
      {"focus window", &FormControls::txtFocusWindow, kDisplay,
       [](Station& s) { return double(s.settings.FocusWindow); }, {"4", 4}, {"2", 2}, Typed{"-1", 4}, "-1"},
  };
  Start();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  // The calibration pages take input while the map is shown.
  ShowMap();
  // A storm: a detection after every key, which writes the range read-outs.
  uint32_t seed = 1;
  const auto detect = [&] {
    rig->Tick(testing::Synth(testing::kTickFrames, {{500, testing::kStrongSferic, 45.0}}, testing::kSfericNoise, seed++));
  };
  for (const TypedBox& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [tabs, page] : c.pages) (f().*tabs).SetTab(page);
    auto* box = Widget<QLineEdit>(f().*c.box);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(testing::WaitUntil([&] { return box->isVisible() && box->isEnabled(); }, kWaitMs));
    box->setFocus();
    box->end(false);
    struct Keys {
      const char* how;
      std::string keys;
      Typed typed;
    };
    std::vector<Keys> sequences = {
        {"cleared and typed", std::string("A\b") + c.first.text, c.first},
        {"all selected and typed over", std::string("A") + c.second.text, c.second},
        {"a key taken back", std::string("A") + c.first.text + "9\b", c.first},
    };
    if (c.minus) sequences.push_back({"a typed minus", std::string("A") + c.minus->text, *c.minus});
    for (const Keys& k : sequences) {
      SCOPED_TRACE(k.how);
      std::string shown = box->text().toStdString();
      bool selected = false;
      for (char key : k.keys) {
        shown = AfterKey(shown, selected, key);
        TypeKey(box, key);
        detect();
        EXPECT_EQ(box->text().toStdString(), shown) << "after '" << key << "' of " << k.keys;
      }
      EXPECT_EQ((f().*c.box).Text(), k.typed.text);
      EXPECT_NEAR(c.applied(s()), k.typed.value, 1e-9);
      // The window repainted and shows the station again: the box keeps it.
      f().Form.Paint();
      EXPECT_EQ(box->text().toStdString(), k.typed.text);
    }
    // Leaving the box shows the value in the program's own form.
    w->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(box->hasFocus());
    detect();
    EXPECT_EQ(box->text().toStdString(), c.left);
  }
  EXPECT_GT(s().detection.detector.PulseCount, 0);

  // What "Learn" says under its buttons: a station listening to one peer
  // learns nothing. The next change of a calibration takes it away.
  for (const auto& [tabs, page] : kLocalCalib) (f().*tabs).SetTab(page);
  QTest::mouseClick(Widget<QPushButton>(f().cmdLearnpSD), Qt::LeftButton);
  auto* learned = Widget<QLabel>(f().lblLearn);
  ASSERT_NE(learned, nullptr);
  EXPECT_TRUE(learned->isVisible());
  EXPECT_EQ(learned->text().toStdString(), "Learn: nothing learned, listens to 1 station, learning needs two");
  QTest::mouseClick(Widget<QPushButton>(f().cmdUndopSD), Qt::LeftButton);
  EXPECT_TRUE(learned->text().isEmpty());
  EXPECT_TRUE(rig->box.shown.empty());
}

// How many pixels of two pictures differ (all when their sizes do).
int PixelsApart(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

// The correction curve panel follows every change of the table or the
// angle it shows, while the station runs: it is what a station started
// afresh on the same files draws.
TEST_F(StationWindow, TheCurvePanelFollowsEveryChangeOfItsTableOrAngle) {
  // A listens to B and C, which share a storm with it: "Learn" learns.
  cLongitude = testing::kSiteC.lon;
  Start({{"ClientSocket", "Tag 1", "2"}, {"Setting", "AngularSeparation", "10"}});
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  s().location.ring = testing::SiteRing({500, 1.0, 0.0, {testing::SiteError{1.5, 4.0, 30.0}, {}, {}}});
  // The calibration pages take input while the map is shown.
  ShowMap();
  auto* map = Widget<PictureView>(f().Picture4);
  ASSERT_NE(map, nullptr);
  struct Change {
    const char* what;
    int calibPage;
    std::function<void()> make;
    const char* shot;
  };
  const std::vector<Change> changes = {
      {"own angle: the box cleared and 1.7 typed", 0, [&] { Type(f().txtLocalCorrectionAngle, "A\b1.7"); },
       "calib-local.png"},
      {"own angle: 20 typed over it", 0, [&] { Type(f().txtLocalCorrectionAngle, "A20"); }, nullptr},
      {"Learn", 0, [&] { QTest::mouseClick(Widget<QPushButton>(f().cmdLearnpSD), Qt::LeftButton); },
       "calib-learn.png"},
      {"a drag on the map", 0,
       [&] {
         QTest::mousePress(map, Qt::LeftButton, {}, QPoint(300, 200));
         QTest::mouseRelease(map, Qt::LeftButton, {}, QPoint(331, 207));
       },
       nullptr},
      {"shown station's angle typed", 1, [&] { Type(f().txtCorrectionAngle, "A2.5"); }, nullptr},
      {"shown station's angle changed in the station list outside the program", 1,
       [&] {
         ClassMapper& b = slot(1);
         const double angle = b.dCorrectionAngle;
         b.dCorrectionAngle = 6.5;
         s().location.stationList->StationListSave();
         b.dCorrectionAngle = angle;
         // The minute's check reads the list back.
         for (int k = 0; k < 60; ++k) s().heartbeat.Timer3_Timer();
         ASSERT_EQ(b.dCorrectionAngle, 6.5);
       },
       nullptr},
      {"shown station's angle changed outside the program, read before the station writes its list", 1,
       [&] {
         ClassMapper& b = slot(1);
         StationList& list = *s().location.stationList;
         const std::filesystem::path file = rig->work() / "StationList.dat";
         const double angle = b.dCorrectionAngle;
         b.dCorrectionAngle = 7.5;
         list.StationListSave();
         const std::string edited = testing::ReadFile(file);
         b.dCorrectionAngle = angle;
         list.StationListSave();
         // Another program writes it; a peer's change then asks for a write.
         testing::WriteFile(file, edited);
         list.StationListSaveLater();
         s().heartbeat.Timer3_Timer();
         ASSERT_EQ(b.dCorrectionAngle, 7.5);
       },
       nullptr},
      {"shown station moved to a place with a table of its own", 1,
       [&] {
         std::string table;
         for (int b = 0; b < 180; b += 10) table += std::to_string(b) + ";" + std::to_string(b == 90 ? 99 : b) + "\r\n";
         testing::WriteFile(rig->work() / "pSD" / "pSD2500075000.dat", table);
         bool changed = false;
         s().location.stationList->UpdateStation(1, "Station B", "127.2.0.2", 12.25, 47.75, changed, "");
         ASSERT_TRUE(changed);
       },
       nullptr},
  };
  int learned = 0;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    f().SSTab1.SetTab(0);
    f().SSTab3.SetTab(1);
    f().SSTab4.SetTab(c.calibPage);
    auto* panel = Widget<PictureView>(f().PicpSD);
    ASSERT_TRUE(testing::WaitUntil([&] { return panel->isVisible(); }, kWaitMs));
    const QImage before = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    c.make();
    QApplication::processEvents();
    const QImage shown = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(PixelsApart(shown, before), 0) << "the change moves the curve";
    EXPECT_EQ(PixelsApart(shown, FreshCurve(c.calibPage)), 0);
    learned += s().location.learned.undoArmed;
    if (c.shot != nullptr) Save(Grab(), c.shot);
  }
  EXPECT_GT(learned, 0) << f().lblLearn.Caption();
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
    ASSERT_NE(Chooser(), nullptr);
    ASSERT_TRUE(testing::OpenComboList(Chooser(), kWaitMs));
  }
  void PressEscape() {
    QTest::keyClick(Chooser()->view(), Qt::Key_Escape);
    ASSERT_TRUE(testing::WaitUntil([&] { return !Chooser()->view()->isVisible(); }, kWaitMs));
  }
  // Clicks item `item` in the opened list.
  void ClickItem(int item) { ASSERT_TRUE(testing::ClickComboItem(Chooser(), item, kWaitMs)); }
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

// Whether a line edit shows the whole of its text: with the caret at its
// end, the text has not scrolled out at the start.
bool ShowsWhole(QLineEdit* box) {
  const auto caretAt = [box](bool end) {
    if (end) {
      box->end(false);
    } else {
      box->home(false);
    }
    box->repaint();  // a line edit scrolls its text as it paints
    return box->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
  };
  const int start = caretAt(false);
  const int end = caretAt(true);
  return end - start >= box->fontMetrics().horizontalAdvance(box->text()) - 1 && end < box->width();
}

// Every text stays whole inside its box or on its picture, with the
// desktop's font and with a larger one: the "Received" line, the drag's
// read-outs and the read-outs on the synchronisation picture; and a window
// made smaller than its least size from outside lays no panel over another.
TEST_F(StationWindow, TextsStayWholeInTheirBoxesAndOnThePictures) {
  const QFont desktop = QApplication::font();
  // The other tests of the program run with the desktop's font.
  const struct KeepFont {
    QFont font;
    ~KeepFont() { QApplication::setFont(font); }
  } keep{desktop};
  QFont larger = desktop;
  larger.setPointSizeF(desktop.pointSizeF() * 1.25);
  struct Font {
    const char* what;
    QFont font;
    const char* shot;  // the picture of the small window
  };
  const Font fonts[] = {{"the desktop's font", desktop, "small-window.png"}, {"a larger font", larger, nullptr}};
  for (const Font& font : fonts) {
    SCOPED_TRACE(font.what);
    w.reset();
    rig.reset();
    QApplication::setFont(font.font);
    Start();

    // The longest line of its form: a peer two seconds behind.
    f().SSTab1.SetTab(1);
    f().txtDateRecv.SetText("23:59:59 1899/12/29 23:59:58, 359.9, -120.0");
    auto* received = Widget<QLineEdit>(f().txtDateRecv);
    ASSERT_TRUE(testing::WaitUntil([&] { return received->isVisible(); }, kWaitMs));
    EXPECT_TRUE(ShowsWhole(received)) << "width " << received->width();
    if (font.shot != nullptr) Save(Grab(), "remote-received.png");

    // The drag's read-outs with numbers of 15 significant digits.
    f().SSTab1.SetTab(0);
    f().SSTab3.SetTab(1);
    const std::pair<TextBox*, const char*> readouts[] = {
        {&f().txtLocalDx, "dX:-0.840961110215614"},      {&f().txtLocaldY, "dY:-108.519654597342"},
        {&f().txtLocaldA, "dlA:-0.000123456789012345"}, {&f().txtRemotedX, "dX:-0.000123456789012345"},
        {&f().txtRemotedY, "dY:-557.123456789012"},      {&f().txtRemotedA, "drA:-5.68434188608080E-14"}};
    for (const auto& [box, text] : readouts) {
      box->SetText(text);
      auto* shown = Widget<QLineEdit>(*box);
      ASSERT_TRUE(testing::WaitUntil([&] { return shown->isVisible(); }, kWaitMs)) << box->Name;
      EXPECT_TRUE(ShowsWhole(shown)) << box->Name << " width " << shown->width();
    }
    if (font.shot != nullptr) Save(Grab(), "calib-readouts.png");

    // The read-outs on the synchronisation picture, with the figures of a
    // long storm: each line whole in its row and in the part of the
    // picture in sight.
    f().SSTab1.SetTab(2);
    const std::pair<Label*, const char*> sync[] = {{&f().lblAvgDiffTime[0], "-1234  -123.45 mS"},
                                                   {&f().lblPrevAvgDiffTime[0], "-123.45 mS"},
                                                   {&f().txtDiffTime[0], "-1234 D -90000000 V 1234.5"},
                                                   {&f().lblRemoteSampleCountCorrelated[0], "-1234 @ -123 # 123456"},
                                                   {&f().lblRemoteSampleCount[0], "-1234 @ -123 # R123456:L123456"}};
    auto* picture = Widget<PictureView>(f().PicSync[0]);
    ASSERT_TRUE(testing::WaitUntil([&] { return picture->isVisible(); }, kWaitMs));
    QWidget* inSight = picture->parentWidget();
    for (const auto& [label, text] : sync) {
      label->SetCaption(text);
      auto* shown = Widget<QLabel>(*label);
      ASSERT_TRUE(testing::WaitUntil([&] { return shown->text() == QString::fromLatin1(text); }, kWaitMs));
      EXPECT_GE(shown->width(), shown->sizeHint().width()) << label->Name;
      EXPECT_GE(shown->height(), shown->fontMetrics().height()) << label->Name;
      const QRect at(shown->mapTo(inSight, QPoint(0, 0)), shown->size());
      EXPECT_TRUE(inSight->rect().contains(at)) << label->Name;
    }
    if (font.shot != nullptr) Save(Grab(), "sync.png");

    // Made smaller than it can be from outside: the views and the panel
    // keep their places side by side.
    w->windowHandle()->resize(600, 400);
    ASSERT_TRUE(testing::WaitUntil([&] { return w->width() == 600 && w->height() == 400; }, kWaitMs));
    QApplication::processEvents();
    QWidget* views = Widget<PictureView>(f().Picture1)->parentWidget();
    QWidget* panel = Widget<QTabWidget>(f().SSTab1)->parentWidget();
    const QRect viewsAt(views->mapTo(w.get(), QPoint(0, 0)), views->size());
    const QRect panelAt(panel->mapTo(w.get(), QPoint(0, 0)), panel->size());
    EXPECT_FALSE(viewsAt.intersects(panelAt)) << "views " << viewsAt.right() << ", panel from " << panelAt.left();
    EXPECT_GE(panel->width(), panel->minimumSizeHint().width());
    if (font.shot != nullptr) Save(Grab(), font.shot);
  }
}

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
