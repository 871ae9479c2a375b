// Stations that calibrate each other: three whole stations in this process
// on a shared storm, each listening to both others, every bearing with 2
// degrees of noise and station A with a quadrantal site error. After a
// first stretch of storm each station learns the site errors from its own
// stored pairs and writes them into its tables; the stretch after that is
// located with them. The same storm without A's error is the yardstick.
//
// A: 50.93272 N 4.43579 E, B: 48.15 N 11.58 E, C: 52.37 N 9.73 E; the
// storm covers 46 to 53.5 N, 1 to 15 E at two strikes a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/globe.h"
#include "location/learnedtables.h"
#include "location/sitelearn.h"
#include "support/sitering.h"
#include "support/stormnet.h"
#include "support/tempdir.h"
#include "support/qtenv.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

using testing::StormNetwork;
using testing::StormStation;

constexpr uint32_t kSeed = 7;
constexpr double kRate = 2.0;
constexpr double kSigma = 2.0;
constexpr double kQuadrantal = 4.0;
constexpr double kPhase = 30.0;
// How much A's site error adds at the least to the median location error
// of the pairs with A before learning (0.3 in this storm), so that a
// learning that changed nothing could not pass for one that worked.
constexpr double kErrorShows = 0.15;

// Minutes of storm before the learning and after it; longer when the
// accuracy script asks.
void Minutes(double& before, double& after) {
  before = 5.0;
  after = 3.0;
  if (const char* v = std::getenv("PELTROVAN_LEARN_MINUTES"); v != nullptr && std::atof(v) > 0) {
    before = std::atof(v);
    after = before * 0.6;
  }
}

std::vector<StormStation> Stations(double quadrantal) {
  StormStation a{"Station A", 50.93272, 4.43579, kSigma, 0.0};
  a.quadrantal = quadrantal;
  a.quadrantalPhase = kPhase;
  return {a, {"Station B", 48.15, 11.58, kSigma, 0.0}, {"Station C", 52.37, 9.73, kSigma, 0.0}};
}

