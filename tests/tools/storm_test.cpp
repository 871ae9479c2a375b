// The shared storm made in process, faster than real time: the strikes
// depend on the storm alone, every station hears them from its own
// position (bearing, distance, light-speed delay, its own clock rate and
// errors), and the station's detector finds them where the truth says.
#include "tools/recorder/storm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <vector>

#include "detection/detector.h"
#include "support/bearings.h"
#include "tools/recorder/config.h"

namespace pv::recorder {
namespace {

using testing::AxisDiff;

constexpr double kDeg = std::numbers::pi / 180;

struct Place {
  double lat, lon;
};
constexpr Place kA{50.93272, 4.43579};
constexpr Place kB{48.15, 11.58};
constexpr Place kC{52.37, 9.73};

// A shared storm between and around A, B and C, heard at `at`.
Config Shared(Place at, uint32_t seed = 11, double rate = 20) {
  Config c;
  c.source = SourceKind::kStorm;
  c.storm = StormKind::kShared;
  c.latitude = at.lat;
  c.longitude = at.lon;
  c.seed = seed;
  c.rate = rate;
  c.areaSouth = 45;
  c.areaNorth = 55;
  c.areaWest = 0;
  c.areaEast = 16;
  return c;
}

constexpr int64_t kSecond = kNsPerS;

// What a station made in `seconds` from true time `startNs`, in chunks of `chunk` frames.
struct Heard {
  std::vector<StereoFrame> frames;
  std::vector<Strike> strikes;
  std::map<uint64_t, Strike> byNumber;
};

Heard Listen(const Config& c, int64_t startNs, double seconds, std::size_t chunk = 2205) {
  SharedStormSource src(c, startNs);
  Heard h;
  h.frames.resize(static_cast<std::size_t>(seconds * kSampleRate));
  for (std::size_t at = 0; at < h.frames.size(); at += chunk) {
    const std::size_t n = std::min(chunk, h.frames.size() - at);
    src.Produce(std::span<StereoFrame>(h.frames.data() + at, n));
    for (const Strike& s : src.NewStrikes()) {
      EXPECT_GE(s.frame, at);
      EXPECT_LT(s.frame, at + n) << "a strike reported with the wrong chunk";
      h.strikes.push_back(s);
      EXPECT_TRUE(h.byNumber.emplace(s.number, s).second) << "strike " << s.number << " twice";
    }
  }
  return h;
}

std::vector<StormStrike> StormBetween(const Config& c, int64_t fromNs, int64_t toNs) {
  SharedStorm storm(c);
  std::vector<StormStrike> out;
  storm.Strikes(fromNs, toNs, out);
  return out;
}

// ---- geometry by another road: unit vectors instead of the haversine --------

struct V3 {
  double x, y, z;
};
V3 Unit(double lat, double lon) {
  return {std::cos(lat * kDeg) * std::cos(lon * kDeg), std::cos(lat * kDeg) * std::sin(lon * kDeg),
          std::sin(lat * kDeg)};
}
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

double DistanceKm(Place from, double lat, double lon) {
  const V3 a = Unit(from.lat, from.lon), b = Unit(lat, lon);
  const V3 c = Cross(a, b);
  return 6371.0 * std::atan2(std::sqrt(Dot(c, c)), Dot(a, b));
}

// Clockwise from north: the direction to the strike in the station's local
// north/east plane.
double BearingDeg(Place from, double lat, double lon) {
  const double p = from.lat * kDeg, l = from.lon * kDeg;
  const V3 north{-std::sin(p) * std::cos(l), -std::sin(p) * std::sin(l), std::cos(p)};
  const V3 east{-std::sin(l), std::cos(l), 0};
  const V3 b = Unit(lat, lon);
  const double deg = std::atan2(Dot(b, east), Dot(b, north)) / kDeg;
  return deg < 0 ? deg + 360 : deg;
}

double Diff360(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

// The bearing the sferic's second frame carries (its first swing, before
// any other sferic can start within 99 frames of the storm's spacing).
double FrameBearing(const StereoFrame& f) {
  const double b = std::atan2(f.right, f.left) / kDeg;
  return b < 0 ? b + 360 : b;
}

// ---- the storm ------------------------------------------------------------

TEST(SharedStorm, StrikesDependOnTheStormAloneAndOnTrueTime) {
  Config a = Shared(kA);
  Config b = Shared(kB);
  // Everything a station sets for itself.
  b.noise = 30;
  b.amplitude = 9000;
  b.refKm = 50;
  b.bearingSigma = 2;
  b.quadrantal = 3;
  b.clockPpm = 20;
  const auto all = StormBetween(a, 0, 60 * kSecond);
  ASSERT_GT(all.size(), 1000u);
  const auto atB = StormBetween(b, 0, 60 * kSecond);
  ASSERT_EQ(atB.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(atB[i].number, all[i].number);
    EXPECT_EQ(atB[i].trueNs, all[i].trueNs);
    EXPECT_EQ(atB[i].latitude, all[i].latitude);
    EXPECT_EQ(atB[i].longitude, all[i].longitude);
    EXPECT_EQ(atB[i].strength, all[i].strength);
  }

  // Any stretch of time can be asked for on its own, in any order.
  SharedStorm storm(a);
  std::vector<StormStrike> parts;
  storm.Strikes(37 * kSecond + 123456789, 60 * kSecond, parts);
  storm.Strikes(0, 37 * kSecond + 123456789, parts);
  std::sort(parts.begin(), parts.end(),
            [](const StormStrike& x, const StormStrike& y) { return x.trueNs < y.trueNs; });
  ASSERT_EQ(parts.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(parts[i].number, all[i].number);

  // In time order, kept apart, inside the area, at about the rate; the
  // strength spread is 0 dB.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(all[i].trueNs - all[i - 1].trueNs, SharedStorm::kMinSpacingNs);
      EXPECT_GT(all[i].number, all[i - 1].number);
    }
    EXPECT_GE(all[i].latitude, 45);
    EXPECT_LE(all[i].latitude, 55);
    EXPECT_GE(all[i].longitude, 0);
    EXPECT_LE(all[i].longitude, 16);
    EXPECT_EQ(all[i].strength, 1.0);
  }
  EXPECT_NEAR(static_cast<double>(all.size()), 20 * 60, 5 * std::sqrt(1200.0));
  // Equal areas equally likely: the strip 45..50 N is larger than 50..55 N
  // by cos; half the strikes would not be.
  const auto south = std::count_if(all.begin(), all.end(), [](auto& s) { return s.latitude < 50; });
  const double share = static_cast<double>(south) / static_cast<double>(all.size());
  EXPECT_NEAR(share, (std::sin(50 * kDeg) - std::sin(45 * kDeg)) / (std::sin(55 * kDeg) - std::sin(45 * kDeg)),
              0.05);

  // No strikes before the epoch; another seed or area is another storm.
  EXPECT_TRUE(StormBetween(a, -30 * kSecond, 0).empty());
  const auto other = StormBetween(Shared(kA, 12), 0, 60 * kSecond);
  ASSERT_FALSE(other.empty());
  EXPECT_NE(other[0].trueNs, all[0].trueNs);
  Config moved = a;
  moved.areaEast = 20;
  EXPECT_NE(StormBetween(moved, 0, 60 * kSecond)[0].longitude, all[0].longitude);
}

TEST(SharedStorm, StrengthSpreadVariesTheStrikesButMovesNone) {
  Config a = Shared(kA);
  a.strengthSigmaDb = 6;
  const auto plain = StormBetween(Shared(kA), 0, 60 * kSecond);
  const auto spread = StormBetween(a, 0, 60 * kSecond);
  ASSERT_EQ(spread.size(), plain.size());
  double sum = 0, sum2 = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(spread[i].latitude, plain[i].latitude);
    EXPECT_EQ(spread[i].trueNs, plain[i].trueNs);
    const double db = 20 * std::log10(spread[i].strength);
    sum += db;
    sum2 += db * db;
  }
  const double n = static_cast<double>(plain.size());
  EXPECT_NEAR(sum / n, 0, 0.5);
  EXPECT_NEAR(std::sqrt(sum2 / n - (sum / n) * (sum / n)), 6, 0.5);

