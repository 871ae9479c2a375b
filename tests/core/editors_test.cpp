// The settings editors: what each one mirrors and what it saves, and that a
// failing editor run for the user is logged rather than thrown at the window.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/editors.h"
#include "core/errorlog.h"
#include "core/form.h"
#include "core/numbertext.h"
#include "core/settingskeys.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "support/eventlog.h"
#include "support/filebytes.h"
#include "support/services.h"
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
        editors_(EditorEnv{.form = form_,
                           .m = m_,
                           .det = det_,
                           .store = store_,
                           .services = ts_.services,
                           .updateThreshold = [this] {
                             // Stands in for the detector: a threshold that
                             // tells the calls and the quotient apart.
                             ++thresholdUpdates_;
                             return 1000 + det_.TresholdQuotient;
                           }}) {
    // The design values go in before Wire attaches the editors, so filling them triggers no
    // editor.
    SetDesignValues(form_);
    editors_.Wire();
  }

  // An unwritable store is made by creating a plain file and placing the store's file inside it as
  // if it were a folder.
  std::filesystem::path StoreFile(bool unwritable) {
    if (!unwritable) return dir_ / "settings.ini";
    testing::WriteFile(dir_ / "file", "x");
    return dir_ / "file" / "settings.ini";
  }
  // "<missing>" tells a key that was never saved apart from one saved as empty.
  std::string Stored(const char* section, const char* key) {
    return store_.GetSetting(kAppName, section, key, "<missing>");
  }
  std::string EventLog() { return testing::EventLog(files_, clock_); }
  // Acts like a keystroke: the text changes, then the box's KeyUp runs, if it has one.
  void Type(TextBox& box, const std::string& text) {
    box.SetText(text);
    if (box.KeyUp) box.KeyUp(0, 0);
  }

  testing::TempDir dir_;
  Files files_;
  // Today: the logs keep only the current day.
  ManualClock clock_{SystemClock().Now()};
  SettingsStore store_;
  testing::TestServices ts_{files_, clock_, LocaleProfile::Dot()};
  FormControls form_;
  SettingsMirrors m_;
  DetectorSettings det_;
  int thresholdUpdates_ = 0;
  Editors editors_;
};

// Member pointers let one loop drive every box; a null pointer skips that check.
struct OptionCase {
  CheckBox FormControls::*box;
  const char* key;
  bool SettingsMirrors::*flag;      // nullptr: the box has no mirror
  bool DetectorSettings::*detFlag;  // nullptr: not an option of the detector
};

// Each box is set to the opposite of its design value and then back, so both values are written as
// changes. A design value of 0, for example, is driven through 1 and then 0.
TEST_F(EditorsTest, CheckBoxesSaveZeroOrOneAndSetTheirFlags) {
  const OptionCase cases[] = {
      {&FormControls::Check1, "Cw-Ccw", nullptr, &DetectorSettings::CwCcw},
      {&FormControls::Check2, "Add90", nullptr, &DetectorSettings::Add90},
      {&FormControls::Check3, "Sub90", nullptr, &DetectorSettings::Sub90},
      {&FormControls::Check4, "Mod180", nullptr, &DetectorSettings::Mod180},
      {&FormControls::Check5, "LeftChannel", nullptr, nullptr},
      {&FormControls::Check6, "RightChannel", nullptr, nullptr},
      {&FormControls::OptionHighPass, "HighPass", nullptr, &DetectorSettings::HighPass},
      {&FormControls::OptionNoiseLog, "NoiseLog", &SettingsMirrors::NoiseLog, nullptr},
      {&FormControls::OptionRealTime, "RTClock", &SettingsMirrors::RTClock, nullptr},
      {&FormControls::OptionTOAFilter, "TOAFilter", &SettingsMirrors::TOAFilter, nullptr},
      {&FormControls::OptionInhibit, "Inhibit", nullptr, &DetectorSettings::Inhibit},
      {&FormControls::OptionAutoDetectionWindow, "AutoDetectionWindow", nullptr,
       &DetectorSettings::AutoDetectionWindow},
      {&FormControls::OptionAngleCorrectionInRadar, "AngleCorrectionInRadar", nullptr, nullptr},
      {&FormControls::OptionClockDriftCompensation, "ClockDriftCompensation", nullptr, nullptr},
      {&FormControls::OptionCalibLocal, "CalibLocal", nullptr, nullptr},
      {&FormControls::OptionCalibRemote, "CalibRemote", nullptr, nullptr},
      {&FormControls::OptionLogLocalRemote, "Log", nullptr, nullptr},
      {&FormControls::optFocus, "Focus", nullptr, nullptr},
      {&FormControls::optSectors, "MapSector", nullptr, nullptr},
      {&FormControls::optStationListUpdate, "StationListUpdate", nullptr, nullptr},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.key);
    CheckBox& box = form_.*c.box;
    for (int value : {box.Value() == 0 ? 1 : 0, box.Value() == 0 ? 0 : 1}) {
      box.SetValue(value);
      // The two reads differ only in the section's case, and both must find the same stored "0" or
      // "1".
      EXPECT_EQ(store_.GetSetting(kAppName, "setting", c.key, "<missing>"), std::to_string(value));
      EXPECT_EQ(Stored("Setting", c.key), std::to_string(value));
      if (c.flag) {
        EXPECT_EQ(m_.*c.flag, value == 1);
      }
      if (c.detFlag) {
        EXPECT_EQ(det_.*c.detFlag, value == 1);
      }
    }
  }
}

