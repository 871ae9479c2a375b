// Start-up and shut-down of a whole station without a window: a temporary
// working folder, a settings file of its own, and fakes for the clock, the
// error box, the end of the program and the program starter.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/settingskeys.h"
#include "detection/detector.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "station/startup.h"
#include "station/station.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;

// One station on the test's folder and settings file, which keep what the
// settings and files say between its starts.
struct Rig : testing::StationRig {
  explicit Rig(const fs::path& root)
      : StationRig(root, {.name = std::nullopt,
                          .latitude = std::nullopt,
                          .longitude = std::nullopt,
                          .shutDownWhenDone = false}) {}
};

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : ini_(dir_ / "Peltrovan.ini") {
    fs::create_directories(dir_ / "work");
    // The station's sockets stay on the loopback.
    Store("Network", "BindAddress", "127.0.0.1");
  }
  std::unique_ptr<Rig> Start() {
    auto rig = std::make_unique<Rig>(dir_.path());
    rig->Start();
    return rig;
  }
  void Store(const char* section, const char* key, const std::string& value) {
    SettingsStore(ini_).SaveSetting(kAppName, section, key, value);
  }
  std::string Stored(const char* section, const char* key) {
    return SettingsStore(ini_).GetSetting(kAppName, section, key, "<missing>");
  }

  testing::TempDir dir_;
  fs::path ini_;
};

TEST_F(StartupTest, FirstStartTakesEveryDefaultAndOpensOnTheSetupPage) {
  auto rig = Start();
  Station& s = rig->station;
  const FormControls& f = s.window.form;
  const SettingsMirrors& m = s.settings;

  EXPECT_EQ(f.txtStationName.Text(), "New Station");
  EXPECT_EQ(m.StationName, "New Station");
  EXPECT_EQ(f.txtLatitude.Text(), "-89.99999");
  EXPECT_EQ(f.txtLongitude.Text(), "-179.99999");
  EXPECT_DOUBLE_EQ(m.Latitude, -89.99999);
  EXPECT_DOUBLE_EQ(m.Longitude, -179.99999);
  EXPECT_EQ(f.txtTresholdQuotient.Text(), "80");
  EXPECT_EQ(f.txtMinStrength.Text(), "80");
  EXPECT_EQ(s.detection.detector.opt.MinStrength, 80);
  EXPECT_EQ(f.txtAge.Text(), "30");
  EXPECT_EQ(m.Age, 30);
  EXPECT_DOUBLE_EQ(m.AngularSeparation, 10.0);
  EXPECT_EQ(f.txtFocusWindow.Text(), "1");
  EXPECT_EQ(m.FocusWindow, 1);
  EXPECT_EQ(s.detection.detector.opt.MinAuto, 99);
  EXPECT_EQ(m.MapperIndex, 1);
  EXPECT_EQ(m.iDisplayAmpMin, -100);
  EXPECT_EQ(m.iDisplayAmpMax, 0);
  EXPECT_EQ(f.txtMindB.Text(), "-100");
  EXPECT_EQ(m.AlarmRate, 10);
  EXPECT_EQ(m.AlarmDistance, 25);
  EXPECT_EQ(f.txtAlarmLatitude.Text(), "52.00000");
  EXPECT_EQ(f.txtAlarmLongitude.Text(), "6.00000");
  EXPECT_EQ(f.txtAngleAtServer.Text(), "0");

  // Checked: the two calibration options, clock-drift compensation, the
  // station-list update and the high-pass filter; every other option clear.
  const CheckBox* checked[] = {&f.OptionCalibLocal, &f.OptionCalibRemote,
                               &f.OptionClockDriftCompensation, &f.optStationListUpdate,
                               &f.OptionHighPass};
  const CheckBox* clear[] = {&f.Check1, &f.Check2, &f.Check3, &f.Check4, &f.Check5, &f.Check6,
                             &f.OptionInhibit, &f.OptionRealTime, &f.OptionTOAFilter, &f.optFocus,
                             &f.optSectors, &f.OptionNoiseLog, &f.OptionAutoDetectionWindow,
                             &f.OptionLogLocalRemote, &f.OptionAngleCorrectionInRadar};
  for (const CheckBox* c : checked) EXPECT_EQ(c->Value(), 1) << c->Name;
  for (const CheckBox* c : clear) EXPECT_EQ(c->Value(), 0) << c->Name;
  EXPECT_TRUE(s.detection.detector.opt.HighPass);
  EXPECT_FALSE(s.detection.detector.opt.CwCcw || m.RTClock || m.NoiseLog || m.TOAFilter);

  // A new station opens on Map / Local Station / degrees, minutes, seconds.
  EXPECT_EQ(f.SSTab1.Tab(), 4);
  EXPECT_EQ(f.SSTab2.Tab(), 0);
  EXPECT_EQ(f.SSTab6.Tab(), 1);
  EXPECT_EQ(f.SSTab3.Tab(), 4);
  EXPECT_EQ(f.SSTab5.Tab(), 0);
  EXPECT_TRUE(f.Picture1.Visible());
  EXPECT_FALSE(f.Picture4.Visible());
  EXPECT_FALSE(f.Picture5.Visible());
  EXPECT_FALSE(f.cmdTestLineNumber.Visible());
  EXPECT_FALSE(f.cmdTestCalc.Visible());

  EXPECT_EQ(s.services.AppVersion(), "V8.5.31");
  // The dB scale's ln 10 is the single-precision value.
  EXPECT_EQ(Ln10, 2.3025851249694824);
  EXPECT_EQ(s.net.LastServerLine, "-");
  EXPECT_DOUBLE_EQ(s.location.dScanStep, -1000.0);
  EXPECT_FALSE(s.window.bInitialising);
  EXPECT_EQ(s.detection.AudioFile, "audio.dat");
  EXPECT_EQ(s.net.NumClients, 2);
  // The client socket whose tag names the shown slot (1 by default).
  EXPECT_EQ(s.net.ClientIndex, 1);
  EXPECT_TRUE(s.detection.StopWatchTimer1 && s.net.StopWatchTimer6 && s.detection.cClockDrift);
  EXPECT_EQ(s.detection.detector.cNoiseMedian.Size(), 27);
  EXPECT_TRUE(fs::is_directory(dir_ / "work" / "Data"));
  EXPECT_TRUE(fs::is_directory(dir_ / "work" / "pSD"));
  EXPECT_TRUE(s.detection.Timer1.Enabled());
  EXPECT_EQ(s.detection.Timer1.Interval(), 100);
  EXPECT_TRUE(s.detection.Timer2.Enabled());
  EXPECT_EQ(s.detection.Timer2.Interval(), 1000);
  EXPECT_TRUE(rig->box.shown.empty());
  // The options' handlers saved what start-up put into them.
  EXPECT_EQ(Stored("setting", "HighPass"), "1");
  EXPECT_EQ(Stored("setting", "ClockDriftCompensation"), "<missing>");
}

