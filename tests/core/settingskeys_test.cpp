// The settings table: every key the program keeps, with the default a
// missing key takes on an empty store.
#include <cctype>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/form.h"
#include "core/settingskeys.h"
#include "platform/settings.h"
#include "platform/vberror.h"
#include "support/tempdir.h"

namespace pv {
namespace {

struct Expected {
  const char* section;
  const char* key;
  std::string value;
};

// The defaults on an empty store with every control at its design value.
// Keys that are written but never read give the empty text.
const Expected kDefaults[] = {
    {"Setting", "RemoteHost", kDesignRemoteHost},
    {"Setting", "MapFilenamePicture4", ""},
    {"Setting", "MapFilenamePicture1", ""},
    {"Setting", "MapperIndex", "1"},
    {"Setting", "Latitude", "-89.99999"},
    {"Setting", "Longitude", "-179.99999"},
    {"Setting", "LocalCorrectionAngle", "0"},
    {"Setting", "CorrectionAngle", ""},
    {"Setting", "strPrevDate", ""},
    {"Setting", "TresholdQuotient", "80"},
    {"Setting", "TresholdOffset", "0"},
    {"Setting", "MinStrength", "80"},
    {"Setting", "AngularSeparation", "10"},
    {"Setting", "Age", "30"},
    {"Setting", "FtpTo", ""},
    {"Setting", "HomePage", kDesignHomePage},
    {"Setting", "LightningInEurope", kDesignLightningInEurope},
    {"Setting", "Announcement", ""},
    {"Setting", "MinAuto", "99"},
    {"Setting", "AngleAtServer", "000.0"},
    {"Setting", "StationName", "New Station"},
    {"Setting", "FocusWindow", "1"},
    {"Setting", "AlarmDistance", "25"},
    {"Setting", "AlarmRate", "10"},
    {"Setting", "AlarmLatitude", "52.0"},
    {"Setting", "AlarmLongitude", "6.0"},
    {"Setting", "iDisplayAmpMax", "0"},
    {"Setting", "iDisplayAmpMin", "-100"},
    {"Setting", "ClientIndex", ""},
    {"Setting", "Drive", "C:"},
    {"Setting", "Path", "/stations/here"},
    {"Setting", "DeveloperAddress", ""},
    {"Setting", "LearnSiteError", "0"},
    {"setting", "Cw-Ccw", "0"},
    {"setting", "Add90", "0"},
    {"setting", "Sub90", "0"},
    {"setting", "Mod180", "0"},
    {"setting", "LeftChannel", "0"},
    {"setting", "RightChannel", "0"},
    {"setting", "StationListUpdate", "1"},
    {"setting", "CalibLocal", "1"},
    {"setting", "CalibRemote", "1"},
    {"setting", "Log", "0"},
    {"setting", "AngleCorrectionInRadar", "0"},
    {"setting", "ClockDriftCompensation", "1"},
    {"setting", "Inhibit", "0"},
    {"setting", "RTClock", "0"},
    {"setting", "TOAFilter", "0"},
    {"setting", "Focus", "0"},
    {"setting", "MapSector", "0"},
    {"setting", "NoiseLog", "0"},
    {"setting", "AutoDetectionWindow", "0"},
    {"setting", "HighPass", ""},
    {"RAMDrive", "Path", ""},
    {"ClientSocket", "Tag 0", "0"},
    {"ClientSocket", "Tag 1", "1"},
};

class SettingsKeysTest : public ::testing::Test {
 protected:
  SettingsKeysTest() : store_(dir_ / "settings.ini") {
    SetDesignValues(form_);
    // The folder lists show what the running program finds.
    form_.Drive1.SetDesignText("C:");
    form_.Dir1.SetDesignText("/stations/here");
  }
  testing::TempDir dir_;
  SettingsStore store_;
  FormControls form_;
};

TEST_F(SettingsKeysTest, EveryKeyHasItsDefaultOnAnEmptyStore) {
  for (const Expected& e : kDefaults) {
    SCOPED_TRACE(std::string(e.section) + "/" + e.key);
    EXPECT_EQ(ReadSetting(store_, form_, e.section, e.key), e.value);
  }
}

// Every key the program keeps reads back what was stored under it, in
// either spelling of its section, reads its own default when that is stored
// again, and is found as itself: no two keys share a place in the store.
TEST_F(SettingsKeysTest, EveryKeyRoundTripsThroughTheStoreWithItsDefault) {
  std::set<std::pair<std::string, std::string>> seen;
  for (const SettingKey& row : SettingKeys()) {
    SCOPED_TRACE(std::string(row.section) + "/" + row.key);
    EXPECT_EQ(FindSettingKey(row.section, row.key), &row);
    std::string upperSection = row.section;
    for (char& c : upperSection) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(seen.insert({upperSection, row.key}).second) << "kept twice";

    const std::string def = ReadSetting(store_, form_, row.section, row.key);
    EXPECT_EQ(def, DefaultText(row, form_));
    const std::string value = std::string("stored ") + row.key;
    store_.SaveSetting(kAppName, row.section, row.key, value);
    EXPECT_EQ(ReadSetting(store_, form_, row.section, row.key), value);
    EXPECT_EQ(ReadSetting(store_, form_, upperSection, row.key), value);
    store_.SaveSetting(kAppName, row.section, row.key, def);
    EXPECT_EQ(ReadSetting(store_, form_, row.section, row.key), def);
  }
  // The store holds each key once, whatever spelling wrote it last.
  EXPECT_EQ(seen.size(), SettingKeys().size());
}

TEST_F(SettingsKeysTest, AControlDefaultFollowsTheControlAsItIsNow) {
  form_.txtAlarmRate.SetDesignText("12");
  form_.OptionCalibLocal.SetDesignValue(0);
  EXPECT_EQ(ReadSetting(store_, form_, "Setting", "AlarmRate"), "12");
  EXPECT_EQ(ReadSetting(store_, form_, "setting", "CalibLocal"), "0");
}

TEST_F(SettingsKeysTest, StoredValuesWinAndSectionsIgnoreCase) {
  store_.SaveSetting(kAppName, "setting", "Inhibit", "1");
  store_.SaveSetting(kAppName, "Setting", "FtpTo", "");
  // A check box saved under "setting" reads back under "Setting".
  EXPECT_EQ(ReadSetting(store_, form_, "Setting", "Inhibit"), "1");
  // A key saved empty is empty, not its default.
  EXPECT_EQ(ReadSetting(store_, form_, "SETTING", "ftpto"), "");
}

TEST_F(SettingsKeysTest, AKeyOutsideTheTableIsRefused) {
  try {
    ReadSetting(store_, form_, "Setting", "NoSuchKey");
    FAIL() << "no error";
  } catch (const VbError& e) {
    EXPECT_EQ(e.number, kErrInvalidCall);
  }
}

}  // namespace
}  // namespace pv
