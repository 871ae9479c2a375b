// The window's settings, splash, publishing and day change on a whole
// station: what start-up takes from the settings file, the hand-offs of the
// settings boxes to the station slots, and the heartbeat's
// publishing and day change, on a manual clock.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include "core/editors.h"
#include "core/errorlog.h"
#include "core/publish.h"
#include "core/releasenotes.h"
#include "core/settingskeys.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "station/startup.h"
#include "station/station.h"
#include "support/eventlog.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

// The environment pointer is kept in a global only so that the registration call runs before any
// test starts; nothing reads it afterwards.
[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;
using Settings = std::vector<std::tuple<std::string, std::string, std::string>>;

// The station binds to this address, and the developer-buttons test stores the same text as
// DeveloperAddress to get the case where the buttons show.
constexpr char kHome[] = "127.0.0.70";

// A day of December 2026 at the given time, as a day count.
double At(int day, int hour, int minute, int second) { return MakeDate(2026, 12, day, hour, minute, second); }

// Every rig a test starts uses the one folder dir_, so a second Start in the same test finds the
// files and settings the first left behind; the day-change test depends on this.
class WindowStationTest : public ::testing::Test {
 protected:
  // A station at kHome on the test's folder, which keeps its settings and
  // files between starts. Its timers are stopped: the tests run them.
  std::unique_ptr<testing::StationRig> Start(Settings settings = {}, double startTime = At(14, 11, 0, 0),
                                             std::string stationList = {}) {
    // Settings are (section, key, value) triples written into the settings file before start-up,
    // and startTime defaults to 11:00 on 14 December 2026.
    auto rig = std::make_unique<testing::StationRig>(dir_.path(),
                                                     testing::StationSetup{.bindAddress = kHome,
                                                                           .name = "Home",
                                                                           .latitude = 50.93272,
                                                                           .longitude = 4.43579,
                                                                           .stationList = std::move(stationList),
                                                                           .settings = std::move(settings),
                                                                           .startTime = startTime});
    rig->Start();
    Station& s = rig->station;
    // With the detection timers and the heartbeat disabled, nothing fires by itself; each tick
    // comes from Second or from a test firing a timer by hand.
    for (Timer* t : {&s.detection.Timer1, &s.detection.Timer2, &s.heartbeat.Timer3, &s.detection.TimerDelay})
      t->SetEnabled(false);
    return rig;
  }
  // One second of the heartbeat, a second after the last.
  void Second(testing::StationRig& rig) {
    // The clock moves 1000 ms before the fire, so each tick sees a later second; for example,
    // three calls from 23:59:57 reach 00:00:00.
    rig.Advance(1000);
    rig.station.heartbeat.Timer3.Fire();
  }

  testing::TempDir dir_;
};

TEST_F(WindowStationTest, StoredValuesTheBoxesWouldRefuseKeepTheirDefaults) {
  struct Case {
    const char* key;
    const char* stored;
    // A pointer to member lets one loop check each case's box through s.window.form.*c.box.
    TextBox FormControls::*box;
    // Reads the station-side value that the box feeds, to show it kept the default rather than the
    // refused text.
    std::function<double(const Station&)> mirror;
    double expected;  // the design default
  };
  // Each stored text is one the box refuses: some are not numbers at all, and the others are
  // numbers the box turns down.
  const Case cases[] = {
      {"Latitude", "banana", &FormControls::txtLatitude, [](const Station& s) { return s.settings.Latitude; },
       -89.99999},
      {"Longitude", "999", &FormControls::txtLongitude, [](const Station& s) { return s.settings.Longitude; },
       -179.99999},
      {"MinStrength", "xyz", &FormControls::txtMinStrength,
       [](const Station& s) { return double(s.detection.detector.opt.MinStrength); }, 80},
      {"Age", "0", &FormControls::txtAge, [](const Station& s) { return double(s.settings.Age); }, 30},
      {"AngularSeparation", "7.25", &FormControls::txtAngularSeparation,
       [](const Station& s) { return s.settings.AngularSeparation; }, 10},
  };
  Settings settings;
  // All five go into the "Setting" section of one settings file, so a single start-up has to
  // refuse every one of them.
  for (const Case& c : cases) settings.push_back({"Setting", c.key, c.stored});
  // Today: the refusals are several lines of one log.
  auto rig = Start(settings, testing::TodayAt(11, 0, 0));
  Station& s = rig->station;
  // The event log is read once after start-up, and each refusal must appear in it quoting both the
  // key and the stored text.
  const std::string log = testing::EventLog(rig->files, rig->clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const TextBox& box = s.window.form.*c.box;
    EXPECT_EQ(box.Text(), c.stored);
    EXPECT_EQ(box.BackColor(), kBoxInvalidColour);
    EXPECT_EQ(box.ForeColor(), kBoxInvalidTextColour);
    EXPECT_DOUBLE_EQ(c.mirror(s), c.expected);
    EXPECT_NE(log.find(std::string("Stored setting ") + c.key + " \"" + c.stored + "\" refused"), std::string::npos)
        << log;
    // Left as it was found, for the user to mend: not written over with 0
    // or with the default.
    EXPECT_EQ(rig->store.GetSetting(kAppName, "Setting", c.key, ""), c.stored);
  }
  // Peers get the default position, not 0.
  EXPECT_DOUBLE_EQ(s.location.Mappers[0]->Latitude, -89.99999);
  EXPECT_DOUBLE_EQ(s.location.Mappers[0]->Longitude, -179.99999);
  // Nor does the shut-down write them over.
  rig->Stop();
  // A new store is opened on the ini file after Stop, so this checks what the shut-down wrote to
  // disk, not what the in-memory store still holds.
  for (const Case& c : cases) {
    EXPECT_EQ(SettingsStore(rig->ini()).GetSetting(kAppName, "Setting", c.key, ""), c.stored) << c.key;
  }
}

TEST_F(WindowStationTest, AFirstAcceptedNumberTurnsARefusedBoxWhite) {
  auto rig = Start({{"Setting", "Latitude", "banana"}});
  Station& s = rig->station;
  ASSERT_EQ(s.window.form.txtLatitude.BackColor(), kBoxInvalidColour);
  s.window.form.txtLatitude.SetText("50.5");
  // KeyUp with key and shift both 0 runs the box's handler without a real key; the handler parses
  // the text, stores it and recolours the box.
  s.window.form.txtLatitude.KeyUp(0, 0);
  EXPECT_DOUBLE_EQ(s.settings.Latitude, 50.5);
  EXPECT_EQ(s.window.form.txtLatitude.BackColor(), kBoxValidColour);
  EXPECT_EQ(s.window.form.txtLatitude.ForeColor(), kBoxValidTextColour);
  EXPECT_EQ(rig->store.GetSetting(kAppName, "Setting", "Latitude", ""), "50.5");
}

TEST_F(WindowStationTest, StartUpTakesTheShownStationsSlotAndHidesUnusedIcons) {
  // The list fills only slot 1 (Alpha), and MapperIndex 1 makes that slot the shown station.
  const std::string list = testing::StationListFile({testing::StationListLine(1, "Alpha", "127.0.0.71", 51.0, 4.5)});
  auto rig = Start({{"Setting", "MapperIndex", "1"}, {"Setting", "LocalCorrectionAngle", "2.5"}}, At(14, 11, 0, 0),
                   list);
  Station& s = rig->station;
  const ClassMapper& shown = *s.location.Mappers[1];
  EXPECT_EQ(s.window.form.txtRemoteHost.Text(), "127.0.0.71");
  // The shown slot's balance and correction angle become the station's current values, while slot
  // 0 keeps a balance of 1.0 and takes LocalCorrectionAngle as its angle.
  EXPECT_DOUBLE_EQ(s.location.CurrentBalance, shown.dBalance);
  EXPECT_DOUBLE_EQ(s.settings.CorrectionAngle, shown.dCorrectionAngle);
  EXPECT_DOUBLE_EQ(s.location.Mappers[0]->dBalance, 1.0);
  EXPECT_DOUBLE_EQ(s.settings.LocalCorrectionAngle, 2.5);
  EXPECT_DOUBLE_EQ(s.location.Mappers[0]->dCorrectionAngle, 2.5);
  // Only slot 1 comes from the list, so every icon from index 2 on must be hidden; indexes 0 and 1
  // are not checked.
  for (std::size_t i = 2; i < s.window.form.Picture7.size(); ++i) {
    EXPECT_FALSE(s.window.form.Picture7[i].Visible()) << i;
  }

  // The name box reaches slot 0, cleaned of the peers' separators.
  s.window.form.txtStationName.SetText("Lab, North; 2");
  s.window.form.txtStationName.KeyUp(0, 0);
  // Each comma and semicolon becomes a space, and the typed space beside it stays: "Lab, North; 2"
  // becomes "Lab  North  2".
  EXPECT_EQ(s.location.Mappers[0]->sRemoteName, "Lab  North  2");
  // The correction angle box reaches the shown slot.
  s.window.form.txtCorrectionAngle.SetText("-12.5");
  s.window.form.txtCorrectionAngle.KeyUp(0, 0);
  EXPECT_DOUBLE_EQ(s.location.Mappers[1]->dCorrectionAngle, -12.5);
}

TEST_F(WindowStationTest, DeveloperButtonsShowOnlyOnTheDevelopersMachine) {
  const struct {
    const char* stored;  // "": the default
    bool visible;
  } cases[] = {{"", false}, {"127.0.0.99", false}, {kHome, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each case starts a fresh rig on the same folder, and its setting replaces the previous
    // case's value.
    auto rig = Start({{"Setting", "DeveloperAddress", c.stored}});
    EXPECT_EQ(rig->station.window.form.cmdTestCalc.Visible(), c.visible);
    EXPECT_EQ(rig->station.window.form.cmdTestLineNumber.Visible(), c.visible);
  }
}

TEST_F(WindowStationTest, StartUpShowsTheSplashWhichClosesAfterFiveSeconds) {
  auto rig = Start();
  Station& s = rig->station;
  EXPECT_TRUE(s.splash.Loaded());
  EXPECT_TRUE(s.splash.controls.Form.Visible());
  EXPECT_TRUE(fs::exists(rig->work() / kReleaseNotesFile));
  ASSERT_NE(s.net.StopWatchPing, nullptr);
  EXPECT_EQ(s.splash.controls.Timer1.Interval(), 5000);
  // Firing the 5000 ms timer by hand stands in for the wait: the splash unloads and the main form
  // shows.
  s.splash.controls.Timer1.Fire();
  EXPECT_FALSE(s.splash.Loaded());
  EXPECT_TRUE(s.window.form.Form.Visible());
  // The about page's button opens it again, to stay.
  s.window.form.Command1.Click();
  EXPECT_TRUE(s.splash.controls.Form.Visible());
  // Opened from the button, the splash keeps its timer disabled, so it stays until closed.
  EXPECT_FALSE(s.splash.controls.Timer1.Enabled());
}

TEST_F(WindowStationTest, TheSupervisionTickPublishesEveryTenMinutes) {
  auto rig = Start();
  // Marking the converter as installed is what lets publishing reach the launcher at all.
  rig->launcher.installed = {kPictureConverter};
  auto published = [&] {
    std::size_t n = 0;
    for (const auto& c : rig->launcher.calls) n += !c.argv.empty() && c.argv[0] == kPictureConverter;
    // One publication makes three converter launches, so dividing the launch count by 3 gives the
    // number of publications; for example, 3 launches count as 1.
    return n / 3;
  };
  // Ticks 1 to 599 must not publish; the 600th tick, below, is the first that does.
  for (int second = 1; second < 600; ++second) Second(*rig);
  EXPECT_EQ(published(), 0u);
  EXPECT_FALSE(fs::exists(rig->work() / "picture4.bmp"));
  Second(*rig);
  EXPECT_EQ(published(), 1u);
  for (const char* bmp : {"picture5.bmp", "picture4.bmp", "picture1.bmp", "PicSync.bmp"}) {
    EXPECT_TRUE(fs::exists(rig->work() / bmp)) << bmp;
  }
}

TEST_F(WindowStationTest, DayChangeAcrossMidnightAndAcrossARestartOnTheNextDay) {
  const Color green = Rgb(0, 255, 0);
  {
    // Starting at 23:59:57 on the 14th, three ticks of Second cross midnight.
    auto rig = Start({}, At(14, 23, 59, 57));
    Station& s = rig->station;
    Second(*rig);  // 23:59:58
    EXPECT_EQ(rig->store.GetSetting(kAppName, "Setting", "strPrevDate", ""), "2026-12-14");
    // A green pixel marks today's picture, so that clearing it at midnight can be seen.
    s.window.form.Picture5.PSet(23, 90, green);
    Second(*rig);  // 23:59:59
    EXPECT_FALSE(fs::exists(rig->work() / kYesterdayPicture));
    // At midnight the picture is saved as yesterday's, strPrevDate moves to the 15th and Picture5
    // is cleared.
    Second(*rig);  // 00:00:00
    ASSERT_TRUE(fs::exists(rig->work() / kYesterdayPicture));
    EXPECT_EQ(rig->store.GetSetting(kAppName, "Setting", "strPrevDate", ""), "2026-12-15");
    EXPECT_NE(s.window.form.Picture5.Point(23, 90), green);
    // The new day's detections, kept by the shut-down.
    s.window.form.Picture5.PSet(1, 45, green);
    // The saved picture is removed so the next start's own save can be told apart; leaving this
    // block destroys the rig, and its shut-down keeps Picture5.
    fs::remove(rig->work() / kYesterdayPicture);
  }
  // Started again a day later: the history it restores is of another day.
  auto rig = Start({}, At(16, 8, 0, 0));
  Station& s = rig->station;
  // The restart restores the pixel drawn after midnight, so the history comes from the 15th, not
  // the 16th.
  EXPECT_EQ(s.window.form.Picture5.Point(1, 45), green);
  EXPECT_FALSE(fs::exists(rig->work() / kYesterdayPicture));
  // The first tick on the 16th finds strPrevDate is not today and runs the day change without any
  // midnight being crossed.
  Second(*rig);
  ASSERT_TRUE(fs::exists(rig->work() / kYesterdayPicture));
  const QImage yesterday(QString::fromStdString((rig->work() / kYesterdayPicture).string()));
  EXPECT_FALSE(yesterday.isNull());
  EXPECT_NE(s.window.form.Picture5.Point(1, 45), green);
  EXPECT_EQ(rig->store.GetSetting(kAppName, "Setting", "strPrevDate", ""), "2026-12-16");
  // The whole day change runs without showing a message box.
  EXPECT_TRUE(rig->box.shown.empty());
}

}  // namespace
}  // namespace pv