TEST_F(StartupTest, StoredSettingsComeBack) {
  Store("setting", "HighPass", "0");
  Store("Setting", "StationName", "Lab, North; 2, x");
  Store("Setting", "AngularSeparation", "20");
  Store("Setting", "Latitude", "50,93272");
  Store("Setting", "Age", "45");
  Store("setting", "Cw-Ccw", "1");
  Store("setting", "RTClock", "1");
  Store("setting", "CalibLocal", "0");
  Store("Setting", "Announcement", "Hello, world, again");
  Store("Setting", "MapperIndex", "3");
  auto rig = Start();
  const Station& s = rig->station;

  // The high-pass filter is on after every start.
  EXPECT_EQ(s.window.form.OptionHighPass.Value(), 1);
  EXPECT_TRUE(s.detection.detector.opt.HighPass);
  EXPECT_EQ(Stored("setting", "HighPass"), "1");
  // The name box shows the name as stored; the station's name has blanks
  // for its commas and semicolons.
  EXPECT_EQ(s.window.form.txtStationName.Text(), "Lab, North; 2, x");
  EXPECT_EQ(s.settings.StationName, "Lab  North  2  x");
  EXPECT_EQ(s.window.form.SSTab1.Tab(), 0);
  // The separation is taken; showing the shown station at the end of the
  // start-up writes it into its box.
  EXPECT_DOUBLE_EQ(s.settings.AngularSeparation, 20.0);
  EXPECT_EQ(s.window.form.txtAngularSeparation.Text(), "20.0");
  EXPECT_DOUBLE_EQ(s.settings.Latitude, 50.93272);
  EXPECT_EQ(s.window.form.txtLatitude.Text(), "50.93272");
  EXPECT_EQ(s.window.form.txtLatDeg.Text(), "050");
  EXPECT_EQ(s.settings.Age, 45);
  EXPECT_TRUE(s.detection.detector.opt.CwCcw);
  EXPECT_TRUE(s.settings.RTClock);
  EXPECT_EQ(s.window.form.OptionCalibLocal.Value(), 0);
  EXPECT_EQ(s.window.form.txtAnnouncement.Text(), "Hello, world, again");
  EXPECT_EQ(s.settings.Announcement, "Hello  world, again");
  EXPECT_EQ(s.settings.MapperIndex, 3);
}