// The digits after the decimal sign may not outnumber the pattern's decimals, and nothing is
// rounded to fit: "12.34" fails against "0.0". The number is read even when the text is refused;
// only an overflow leaves value untouched.
TEST_F(EditorsTest, FormatCheckAcceptsWhatThePatternShowsWithoutRounding) {
  const struct {
    const char* text;
    const char* pattern;
    bool ok;
    double value;  // the number read; -777 (untouched) when reading fails
  } cases[] = {
      {"12", "0.0", true, 12},
      {"12.0", "0.0", true, 12},
      {"12.34", "0.0", false, 12.34},
      {"7.5", "0", false, 7.5},
      {"-3", "0", true, -3},
      {"52,12345", "0.00000", true, 52.12345},
      {"52.12345", "0.00000", true, 52.12345},
      {"52.123456", "0.00000", false, 52.123456},
      // No number reads as 0, which the range check then judges.
      {"", "0", true, 0},
      {"abc", "0", true, 0},
      // A lone minus is the start of a negative number, not yet one.
      {"-", "0", false, 0},
      // Beyond any double: not acceptable, and nothing is read.
      {"1E400", "0", false, -777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as " + c.pattern);
    TextBox& box = form_.txtQ;  // any box
    box.SetText(c.text);
    // A colour no check uses, so the assertion below shows that the check set the colour itself.
    box.SetBackColor(0x123456);
    double value = -777;
    EXPECT_EQ(CheckFormat(box, value, c.pattern), c.ok);
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(box.BackColor(), c.ok ? kBoxValidColour : kBoxInvalidColour);
  }
}

// Both ends are inside the range. A comma reads as the decimal sign, an empty box reads as 0, and
// a value that overflows is refused.
TEST_F(EditorsTest, RangeCheckIncludesBothEnds) {
  const struct {
    const char* text;
    double min, max;
    bool ok;
  } cases[] = {
      {"1", 1, 1440, true},       {"1440", 1, 1440, true}, {"14400", 1, 1440, false},
      {"0", 1, 1440, false},      {"-90", -90, 90, true},  {"90,5", -90, 90, false},
      {"90,0", -90, 90, true},    {"", 0, 5, true},        {"1E400", -1E308, 1E308, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextBox& box = form_.txtQ;
    box.SetText(c.text);
    box.SetBackColor(0x123456);
    EXPECT_EQ(CheckRange(box, c.min, c.max), c.ok);
    EXPECT_EQ(box.BackColor(), c.ok ? kBoxValidColour : kBoxInvalidColour);
  }
}

// The quotient takes whole numbers from 1 to 100 and the offset whole numbers from -5 to 5. Cases
// run in order, so a refused entry is compared against the last accepted one (1, then 5). An
// accepted "70.0" is rewritten as "70", while a refused entry stays as typed.
TEST_F(EditorsTest, ThresholdEditorsTakeOnlyValidWholeNumbers) {
  enum Box { kQuotient, kOffset };
  const struct {
    Box box;
    const char* typed;
    bool ok;
    int value;         // the mirror afterwards
    const char* text;  // the box afterwards
  } cases[] = {
      {kQuotient, "60", true, 60, "60"},
      {kQuotient, "70.0", true, 70, "70"},
      {kQuotient, "100", true, 100, "100"},
      {kQuotient, "1", true, 1, "1"},
      {kQuotient, "0", false, 1, "0"},
      {kQuotient, "101", false, 1, "101"},
      {kQuotient, "12.5", false, 1, "12.5"},
      {kQuotient, "-", false, 1, "-"},
      {kQuotient, "9E99", false, 1, "9E99"},
      {kOffset, "3", true, 3, "3"},
      {kOffset, "-5", true, -5, "-5"},
      {kOffset, "5,0", true, 5, "5"},
      {kOffset, "6", false, 5, "6"},
      {kOffset, "-6", false, 5, "-6"},
      {kOffset, "2,5", false, 5, "2,5"},
      {kOffset, "-", false, 5, "-"},
  };
  for (const auto& c : cases) {
    const bool quotient = c.box == kQuotient;
    SCOPED_TRACE(std::string(quotient ? "quotient " : "offset ") + c.typed);
    TextBox& box = quotient ? form_.txtTresholdQuotient : form_.txtThresholdOffset;
    const char* key = quotient ? "TresholdQuotient" : "TresholdOffset";
    const std::string storedBefore = Stored("Setting", key);
    const int updatesBefore = thresholdUpdates_;
    // Cleared so that only this step's rewrite can show up in the label.
    form_.txtlThreshold.SetText("");

    Type(box, c.typed);

    EXPECT_EQ(quotient ? det_.TresholdQuotient : det_.TresholdOffset, c.value);
    EXPECT_EQ(box.Text(), c.text);
    EXPECT_EQ(box.BackColor(), c.ok ? kBoxValidColour : kBoxInvalidColour);
    EXPECT_EQ(Stored("Setting", key), c.ok ? c.text : storedBefore);
    // Either valid entry sets the fixed threshold again; only the quotient
    // shows it.
    EXPECT_EQ(thresholdUpdates_, updatesBefore + (c.ok ? 1 : 0));
    // The stub returns 1000 + quotient, so an accepted "60" shows "1060".
    EXPECT_EQ(form_.txtlThreshold.Text(),
              c.ok && quotient ? std::to_string(1000 + c.value) : std::string());
  }
}

// Only clearing the automatic window sets the fixed threshold; setting it does not.
TEST_F(EditorsTest, ClearingTheAutomaticThresholdSetsTheFixedOneAtOnce) {
  form_.OptionAutoDetectionWindow.SetValue(1);
  EXPECT_TRUE(det_.AutoDetectionWindow);
  EXPECT_EQ(thresholdUpdates_, 0);
  form_.OptionAutoDetectionWindow.SetValue(0);
  EXPECT_FALSE(det_.AutoDetectionWindow);
  EXPECT_EQ(thresholdUpdates_, 1);
  // Another option leaves the threshold alone.
  form_.OptionInhibit.SetValue(1);
  form_.OptionInhibit.SetValue(0);
  EXPECT_EQ(thresholdUpdates_, 1);
}

// Every comma and semicolon becomes a space, so ",;Edge,;" keeps its length. The box keeps what
// was typed; only the mirror and the store change.
TEST_F(EditorsTest, StationNameLosesEveryCommaAndSemicolon) {
  const struct {
    const char* typed;
    const char* name;
  } cases[] = {
      {"Lab, North; 2", "Lab  North  2"},
      {"a,b,c", "a b c"},
      {"a;b;c", "a b c"},
      {"x;y,z", "x y z"},
      {",;Edge,;", "  Edge  "},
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

// A backslash is added unless the text already ends in either separator, and an empty folder stays
// empty. The value is stored under "RAMDrive", "Path".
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

// The cases show the maximum kept within -120 to 0 and at least 5 dB above the minimum, and the
// minimum at least 5 dB below the maximum. For example, max "-9E9" with min -100 goes to -120,
// then up to -95. A trailing " dB" is read past.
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
    // The box's name picks which stored key to check.
    const bool isMin = box.Name == "txtMindB";
    EXPECT_EQ(Stored("Setting", isMin ? "iDisplayAmpMin" : "iDisplayAmpMax"),
              std::to_string(isMin ? c.wantMin : c.wantMax));
  }
}

// "52,5" gives 52 degrees 30 minutes. Minutes and seconds are added to signed degrees: -5 + 30/60
// + 36/3600 = -4.49. The decimal box shows five places with a dot, and that rewrite is what gets
// stored.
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

// Every validated box, typed into step by step: the colour, and that the
// mirror, the stored text and the box keep the last accepted value while
// the text is refused.
TEST_F(EditorsTest, ValidatedBoxesTakeNothingWhileRed) {
  struct Step {
    const char* typed;
    bool ok;
    double mirror;       // after the step
    const char* stored;  // after the step
    const char* shown;   // after the step (the rewrite, or what was typed)
  };
  struct BoxCase {
    const char* name;
    TextBox FormControls::*box;
    const char* key;
    std::function<double()> mirror;
    std::vector<Step> steps;
  };
  // Each box's steps run in order, so a refused step is checked against the last accepted one.
  // Accepted text may be rewritten: "7" is stored and shown as "7.0", and "12,5" is stored as
  // typed but shown as "12.5". An empty focus window is accepted as 0.
  const BoxCase cases[] = {
      {"age", &FormControls::txtAge, "Age", [&] { return double(m_.Age); },
       {{"1", true, 1, "1", "1"},
        {"14", true, 14, "14", "14"},
        {"144", true, 144, "144", "144"},
        {"1440", true, 1440, "1440", "1440"},
        {"14400", false, 1440, "1440", "14400"},
        {"0", false, 1440, "1440", "0"},
        {"-", false, 1440, "1440", "-"},
        {"1.5", false, 1440, "1440", "1.5"}}},
      {"focus window", &FormControls::txtFocusWindow, "FocusWindow", [&] { return double(m_.FocusWindow); },
       {{"3", true, 3, "3", "3"}, {"6", false, 3, "3", "6"}, {"2.5", false, 3, "3", "2.5"},
        {"-1", false, 3, "3", "-1"}, {"", true, 0, "0", "0"}}},
      {"minimum strength", &FormControls::txtMinStrength, "MinStrength", [&] { return double(det_.MinStrength); },
       {{"90", true, 90, "90", "90"}, {"121", false, 90, "90", "121"}, {"0", false, 90, "90", "0"},
        {"-", false, 90, "90", "-"}, {"120", true, 120, "120", "120"}}},
      {"automatic floor", &FormControls::txtMinAuto, "MinAuto", [&] { return double(det_.MinAuto); },
       {{"0", true, 0, "0", "0"}, {"120", true, 120, "120", "120"}, {"121", false, 120, "120", "121"},
        {"-", false, 120, "120", "-"}}},
      {"angular separation", &FormControls::txtAngularSeparation, "AngularSeparation",
       [&] { return m_.AngularSeparation; },
       {{"7", true, 7, "7.0", "7.0"}, {"7.25", false, 7, "7.0", "7.25"}, {"95", false, 7, "7.0", "95"},
        {"-", false, 7, "7.0", "-"}, {"90", true, 90, "90.0", "90.0"}}},
      {"correction angle", &FormControls::txtCorrectionAngle, "CorrectionAngle",
       [&] { return m_.CorrectionAngle; },
       {{"12,5", true, 12.5, "12,5", "12.5"}, {"-90.5", false, 12.5, "12,5", "-90.5"},
        {"12.25", false, 12.5, "12,5", "12.25"}, {"-", false, 12.5, "12,5", "-"},
        {"-90", true, -90, "-90", "-90.0"}}},
      {"local correction angle", &FormControls::txtLocalCorrectionAngle, "LocalCorrectionAngle",
       [&] { return m_.LocalCorrectionAngle; },
       {{"3", true, 3, "3", "3.0"}, {"91", false, 3, "3", "91"}, {"-", false, 3, "3", "-"}}},
      {"latitude", &FormControls::txtLatitude, "Latitude", [&] { return m_.Latitude; },
       {{"52,12345", true, 52.12345, "52,12345", "52,12345"},
        {"52.123456", false, 52.12345, "52,12345", "52.123456"},
        {"90,5", false, 52.12345, "52,12345", "90,5"},
        {"-", false, 52.12345, "52,12345", "-"},
        {"-52.5", true, -52.5, "-52.5", "-52.5"}}},
      {"longitude", &FormControls::txtLongitude, "Longitude", [&] { return m_.Longitude; },
       {{"-179.5", true, -179.5, "-179.5", "-179.5"},
        {"180.00001", false, -179.5, "-179.5", "180.00001"},
        {"-", false, -179.5, "-179.5", "-"},
        {"4.43579", true, 4.43579, "4.43579", "4.43579"}}},
      {"threshold quotient", &FormControls::txtTresholdQuotient, "TresholdQuotient",
       [&] { return double(det_.TresholdQuotient); },
       {{"50", true, 50, "50", "50"}, {"101", false, 50, "50", "101"}, {"-", false, 50, "50", "-"}}},
      {"threshold offset", &FormControls::txtThresholdOffset, "TresholdOffset",
       [&] { return double(det_.TresholdOffset); },
       {{"-5", true, -5, "-5", "-5"}, {"6", false, -5, "-5", "6"}, {"-", false, -5, "-5", "-"}}},
  };
  for (const BoxCase& c : cases) {
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(++n) + ": \"" + step.typed + "\"");
      TextBox& box = form_.*c.box;
      Type(box, step.typed);
      EXPECT_EQ(box.BackColor(), step.ok ? kBoxValidColour : kBoxInvalidColour);
      // Readable on either: white text on red, black on white.
      EXPECT_EQ(box.ForeColor(), step.ok ? kBoxValidTextColour : kBoxInvalidTextColour);
      EXPECT_DOUBLE_EQ(c.mirror(), step.mirror);
      EXPECT_EQ(Stored("Setting", c.key), step.stored);
      EXPECT_EQ(box.Text(), step.shown);
    }
  }
  // Nothing refused reached the error log: refusing is not a failure.
  EXPECT_EQ(ts_.err.number, 0);
}