  // The strength scales what the station hears.
  const Heard h = Listen(a, 100 * kSecond, 5);
  ASSERT_FALSE(h.strikes.empty());
  for (const Strike& s : h.strikes) {
    const auto st = StormBetween(a, s.trueNs, s.trueNs + 1);
    ASSERT_EQ(st.size(), 1u);
    EXPECT_NEAR(s.amplitude, std::min(20000 * st[0].strength * 100 / s.distanceKm, 32767.0), 1e-6);
  }
}

// ---- one station hears it ---------------------------------------------------

struct StationCase {
  const char* name;
  Place at;
  double ppm;
  int64_t startNs;
};

class StationHearing : public ::testing::TestWithParam<StationCase> {};

// Each strike reaches the station d / c after it happened, with the
// great-circle bearing and the amplitude of its distance, on the frame that
// the station's own clock rate gives.
TEST_P(StationHearing, ArrivalBearingAndAmplitudeFollowFromItsPosition) {
  const StationCase& sc = GetParam();
  Config c = Shared(sc.at);
  c.clockPpm = sc.ppm;
  const double seconds = 40;
  const Heard h = Listen(c, sc.startNs, seconds);
  const double rate = kSampleRate * (1 + sc.ppm * 1e-6);

  // Every strike that reaches the station within its frames, and no other.
  const auto storm = StormBetween(c, sc.startNs - kSecond, sc.startNs + 41 * kSecond);
  std::size_t expected = 0;
  for (const StormStrike& st : storm) {
    const double d = DistanceKm(sc.at, st.latitude, st.longitude);
    const double arrival = static_cast<double>(st.trueNs - sc.startNs) * 1e-9 + d / 299792.458;
    const double frame = arrival * rate;
    if (frame < 0.5 || frame > static_cast<double>(h.frames.size()) - 1) {
      // Too close to either end to say which side of it the rounding falls.
      if (frame < -0.5 || frame > static_cast<double>(h.frames.size())) {
        EXPECT_EQ(h.byNumber.count(st.number), 0u) << "heard out of its frames";
      }
      continue;
    }
    ++expected;
    const auto it = h.byNumber.find(st.number);
    ASSERT_NE(it, h.byNumber.end()) << "strike " << st.number << " not heard";
    const Strike& s = it->second;
    EXPECT_EQ(s.trueNs, st.trueNs);
    EXPECT_EQ(s.latitude, st.latitude);
    EXPECT_NEAR(s.distanceKm, d, 1e-6);
    EXPECT_LE(Diff360(s.bearingDeg, BearingDeg(sc.at, st.latitude, st.longitude)), 1e-6);
    EXPECT_NEAR(s.amplitude, std::min(20000 * 100 / d, 32767.0), 1e-6);
    EXPECT_EQ(s.heardDeg, s.bearingDeg) << "no error was asked for";
    EXPECT_LE(std::fabs(static_cast<double>(s.frame) - frame), 0.5 + 1e-6);
  }
  EXPECT_GT(expected, 250u);
  EXPECT_EQ(h.strikes.size(), expected);

  // The frames carry each sferic with its bearing and amplitude.
  const double firstSwing = UnitSferic()[1];
  std::size_t checked = 0;
  for (std::size_t i = 0; i < h.strikes.size(); ++i) {
    const Strike& s = h.strikes[i];
    const bool alone = (i == 0 || s.frame - h.strikes[i - 1].frame >= 60) &&
                       (i + 1 == h.strikes.size() || h.strikes[i + 1].frame - s.frame >= 2);
    if (!alone || s.frame + 1 >= h.frames.size()) continue;
    const StereoFrame f = h.frames[s.frame + 1];
    EXPECT_NEAR(std::hypot(f.left, f.right), firstSwing * s.amplitude, 1.0);
    // Rounding to whole samples turns a weak sferic's bearing a little.
    EXPECT_LE(Diff360(FrameBearing(f), s.bearingDeg), 0.1 + 60 / (firstSwing * s.amplitude))
        << "strike " << s.number;
    ++checked;
  }
  EXPECT_GT(checked, h.strikes.size() * 8 / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StationHearing,
    ::testing::Values(StationCase{"A", kA, 0, 1000 * kSecond},
                      StationCase{"B_fast_clock", kB, 20, 1000 * kSecond + 1'370'000'000},
                      StationCase{"C_slow_clock", kC, -350, 86400 * kSecond + 7},
                      // Across the globe: delays near their largest.
                      StationCase{"far_side", Place{-40, -150}, 900, 5 * kSecond},
                      // Started before the storm: nothing until the epoch.
                      StationCase{"before_epoch", kA, 0, -25 * kSecond}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StationHearing, SplittingTheFramesChangesNothing) {
  Config c = Shared(kB, 5, 60);
  c.noise = 25;
  c.bearingSigma = 1;
  const Heard whole = Listen(c, 50 * kSecond, 4, 88200);
  const Heard bits = Listen(c, 50 * kSecond, 4, 7);
  EXPECT_EQ(whole.frames, bits.frames);
  ASSERT_EQ(whole.strikes.size(), bits.strikes.size());
  for (std::size_t i = 0; i < whole.strikes.size(); ++i) {
    EXPECT_EQ(whole.strikes[i].number, bits.strikes[i].number);
    EXPECT_EQ(whole.strikes[i].frame, bits.strikes[i].frame);
  }
}

TEST(StationHearing, TwoStationsHearTheSameStrikesOnTheirOwnAxes) {
  // B starts 1.37 s after A with a clock 20 ppm fast.
  Config b = Shared(kB);
  b.clockPpm = 20;
  const int64_t startA = 3600 * kSecond, startB = startA + 1'370'000'000;
  const Heard a = Listen(Shared(kA), startA, 30);
  const Heard hb = Listen(b, startB, 30);
  std::size_t common = 0;
  for (const Strike& sb : hb.strikes) {
    const auto it = a.byNumber.find(sb.number);
    if (it == a.byNumber.end()) {
      // Only those past A's end.
      EXPECT_GT(sb.trueNs, startA + 29 * kSecond) << "strike " << sb.number;
      continue;
    }
    const Strike& sa = it->second;
    ++common;
    EXPECT_EQ(sa.trueNs, sb.trueNs);
    EXPECT_EQ(sa.latitude, sb.latitude);
    EXPECT_EQ(sa.longitude, sb.longitude);
    // Frame at B - frame at A: B's later start, B's faster clock, and the
    // difference of the light-speed delays.
    const double t = static_cast<double>(sa.trueNs) * 1e-9;
    const double expect = (t - 1e-9 * static_cast<double>(startB) + sb.distanceKm / 299792.458) *
                              kSampleRate * (1 + 20e-6) -
                          (t - 1e-9 * static_cast<double>(startA) + sa.distanceKm / 299792.458) * kSampleRate;
    EXPECT_LE(std::fabs(static_cast<double>(sb.frame) - static_cast<double>(sa.frame) - expect), 1.0);
  }
  EXPECT_GT(common, 450u);
  // A heard the first 1.37 s without B.
  EXPECT_GT(a.strikes.size(), common);
}

// ---- the station's errors -----------------------------------------------------

double SignedDiff(double heard, double truth) { return std::remainder(heard - truth, 360.0); }

TEST(StationErrors, BearingErrorIsGaussianOwnToEachStationAndReproducible) {
  Config a = Shared(kA);
  Config c = Shared(kC);
  a.bearingSigma = c.bearingSigma = 2;
  const Heard ha = Listen(a, 500 * kSecond, 60);
  const Heard hc = Listen(c, 500 * kSecond, 60);
  // Started 10 s later, A hears the strikes it shares with the first run
  // with the same errors.
  const Heard again = Listen(a, 510 * kSecond, 20);

  double sum = 0, sum2 = 0, sumAC = 0, sumC2 = 0;
  std::size_t n = 0, repeated = 0;
  for (const Strike& s : ha.strikes) {
    const double ea = SignedDiff(s.heardDeg, s.bearingDeg);
    sum += ea;
    sum2 += ea * ea;
    const auto it = hc.byNumber.find(s.number);
    if (it != hc.byNumber.end()) {
      const double ec = SignedDiff(it->second.heardDeg, it->second.bearingDeg);
      sumAC += ea * ec;
      sumC2 += ec * ec;
      ++n;
    }
    const auto re = again.byNumber.find(s.number);
    if (re != again.byNumber.end()) {
      EXPECT_EQ(re->second.heardDeg, s.heardDeg);
      ++repeated;
    }
  }
  const double m = static_cast<double>(ha.strikes.size());
  ASSERT_GT(m, 1000);
  EXPECT_NEAR(sum / m, 0, 0.25);
  EXPECT_NEAR(std::sqrt(sum2 / m), 2, 0.15);
  ASSERT_GT(n, 1000u);
  EXPECT_LT(std::fabs(sumAC / std::sqrt(sum2 * sumC2)), 0.12) << "the stations' errors go together";
  EXPECT_GT(repeated, 300u);

  // And the frames carry the bearing as heard.
  for (std::size_t i = 1; i + 1 < ha.strikes.size(); ++i) {
    const Strike& s = ha.strikes[i];
    if (s.frame - ha.strikes[i - 1].frame < 60 || ha.strikes[i + 1].frame - s.frame < 2) continue;
    EXPECT_LE(Diff360(FrameBearing(ha.frames[s.frame + 1]), s.heardDeg), 0.2);
  }
}

struct SiteCase {
  double quad, quadPhase, semi, semiPhase;
};

class SiteError : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SiteError, ShiftsEachBearingByItsCurve) {
  const SiteCase& sc = GetParam();
  Config c = Shared(kA);
  c.quadrantal = sc.quad;
  c.quadrantalPhase = sc.quadPhase;
  c.semicircular = sc.semi;
  c.semicircularPhase = sc.semiPhase;
  const Heard h = Listen(c, 77 * kSecond, 20);
  ASSERT_GT(h.strikes.size(), 200u);
  double largest = 0;
  for (const Strike& s : h.strikes) {
    const double b = s.bearingDeg * kDeg;
    const double curve = sc.quad * std::sin(2 * b + sc.quadPhase * kDeg) +
                         sc.semi * std::sin(b + sc.semiPhase * kDeg);
    EXPECT_NEAR(SignedDiff(s.heardDeg, s.bearingDeg), curve, 1e-9) << "bearing " << s.bearingDeg;
    EXPECT_GE(s.heardDeg, 0);
    EXPECT_LT(s.heardDeg, 360);
    largest = std::max(largest, std::fabs(curve));
  }
  // Strikes all round A: the curve shows near its full size.
  if (sc.quad + sc.semi > 0) {
    EXPECT_GT(largest, 0.8 * std::max(sc.quad, sc.semi));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SiteError,
                         ::testing::Values(SiteCase{0, 0, 0, 0}, SiteCase{3, 0, 0, 0},
                                           SiteCase{2.5, -40, 1.5, 120}, SiteCase{0, 0, 4, 270}));

// ---- the detector finds them --------------------------------------------------

struct Pulse {
  double sample;
  double direction;
};

// Runs frames through a fresh detector as the detection tick does:
// SampleClock counts frames from 1.
std::vector<Pulse> Detect(const std::vector<StereoFrame>& frames) {
  DetectorState s;
  DetectorHost host;
  std::vector<Pulse> out;
  int32_t clock = 0;
  for (const StereoFrame& f : frames) {
    ++clock;
    if (ProcessFrame(s, host, f.left, f.right, clock)) out.push_back({s.dPulseSample, s.dDirection});
  }
  return out;
}

class DetectedStorm : public ::testing::TestWithParam<Place> {};

// With no bearing error, the station finds every clear strike on the axis of
// its great-circle bearing, to about a degree, and nothing that is not a
// strike.
TEST_P(DetectedStorm, ClearStrikesAreFoundOnTheirGreatCircleBearing) {
  Config c = Shared(GetParam(), 4711, 4);
  c.noise = 20;
  c.amplitude = 24000;
  const Heard h = Listen(c, 1234 * kSecond, 120);
  const std::vector<Pulse> pulses = Detect(h.frames);
  // As the whole-station test does: strikes clearly above the threshold,
  // 300 frames from any other, pulses starting within 40 frames of them.
  std::size_t checked = 0;
  std::vector<double> errors;
  for (std::size_t i = 0; i < h.strikes.size(); ++i) {
    const Strike& s = h.strikes[i];
    const bool crowded = (i > 0 && s.frame - h.strikes[i - 1].frame < 300) ||
                         (i + 1 < h.strikes.size() && h.strikes[i + 1].frame - s.frame < 300);
    if (s.amplitude < 6000 || crowded || s.frame + 300 > h.frames.size()) continue;
    ++checked;
    const auto hit = std::find_if(pulses.begin(), pulses.end(), [&](const Pulse& p) {
      return p.sample - static_cast<double>(s.frame) >= -5 && p.sample - static_cast<double>(s.frame) <= 40;
    });
    if (hit == pulses.end()) {
      ADD_FAILURE() << "strike " << s.number << " (amplitude " << s.amplitude << ") not found";
      continue;
    }
    errors.push_back(AxisDiff(hit->direction, s.bearingDeg));
    // The end of the axis it names: the one whose north-south part has the
    // sign of the first swing, which this storm makes positive along the
    // bearing. Near east and west that sign is lost in the noise.
    const double north = std::cos(s.bearingDeg * kDeg);
    if (std::fabs(north) > 0.1) {
      const double end = std::fmod(s.bearingDeg, 180.0) + (north < 0 ? 180 : 0);
      EXPECT_LE(Diff360(hit->direction, end), 2.0) << "strike " << s.number;
    }
  }
  EXPECT_GT(checked, 60u);
  ASSERT_FALSE(errors.empty());
  std::sort(errors.begin(), errors.end());
  EXPECT_LE(errors[errors.size() / 2], 0.5) << "median bearing error";
  EXPECT_LE(errors[errors.size() * 9 / 10], 1.0) << "90th percentile of the bearing errors";
  EXPECT_LE(errors.back(), 2.0) << "largest bearing error";
  for (const Pulse& p : pulses) {
    const bool matched = std::any_of(h.strikes.begin(), h.strikes.end(), [&](const Strike& s) {
      return p.sample - static_cast<double>(s.frame) >= -5 && p.sample - static_cast<double>(s.frame) <= 40;
    });
    EXPECT_TRUE(matched) << "a pulse without a strike at sample " << p.sample;
  }
}

INSTANTIATE_TEST_SUITE_P(Stations, DetectedStorm, ::testing::Values(kA, kB));

}  // namespace
}  // namespace pv::recorder
