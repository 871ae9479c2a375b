// The strike locator on one slot: which completed pairs are used, stored,
// taken back, logged and plotted, what the read-outs of the shown slot
// show, and how failures are handled.
#include "location/locator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>

#include "core/globe.h"
#include "core/numbertext.h"
#include "location/mapview.h"
#include "platform/checked.h"
#include "support/errors.h"
#include "support/locatorrig.h"

namespace pv {
namespace {

using testing::Discharge;
using testing::LocatorRig;

constexpr char kLogName[] = "Data\\Corr_20261213 Station 02.csv";

// The compass bearing from one map point to another (y upwards).
double PlaneBearing(double x1, double y1, double x2, double y2) {
  const double b = std::atan2(x2 - x1, y2 - y1) * 180.0 / kPi;
  return b < 0.0 ? b + 360.0 : b;
}

// A rig locked on to a discharge north of the baseline of A and B.
struct LockedRig : LocatorRig {
  LockedRig() {
    good = At(51.6, 9.2);
    EXPECT_GT(LockOn(good), 0);
  }
  Discharge good;
};

// Both stations at one place: the travel-time difference is exactly 0, so
// a pair's arrival-time difference is exactly that of its sample counts.
struct SamePlaceRig : LocatorRig {
  SamePlaceRig() {
    Slot1().Longitude = testing::kALon;
    Slot1().Latitude = testing::kALat;
    pair.localDir = 30.0;
    pair.remoteDir = 80.0;
    EXPECT_GT(LockOn(pair), 0);
  }
  Discharge pair;
};

TEST(Locator, APairWithAFitErrorOfTenOrMoreIsNotUsed) {
  struct Case {
    double fitError;
    bool used;
  };
  for (const Case c : {Case{0.0, true}, Case{9.99, true}, Case{10.0, false}, Case{55.0, false}}) {
    SCOPED_TRACE(c.fitError);
    LockedRig rig;
    const int16_t index = rig.ring.pMAIndex;
    Discharge d = rig.good;
    d.localLast = true;  // the local detection completes the pair
    d.localFitError = c.fitError;
    EXPECT_EQ(rig.Strike(d), c.used);
    EXPECT_EQ(rig.ring.pMAIndex != index, c.used);
    EXPECT_EQ(rig.lblRemoteSampleCount.ForeColor(),
              static_cast<uint32_t>(c.used ? Rgb(0, 255, 0) : Rgb(255, 0, 0)));
  }
}

TEST(Locator, AMapWithoutCentreCrossesOnThePlaneAndStillPlots) {
  LocatorRig rig;
  rig.Mappers[0]->MapLongitude = 0.0;
  rig.Mappers[0]->MapLatitude = 0.0;
  rig.settings.HomeX = 100.0;
  rig.settings.HomeY = 150.0;
  rig.Slot1().RemoteX = 450.0;
  rig.Slot1().RemoteY = 120.0;
  Discharge d;
  d.localDir = PlaneBearing(100, 150, 350, 400);
  d.remoteDir = PlaneBearing(450, 120, 350, 400);
  ASSERT_GT(rig.LockOn(d), 0);
  const int32_t plotted = rig.Slot1().lCorrelatedPlottedCount;
  EXPECT_TRUE(rig.Strike(d));
  EXPECT_EQ(rig.strike.StrikeLongitude, 0.0);
  EXPECT_EQ(rig.strike.StrikeLatitude, 0.0);
  EXPECT_EQ(rig.Slot1().lCorrelatedPlottedCount, plotted + 1);
  EXPECT_EQ(rig.plot.Entry(0).x, 350);
  EXPECT_EQ(rig.plot.Entry(0).y, 557 - 400);
}

TEST(Locator, TheCrossingAngleIsFoldedAndItsLimitIsIncluded) {
  // A discharge close to the baseline: the directions from it to the two
  // stations are nearly opposite, a crossing angle far above 90 degrees.
  LocatorRig rig;
  const Discharge flat = rig.At(49.75, 8.0);
  ASSERT_GT(rig.LockOn(flat), 0);
  const double angle = rig.locator.CrossingAngle;
  ASSERT_GT(angle, 150.0);
  const double folded = 180.0 - angle;
  struct Case {
    double separation;
    bool used;
  };
  const Case cases[] = {
      {folded - 0.01, true}, {folded, true}, {folded + 0.01, false}, {angle, false}, {0.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.separation);
    rig.settings.AngularSeparation = c.separation;
    const double last = rig.locator.LastCrossingAngle;
    EXPECT_EQ(rig.Strike(flat), c.used);
    EXPECT_EQ(rig.strike.rejected(), !c.used);
    EXPECT_NEAR(rig.locator.CrossingAngle, angle, 1e-9);
    if (!c.used) {
      EXPECT_EQ(rig.locator.LastCrossingAngle, last);
    }
  }
}

TEST(Locator, TheArrivalTimeFilterTakesBackPairsBeyondAQuarterMillisecond) {
  SamePlaceRig rig;
  rig.settings.TOAFilter = true;
  // Arrival-time differences in ms, in this order; the window's median
  // stays at 5300 throughout.
  struct Case {
    double ms;
    bool used;
  };
  const Case cases[] = {
      {5300.25, true}, {5300.3, false}, {5299.75, true}, {5299.7, false}, {5300.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    const int16_t index = rig.ring.pMAIndex;
    Discharge d = rig.pair;
    d.offsetSamples = 22.0 * c.ms;
    EXPECT_EQ(rig.Strike(d), c.used);
    EXPECT_DOUBLE_EQ(rig.Slot1().dTOADiffTime, 5300.0);
    const int next = (index + 1) % PairRing::kSize;
    EXPECT_EQ(rig.ring.pMAIndex, c.used ? next : index);
    EXPECT_EQ(rig.ring.pMAFlag[static_cast<std::size_t>(next)], c.used ? -1 : 0);
  }
}

TEST(Locator, AWeakSideRejectsAndTakesBackThePairButItIsLogged) {
  struct Case {
    double localDb, remoteDb;
    int16_t minStrength;
    bool used;
  };
  const Case cases[] = {
      {-20, -85, 80, false}, {-20, -85, 85, true}, {-80.5, -20, 80, false}, {-80, -80, 80, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.localDb << " " << c.remoteDb << " " << c.minStrength);
    LockedRig rig;
    rig.files_.MkDir("Data");
    rig.Slot1().sLocalName = "Station 02";
    rig.settings.OptionLogLocalRemote = true;
    rig.settings.MinStrength = c.minStrength;
    const int16_t index = rig.ring.pMAIndex;
    Discharge d = rig.good;
    d.localEnergy = c.localDb;
    d.remoteEnergy = c.remoteDb;
    EXPECT_EQ(rig.Strike(d), c.used);
    EXPECT_EQ(rig.strike.rejected(), !c.used);
    EXPECT_EQ(rig.ring.pMAIndex, c.used ? index + 1 : index);
    const std::string log = rig.files_.ReadAll(kLogName);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  }
}

TEST(Locator, APairAfterOneTakenBackIsStoredInTheSameEntry) {
  LockedRig rig;
  const int16_t index = rig.ring.pMAIndex;
  Discharge weak = rig.good;
  weak.remoteEnergy = -99.0;
  EXPECT_FALSE(rig.Strike(weak));
  EXPECT_TRUE(rig.Strike(rig.good));
  const auto entry = static_cast<std::size_t>(index + 1);
  EXPECT_EQ(rig.ring.pMAIndex, index + 1);
  EXPECT_EQ(rig.ring.pMAFlag[entry], -1);
  EXPECT_EQ(rig.ring.pMATime[entry], rig.clock_.Now());
}

TEST(Locator, ACrossingOnThePicturesEdgeIsInside) {
  // On the map plane: the local bearing 90 is the line y = the station's y,
  // so the crossing lies exactly on it; a remote station standing on that
  // line is the crossing itself.
  struct Case {
    double localY;
    double remoteX, remoteY, remoteDir;
    bool inside;
  };
  const Case cases[] = {
      {0.0, 300, 250, 0, true},       // bottom edge
      {557.0, 300, 250, 0, true},     // top edge
      {-0.001, 300, 250, 0, false},   //
      {557.001, 300, 250, 0, false},  //
      {200.0, 0.0, 200.0, 45, true},  // left edge
      {200.0, -0.001, 200.0, 45, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.localY << " " << c.remoteX);
    LocatorRig rig;
    rig.Mappers[0]->MapLongitude = 0.0;
    rig.Mappers[0]->MapLatitude = 0.0;
    rig.settings.HomeX = 100.0;
    rig.settings.HomeY = c.localY;
    rig.Slot1().RemoteX = c.remoteX;
    rig.Slot1().RemoteY = c.remoteY;
    Discharge d;
    d.localDir = 90.0;
    d.remoteDir = c.remoteDir;
    rig.LockOn(d);
    EXPECT_EQ(rig.Strike(d), c.inside);
    EXPECT_EQ(rig.strike.rejected(), !c.inside);
  }
}

TEST(Locator, ThePlottedCountWraps) {
  LockedRig rig;
  rig.Slot1().lCorrelatedPlottedCount = 2099999999;
  EXPECT_TRUE(rig.Strike(rig.good));
  EXPECT_EQ(rig.Slot1().lCorrelatedPlottedCount, 0);
  EXPECT_EQ(rig.lblStrikeCount4.Caption(), "0");
}

TEST(Locator, TheCorrelationLogLineInBothNumberForms) {
  struct Case {
    LocaleProfile locale;
    const char* line;
  };
  const Case cases[] = {
      {LocaleProfile::Dot(),
       "2026-12-13 11:58:07, 045.0, 135.0, -090.0, 5300.5, 5300.5, 0, 1441000.25, 1324389.25, "
       "\r\n"},
      {LocaleProfile::Comma(),
       "2026-12-13 11:58:07, 045.0, 135.0, -090.0, 5300,5, 5300,5, 0, 1441000,25, 1324389,25, "
       "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LocatorRig rig;
    rig.log_.locale = c.locale;
    // On the map plane, which has no travel time.
    rig.Mappers[0]->MapLongitude = 0.0;
    rig.Mappers[0]->MapLatitude = 0.0;
    rig.Slot1().RemoteX = 400.0;
    rig.Slot1().RemoteY = 100.0;
    rig.Slot1().sLocalName = "Station 02";
    rig.files_.MkDir("Data");
    rig.nextLocalTime = 1000000.25;
    Discharge d;
    d.localDir = 45.0;
    d.remoteDir = 135.0;
    d.offsetSamples = 22.0 * 5300.5;
    for (int i = 0; i < 10; ++i) rig.Strike(d);
    ASSERT_EQ(rig.nextLocalTime, 1441000.25);
    rig.settings.OptionLogLocalRemote = true;
    rig.clock_.SetNow(MakeDate(2026, 12, 13, 11, 58, 5));
    ASSERT_TRUE(rig.Strike(d));
    EXPECT_EQ(rig.files_.ReadAll(kLogName), c.line);
    // A rejected pair is logged too.
    d.remoteEnergy = -99.0;
    EXPECT_FALSE(rig.Strike(d));
    const std::string log = rig.files_.ReadAll(kLogName);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  }
}

TEST(Locator, ALogThatCannotBeWrittenLosesItsLineQuietly) {
  LockedRig rig;  // no folder "Data"
  rig.settings.OptionLogLocalRemote = true;
  EXPECT_TRUE(rig.Strike(rig.good));
  EXPECT_TRUE(rig.box_.shown.empty());
  EXPECT_FALSE(rig.files_.FileExists(kLogName));
}

TEST(Locator, AMapWithACentreButNoRadiusLocatesWithoutPlottingOrErrors) {
  LockedRig rig;
  rig.Mappers[0]->MapRadius = 0.0;
  const int32_t plotted = rig.Slot1().lCorrelatedPlottedCount;
  const PlotEntry newest = rig.plot.Entry(0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(rig.Strike(rig.good));
    EXPECT_NEAR(rig.strike.StrikeLatitude, 51.6, 0.01);
    EXPECT_NEAR(rig.strike.StrikeLongitude, 9.2, 0.01);
  }
  EXPECT_TRUE(rig.box_.shown.empty());
  EXPECT_EQ(rig.Slot1().lCorrelatedPlottedCount, plotted);
  EXPECT_EQ(rig.plot.Entry(0).time, newest.time);
}

TEST(Locator, WithTheFocusOnAStrikeWithoutNeighboursKeepsItsCrossing) {
  LockedRig rig;  // its strikes are on the map
  const Discharge other = rig.At(50.3, 6.8);
  rig.settings.optFocus = 1;
  rig.settings.FocusWindow = 10;
  rig.Mappers[0]->c2DFocus.Clear();
  // The first two strikes have too few neighbours to average: they are
  // plotted where their bearings cross, as new strikes.
  ASSERT_TRUE(rig.Strike(other));
  const PlotEntry first = rig.plot.Entry(0);
  ASSERT_TRUE(rig.Strike(other));
  EXPECT_EQ(rig.plot.Entry(0).x, first.x);
  EXPECT_EQ(rig.plot.Entry(0).y, first.y);
  EXPECT_EQ(rig.plot.Entry(0).time, rig.clock_.Now());
  // From the third on, the mean of the matching strikes replaces the
  // crossing.
  const Discharge nearby = rig.At(50.3, 7.4);
  ASSERT_TRUE(rig.Strike(nearby));
  const int averaged = rig.plot.Entry(0).x;
  rig.settings.optFocus = 0;
  ASSERT_TRUE(rig.Strike(nearby));
  const int own = rig.plot.Entry(0).x;
  EXPECT_GT(own, averaged);
  EXPECT_NEAR(averaged, (2.0 * first.x + own) / 3.0, 1.0);
  // Where the first two were plotted is where the discharge crosses.
  ASSERT_TRUE(rig.Strike(other));
  EXPECT_EQ(rig.plot.Entry(0).x, first.x);
  EXPECT_EQ(rig.plot.Entry(0).y, first.y);
}

TEST(Locator, OnlyUsedPairsTeachTheClockDriftEstimate) {
  // The remote clock falls behind by 100 ms a day; a pair every 30 s for
  // six minutes. Pairs that the energy limit rejects must not move the
  // pre-drift.
  for (const bool weak : {false, true}) {
    SCOPED_TRACE(weak);
    LockedRig rig;
    rig.settings.OptionClockDriftCompensation = 1;
    Discharge d = rig.good;
    if (weak) d.remoteEnergy = -99.0;
    const double start = rig.clock_.Now();
    for (int i = 0; i < 12; ++i) {
      rig.AdvanceSeconds(28.0);
      d.offsetSamples = 22.0 * (5300.0 + 100.0 * (rig.clock_.Now() - start));
      rig.Strike(d);
    }
    if (weak) {
      EXPECT_EQ(rig.Slot1().Corr->dPreDrift, 0.0);
    } else {
      EXPECT_NEAR(rig.Slot1().Corr->dPreDrift, 100.0, 30.0);
    }
  }
}

TEST(Locator, TheShownSlotsReadOuts) {
  SamePlaceRig rig;
  ASSERT_TRUE(rig.Strike(rig.pair));
  const ClassCorrelator& c = *rig.Slot1().Corr;
  EXPECT_EQ(rig.lblRemoteSampleCount.Caption(), "5300 @ 0 # R" +
                                                    std::to_string(c.lRemoteSampleCount) + ":L" +
                                                    std::to_string(c.lLocalSampleCount));
  EXPECT_EQ(rig.lblRemoteSampleCountCorrelated.Caption(),
            "5300 @ 0 # " + std::to_string(c.lCorrelatedCount));
  EXPECT_EQ(rig.txtLocal.Text(), "030.0");
  EXPECT_EQ(rig.txtRemote.Text(), "080.0");
  EXPECT_EQ(rig.lblPrevAvgDiffTime.Caption(), "0.00 mS");
  EXPECT_EQ(rig.lblAvgDiffTime.Caption(), "5300  0.00 mS");
  EXPECT_EQ(rig.lblStrikeCount4.Caption(), std::to_string(rig.Slot1().lCorrelatedPlottedCount));

  // A detection that completes no pair: red, and the bearings of the last
  // pair stay in the boxes.
  rig.AdvanceSeconds(2.0);
  EXPECT_FALSE(rig.Detect(1, {0, 0, 170.0, -20.0, rig.nextLocalTime, true, 0.0}));
  EXPECT_EQ(rig.lblRemoteSampleCount.ForeColor(), static_cast<uint32_t>(Rgb(255, 0, 0)));
  EXPECT_EQ(rig.txtLocal.Text(), "030.0");

  // Another slot leaves the read-outs alone.
  rig.lblRemoteSampleCount.SetCaption("-");
  rig.Mappers[2]->Longitude = testing::kBLon;
  rig.Mappers[2]->Latitude = testing::kBLat;
  for (int i = 0; i < 8; ++i) rig.Strike(rig.At(51.6, 9.2, 2), 2);
  EXPECT_EQ(rig.lblRemoteSampleCount.Caption(), "-");
  EXPECT_EQ(rig.txtLocal.Text(), "030.0");
}

TEST(Locator, AKeptReadOutTextIsWhatFormatWritesNow) {
  // One kept text through a run of calls: each must give what Format gives
  // for the call's value, pattern and separators, whatever came before.
  const LocaleProfile dot = LocaleProfile::Dot();
  const LocaleProfile comma = LocaleProfile::Comma();
  struct Call {
    double value;
    std::string_view pattern;
    LocaleProfile locale;
  };
  const Call calls[] = {
      {30.0, "000.0", dot},       {30.0, "000.0", dot},    {30.04, "000.0", dot},     {30.04, "000.0", comma},
      {30.04, "0.00 mS", comma},  {0.0, "0.00 mS", comma}, {-0.0, "0.00 mS", comma},  {-0.0, "", comma},
      {0.0, "", comma},           {-0.001, "0.00 mS", dot}, {-0.001, "0.00 mS", dot}, {5300.0, "", dot},
      {5300.0, "", {',', '-', '.'}}, {1e-320, "", dot},    {-1e-320, "", dot},
  };
  FormattedNumber kept;
  for (const Call& c : calls) {
    SCOPED_TRACE(::testing::Message() << c.value << " '" << c.pattern << "' " << c.locale.decimal);
    EXPECT_EQ(kept.Text(c.value, c.pattern, c.locale), Format(c.value, c.pattern, c.locale));
  }
  // A value that cannot be written raises as Format does and keeps nothing
  // of the text before.
  EXPECT_EQ(testing::ErrorOf([&] { kept.Text(std::nan(""), "0.00 mS", dot); }), 6);
  EXPECT_EQ(kept.Text(-1e-320, "", dot), Format(-1e-320, "", dot));
}

TEST(Locator, ADetectionGivesTheStrikeOrWhyThereIsNone) {
  // Each case starts from a rig locked on to a discharge north of the
  // baseline, changes the rig or the next discharge and hands that in;
  // `stored` says whether its pair stays in the ring of stored pairs.
  struct Case {
    const char* what;
    std::function<void(LocatorRig&, Discharge&)> change;
    NoStrike reason;
    bool stored;
  };
  const auto flat = [](LocatorRig& rig, Discharge& d) {
    rig.settings.AngularSeparation = 45.0;
    d = rig.At(49.75, 8.0);
  };
  const Case cases[] = {
      {"a used pair", [](LocatorRig&, Discharge&) {}, NoStrike::kNone, true},
      {"a poor line fit",
       [](LocatorRig&, Discharge& d) {
         d.localLast = true;
         d.localFitError = 10.0;
       },
       NoStrike::kPoorFit, false},
      {"a flat crossing", flat, NoStrike::kFlatCrossing, true},
      {"a stray arrival time",
       [](LocatorRig& rig, Discharge& d) {
         rig.settings.TOAFilter = true;
         d.offsetSamples += 22.0 * 0.3;
       },
       NoStrike::kStrayArrival, false},
      {"a weak side", [](LocatorRig&, Discharge& d) { d.remoteEnergy = -99.0; }, NoStrike::kTooWeak, false},
      {"a flat crossing of a weak pair: the first reason, and taken back",
       [&](LocatorRig& rig, Discharge& d) {
         flat(rig, d);
         d.remoteEnergy = -99.0;
       },
       NoStrike::kFlatCrossing, false},
      {"a crossing off the map", [](LocatorRig& rig, Discharge& d) { d = rig.At(75.0, 5.0); }, NoStrike::kOffMap,
       true},
      {"a failure answered with neither Retry nor Ignore",
       [](LocatorRig& rig, Discharge&) {
         rig.Slot1().Latitude = std::nan("");
         rig.box_.answers = {kOK};
       },
       NoStrike::kFailed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockedRig rig;
    const int16_t index = rig.ring.pMAIndex;
    const int32_t plotted = rig.Slot1().lCorrelatedPlottedCount;
    Discharge d = rig.good;
    c.change(rig, d);
    rig.Strike(d);
    EXPECT_EQ(rig.strike.reason, c.reason);
    EXPECT_EQ(rig.strike.located(), c.reason == NoStrike::kNone);
    EXPECT_EQ(rig.ring.pMAIndex != index, c.stored);
    // Only a located strike is plotted.
    EXPECT_EQ(rig.Slot1().lCorrelatedPlottedCount, plotted + (rig.strike.located() ? 1 : 0));
  }
  // A lone detection completes no pair.
  LockedRig rig;
  rig.AdvanceSeconds(2.0);
  EXPECT_FALSE(rig.Detect(1, {rig.settings.HomeX, rig.settings.HomeY, 170.0, -20.0, rig.nextLocalTime, true, 0.0}));
  EXPECT_EQ(rig.strike.reason, NoStrike::kNotPaired);
}

TEST(Locator, AStrikeOnAMapWithoutRadiusIsLocatedButLiesOnNoMap) {
  LockedRig rig;
  rig.Mappers[0]->MapRadius = 0.0;
  ASSERT_TRUE(rig.Strike(rig.good));
  EXPECT_TRUE(rig.strike.onGlobe);
  EXPECT_FALSE(rig.strike.onMap);
  rig.Mappers[0]->MapRadius = 2000.0;
  ASSERT_TRUE(rig.Strike(rig.good));
  EXPECT_TRUE(rig.strike.onMap);
  EXPECT_EQ(rig.plot.Entry(0).x, CLng(rig.strike.mapX));
  EXPECT_EQ(rig.plot.Entry(0).y, CLng(rig.strike.mapY));
}

TEST(Locator, AFailureIsReportedAndAbortEndsTheProgram) {
  LockedRig rig;
  rig.Slot1().Latitude = std::nan("");
  rig.box_.answers = {kAbort};
  EXPECT_FALSE(rig.Strike(rig.good));
  EXPECT_EQ(rig.box_.shown.size(), 1u);
  EXPECT_EQ(rig.end_.ended, 1);
}

}  // namespace
}  // namespace pv