// Location errors (km) of the strikes located in [from, to) s, of the pairs
// that involve A or of those that do not. A strike without a true partner
// counts as far off.
std::vector<double> Errors(const StormNetwork& net, double from, double to, bool withA) {
  std::vector<double> out;
  for (const testing::LocatedRecord& r : net.located()) {
    if (r.seconds < from || r.seconds >= to) continue;
    if ((r.station == 0 || r.peer == 0) != withA) continue;
    out.push_back(r.errorKm < 0 ? 1e9 : r.errorKm);
  }
  return out;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One learning at station i, as the "Learn" button runs it: from the
// station's stored pairs, for its own slot and the two its client sockets
// serve (slots 1 and 2); written into the tables when `apply`.
SiteLearnResult LearnAt(StormNetwork& net, int i, LearnedTables& learned, bool apply) {
  Station& s = net.station(i);
  const int16_t listened[] = {1, 2};
  const SiteLearnInput in =
      SiteLearnInputOf(s.location.Mappers, s.location.ring, listened,
                       s.settings.LocalCorrectionAngle, s.settings.AngularSeparation, learned);
  SiteLearnResult r = LearnSiteErrors(in);
  std::printf("  at %s: %s\n", s.location.Mappers[0]->sRemoteName.c_str(),
              SiteLearnLogText(r, LocaleProfile::Dot()).c_str());
  if (apply) {
    ApplySiteLearning(r, s.location.Mappers, learned, s.files, s.locale);
    // The station's own angle lives in its setting, which the locator reads.
    s.settings.LocalCorrectionAngle = s.location.Mappers[0]->dCorrectionAngle;
  }
  return r;
}

// RMS over all true bearings of how far A's calibration at station i
// leaves the bearings A measures from the true ones.
double CalibrationOffAtA(StormNetwork& net, int i) {
  Station& s = net.station(i);
  const int slot = i == 0 ? 0 : net.SlotOf(i, 0);
  const ClassMapper& m = *s.location.Mappers[static_cast<std::size_t>(slot)];
  const CalibrationTable t =
      CalibrationTable::Of(m, i == 0 ? s.settings.LocalCorrectionAngle : m.dCorrectionAngle);
  return testing::CalibrationOff(t, {0.0, kQuadrantal, kPhase});
}

TEST(SiteLearnStorm, StationsLearnASiteErrorFromTheStrikesTheyShare) {
  double before = 0, after = 0;
  Minutes(before, after);
  const double t1 = before * 60.0, t2 = (before + after) * 60.0;
  const std::vector<std::tuple<std::string, std::string, std::string>> settings = {
      {"Setting", "AngularSeparation", "10"}};

  // The yardstick: the same storm, A without its site error.
  testing::TempDir cleanDir;
  StormNetwork clean(cleanDir.path(), Stations(0.0), kRate, kSeed, settings);
  clean.Run(t1);
  std::printf("no site error, learning after %.0f min:\n", before);
  std::array<LearnedTables, 3> cleanLearned;
  for (int i = 0; i < 3; ++i) {
    const SiteLearnResult r = LearnAt(clean, i, cleanLearned[static_cast<std::size_t>(i)], false);
    EXPECT_GE(r.usable, kMinLearnStrikes) << i;
    // Noise alone teaches nothing: no table is to be written.
    EXPECT_FALSE(r.learned) << i;
    EXPECT_EQ(r.why, "the strikes show no error to correct") << i;
    for (const SiteCorrection& c : r.stations) EXPECT_FALSE(c.replace) << i << " " << c.station.name;
  }
  clean.Run(t2 - t1);

  testing::TempDir dir;
  StormNetwork net(dir.path(), Stations(kQuadrantal), kRate, kSeed, settings);
  net.Run(t1);
  std::printf("A with a %.0f degree quadrantal site error, learning after %.0f min:\n", kQuadrantal,
              before);
  std::array<LearnedTables, 3> learned;
  for (int i = 0; i < 3; ++i) {
    const SiteLearnResult r = LearnAt(net, i, learned[static_cast<std::size_t>(i)], true);
    ASSERT_TRUE(r.learned) << i << ": " << r.why;
    // Only A's table is written, wherever it is learned.
    for (const SiteCorrection& c : r.stations)
      EXPECT_EQ(c.replace, c.station.name == "Station A") << i << " " << c.station.name;
  }
  for (int i = 0; i < 3; ++i) {
    const double off = CalibrationOffAtA(net, i);
    std::printf("  A's calibration at station %c: %.2f degrees RMS off the site error\n", 'A' + i,
                off);
    EXPECT_LE(off, 1.0) << i;
  }
  net.Run(t2 - t1);

  const double withABefore = Median(Errors(net, 0, t1, true));
  const double withAAfter = Median(Errors(net, t1, t2, true));
  const double withACleanBefore = Median(Errors(clean, 0, t1, true));
  const double withAClean = Median(Errors(clean, t1, t2, true));
  // The pairs of B and C see neither A's error nor A's calibration: in
  // the yardstick they are what they were in this storm before learning.
  const double othersAfter = Median(Errors(net, t1, t2, false));
  const double othersBefore = Median(Errors(clean, t1, t2, false));
  std::printf(
      "median location error, pairs with A: %.1f km before learning (%.1f km without the site "
      "error: %.2f x), %.1f km after (%zu pairs), %.1f km without the site error (%zu pairs): "
      "%.2f x\n",
      withABefore, withACleanBefore, withABefore / withACleanBefore, withAAfter,
      Errors(net, t1, t2, true).size(), withAClean, Errors(clean, t1, t2, true).size(),
      withAAfter / withAClean);
  std::printf(
      "median location error, pairs of B and C: %.1f km after learning, %.1f km before (%zu "
      "pairs): %.2f x\n",
      othersAfter, othersBefore, Errors(net, t1, t2, false).size(), othersAfter / othersBefore);
  // Before learning A's site error shows in the pairs with A, against the
  // same strikes without it; learning takes away most of what it adds
  // (without a learning as much would be left as showed before).
  const double shows = withABefore / withACleanBefore - 1.0;
  const double left = withAAfter / withAClean - 1.0;
  EXPECT_GE(shows, kErrorShows);
  EXPECT_LE(left, 0.5 * shows);
  EXPECT_LE(withAAfter, 1.15 * withAClean);
  // The pairs of B and C are located as in the yardstick, strike for
  // strike: B's and C's own tables are as they were.
  EXPECT_EQ(Errors(net, t1, t2, false), Errors(clean, t1, t2, false));
  EXPECT_LE(othersAfter, 1.05 * othersBefore);
}

}  // namespace
}  // namespace pv
