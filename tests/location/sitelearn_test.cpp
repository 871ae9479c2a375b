// The learning of site errors from the strikes three stations heard: rings
// of stored pairs made from synthetic discharges whose bearings carry
// known site errors, noise and wrong pairings, as station A's locator
// stores them with its listened stations B (slot 1) and C (slot 2).
#include "location/sitelearn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/numbertext.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "support/sitering.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::SiteError;
using testing::SiteErrors;
using testing::SiteInput;
using testing::SiteRing;
using testing::SiteStorm;
using testing::WrongPairing;

// RMS over all true bearings of a learned error off the true one.
double ErrorOff(const SiteCorrection& c, const SiteError& truth) {
  double sum = 0.0;
  for (int b = 0; b < 180; ++b) {
    const double d = c.ErrorAt(b) - truth.At(b);
    sum += d * d;
  }
  return std::sqrt(sum / 180.0);
}

using testing::CalibrationOff;

bool Clean(const SiteError& e) { return e.constant == 0.0 && e.quadrantal == 0.0; }

// ---- the fit ---------------------------------------------------------------------------------

struct FitCase {
  const char* name;
  SiteStorm storm;
  double tolerance;  // degrees RMS, of each learned error and calibration
};

// Each station with an error gets a calibration that undoes it; each
// station without one keeps its calibration untouched.
TEST(SiteLearnFit, LearnsTheErrorsOfTheStationsThatHaveOne) {
  const FitCase cases[] = {
      {"A quadrantal, exact bearings",
       {400, 0.0, 0.0, SiteErrors{SiteError{0, 4, 30}, {}, {}}},
       0.05},
      {"A quadrantal", {400, 1.0, 0.0, SiteErrors{SiteError{0, 4, 30}, {}, {}}}, 0.3},
      {"A constant", {400, 1.0, 0.0, SiteErrors{SiteError{3, 0, 0}, {}, {}}}, 0.3},
      {"B constant and quadrantal, exact",
       {400, 0.0, 0.0, SiteErrors{SiteError{}, SiteError{2, 3, -70}, {}}},
       0.05},
      {"B constant and quadrantal",
       {400, 1.0, 0.0, SiteErrors{SiteError{}, SiteError{2, 3, -70}, {}}},
       0.4},
      {"C quadrantal, 2 degrees of noise, 15 % wrong pairings",
       {900, 2.0, 0.15, SiteErrors{SiteError{}, {}, SiteError{0, 5, 100}}},
       0.4},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WrongPairing> wrong;
    const PairRing ring = SiteRing(c.storm, &wrong);
    const SiteLearnResult r = LearnSiteErrors(SiteInput(ring));
    ASSERT_TRUE(r.learned) << r.why;
    ASSERT_EQ(r.stations.size(), 3u);
    EXPECT_EQ(r.strikes, c.storm.discharges);
    EXPECT_GE(r.usable, kMinLearnStrikes);
    // The wrong pairings are found, and only they: every strike left out
    // of the fit is a wrong pairing, the same storm without its wrong
    // pairings has none left out, and where wrong pairings are usable
    // some are found. (One whose bearings still meet, as where a strike
    // lies near the station whose bearing is wrong, looks like a right one.)
    EXPECT_EQ(r.leftOut.size(), static_cast<std::size_t>(r.usable - r.used));
    for (const auto& out : r.leftOut) {
      EXPECT_TRUE(std::any_of(wrong.begin(), wrong.end(), [&](const WrongPairing& w) { return w.raw == out; }))
          << "a strike of one discharge left out: " << out[0] << ", " << out[1] << ", " << out[2];
    }
    const PairRing right = SiteRing(c.storm, nullptr, false);
    const SiteLearnResult alone = LearnSiteErrors(SiteInput(right));
    EXPECT_EQ(alone.used, alone.usable) << "a strike of one discharge left out";
    if (r.usable > alone.usable) {
      EXPECT_FALSE(r.leftOut.empty()) << "no wrong pairing found";
    }
    EXPECT_GE(r.used, r.usable * (1.0 - c.storm.wrongShare) * 0.97);
    EXPECT_LT(r.fitAfter, r.fitBefore);
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(r.stations[i].station.name);
      const SiteError& truth = c.storm.error[i];
      if (Clean(truth)) {
        EXPECT_FALSE(r.stations[i].replace);
        EXPECT_EQ(r.stations[i].largestChange, 0.0);
        continue;
      }
      EXPECT_TRUE(r.stations[i].replace);
      EXPECT_LE(ErrorOff(r.stations[i], truth), c.tolerance);
      EXPECT_LE(CalibrationOff(r.stations[i].learned, truth), c.tolerance + 0.05);
      // The constant part is the correction angle.
      EXPECT_NEAR(r.stations[i].learned.correctionAngle, -truth.constant, c.tolerance + 0.1);
    }
  }
}

