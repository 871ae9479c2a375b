// The settings editors: what each one mirrors and what it saves, and that a
// failing editor run for the user is logged rather than thrown at the window.
#include <string>

#include <gtest/gtest.h>

#include "core/editors.h"
#include "core/errorlog.h"
#include "core/form.h"
#include "core/settingskeys.h"
#include "core/textutil.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "support/tempdir.h"

namespace pv {
namespace {

// Editors on a form with its design values, a store and logs in a
// temporary folder.
class EditorsTest : public ::testing::Test {
 protected:
  // unwritableStore: the store's file lies in a "folder" that is a file,
  // so every save fails.
  explicit EditorsTest(bool unwritableStore = false)
      : files_(dir_.path()),
        store_(StoreFile(unwritableStore)),
        log_{files_, clock_, LocaleProfile::Dot(), err_, box_, logState_},
        editors_(EditorEnv{form_, m_, store_, log_}) {
    SetDesignValues(form_);
    editors_.Wire();
  }

  std::filesystem::path StoreFile(bool unwritable) {
    if (!unwritable) return dir_ / "settings.ini";
    testing::WriteFile(dir_ / "file", "x");
    return dir_ / "file" / "settings.ini";
  }
  std::string Stored(const char* section, const char* key) {
    return store_.GetSetting(kAppName, section, key, "<missing>");
  }
  std::string EventLog() { return testing::ReadFile(files_.Resolve(EventLogName(clock_.Now()))); }
  void Type(TextBox& box, const std::string& text) {
    box.SetText(text);
    if (box.KeyUp) box.KeyUp(0, 0);
  }

