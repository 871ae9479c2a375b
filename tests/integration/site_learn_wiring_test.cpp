// The site learning in a whole station in this process: the "Learn" button,
// the heartbeat's five-minute learning with the setting on and off, "Undo"
// after a learning and after a drag that followed it, "Reset", the
// correction curve of the tables' panel, a second learning after the
// station list and the correction boxes gave the first one's calibration
// back, and this station's learned angle after a restart. The stored
// pairs are a synthetic ring of the three stations (A here, B in slot 1, C
// in slot 2) whose bearings carry known site errors.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/editors.h"
#include "core/numbertext.h"
#include "location/calibration.h"
#include "location/learnedtables.h"
#include "support/eventlog.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/split.h"
#include "support/sitering.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

using testing::Count;
using testing::kSiteA;
using testing::kSiteB;
using testing::kSiteC;
using testing::SiteError;
using testing::SiteErrors;
using testing::StationRig;
using testing::StationSetup;

constexpr int kLeft = 1;
constexpr Color kGreen = Rgb(0, 255, 0);
constexpr Color kRed = Rgb(255, 0, 0);
// A quadrantal error of A's antenna.
const SiteError kQuadrantalA{0.0, 4.0, 30.0};

using Settings = std::vector<std::tuple<std::string, std::string, std::string>>;

// How far a calibration leaves the bearings of a station with a site
// error from the true ones, RMS over all true bearings.
double OffBy(const CalibrationTable& t, const SiteError& error) { return testing::CalibrationOff(t, error); }

class SiteLearnWiring : public ::testing::Test {
 protected:
  // Station A listening on its two client sockets to the slots `tag0` and
  // `tag1` ("" for none).
  void Start(const std::string& tag0 = "1", const std::string& tag1 = "2", const Settings& extra = {}) {
    StationSetup& s = setup;
    s = StationSetup{};
    s.name = "Station A";
    s.latitude = kSiteA.lat;
    s.longitude = kSiteA.lon;
    s.stationList =
        testing::StationListFile({testing::StationListLine(1, "Station B", "127.2.0.2", kSiteB.lat, kSiteB.lon),
                                  testing::StationListLine(2, "Station C", "127.2.0.3", kSiteC.lat, kSiteC.lon)});
    s.settings = {{"ClientSocket", "Tag 0", tag0},
                  {"ClientSocket", "Tag 1", tag1},
                  {"Setting", "MapperIndex", "1"},
                  {"Setting", "AngularSeparation", "10"}};
    for (const auto& e : extra) s.settings.push_back(e);
    // Several lines of one event log are kept only on today's date.
    s.startTime = testing::TodayAt(12, 0, 0);
    rig.reset();
    dir = std::make_unique<testing::TempDir>();
    rig = std::make_unique<StationRig>(dir->path(), s);
    rig->Start();
  }
  // Shuts the station down and starts it again on its folder and settings.
  void Restart() {
    rig.reset();
    rig = std::make_unique<StationRig>(dir->path(), setup);
    rig->Start();
  }
  void Storm(const SiteErrors& errors, int discharges = 500) {
    s().location.ring = testing::SiteRing({discharges, 1.0, 0.0, errors});
  }
  Station& s() { return rig->station; }
  FormControls& f() { return rig->station.window.form; }
  ClassMapper& slot(int i) { return *s().location.Mappers[static_cast<std::size_t>(i)]; }
  CalibrationTable Calibration(int i) {
    return CalibrationTable::Of(slot(i), i == 0 ? s().settings.LocalCorrectionAngle : slot(i).dCorrectionAngle);
  }
  // A slot's calibration file ("" while it has none).
  std::string FileOf(int i) {
    const std::string& name = slot(i).pSDdat;
    return rig->files.FileExists(name) ? rig->files.ReadAll(name) : "";
  }
  std::string Log() { return testing::EventLog(rig->files, rig->clock); }
  int LearnLines() { return Count(Log(), "Learn: "); }
  // The heartbeat's seconds.
  void Seconds(int n) {
    for (int i = 0; i < n; ++i) s().heartbeat.Timer3_Timer();
  }