TEST_F(StartupTest, OnlyTheExactNewStationNameSelectsTheSetupPages) {
  Store("Setting", "StationName", "new station");
  auto rig = Start();
  EXPECT_EQ(rig->station.window.form.SSTab1.Tab(), 0);
  EXPECT_EQ(rig->station.window.form.SSTab6.Tab(), 0);
}

TEST_F(StartupTest, BrokenSettingsAreSkipped) {
  Store("setting", "Inhibit", "7");        // no check box value
  Store("Setting", "MinStrength", "1E9");  // beyond the mirror
  Store("Setting", "Age", "55");
  auto rig = Start();
  const Station& s = rig->station;
  EXPECT_EQ(s.window.form.OptionInhibit.Value(), 0);
  // The mirror keeps the value it had: the setting's default.
  EXPECT_EQ(s.detection.detector.opt.MinStrength, 80);
  // Later statements ran all the same.
  EXPECT_EQ(s.settings.Age, 55);
  EXPECT_TRUE(s.detection.Timer1.Enabled());
  EXPECT_TRUE(rig->box.shown.empty());
}

TEST_F(StartupTest, StaleSamplesInTheRecorderFolderAreDeleted) {
  const fs::path rec = dir_ / "recorder";
  fs::create_directories(rec);
  testing::WriteFile(rec / "audio.dat", std::string(4000, 'x'));
  Store("RAMDrive", "Path", rec.string() + "/");
  auto rig = Start();
  EXPECT_EQ(rig->station.detection.AudioFile, rec.string() + "/audio.dat");
  EXPECT_EQ(rig->station.window.form.txtRAMDrive.Text(), rec.string() + "/");
  EXPECT_FALSE(fs::exists(rec / "audio.dat"));
}

TEST_F(StartupTest, ShutDownSavesThePicturesThatTheNextStartLoads) {
  const fs::path work = dir_ / "work";
  {
    auto rig = Start();
    EXPECT_FALSE(fs::exists(work / "picture5.bmp"));
    // A point of the history, in its hours-by-degrees scale.
    rig->station.window.form.Picture5.PSet(12, 90, Rgb(255, 128, 0));
    rig->life.Form_Unload();
    rig->life.Form_Terminate();
    EXPECT_EQ(rig->ended, 1);
    EXPECT_EQ(rig->terminator.ended, 0);
  }
  EXPECT_TRUE(fs::exists(work / "PicSync.bmp"));
  ASSERT_TRUE(fs::exists(work / "picture5.bmp"));

  auto rig = Start();
  const PictureBox& history = rig->station.window.form.Picture5;
  EXPECT_EQ(history.Point(12, 90), Rgb(255, 128, 0));
  EXPECT_EQ(history.Point(6, 90), Rgb(0, 0, 0));
}

TEST_F(StartupTest, TwoStationsShareNothing) {
  fs::create_directories(dir_ / "other" / "work");
  SettingsStore(dir_ / "other" / "Peltrovan.ini").SaveSetting(kAppName, "Setting", "StationName", "Other");
  auto a = Start();
  Rig b(dir_ / "other");
  b.Start();
  a->station.window.form.Check1.SetValue(1);
  a->station.window.form.txtAge.SetText("99");
  EXPECT_TRUE(a->station.detection.detector.opt.CwCcw);
  EXPECT_FALSE(b.station.detection.detector.opt.CwCcw);
  EXPECT_EQ(b.station.settings.Age, 30);
  EXPECT_EQ(b.station.settings.StationName, "Other");
  EXPECT_EQ(a->station.settings.StationName, "New Station");
  EXPECT_EQ(Stored("Setting", "Age"), "99");
  EXPECT_EQ(SettingsStore(dir_ / "other" / "Peltrovan.ini").GetSetting(kAppName, "Setting", "Age", ""), "30");
}

}  // namespace
}  // namespace pv