  testing::TempDir dir_;
  Files files_;
  // Today: the logs keep only the current day.
  ManualClock clock_{SystemClock().Now()};
  SettingsStore store_;
  ErrState err_;
  ScriptedErrorBox box_;
  ErrorLogState logState_;
  LogEnv log_;
  FormControls form_;
  SettingsMirrors m_;
  Editors editors_;
};

struct OptionCase {
  CheckBox FormControls::*box;
  const char* key;
  bool SettingsMirrors::*flag;  // nullptr: the box has no mirror
};

TEST_F(EditorsTest, CheckBoxesSaveZeroOrOneAndSetTheirFlags) {
  const OptionCase cases[] = {
      {&FormControls::Check1, "Cw-Ccw", &SettingsMirrors::CwCcw},
      {&FormControls::Check2, "Add90", &SettingsMirrors::Add90},
      {&FormControls::Check3, "Sub90", &SettingsMirrors::Sub90},
      {&FormControls::Check4, "Mod180", &SettingsMirrors::Mod180},
      {&FormControls::Check5, "LeftChannel", nullptr},
      {&FormControls::Check6, "RightChannel", nullptr},
      {&FormControls::OptionHighPass, "HighPass", &SettingsMirrors::HighPass},
      {&FormControls::OptionNoiseLog, "NoiseLog", &SettingsMirrors::NoiseLog},
      {&FormControls::OptionRealTime, "RTClock", &SettingsMirrors::RTClock},
      {&FormControls::OptionTOAFilter, "TOAFilter", &SettingsMirrors::TOAFilter},
      {&FormControls::OptionInhibit, "Inhibit", nullptr},
      {&FormControls::OptionAutoDetectionWindow, "AutoDetectionWindow", nullptr},
      {&FormControls::OptionAngleCorrectionInRadar, "AngleCorrectionInRadar", nullptr},
      {&FormControls::OptionClockDriftCompensation, "ClockDriftCompensation", nullptr},
      {&FormControls::OptionCalibLocal, "CalibLocal", nullptr},
      {&FormControls::OptionCalibRemote, "CalibRemote", nullptr},
      {&FormControls::OptionLogLocalRemote, "Log", nullptr},
      {&FormControls::optFocus, "Focus", nullptr},
      {&FormControls::optSectors, "MapSector", nullptr},
      {&FormControls::optStationListUpdate, "StationListUpdate", nullptr},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.key);
    CheckBox& box = form_.*c.box;
    for (int value : {box.Value() == 0 ? 1 : 0, box.Value() == 0 ? 0 : 1}) {
      box.SetValue(value);
      EXPECT_EQ(store_.GetSetting(kAppName, "setting", c.key, "<missing>"), std::to_string(value));
      EXPECT_EQ(Stored("Setting", c.key), std::to_string(value));
      if (c.flag) {
        EXPECT_EQ(m_.*c.flag, value == 1);
      }
    }
  }
}

TEST_F(EditorsTest, StationNameLosesItsFirstCommaAndFirstSemicolon) {
  const struct {
    const char* typed;
    const char* name;
  } cases[] = {
      {"Lab, North; 2", "Lab  North  2"},
      {"a,b,c", "a b,c"},
      {"a;b;c", "a b;c"},
      {"x;y,z", "x y z"},
      {"Plain", "Plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(form_.txtStationName, c.typed);
    EXPECT_EQ(m_.StationName, c.name);
    EXPECT_EQ(Stored("Setting", "StationName"), c.name);
    EXPECT_EQ(form_.txtStationName.Text(), c.typed);
  }
}

TEST_F(EditorsTest, RecorderFolderIsStoredWithATrailingSeparator) {
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"R:", "R:\\"},
      {"R:\\", "R:\\"},
      {"", ""},
      {"/run/recorder", "/run/recorder\\"},
      {"/run/recorder/", "/run/recorder/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(form_.txtRAMDrive, c.typed);
    EXPECT_EQ(Stored("RAMDrive", "Path"), c.stored);
    EXPECT_EQ(form_.txtRAMDrive.Text(), c.typed);  // the box itself is not changed
  }
}

TEST_F(EditorsTest, DisplayedRangeKeepsFiveDecibelsBetweenItsEnds) {
  const struct {
    int min, max;  // before
    const char* box;
    const char* text;
    int wantMin, wantMax;
  } cases[] = {
      {-100, -40, "min", "-30 dB", -45, -40},
      {-130, 0, "max", "-150", -130, -120},
      {-120, 0, "max", "-150", -120, -115},
      {-100, 0, "min", "-60 dB", -60, 0},
      {-100, 0, "min", "20", -5, 0},
      {-100, -20, "max", "15", -100, 0},
      // Beyond any 16-bit number: clamped like any other value.
      {-100, 0, "min", "9E99", -5, 0},
      {-100, -50, "max", "-9E9", -100, -95},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " " + c.text);
    m_.iDisplayAmpMin = static_cast<int16_t>(c.min);
    m_.iDisplayAmpMax = static_cast<int16_t>(c.max);
    TextBox& box = std::string(c.box) == "min" ? form_.txtMindB : form_.txtMaxdB;
    box.SetDesignText("");
    box.SetText(c.text);
    EXPECT_EQ(m_.iDisplayAmpMin, c.wantMin);
    EXPECT_EQ(m_.iDisplayAmpMax, c.wantMax);
    const bool isMin = box.Name == "txtMindB";
    EXPECT_EQ(Stored("Setting", isMin ? "iDisplayAmpMin" : "iDisplayAmpMax"),
              std::to_string(isMin ? c.wantMin : c.wantMax));
  }
}

TEST_F(EditorsTest, PositionBoxesAndTheirDegreeBoxesFollowEachOther) {
  Type(form_.txtLatitude, "52,5");
  EXPECT_DOUBLE_EQ(m_.Latitude, 52.5);
  EXPECT_EQ(Stored("Setting", "Latitude"), "52,5");  // as typed
  EXPECT_EQ(form_.txtLatDeg.Text(), "052");
  EXPECT_EQ(form_.txtLatMin.Text(), "30");
  EXPECT_EQ(form_.txtLatSec.Text(), "00");

  form_.txtLongDeg.SetText("-5");
  form_.txtLongMin.SetText("30");
  Type(form_.txtLongSec, "36");
  EXPECT_DOUBLE_EQ(m_.Longitude, -5.0 + 30.0 / 60 + 36.0 / 3600);
  EXPECT_EQ(form_.txtLongitude.Text(), "-4.49000");
  EXPECT_EQ(Stored("Setting", "Longitude"), "-4.49000");
}