  StationSetup setup;
  std::unique_ptr<testing::TempDir> dir;
  std::unique_ptr<StationRig> rig;
};

TEST_F(SiteLearnWiring, LearnWritesTheTablesTheirFilesAndOneLogLine) {
  struct Case {
    const char* what;
    SiteErrors errors;
    int slot;  // the station with the error
  };
  const Case cases[] = {
      {"A quadrantal", {kQuadrantalA, {}, {}}, 0},
      {"B constant and quadrantal", {SiteError{}, SiteError{2.5, 3.0, -40.0}, SiteError{}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Storm(c.errors);
    const std::string listBefore = testing::ReadFile(rig->work() / "StationList.dat");
    f().cmdLearnpSD.Click();
    EXPECT_TRUE(rig->box.shown.empty());

    const std::string log = Log();
    EXPECT_EQ(LearnLines(), 1) << log;
    EXPECT_NE(log.find("Station A, Station B, Station C"), std::string::npos) << log;
    EXPECT_NE(log.find("largest change"), std::string::npos) << log;
    // The same line below the button.
    EXPECT_NE(log.find(f().lblLearn.Caption()), std::string::npos) << f().lblLearn.Caption();
    EXPECT_EQ(f().lblLearn.Caption().rfind("Learn: Station A, Station B, Station C; ", 0), 0u);
    EXPECT_TRUE(s().location.learned.undoArmed);

    // The station with the error is calibrated for it, in memory and in
    // its file; the learned angle is where the locator reads it.
    const SiteError& error = c.errors[static_cast<std::size_t>(c.slot)];
    EXPECT_LE(OffBy(Calibration(c.slot), error), 1.0);
    EXPECT_GT(OffBy(CalibrationTable::Identity(), error), 2.0);
    EXPECT_EQ(FileOf(c.slot), CalibrationFileText(slot(c.slot), rig->station.locale));
    if (c.slot == 0) {
      EXPECT_DOUBLE_EQ(s().settings.LocalCorrectionAngle, slot(0).dCorrectionAngle);
      // Kept as the box shows it, which start-up takes back.
      EXPECT_NEAR(ValDot(rig->store.GetSetting(kAppName, "Setting", "LocalCorrectionAngle", "")),
                  slot(0).dCorrectionAngle, 1e-4);
      EXPECT_EQ(f().txtLocalCorrectionAngle.Text(),
                Format(slot(0).dCorrectionAngle, "0.0", rig->station.locale));
    } else {
      // The shown station (slot 1) shows its new angle; the list keeps it.
      EXPECT_DOUBLE_EQ(s().settings.CorrectionAngle, slot(1).dCorrectionAngle);
      EXPECT_NE(testing::ReadFile(rig->work() / "StationList.dat"), listBefore);
    }

    // A second learning on the same strikes finds its own calibration in
    // place: it learns nothing, and the tables and their files stay.
    const CalibrationTable first = Calibration(c.slot);
    const std::string firstFile = FileOf(c.slot);
    f().cmdLearnpSD.Click();
    EXPECT_EQ(LearnLines(), 2);
    const std::string again = Log().substr(Log().rfind("Learn: "));
    EXPECT_NE(again.find("the strikes show no error to correct"), std::string::npos) << again;
    EXPECT_EQ(again.find("largest change"), std::string::npos) << again;
    EXPECT_TRUE(Calibration(c.slot).SameAs(first, 0.0)) << Log();
    EXPECT_EQ(FileOf(c.slot), firstFile);
    rig.reset();
  }
}

TEST_F(SiteLearnWiring, ALearningKnowsItsOwnCalibrationAfterTheListAndTheBoxesGaveItBack) {
  // Site errors of A and B whose constant parts give angles of every kind
  // of decimal.
  const double constants[] = {2.5, -1.37, 0.83, 3.141, -2.718};
  for (double constant : constants) {
    SCOPED_TRACE(constant);
    Start();
    Storm({SiteError{-constant, 3.0, 20.0}, SiteError{constant, 3.0, -40.0}, SiteError{}});
    f().cmdLearnpSD.Click();
    ASSERT_TRUE(s().location.learned.undoArmed) << Log();
    const CalibrationTable own = Calibration(0);
    const CalibrationTable shown = Calibration(1);
    // The learning saved the list; the once-a-minute check reads it back.
    ASSERT_TRUE(rig->files.ArchiveFlag("StationList.dat"));
    Seconds(60);
    EXPECT_FALSE(rig->files.ArchiveFlag("StationList.dat"));
    // The user steps through the two correction boxes (B is the shown
    // station's): a key released in each, nothing typed.
    f().txtLocalCorrectionAngle.KeyUp(9, 0);
    f().txtCorrectionAngle.KeyUp(9, 0);
    EXPECT_TRUE(Calibration(0).SameAs(own, 1e-6)) << s().settings.LocalCorrectionAngle << " learned "
                                                   << own.correctionAngle;
    EXPECT_TRUE(Calibration(1).SameAs(shown, 1e-6)) << slot(1).dCorrectionAngle << " learned "
                                                     << shown.correctionAngle;
    for (int i : {0, 1})
      EXPECT_FALSE(HandMade(s().location.learned, slot(i), Calibration(i).correctionAngle)) << "slot " << i;
    // The second learning on the same strikes takes the tables for its own.
    f().cmdLearnpSD.Click();
    EXPECT_EQ(Count(Log(), "hand-made kept"), 0) << Log();
    rig.reset();
  }
}

TEST_F(SiteLearnWiring, TheLearnedOwnAngleComesBackAtTheNextStart) {
  Start();
  Storm({SiteError{1.37, 4.0, 30.0}, {}, {}});
  f().cmdLearnpSD.Click();
  ASSERT_TRUE(s().location.learned.undoArmed) << Log();
  const double angle = s().settings.LocalCorrectionAngle;
  ASSERT_NE(angle, 0.0);
  EXPECT_EQ(f().txtLocalCorrectionAngle.Text(), Format(angle, "0.0", rig->station.locale));
  Restart();
  EXPECT_DOUBLE_EQ(s().settings.LocalCorrectionAngle, angle);
  EXPECT_DOUBLE_EQ(slot(0).dCorrectionAngle, angle);
  EXPECT_EQ(f().txtLocalCorrectionAngle.BackColor(), kBoxValidColour);
  EXPECT_EQ(Log().find("refused"), std::string::npos) << Log();
}

TEST_F(SiteLearnWiring, LearnWithoutTwoPeersOrStrikesWritesNothingAndSaysWhy) {
  struct Case {
    const char* what;
    std::string tag0, tag1;
    int discharges;
    const char* why;
  };
  const Case cases[] = {
      {"one peer", "1", "", 500, "listens to 1 station, learning needs two"},
      {"no peer", "", "", 500, "listens to 0 stations, learning needs two"},
      {"one peer twice", "1", "1", 500, "listens to 1 station, learning needs two"},
      {"too few strikes", "1", "2", 150, "usable strikes of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.tag0, c.tag1);
    Storm({kQuadrantalA, {}, {}}, c.discharges);
    const std::string file0 = FileOf(0), file1 = FileOf(1), file2 = FileOf(2);
    f().cmdLearnpSD.Click();
    const std::string log = Log();
    EXPECT_EQ(LearnLines(), 1) << log;
    EXPECT_NE(log.find("Learn: nothing learned, "), std::string::npos) << log;
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
    EXPECT_NE(f().lblLearn.Caption().find(c.why), std::string::npos) << f().lblLearn.Caption();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Calibration(i).CorrectsNothing()) << i;
    EXPECT_EQ(FileOf(0), file0);
    EXPECT_EQ(FileOf(1), file1);
    EXPECT_EQ(FileOf(2), file2);
    EXPECT_FALSE(s().location.learned.undoArmed);
    EXPECT_TRUE(rig->box.shown.empty());
    rig.reset();
  }
}

TEST_F(SiteLearnWiring, TheHeartbeatLearnsEveryFiveMinutesOnlyWhenTheSettingIsOn) {
  for (const char* on : {"0", "1"}) {
    SCOPED_TRACE(on);
    Start("1", "2", {{"Setting", "LearnSiteError", on}});
    EXPECT_EQ(s().settings.LearnSiteError, std::string(on) == "1");
    Storm({kQuadrantalA, {}, {}});
    Seconds(5 * 60 - 1);
    EXPECT_EQ(LearnLines(), 0);
    EXPECT_TRUE(Calibration(0).CorrectsNothing());
    Seconds(1);
    if (std::string(on) == "1") {
      EXPECT_EQ(LearnLines(), 1) << Log();
      EXPECT_LE(OffBy(Calibration(0), kQuadrantalA), 1.0);
    } else {
      EXPECT_EQ(LearnLines(), 0) << Log();
      EXPECT_TRUE(Calibration(0).CorrectsNothing());
    }
    rig.reset();
  }
}

TEST_F(SiteLearnWiring, TheHeartbeatSaysWhyItLearnsNothingOncePerReason) {
  Start("1", "", {{"Setting", "LearnSiteError", "1"}});
  Storm({kQuadrantalA, {}, {}});
  // One peer: said at the first learning, not again for half an hour.
  Seconds(30 * 60);
  EXPECT_EQ(Count(Log(), "listens to 1 station"), 1) << Log();
  EXPECT_EQ(LearnLines(), 1);

  // Both peers, too few strikes: said once however the count grows.
  s().net.sckClient[1]->Tag = "2";
  Storm({kQuadrantalA, {}, {}}, 60);
  Seconds(5 * 60);
  Storm({kQuadrantalA, {}, {}}, 120);
  Seconds(10 * 60);
  EXPECT_EQ(Count(Log(), "fewer than 200 strikes heard by all three"), 1) << Log();
  EXPECT_EQ(LearnLines(), 2);

  // Enough strikes: it learns and says so.
  Storm({kQuadrantalA, {}, {}});
  Seconds(5 * 60);
  EXPECT_EQ(LearnLines(), 3) << Log();
  EXPECT_LE(OffBy(Calibration(0), kQuadrantalA), 1.0);
}

TEST_F(SiteLearnWiring, UndoTakesBackALearningOrTheDragAfterIt) {
  Start();
  FormControls& c = f();
  c.SSTab3.SetTab(1);
  c.OptionCalibrateNonLinAngle.SetValue(true);
  c.OptionCalibLocal.SetValue(1);
  c.OptionCalibRemote.SetValue(0);
  // A hand-made angle before the learning.
  c.txtLocalCorrectionAngle.SetText("1.5");
  s().editors.txtLocalCorrectionAngle_KeyUp(0, 0);
  ASSERT_DOUBLE_EQ(s().settings.LocalCorrectionAngle, 1.5);
  const CalibrationTable before = Calibration(0);

  Storm({kQuadrantalA, {}, {}});
  c.cmdLearnpSD.Click();
  ASSERT_TRUE(s().location.learned.undoArmed) << Log();
  const CalibrationTable learned = Calibration(0);
  ASSERT_FALSE(learned.SameAs(before, 0.1));

  // Undo: the table, its file and the angle are as before the learning;
  // a second Undo does the same again. What "Learn" said goes with it.
  ASSERT_FALSE(c.lblLearn.Caption().empty());
  for (int i = 0; i < 2; ++i) {
    c.cmdUndopSD.Click();
    EXPECT_TRUE(c.lblLearn.Caption().empty());
    EXPECT_TRUE(Calibration(0).SameAs(before, 1e-6)) << i;
    EXPECT_DOUBLE_EQ(s().settings.LocalCorrectionAngle, 1.5);
    EXPECT_NEAR(ValDot(rig->store.GetSetting(kAppName, "Setting", "LocalCorrectionAngle", "")), 1.5, 1e-9);
    EXPECT_EQ(FileOf(0), CalibrationFileText(slot(0), rig->station.locale));
  }

  // Learned again, then dragged: Undo takes back the drag, to the learned
  // table.
  c.cmdLearnpSD.Click();
  ASSERT_TRUE(Calibration(0).SameAs(learned, 1e-3));
  const PictureBox& own = c.Picture6;
  const PictureBox& remote = c.Picture7[1];
  const double ox = own.Left(), oy = own.Top();
  const double px = ox + (remote.Left() - ox) / 2.0 + 30, py = oy + (remote.Top() - oy) / 2.0;
  ASSERT_FALSE(c.lblLearn.Caption().empty());
  c.Picture4.MouseDown(kLeft, 0, px, py);
  c.Picture4.MouseUp(kLeft, 0, px, py - 20);
  EXPECT_TRUE(c.lblLearn.Caption().empty());
  EXPECT_FALSE(s().location.learned.undoArmed);
  EXPECT_FALSE(Calibration(0).SameAs(learned, 0.01));
  c.cmdUndopSD.Click();
  EXPECT_TRUE(Calibration(0).SameAs(learned, 1e-3));

  // Reset after a learning is the operator's change too: Undo no longer
  // brings the learning's "before" back.
  c.cmdLearnpSD.Click();
  c.cmdClearpSD.Click();
  EXPECT_FALSE(s().location.learned.undoArmed);
  EXPECT_TRUE(CalibrationTable::Of(slot(0), 0.0).CorrectsNothing());
  EXPECT_TRUE(rig->box.shown.empty());
}

// The column of the curve panel at bearing b: where the point of `colour`
// is, in the panel's units (nan when there is none).
double CurveAt(const PictureBox& pic, int b, Color colour) {
  for (double y = -44.5; y <= 44.5; y += 0.5)
    if (pic.Point(b, y) == colour) return y;
  return std::nan("");
}

TEST_F(SiteLearnWiring, TheTablesPanelShowsTheLearnedCurveWithItsAngle) {
  Start();
  FormControls& c = f();
  c.SSTab3.SetTab(1);
  c.SSTab4.SetTab(0);  // "Local"
  Storm({SiteError{1.5, 4.0, 30.0}, {}, {}});
  c.cmdLearnpSD.Click();
  ASSERT_TRUE(s().location.learned.undoArmed) << Log();
  // The correction at each raw bearing undoes the site error there: about
  // minus the error, the constant part included (it is in the angle).
  const SiteError error{1.5, 4.0, 30.0};
  int seen = 0;
  for (int b = 0; b <= 170; b += 10) {
    const double want = -error.At(b);
    if (std::fabs(want) < 1.5) continue;  // under the white axis
    EXPECT_NEAR(CurveAt(c.PicpSD, b, kGreen), want, 1.5) << b;
    ++seen;
  }
  EXPECT_GE(seen, 10);

  // The "Remote" page: the shown station's table with its own angle.
  c.SSTab4.SetTab(1);
  slot(1).dCorrectionAngle = 3.0;
  s().calibrationHandlers.DrawpSDCurve();
  for (int b = 0; b <= 170; b += 10) EXPECT_NEAR(CurveAt(c.PicpSD, b, kRed), 3.0, 0.6) << b;
}

}  // namespace
}  // namespace pv