// Degrees, minutes and seconds are checked in that order, and the first box out of range turns red
// while the latitude keeps its last value. "-53 30 0" gives -53 + 0.5 = -52.5.
TEST_F(EditorsTest, DegreeBoxesAreCheckedInTurnAndTakeNothingWhileRed) {
  const struct {
    const char* deg;
    const char* min;
    const char* sec;
    TextBox FormControls::*red;  // nullptr: accepted
    double latitude;             // after the step
  } cases[] = {
      {"52", "30", "0", nullptr, 52.5},
      {"52", "60", "0", &FormControls::txtLatMin, 52.5},
      {"91", "0", "0", &FormControls::txtLatDeg, 52.5},
      {"52", "0", "-1", &FormControls::txtLatSec, 52.5},
      {"-53", "30", "0", nullptr, -52.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.deg) + " " + c.min + " " + c.sec);
    form_.txtLatDeg.SetText(c.deg);
    form_.txtLatMin.SetText(c.min);
    Type(form_.txtLatSec, c.sec);
    EXPECT_DOUBLE_EQ(m_.Latitude, c.latitude);
    // FormatDot builds the expected rewrite, so the check does not depend on the locale.
    EXPECT_EQ(form_.txtLatitude.Text(), FormatDot(c.latitude, "0.00000"));
    if (c.red) {
      EXPECT_EQ((form_.*c.red).BackColor(), kBoxInvalidColour);
      EXPECT_EQ((form_.*c.red).ForeColor(), kBoxInvalidTextColour);
    }
  }
}