// Without site errors there is nothing to learn: noise alone moves no
// table, however it falls.
TEST(SiteLearnFit, NoiseAloneMovesNoTable) {
  for (const SiteStorm& storm : {SiteStorm{400, 1.0, 0.0, {}, 11}, SiteStorm{400, 1.0, 0.0, {}, 2},
                                 SiteStorm{1000, 2.0, 0.0, {}, 3}, SiteStorm{1000, 2.0, 0.1, {}, 4},
                                 SiteStorm{250, 3.0, 0.0, {}, 5}}) {
    SCOPED_TRACE(::testing::Message() << "seed " << storm.seed);
    const PairRing ring = SiteRing(storm);
    const SiteLearnResult r = LearnSiteErrors(SiteInput(ring));
    EXPECT_GE(r.usable, kMinLearnStrikes);
    EXPECT_FALSE(r.learned);
    EXPECT_EQ(r.why, "the strikes show no error to correct");
    for (const SiteCorrection& c : r.stations) {
      EXPECT_FALSE(c.replace);
      EXPECT_LE(c.largestChange, 0.5);
    }
  }
}

// Two stations with errors and a clean third: the three bearings only fix
// the errors up to a family of equally good fits, which trades the two
// stations' errors against each other. The learner takes the member with
// the smallest corrections: no larger in sum than the truth, which is a
// member too, and the clean station stays clean.
TEST(SiteLearnFit, ChoosesTheSmallestCorrectionsAmongEquallyGoodFits) {
  const SiteErrors errors{SiteError{0, 4, 30}, SiteError{2, 3, -70}, {}};
  const PairRing ring = SiteRing({600, 0.5, 0.0, errors});
  const SiteLearnResult r = LearnSiteErrors(SiteInput(ring));
  ASSERT_TRUE(r.learned) << r.why;
  EXPECT_LT(r.fitAfter, 0.35);
  EXPECT_FALSE(r.stations[2].replace);
  const auto size = [](const auto& f) {
    double sum = 0.0;
    for (int b = 0; b < 180; ++b) sum += f(b) * f(b);
    return std::sqrt(sum / 180.0);
  };
  double learned = 0.0, truth = 0.0;
  for (std::size_t i = 0; i < 2; ++i) {
    learned += size([&](double b) { return r.stations[i].ErrorAt(b); });
    truth += size([&](double b) { return errors[i].At(b); });
  }
  EXPECT_LE(learned, truth + 0.1);
}

// ---- what is used ----------------------------------------------------------------------------

TEST(SiteLearnInputs, TooFewStrikesTeachNothing) {
  const PairRing ring = SiteRing({150, 1.0, 0.0, SiteErrors{SiteError{0, 4, 30}, {}, {}}});
  const SiteLearnResult r = LearnSiteErrors(SiteInput(ring));
  EXPECT_FALSE(r.learned);
  EXPECT_TRUE(r.stations.empty());
  EXPECT_EQ(r.strikes, 150);
  EXPECT_LT(r.usable, kMinLearnStrikes);
  EXPECT_EQ(r.why,
            std::to_string(r.usable) + " usable strikes of 150 heard by all three, 200 needed");
}