TEST_F(EditorsTest, AsStationCentresTheAlarmOnTheStation) {
  form_.txtLatitude.SetText("50.93272");
  form_.txtLongitude.SetText("4.43579");
  form_.cmdAsLocal.Press();
  EXPECT_EQ(form_.txtAlarmLatitude.Text(), "50.93272");
  EXPECT_DOUBLE_EQ(m_.AlarmLatitude, 50.93272);
  EXPECT_DOUBLE_EQ(m_.AlarmLongitude, 4.43579);
  EXPECT_EQ(Stored("Setting", "AlarmLatitude"), "50.93272");
  EXPECT_EQ(Stored("Setting", "AlarmLongitude"), "4.43579");
}

TEST_F(EditorsTest, NumbersAreSavedInTheSystemsForm) {
  log_.locale = LocaleProfile::Comma();
  Type(form_.txtAngularSeparation, "7");
  EXPECT_EQ(Stored("Setting", "AngularSeparation"), "7,0");
  Type(form_.txtAngularSeparation, "12.5");
  EXPECT_DOUBLE_EQ(m_.AngularSeparation, 12.5);
  EXPECT_EQ(Stored("Setting", "AngularSeparation"), "12,5");
  Type(form_.txtAlarmLongitude, "6.25");
  EXPECT_EQ(Stored("Setting", "AlarmLongitude"), "6,25");
}

TEST_F(EditorsTest, TextBoxesSaveWhatTheyHold) {
  form_.txtAnnouncement.SetText("Storm, rain, hail");
  EXPECT_EQ(m_.Announcement, "Storm  rain, hail");
  EXPECT_EQ(Stored("Setting", "Announcement"), "Storm  rain, hail");
  form_.txtFtpTo.SetText("ftp.example.org");
  EXPECT_EQ(Stored("Setting", "FtpTo"), "ftp.example.org");
  Type(form_.txtRemoteHost, "127.0.0.2");
  EXPECT_EQ(Stored("Setting", "RemoteHost"), "127.0.0.2");
  form_.txtAge.SetText("45");
  EXPECT_EQ(m_.Age, 45);
  EXPECT_EQ(Stored("Setting", "Age"), "45");
  // Enter in a chooser's file box applies its name; other keys do nothing.
  form_.txtMapFilename.SetText("MAPalps.bmp");
  form_.txtMapFilename.KeyDown(65, 0);
  EXPECT_EQ(Stored("Setting", "MapFilenamePicture4"), "<missing>");
  form_.txtMapFilename.KeyDown(13, 0);
  EXPECT_EQ(m_.MapFilenamePicture4, "MAPalps.bmp");
  EXPECT_EQ(Stored("Setting", "MapFilenamePicture4"), "MAPalps.bmp");
}

TEST_F(EditorsTest, AFailingEditorIsLoggedAndLeavesItsMirror) {
  m_.AlarmRate = 10;
  // Beyond the 16-bit range of the mirror.
  EXPECT_NO_THROW(Type(form_.txtAlarmRate, "99999"));
  EXPECT_EQ(m_.AlarmRate, 10);
  EXPECT_EQ(err_.number, kErrOverflow);
  EXPECT_NE(EventLog().find("txtAlarmRate_KeyUp: Error 6 Overflow"), std::string::npos)
      << EventLog();
  EXPECT_EQ(Stored("Setting", "AlarmRate"), "<missing>");

  // Degrees and minutes that add up to more than any number.
  m_.Latitude = 52.5;
  form_.txtLatDeg.SetText("1.79E308");
  Type(form_.txtLatMin, "1.79E308");
  EXPECT_EQ(m_.Latitude, 52.5);
  EXPECT_NE(EventLog().find("txtLatDeg_KeyUp: Error 6"), std::string::npos) << EventLog();
}

class UnwritableStoreTest : public EditorsTest {
 protected:
  UnwritableStoreTest() : EditorsTest(true) {}
};

TEST_F(UnwritableStoreTest, AFailedSaveDoesNotReachTheWindow) {
  EXPECT_NO_THROW(form_.txtAge.SetText("45"));
  EXPECT_EQ(m_.Age, 45);
  EXPECT_NO_THROW(form_.Check1.SetValue(1));
  EXPECT_NE(EventLog().find("txtAge_Change: Error 75"), std::string::npos) << EventLog();
  EXPECT_NE(EventLog().find("Check1_Click: Error 75"), std::string::npos) << EventLog();
}

}  // namespace
}  // namespace pv