TEST_F(EditorsTest, DegreeBoxesAndTheDecimalBoxGiveEachOtherTheSameValue) {
  // Positions whose degrees, minutes and seconds are exact in five
  // decimals: the way from the three boxes to the value and back again
  // shows the same three boxes.
  const struct {
    bool longitude;
    const char *deg, *min, *sec;
    const char* decimal;
  } cases[] = {
      {true, "004", "21", "00", "4.35000"},    {true, "-005", "39", "00", "-4.35000"},
      {true, "-005", "30", "36", "-4.49000"},  {true, "012", "33", "27", "12.55750"},
      {true, "179", "57", "54", "179.96500"},  {true, "-001", "57", "54", "-0.03500"},
      {false, "050", "55", "57", "50.93250"},  {false, "089", "57", "54", "89.96500"},
      {false, "-053", "30", "00", "-52.50000"}, {false, "000", "00", "09", "0.00250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.deg) + " " + c.min + " " + c.sec);
    TextBox& deg = c.longitude ? form_.txtLongDeg : form_.txtLatDeg;
    TextBox& min = c.longitude ? form_.txtLongMin : form_.txtLatMin;
    TextBox& sec = c.longitude ? form_.txtLongSec : form_.txtLatSec;
    TextBox& decimal = c.longitude ? form_.txtLongitude : form_.txtLatitude;
    const double& mirror = c.longitude ? m_.Longitude : m_.Latitude;
    deg.SetText(c.deg);
    min.SetText(c.min);
    Type(sec, c.sec);
    EXPECT_EQ(decimal.Text(), c.decimal);
    // A tolerance is used because fractions such as 21/60 are not exact in a double, although the
    // five-decimal text is.
    EXPECT_NEAR(mirror, std::stod(c.decimal), 1e-12);
    // The way back, from the decimal box: the three boxes show what was typed.
    deg.SetText("");
    min.SetText("");
    sec.SetText("");
    Type(decimal, c.decimal);
    EXPECT_EQ(deg.Text(), c.deg);
    EXPECT_EQ(min.Text(), c.min);
    EXPECT_EQ(sec.Text(), c.sec);
  }
}

// Both positions are set without a keystroke. The command copies them into the alarm boxes, the
// alarm mirrors and the store.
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

// With the comma locale, stored numbers use a comma, and the angular separation keeps its one
// decimal ("7,0").
TEST_F(EditorsTest, NumbersAreSavedInTheSystemsForm) {
  ts_.log.locale = LocaleProfile::Comma();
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
  // 65 is an ordinary key and stores nothing; 13 (Enter) applies the name to the mirror and the
  // store.
  form_.txtMapFilename.KeyDown(65, 0);
  EXPECT_EQ(Stored("Setting", "MapFilenamePicture4"), "<missing>");
  form_.txtMapFilename.KeyDown(13, 0);
  EXPECT_EQ(m_.MapFilenamePicture4, "MAPalps.bmp");
  EXPECT_EQ(Stored("Setting", "MapFilenamePicture4"), "MAPalps.bmp");
}

// 99999 does not fit the 16-bit mirror. The failure is logged as error 6 under the handler's name,
// no exception is thrown, and the mirror and the store keep what they had.
TEST_F(EditorsTest, AFailingEditorIsLoggedAndLeavesItsMirror) {
  m_.AlarmRate = 10;
  // Beyond the 16-bit range of the mirror.
  EXPECT_NO_THROW(Type(form_.txtAlarmRate, "99999"));
  EXPECT_EQ(m_.AlarmRate, 10);
  EXPECT_EQ(ts_.err.number, kErrOverflow);
  EXPECT_NE(EventLog().find("txtAlarmRate_KeyUp: Error 6 Overflow"), std::string::npos)
      << EventLog();
  EXPECT_EQ(Stored("Setting", "AlarmRate"), "<missing>");

  // Degrees and minutes that would add up to more than any number are
  // refused by their ranges before they are added.
  m_.Latitude = 52.5;
  // Either 1.79E308 would fail its own range, so the sum that would overflow is never formed and
  // no failure is logged.
  form_.txtLatDeg.SetText("1.79E308");
  Type(form_.txtLatMin, "1.79E308");
  EXPECT_EQ(m_.Latitude, 52.5);
  EXPECT_EQ(form_.txtLatDeg.BackColor(), kBoxInvalidColour);
  EXPECT_EQ(EventLog().find("txtLatDeg_KeyUp"), std::string::npos) << EventLog();
}

// The same editors, with a store whose every save fails.
class UnwritableStoreTest : public EditorsTest {
 protected:
  UnwritableStoreTest() : EditorsTest(true) {}
};

// The mirror still takes the new value. Each failed save is logged as error 75 under its handler's
// name, and none of them throws.
TEST_F(UnwritableStoreTest, AFailedSaveDoesNotReachTheWindow) {
  EXPECT_NO_THROW(form_.txtAge.SetText("45"));
  EXPECT_EQ(m_.Age, 45);
  EXPECT_NO_THROW(form_.Check1.SetValue(1));
  EXPECT_NE(EventLog().find("txtAge_Change: Error 75"), std::string::npos) << EventLog();
  EXPECT_NE(EventLog().find("Check1_Click: Error 75"), std::string::npos) << EventLog();
}

}  // namespace
}  // namespace pv