// Learning needs this station and two others with a place.
TEST(SiteLearnInputs, NeedsTwoListenedStationsWithAPlace) {
  const PairRing ring = SiteRing({400, 1.0, 0.0, SiteErrors{SiteError{0, 4, 30}, {}, {}}});
  struct Case {
    const char* name;
    void (*change)(SiteLearnInput&);
    const char* why;
  };
  const Case cases[] = {
      {"none", [](SiteLearnInput& in) { in.listened.clear(); },
       "listens to 0 stations, learning needs two"},
      {"one", [](SiteLearnInput& in) { in.listened.pop_back(); },
       "listens to 1 station, learning needs two"},
      {"one twice", [](SiteLearnInput& in) { in.listened[1] = in.listened[0]; },
       "listens to one station twice, learning needs two"},
      {"no place",
       [](SiteLearnInput& in) { in.listened[1].latitude = in.listened[1].longitude = 0.0; },
       "Station C has no position"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiteLearnInput in = SiteInput(ring);
    c.change(in);
    const SiteLearnResult r = LearnSiteErrors(in);
    EXPECT_FALSE(r.learned);
    EXPECT_TRUE(r.stations.empty());
    EXPECT_EQ(r.why, c.why);
    EXPECT_EQ(SiteLearnLogText(r, LocaleProfile::Dot()),
              std::string("Learn: nothing learned, ") + c.why);
  }
}

// A discharge all three heard is two ring entries, one per listened slot,
// with the same local bearing, stored within moments; nothing else is.
TEST(SiteLearnInputs, FindsTheStrikesAllThreeHeard) {
  testing::TempDir dir;
  const Files files(dir.path());
  struct Case {
    const char* name;
    void (*change)(PairRing&, const Files&);
    int strikes;  // of 250
  };
  // Entries 1, 2 are the first discharge's (B, C), 3, 4 the second's, ...
  const Case cases[] = {
      {"as stored", [](PairRing&, const Files&) {}, 250},
      {"C's pair taken back",
       [](PairRing& r, const Files&) {
         r.pMAFlag[2] = 0;
         r.pMAFlag[4] = 0;
       },
       248},
      {"of another slot",
       [](PairRing& r, const Files&) {
         r.pMAMapper[1] = 3;
         r.pMAMapper[6] = 3;
       },
       248},
      {"C's pair a minute later", [](PairRing& r, const Files&) { r.pMATime[2] += 60.0 / 86400.0; },
       249},
      {"C's pair twice",
       [](PairRing& r, const Files&) {
         r.pMADirLocal[4] = r.pMADirLocal[2];
         r.pMATime[4] = r.pMATime[2];
       },
       248},
      {"through the ring file",
       [](PairRing& r, const Files& f) {
         SavepMA(r, f, LocaleProfile::Dot());
         r = PairRing{};
         ManualClock clock(46000.0, 0);
         LoadpMA(r, f, clock);
       },
       250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PairRing ring = SiteRing({250, 1.0, 0.0, SiteErrors{SiteError{0, 4, 30}, {}, {}}});
    c.change(ring, files);
    const SiteLearnResult r = LearnSiteErrors(SiteInput(ring));
    EXPECT_EQ(r.strikes, c.strikes);
  }
}

// Strikes whose bearings cross flat, or do not meet at all, are left out.
TEST(SiteLearnInputs, LeavesOutFlatCrossingsAndBearingsThatDoNotMeet) {
  // Discharges on the great circle from A through B, beyond B: A's and
  // B's bearings are one line.
  PairRing flat;
  const double d2r = kPi / 180.0;
  const std::array<testing::SitePlace, 3> at = {testing::kSiteA, testing::kSiteB, testing::kSiteC};
  double towardsB = 0, back = 0;
  GreatCircleAngles(at[0].lat, at[0].lon, at[1].lat, at[1].lon, towardsB, back);
  double day = 46000.5;
  for (int k = 0; k < 300; ++k) {
    const double arc = (800.0 + k) / 6371.0;
    const double lat1 = at[0].lat * d2r, t = towardsB * d2r;
    const double lat =
        std::asin(std::sin(lat1) * std::cos(arc) + std::cos(lat1) * std::sin(arc) * std::cos(t));
    const double lon = at[0].lon * d2r + std::atan2(std::sin(t) * std::sin(arc) * std::cos(lat1),
                                                    std::cos(arc) - std::sin(lat1) * std::sin(lat));
    std::array<double, 3> raw{};
    for (std::size_t i = 0; i < 3; ++i) {
      double b = 0;
      GreatCircleAngles(at[i].lat, at[i].lon, lat / d2r, lon / d2r, b, back);
      raw[i] = testing::FoldAxial(b);
    }
    // A's bearing is the same for all: far apart in time, they are still
    // told apart.
    day += 30.0 / 86400.0;
    flat.Store(day, raw[0], 1, raw[1]);
    flat.Store(day, raw[0], 2, raw[2]);
  }
  const SiteLearnResult r = LearnSiteErrors(SiteInput(flat));
  EXPECT_EQ(r.strikes, 300);
  EXPECT_EQ(r.usable, 0);
  EXPECT_FALSE(r.learned);

  // Every C bearing another discharge's: most miss the others by far.
  const PairRing wrong = SiteRing({600, 1.0, 1.0, SiteErrors{}});
  const SiteLearnResult w = LearnSiteErrors(SiteInput(wrong));
  EXPECT_EQ(w.strikes, 600);
  EXPECT_LT(w.usable, w.strikes / 2);
  EXPECT_FALSE(w.learned);
}

// ---- hand-made calibrations ------------------------------------------------------------------

// An operator's table is replaced only when the learned one closes strikes
// held out of the fit better.
TEST(SiteLearnHandMade, IsReplacedOnlyByABetterCalibration) {
  const SiteError error{1, 4, 30};
  const PairRing ring = SiteRing({600, 1.0, 0.0, SiteErrors{error, {}, {}}});

  // A hand-made table that bends the wrong way.
  SiteLearnInput wrong = SiteInput(ring);
  wrong.home.current.pD[4] += 3.0f;
  wrong.home.current.pD[5] += 3.0f;
  wrong.home.handMade = true;
  const SiteLearnResult replaced = LearnSiteErrors(wrong);
  ASSERT_TRUE(replaced.learned) << replaced.why;
  EXPECT_GT(replaced.heldOut, 0);
  EXPECT_TRUE(replaced.stations[0].replace);
  EXPECT_FALSE(replaced.stations[0].keptHandMade);
  EXPECT_LE(CalibrationOff(replaced.stations[0].learned, error), 0.3);

  // One that corrects the error as it is: the strikes have nothing better.
  SiteLearnInput right = SiteInput(ring);
  right.home.current = CalibrationTable::Identity();
  right.home.current.correctionAngle = -error.constant;
  for (int i = 0; i < right.home.current.pSDCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double s = right.home.current.pS[k];
    right.home.current.pD[k] =
        static_cast<float>(s + error.At(s - error.constant) - error.constant);
  }
  right.home.handMade = true;
  ASSERT_LE(CalibrationOff(right.home.current, error), 0.05);
  const SiteLearnResult kept = LearnSiteErrors(right);
  EXPECT_FALSE(kept.learned);
  for (const SiteCorrection& c : kept.stations) EXPECT_FALSE(c.replace);
}

// ---- the event log ---------------------------------------------------------------------------

TEST(SiteLearnLog, SaysWhichStationsHowManyStrikesTheLargestChangeAndTheFit) {
  const auto number = [](double v, const char* pattern) {
    return Format(v, pattern, LocaleProfile::Dot());
  };
  const PairRing ring = SiteRing({400, 0.0, 0.0, SiteErrors{SiteError{0, 4, 30}, {}, {}}});
  const SiteLearnResult r = LearnSiteErrors(SiteInput(ring));
  ASSERT_TRUE(r.learned);
  ASSERT_EQ(r.largest, 0);
  const SiteCorrection& a = r.stations[0];
  EXPECT_EQ(SiteLearnLogText(r, LocaleProfile::Dot()),
            "Learn: Station A, Station B, Station C; " + std::to_string(r.used) +
                " strikes; largest change " + number(a.largestChange, "0.00") + " deg at " +
                number(a.largestChangeAt, "0.0") + " deg of Station A; fit " +
                number(r.fitBefore, "0.00") + " -> " + number(r.fitAfter, "0.00") + " deg RMS");
  // A 4 degree quadrantal error needs a change of about 4 degrees.
  EXPECT_NEAR(a.largestChange, 4.0, 0.1);

  const PairRing clean = SiteRing({400, 1.0, 0.0, SiteErrors{}});
  const SiteLearnResult n = LearnSiteErrors(SiteInput(clean));
  ASSERT_FALSE(n.learned);
  EXPECT_EQ(SiteLearnLogText(n, LocaleProfile::Dot()),
            "Learn: Station A, Station B, Station C; " + std::to_string(n.used) + " strikes; fit " +
                number(n.fitBefore, "0.00") + " -> " + number(n.fitAfter, "0.00") +
                " deg RMS; the strikes show no error to correct");
}

}  // namespace
}  // namespace pv
