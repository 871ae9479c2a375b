#include "detection/detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "detection/samplefile.h"
#include "platform/vberror.h"
#include "support/plainpass.h"

namespace pv {
namespace {

constexpr double kRate = 22050;
constexpr int32_t kClockWrap = 2100000000;

// ---- signal synthesis -------------------------------------------------------

using Frame = StereoFrame;  // left north-south, right east-west

// Two channels of real-valued samples, rounded into frames at the end.
struct Signal {
  std::vector<double> ns, ew;
  explicit Signal(size_t n) : ns(n, 0.0), ew(n, 0.0) {}
  size_t size() const { return ns.size(); }
};

// A sferic: a damped 5 kHz oscillation with a 0.5 ms time constant, its field
// along bearing phi: north-south = s cos phi, east-west = s sin phi.
void AddSferic(Signal& sig, size_t at, double amplitude, double phiDeg) {
  const double phi = phiDeg * std::numbers::pi / 180;
  for (size_t n = 0; n < 99 && at + n < sig.size(); ++n) {
    const double s = amplitude * std::exp(-double(n) / (kRate * 0.0005)) *
                     std::sin(2 * std::numbers::pi * 5000 * double(n) / kRate);
    sig.ns[at + n] += s * std::cos(phi);
    sig.ew[at + n] += s * std::sin(phi);
  }
}

// White Gaussian noise of the given standard deviation on each channel;
// Box-Muller on the raw generator output, so it repeats on every library.
void AddNoise(Signal& sig, double sigma, uint32_t seed) {
  std::mt19937 gen(seed);
  auto uniform = [&] { return (double(gen()) + 0.5) / 4294967296.0; };
  for (size_t k = 0; k < sig.size(); ++k) {
    const double r = std::sqrt(-2 * std::log(uniform()));
    const double a = 2 * std::numbers::pi * uniform();
    sig.ns[k] += sigma * r * std::cos(a);
    sig.ew[k] += sigma * r * std::sin(a);
  }
}

int16_t ToSample(double v) {
  const double r = std::nearbyint(v);
  return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

std::vector<Frame> ToFrames(const Signal& sig) {
  std::vector<Frame> out(sig.size());
  for (size_t k = 0; k < sig.size(); ++k) out[k] = {ToSample(sig.ns[k]), ToSample(sig.ew[k])};
  return out;
}

// The options applied to raw frames, written out plainly: the left sample
// negated first, then the two quarter turns.
struct Options {
  bool cwccw, add90, sub90;
};

void ApplyOptions(const Options& o, double& x, double& y) {
  if (o.cwccw) x = x == -32768 ? -32768 : -x;
  if (o.add90) {
    const double t = x;
    x = y;
    y = -t;
  }
  if (o.sub90) {
    const double t = x;
    x = -y;
    y = t;
  }
}

// The 8-tap high-pass written as its direct formula.
std::vector<double> ReferenceHighPass(const std::vector<double>& x) {
  std::vector<double> y(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    double s = 0;
    for (size_t k = 0; k < 8 && k <= n; ++k) s += (k % 2 == 0 ? 1 : -1) * x[n - k];
    y[n] = s / 8;
  }
  return y;
}

// Sign of the filtered north-south component at the strongest frame of
// [from, to): which half-plane the detector must choose.
bool PeakNorthComponentNegative(const std::vector<Frame>& frames, const Options& o, size_t from,
                                size_t to) {
  std::vector<double> xs(frames.size()), ys(frames.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    double x = frames[k].left, y = frames[k].right;
    ApplyOptions(o, x, y);
    xs[k] = x;
    ys[k] = y;
  }
  const auto fx = ReferenceHighPass(xs), fy = ReferenceHighPass(ys);
  size_t best = from;
  for (size_t k = from; k < to; ++k)
    if (fx[k] * fx[k] + fy[k] * fy[k] > fx[best] * fx[best] + fy[best] * fy[best]) best = k;
  return fx[best] < 0;
}

double Fold360(double a) {
  a = std::fmod(a, 360.0);
  return a < 0 ? a + 360 : a;
}
// Unsigned difference of two directions, 0..180.
double Diff360(double a, double b) {
  const double d = Fold360(a - b);
  return d > 180 ? 360 - d : d;
}
// Unsigned difference of two axes, 0..90.
double Diff180(double a, double b) {
  const double d = std::fmod(Fold360(a - b), 180.0);
  return d > 90 ? 180 - d : d;
}

// ---- a host that records what the detector asks for --------------------------

class RecordingCanvas : public ScopeCanvas {
 public:
  struct Op {
    bool line;
    double x1, y1, x2, y2;
    int32_t colour;
  };
  std::vector<Op> ops;
  int32_t BackColor() const override { return kAxisEraseColour; }
  void PSet(double x, double y, int32_t c) override { ops.push_back({false, x, y, x, y, c}); }
  void Line(double x1, double y1, double x2, double y2, int32_t c) override {
    ops.push_back({true, x1, y1, x2, y2, c});
  }
};

class RecordingHost : public DetectorHost {
 public:
  double now = 46000.25;
  int32_t tickMs = 0;
  int timerOn = 0, timerOff = 0, starts = 0, ends = 0, peaks = 0, noiseSteps = 0;
  int ampAsked = 0, xyAsked = 0;
  int32_t lastNoiseThreshold = 0;
  RecordingCanvas* amp = nullptr;
  RecordingCanvas* xy = nullptr;

  double Now() override { return now; }
  int32_t TickElapsedMs() override { return tickMs; }
  void SetDeadTimeTimer(bool on) override { (on ? timerOn : timerOff)++; }
  ScopeCanvas* AmplitudePicture() override {
    ++ampAsked;
    return amp;
  }
  ScopeCanvas* XYPicture() override {
    ++xyAsked;
    return xy;
  }
  void PulseStarted(const DetectorState&) override { ++starts; }
  void PulseEnded(const DetectorState&) override { ++ends; }
  void PeakChanged(const DetectorState&) override { ++peaks; }
  void NoiseStepDone(const DetectorState& s) override {
    ++noiseSteps;
    lastNoiseThreshold = s.DetectionThreshold;
  }
};

struct Detection {
  size_t frame;  // index of the frame that ended the pulse
  double dir, energy, sample, tickMs, fit, time;
  int32_t points;
  double peakX;
};

// Runs frames through the detector the way the detection tick does:
// SampleClock advances (and wraps) before every frame.
struct Station {
  DetectorState s;
  RecordingHost host;
  int32_t clock = 0;
  std::vector<Detection> found;

  Station() = default;
  explicit Station(const DetectorSettings& o) : s(o) {}

  void Feed(const std::vector<Frame>& frames, size_t from = 0,
            size_t to = std::numeric_limits<size_t>::max()) {
    to = std::min(to, frames.size());
    for (size_t k = from; k < to; ++k) {
      clock = (clock + 1) % kClockWrap;
      if (ProcessFrame(s, host, frames[k].left, frames[k].right, clock))
        found.push_back({k, s.dDirection, s.dEnergyDb, s.dPulseSample, s.dPulseTickMs, s.dFitError,
                         s.LastPulseTime, s.iFitPoints, s.dPeakX});
    }
  }
};

DetectorSettings Plain() {
  DetectorSettings o;
  o.HighPass = false;
  return o;
}

// ---- thresholds ------------------------------------------------------------

struct QuotientCase {
  int16_t quotient;
  int32_t threshold;
};

class ThresholdFromQuotient : public ::testing::TestWithParam<QuotientCase> {};

TEST_P(ThresholdFromQuotient, IsTheLinearValueOfTheQuotient) {
  DetectorSettings o;
  o.TresholdQuotient = GetParam().quotient;
  DetectorState s(o);
  EXPECT_EQ(s.DetectionThreshold, GetParam().threshold);
  s.opt.TresholdQuotient = 80;
  UpdateThreshold(s);
  EXPECT_EQ(s.DetectionThreshold, 324);
}

INSTANTIATE_TEST_SUITE_P(Table, ThresholdFromQuotient,
                         ::testing::Values(QuotientCase{80, 324}, QuotientCase{100, 32},
                                           QuotientCase{50, 10259}, QuotientCase{20, 324403},
                                           QuotientCase{1, 2891247}));

struct NoiseCase {
  double noise;
  int32_t offset;
  int32_t threshold;  // -1: the current detection threshold
};

class AutomaticThreshold : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(AutomaticThreshold, FollowsNoiseAndFallsBackQuietly) {
  DetectorState s;
  s.DetectionThreshold = 777;
  const NoiseCase& c = GetParam();
  const int32_t want = c.threshold < 0 ? 777 : c.threshold;
  EXPECT_EQ(ThresholdFromNoise(s, c.noise, c.offset), want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutomaticThreshold,
    ::testing::Values(NoiseCase{100, 0, 300}, NoiseCase{100, 3, 212}, NoiseCase{100, -5, 533},
                      NoiseCase{1000, 5, 1687}, NoiseCase{0.34, 0, 1},
                      // No usable noise: the logarithm has nothing to work on.
                      NoiseCase{0, 0, -1}, NoiseCase{0.3, 0, -1}, NoiseCase{-5, 0, -1},
                      NoiseCase{std::numeric_limits<double>::quiet_NaN(), 0, -1},
                      NoiseCase{std::numeric_limits<double>::infinity(), 0, -1},
                      // Far beyond any 32-bit threshold.
                      NoiseCase{1e300, 0, -1}, NoiseCase{1e9, -5, -1}));

TEST(Thresholds, NoiseFromThresholdInvertsTheAutomaticThreshold) {
  EXPECT_NEAR(NoiseFromThreshold(324, 0), 108, 1e-9);
  DetectorState s;
  EXPECT_NEAR(s.NoiseLevel, 108, 1e-9);  // seeded from the stored threshold
  for (int32_t t : {40, 324, 5000, 100000})
    for (int32_t off : {-5, 0, 3, 5})
      EXPECT_NEAR(ThresholdFromNoise(s, NoiseFromThreshold(t, off), off), t, 1) << t << " " << off;
  try {
    NoiseFromThreshold(0, 0);
    ADD_FAILURE() << "no error";
  } catch (const VbError& e) {
    EXPECT_EQ(e.number, kErrInvalidCall);
  }
}

struct SilenceCase {
  int16_t minAuto;
  int steps;  // noise steps of 1000 zero frames
  int32_t autoThreshold, autoMax, autoMin;
};

class Silence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(Silence, BringsTheAutomaticThresholdDownToItsFloor) {
  // Zero samples: the noise level decays by 0.3 % a step from its seed (108).
  const SilenceCase& c = GetParam();
  DetectorSettings o = Plain();
  o.MinAuto = c.minAuto;
  Station st(o);
  std::vector<Frame> zeros(1000 * size_t(c.steps), Frame{0, 0});
  st.Feed(zeros);
  EXPECT_EQ(st.host.noiseSteps, c.steps);
  EXPECT_EQ(st.s.AutoThreshold, c.autoThreshold);
  EXPECT_EQ(st.s.AutoThresholdMax, c.autoMax);
  EXPECT_EQ(st.s.AutoThresholdMin, c.autoMin);
  EXPECT_EQ(st.s.DetectionThreshold, 324);  // manual mode leaves it alone
  EXPECT_EQ(st.host.lastNoiseThreshold, 324);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Silence,
    ::testing::Values(
        // 99 dB is 36 units: reached after about 730 steps. The first step gives 323.
        SilenceCase{99, 1000, 36, 323, 36},
        // A floor above the noise holds the threshold from the first step.
        SilenceCase{50, 10, 10259, 10259, 10259},
        // Below a third of a unit there is no noise left to measure: the
        // automatic threshold falls back to the detection threshold.
        SilenceCase{120, 2000, 324, 324, 3}));

TEST(Thresholds, FrameExactlyAtTheThresholdIsNeitherPulseNorNoise) {
  Station st(Plain());
  std::vector<Frame> at(999, Frame{0, 0});
  st.Feed(at);
  EXPECT_EQ(st.s.iNoiseCount, 999);
  st.Feed({{324, 0}, {0, 324}, {-324, 0}});
  EXPECT_EQ(st.s.PulseFrames, 0);
  EXPECT_EQ(st.s.iNoiseCount, 999);
  EXPECT_EQ(st.host.noiseSteps, 0);
  st.Feed({{0, 0}});
  EXPECT_EQ(st.host.noiseSteps, 1);
  EXPECT_EQ(st.s.iNoiseCount, 0);
}

// ---- the pulse state machine ----------------------------------------------

TEST(PulseMachine, OneFrameSpikeLasts98FramesAndFitsItsFirstFourFrames) {
  Station st(Plain());
  std::vector<Frame> f(400, Frame{0, 0});
  f[100] = {1324, 0};
  f[101] = {300, 100};  // below the threshold but among the first four frames: fitted
  f[105] = {324, 0};    // exactly at the threshold inside a pulse: adds 0, fitted
  f[110] = {50, 50};    // below, not among the first four: not fitted
  st.Feed(f);
  ASSERT_EQ(st.found.size(), 1u);
  const Detection& d = st.found[0];
  EXPECT_EQ(d.frame, 100u + 98u);
  EXPECT_EQ(d.points, 5);    // frames 100 to 103, and 105
  EXPECT_EQ(d.sample, 101);  // SampleClock of the start frame
  // The start frame's excess counts twice.
  EXPECT_NEAR(d.energy, 20 * std::log10(2 * 1000.0 / 3244032), 1e-5);
  EXPECT_EQ(st.host.starts, 1);
  EXPECT_EQ(st.host.ends, 1);
  EXPECT_EQ(st.s.PulseFrames, 0);
}

TEST(PulseMachine, PulseEndsOnlyWhenItFallsBelowThirtyPercentOrTheThreshold) {
  Station st(Plain());
  std::vector<Frame> f(600, Frame{0, 0});
  for (size_t k = 100; k < 300; ++k) f[k] = {2000, 1000};  // long, steady
  f[300] = {700, 350};                                     // above 30 % of the peak
  f[301] = {500, 250};                                     // 559 < 0.3 x 2236
  st.Feed(f);
  ASSERT_EQ(st.found.size(), 1u);
  EXPECT_EQ(st.found[0].frame, 301u);
  EXPECT_EQ(st.found[0].points, 99);  // a long pulse keeps its newest 99 points
  // Every point lies on x = 2 y: the axis bearing is atan2(1000, 2000).
  EXPECT_NEAR(st.found[0].dir, std::atan2(1000.0, 2000.0) * 180 / std::numbers::pi, 1e-9);
  EXPECT_NEAR(st.found[0].fit, 0, 1e-9);
}

TEST(PulseMachine, ClippedFramesRaiseThePeakButAreNotFitted) {
  Station st(Plain());
  std::vector<Frame> f(300, Frame{0, 0});
  f[10] = {1000, 1000};
  f[11] = {32500, 0};  // exactly 32500: clipped, but the indicator wants more
  f[12] = {2000, 2000};
  st.Feed(f);
  ASSERT_EQ(st.found.size(), 1u);
  EXPECT_EQ(st.s.dPeakAmplitude, 32500);
  EXPECT_EQ(st.s.dPeakX, 1000);  // the peak point stays at the earlier frame
  EXPECT_EQ(st.s.dPeakY, 1000);
  EXPECT_FALSE(st.s.bClipped);
  EXPECT_EQ(st.found[0].points, 3);  // frames 10, 12 and 13; not 11
  EXPECT_NEAR(st.found[0].dir, 45, 1e-9);

  f.assign(300, Frame{0, 0});
  f[10] = {32767, 0};  // 32767 > 32500: the clip indicator turns red
  st.Feed(f);
  ASSERT_EQ(st.found.size(), 2u);
  EXPECT_TRUE(st.s.bClipped);
}

TEST(PulseMachine, PulseOfClippedFramesOnlyHasAnUndefinedFitNotAFailure) {
  // Nothing below 32500 above the threshold and nothing near the origin:
  // the fit error has no scale. The pulse is still reported, with a fit
  // error that keeps it away from everything that needs a good fit.
  Station st(Plain());
  std::vector<Frame> f(300, Frame{0, 0});
  for (size_t k = 10; k < 120; ++k) f[k] = {32767, 32767};
  st.Feed(f);
  ASSERT_EQ(st.found.size(), 1u);
  EXPECT_EQ(st.found[0].points, 0);
  EXPECT_EQ(st.found[0].fit, ClassLKK::kFitErrorUndefined);
  EXPECT_TRUE(std::isfinite(st.found[0].dir));
  EXPECT_GE(st.found[0].dir, 0);
  EXPECT_LT(st.found[0].dir, 360);
}

TEST(PulseMachine, ExcessOfEveryFrameAboveThresholdMakesTheEnergy) {
  Station st(Plain());
  std::vector<Frame> f(300, Frame{0, 0});
  f[50] = {824, 0};  // excess 500, counted twice at the start
  f[51] = {0, 424};  // excess 100
  f[52] = {424, 0};  // excess 100
  st.Feed(f);
  ASSERT_EQ(st.found.size(), 1u);
  EXPECT_NEAR(st.found[0].energy, 20 * std::log10(1200.0 / 3244032), 1e-5);
}

// ---- bearings and energies of synthetic sferics -----------------------------

struct SfericCase {
  double amplitude;
  double phi;
  double noise;
  uint32_t seed;
};

class SfericBearing : public ::testing::TestWithParam<SfericCase> {};

TEST_P(SfericBearing, IsFoundOnItsAxisWithTheNoiseFreeEnergy) {
  const SfericCase& c = GetParam();
  const size_t at = 2000, len = 4000;

  Signal clean(len);
  AddSferic(clean, at, c.amplitude, c.phi);
  Station ref;
  const auto cleanFrames = ToFrames(clean);
  ref.Feed(cleanFrames);
  ASSERT_EQ(ref.found.size(), 1u);

  Signal noisy = clean;
  AddNoise(noisy, c.noise, c.seed);
  const auto frames = ToFrames(noisy);
  Station st;
  st.Feed(frames);
  ASSERT_EQ(st.found.size(), 1u);
  const Detection& d = st.found[0];

  // On the sferic's axis, within 1.5 degrees.
  EXPECT_LE(Diff180(d.dir, c.phi), 1.5) << d.dir;
  // The half the peak frame's north-south sign picks.
  const bool western = PeakNorthComponentNegative(frames, {}, at, at + 99);
  const double expected = Fold360(std::fmod(Fold360(c.phi), 180.0) + (western ? 180 : 0));
  EXPECT_LE(Diff360(d.dir, expected), 1.5) << d.dir << " vs " << expected;
  EXPECT_EQ(d.dir >= 180, d.peakX < 0);
  // The energy of the noise-free pulse, within 0.5 dB.
  EXPECT_NEAR(d.energy, ref.found[0].energy, 0.5);
  EXPECT_LT(d.fit, 10);
  // The pulse starts within the sferic's first cycle.
  EXPECT_GE(d.sample, double(at + 1));
  EXPECT_LE(d.sample, double(at + 8));
}

std::vector<SfericCase> SfericCases() {
  std::vector<SfericCase> out;
  uint32_t seed = 1;
  for (double a : {10000.0, 20000.0, 30000.0})
    for (double noise : {10.0, 20.0, 30.0})
      for (double phi : {12.0, 47.0, 81.0, 133.0, 169.0, 204.0, 251.0, 299.0, 347.0})
        out.push_back({a, phi, noise, seed++});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Table, SfericBearing, ::testing::ValuesIn(SfericCases()));

TEST(SfericEnergy, NoiseFreeEnergyRisesWithAmplitude) {
  double prev = -200;
  for (double a : {3000.0, 10000.0, 30000.0}) {
    Signal sig(1000);
    AddSferic(sig, 300, a, 30);
    Station st;
    st.Feed(ToFrames(sig));
    ASSERT_EQ(st.found.size(), 1u) << a;
    EXPECT_GT(st.found[0].energy, prev);
    EXPECT_LT(st.found[0].energy, -30);
    EXPECT_GT(st.found[0].energy, -110);
    prev = st.found[0].energy;
  }
}

// ---- antenna options ----------------------------------------------------------

struct OptionCase {
  Options o;
  double phi;
};

// The bearing of the field vector once the options have turned it: CW-CCW
// mirrors north-south (phi -> 180 - phi), +90 turns (N, E) into (E, -N)
// (phi -> phi - 90), -90 into (-E, N) (phi -> phi + 90).
double TurnedBearing(const Options& o, double phi) {
  if (o.cwccw) phi = 180 - phi;
  if (o.add90) phi -= 90;
  if (o.sub90) phi += 90;
  return Fold360(phi);
}

class AntennaOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(AntennaOptions, TurnTheBearingAsTheOptionSays) {
  const OptionCase& c = GetParam();
  Signal sig(1500);
  AddSferic(sig, 600, 20000, c.phi);
  const auto frames = ToFrames(sig);

  DetectorSettings o;
  o.CwCcw = c.o.cwccw;
  o.Add90 = c.o.add90;
  o.Sub90 = c.o.sub90;
  Station st(o);
  st.Feed(frames);
  ASSERT_EQ(st.found.size(), 1u);

  const double axis = std::fmod(TurnedBearing(c.o, c.phi), 180.0);
  const bool western = PeakNorthComponentNegative(frames, c.o, 600, 699);
  const double expected = axis + (western ? 180 : 0);
  EXPECT_LE(Diff360(st.found[0].dir, expected), 0.1)
      << "got " << st.found[0].dir << " expected " << expected;

  // Both quarter turns together cancel; CW-CCW still applies.
  if (c.o.add90 && c.o.sub90) {
    Station plain;
    plain.s.opt.CwCcw = c.o.cwccw;
    plain.Feed(frames);
    ASSERT_EQ(plain.found.size(), 1u);
    EXPECT_DOUBLE_EQ(plain.found[0].dir, st.found[0].dir);
  }
}

std::vector<OptionCase> OptionCases() {
  std::vector<OptionCase> out;
  for (int bits = 0; bits < 8; ++bits)
    for (double phi : {23.0, 67.0, 112.0, 158.0, 203.0, 246.0, 291.0, 338.0})
      out.push_back({{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0}, phi});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Table, AntennaOptions, ::testing::ValuesIn(OptionCases()));

TEST(AntennaOptionsEdge, NegatingTheMostNegativeSampleKeepsIt) {
  // In 16 bits -(-32768) is -32768 again: the frame keeps its sign.
  DetectorSettings o = Plain();
  o.CwCcw = true;
  Station st(o);
  st.Feed({{-32768, 0}});
  EXPECT_EQ(st.s.dX, -32768);
  st.Feed({{1000, 0}});
  EXPECT_EQ(st.s.dX, -1000);
}

// ---- noise ------------------------------------------------------------------

class NoiseAlone : public ::testing::TestWithParam<double> {};

TEST_P(NoiseAlone, NeverTriggersAtTheDefaultThreshold) {
  const double sigma = GetParam();
  Signal sig(size_t(kRate) * 60);
  AddNoise(sig, sigma, 1000 + uint32_t(sigma));
  Station st;
  const auto frames = ToFrames(sig);
  st.Feed(frames);
  EXPECT_EQ(st.s.PulseCount, 0);
  EXPECT_TRUE(st.found.empty());
  EXPECT_EQ(st.s.DetectionThreshold, 324);
  EXPECT_EQ(st.host.ampAsked, 0);  // the trigger pictures stay frozen and undrawn
}

INSTANTIATE_TEST_SUITE_P(Table, NoiseAlone, ::testing::Values(10.0, 30.0, 60.0, 100.0));

TEST(NoiseAloneAuto, AutomaticThresholdSettlesOnTheNoise) {
  // The noise level follows 5 x the spread of the sampled amplitudes; the
  // threshold is three times that. After the high-pass each channel keeps
  // 1/sqrt(8) of white noise, and a Rayleigh amplitude spreads by
  // sqrt(2 - pi/2) of that.
  auto expected = [](double sigma) {
    return 15 * std::sqrt(2 - std::numbers::pi / 2) * sigma / std::sqrt(8.0);
  };
  DetectorSettings o;
  o.AutoDetectionWindow = true;
  Station st(o);
  for (double sigma : {50.0, 100.0, 20.0}) {
    Signal sig(size_t(kRate) * 120);
    AddNoise(sig, sigma, 77 + uint32_t(sigma));
    st.Feed(ToFrames(sig));
    EXPECT_NEAR(st.s.AutoThreshold, expected(sigma), 0.15 * expected(sigma)) << sigma;
    EXPECT_EQ(st.s.DetectionThreshold, st.s.AutoThreshold);
  }
  EXPECT_TRUE(st.found.empty());
  EXPECT_EQ(st.s.PulseCount, 0);
  EXPECT_GE(st.s.AutoThresholdMax, int32_t(0.85 * expected(100)));
  EXPECT_LE(st.s.AutoThresholdMin, int32_t(1.15 * expected(20)));

  // Switched back to the manual threshold the quotient rules again.
  st.s.opt.AutoDetectionWindow = false;
  UpdateThreshold(st.s);
  EXPECT_EQ(st.s.DetectionThreshold, 324);
}

TEST(NoiseAloneAuto, SignalAboveThresholdFreezesTheAutomaticThreshold) {
  DetectorSettings o = Plain();
  o.AutoDetectionWindow = true;
  Station st(o);
  const int32_t before = st.s.AutoThreshold;
  std::vector<Frame> loud(100000, Frame{5000, 0});
  st.Feed(loud);
  EXPECT_EQ(st.host.noiseSteps, 0);
  EXPECT_EQ(st.s.AutoThreshold, before);
}

// ---- across ticks and the wrap of SampleClock --------------------------------

TEST(AcrossTicks, PulseSpanningTwoTicksIsOneDetection) {
  Signal sig(2205 * 4);
  AddNoise(sig, 15, 5);
  AddSferic(sig, 2205 * 2 - 30, 20000, 60);  // starts 30 frames before a tick ends
  const auto frames = ToFrames(sig);
  Station st;
  for (size_t tick = 0; tick < 4; ++tick) {
    for (size_t k = tick * 2205; k < (tick + 1) * 2205; ++k) {
      st.host.tickMs = int32_t((k - tick * 2205) / 22.05);
      st.Feed(frames, k, k + 1);
    }
  }
  ASSERT_EQ(st.found.size(), 1u);
  EXPECT_GE(st.found[0].frame, 2205u * 2);  // ended in the next tick
  EXPECT_NEAR(st.found[0].tickMs, 98, 1);   // started near the end of its tick
  EXPECT_LE(Diff180(st.found[0].dir, 60), 1.5);
}

TEST(AcrossTicks, SampleClockWrapLosesAndAddsNothing) {
  Signal sig(3000);
  AddNoise(sig, 10, 9);
  for (size_t at : {400, 880, 1500, 2000}) AddSferic(sig, at, 15000, 100);
  const auto frames = ToFrames(sig);

  Station ref;  // SampleClock far from its wrap
  ref.Feed(frames);
  ASSERT_EQ(ref.found.size(), 4u);

  Station st;
  st.clock = kClockWrap - 920;  // wraps to 0 at frame 919, inside the second pulse
  st.Feed(frames);
  ASSERT_EQ(st.found.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const int64_t want = (int64_t(ref.found[i].sample) + kClockWrap - 920) % kClockWrap;
    EXPECT_EQ(int64_t(st.found[i].sample), want);
    EXPECT_EQ(st.found[i].frame, ref.found[i].frame);
    EXPECT_DOUBLE_EQ(st.found[i].dir, ref.found[i].dir);
  }
  // The second pulse started just before the wrap and ended after it.
  EXPECT_GT(st.found[1].sample, 2.0e9);
  EXPECT_GT(st.found[1].frame, 919u);
  EXPECT_LT(st.found[2].sample, 1000);
}

TEST(AcrossTicks, SfericsNinetyNineFramesApartAreEachDetected) {
  Signal sig(99 * 40 + 500);
  AddNoise(sig, 20, 11);
  for (size_t k = 0; k < 40; ++k) AddSferic(sig, 200 + 99 * k, 20000, 30 + 7 * double(k));
  Station st;
  st.Feed(ToFrames(sig));
  ASSERT_EQ(st.found.size(), 40u);
  for (size_t k = 0; k < 40; ++k) EXPECT_LE(Diff180(st.found[k].dir, 30 + 7 * double(k)), 1.5) << k;
}

// ---- dead time and peak display -------------------------------------------------

TEST(DeadTime, InhibitBlocksPulsesUntilTheTimerFires) {
  Signal sig(3000);
  AddNoise(sig, 10, 21);
  for (size_t at : {300, 900, 1800}) AddSferic(sig, at, 20000, 40);
  const auto frames = ToFrames(sig);
  DetectorSettings o;
  o.Inhibit = true;
  Station st(o);
  st.Feed(frames, 0, 1500);
  ASSERT_EQ(st.found.size(), 1u);  // the second sferic falls into the dead time
  EXPECT_TRUE(st.s.InhibitFlag);
  EXPECT_EQ(st.host.timerOn, 1);
  EXPECT_EQ(st.s.PulseCount, 1);
  const int noiseBefore = st.s.iNoiseCount + 1000 * st.host.noiseSteps;
  st.Feed(frames, 1500, 1600);  // noise still counts during the dead time
  EXPECT_EQ(st.s.iNoiseCount + 1000 * st.host.noiseSteps, noiseBefore + 100);
  TimerDelay_Timer(st.s, st.host);
  EXPECT_FALSE(st.s.InhibitFlag);
  EXPECT_EQ(st.host.timerOff, 1);
  st.Feed(frames, 1600);
  EXPECT_EQ(st.found.size(), 2u);

  Station free;  // without the option all three are found
  free.Feed(frames);
  EXPECT_EQ(free.found.size(), 3u);
  EXPECT_EQ(free.host.timerOn, 0);
}

TEST(PeakDisplay, KeepsTheStrongestUntilReset) {
  Signal sig(5000);
  AddSferic(sig, 500, 10000, 20);
  AddSferic(sig, 1500, 30000, 70);
  AddSferic(sig, 2500, 15000, 110);
  AddSferic(sig, 3500, 12000, 150);
  const auto frames = ToFrames(sig);
  Station st;
  st.host.now = 46000.5;
  st.Feed(frames, 0, 1000);
  st.host.now = 46000.6;
  st.Feed(frames, 1000, 2000);
  st.host.now = 46000.7;
  st.Feed(frames, 2000, 3000);
  ASSERT_EQ(st.found.size(), 3u);
  EXPECT_EQ(st.host.peaks, 2);
  EXPECT_EQ(st.s.PeakLevel, st.found[1].energy);
  EXPECT_EQ(st.s.PeakDirection, st.found[1].dir);
  EXPECT_EQ(st.s.PeakTime, 46000.6);
  EXPECT_EQ(st.found[2].time, 46000.7);

  Text5_DblClick(st.s);
  EXPECT_EQ(st.s.PeakLevel, -100);
  EXPECT_EQ(st.s.PeakDirection, 0);
  st.Feed(frames, 3000);
  ASSERT_EQ(st.found.size(), 4u);
  EXPECT_EQ(st.s.PeakLevel, st.found[3].energy);
  EXPECT_EQ(st.host.peaks, 3);
}

// ---- what a tick costs -----------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif

constexpr size_t kTickFrames = size_t(kRate) / 10;  // 100 ms of samples

struct TickCost {
  double detector = 0;   // CPU seconds of the detector over all ticks
  double reference = 0;  // and of the plain pass over the same frames
  int ticks = 0;
  double Ratio() const { return detector / reference; }
};

std::ostream& operator<<(std::ostream& os, const TickCost& c) {
  return os << c.detector * 1000 / c.ticks << " ms per " << kTickFrames << "-frame tick against "
            << c.reference * 1000 / c.ticks << " ms for the plain pass";
}

// Feeds the frames tick by tick, each tick in turns with the plain pass over
// the same frames. A bound in milliseconds failed on machines whose shared
// cores run this code at half speed for seconds at a time; the ratio does
// not move with them.
TickCost FeedTimed(Station& st, const std::vector<Frame>& frames) {
  TickCost cost;
  volatile double sink = 0;
  for (size_t from = 0; from < frames.size(); from += kTickFrames) {
    const size_t to = std::min(frames.size(), from + kTickFrames);
    double c0 = testing::ThreadCpuSeconds();
    st.Feed(frames, from, to);
    cost.detector += testing::ThreadCpuSeconds() - c0;
    c0 = testing::ThreadCpuSeconds();
    sink = sink + testing::PlainPass(std::span(frames).subspan(from, to - from));
    cost.reference += testing::ThreadCpuSeconds() - c0;
    ++cost.ticks;
  }
  return cost;
}

// ---- the never-ending pulse ----------------------------------------------------

// A circular interferer: constant amplitude at 10 kHz on both channels, a
// quarter period apart, so the filtered amplitude never falls.
std::vector<Frame> Interferer(size_t n, double amplitude) {
  std::vector<Frame> f(n);
  const double w = 2 * std::numbers::pi * 10000 / kRate;
  for (size_t k = 0; k < n; ++k)
    f[k] = {ToSample(amplitude * std::cos(w * double(k))),
            ToSample(amplitude * std::sin(w * double(k)))};
  return f;
}

TEST(EndlessPulse, StaysOnePulseWithinBudgetAndEndsOnceWhenItStops) {
  const auto frames = Interferer(size_t(kRate) * 60, 20000);
  Station st;
  const TickCost cost = FeedTimed(st, frames);
  EXPECT_TRUE(st.found.empty());
  EXPECT_EQ(st.s.PulseCount, 1);
  EXPECT_GT(st.s.PulseFrames, int32_t(kRate) * 59);
  EXPECT_EQ(st.s.cLineFit.N, 99);
  // Nothing in the detector grows with the pulse's length: a minute of it
  // costs about 5.5 plain passes (a pulse frame costs more than a noise
  // frame), and 20 of them stay under 1 % of real time on the machines seen.
  if (!kInstrumented) {
    EXPECT_LT(cost.Ratio(), 20.0) << cost;
  }

  std::vector<Frame> quiet(300, Frame{0, 0});
  st.Feed(quiet);
  ASSERT_EQ(st.found.size(), 1u);
  EXPECT_GT(st.found[0].energy, 0);  // a minute of excess is far above full scale
  EXPECT_TRUE(std::isfinite(st.found[0].dir));
}

TEST(EndlessPulse, CountersStopAtTheirLargestValue) {
  const auto frames = Interferer(500, 20000);
  Station st;
  st.Feed(frames, 0, 200);
  ASSERT_GT(st.s.PulseFrames, 0);
  st.s.PulseFrames = std::numeric_limits<int32_t>::max() - 3;
  st.Feed(frames, 200, 500);
  EXPECT_EQ(st.s.PulseFrames, std::numeric_limits<int32_t>::max());

  Station again(Plain());
  again.s.PulseCount = std::numeric_limits<int32_t>::max();
  again.Feed({{5000, 0}});
  EXPECT_EQ(again.s.PulseCount, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(again.s.PulseFrames, 2);
}

// ---- performance ---------------------------------------------------------------

TEST(Budget, TickOfNoiseOrStormCostsAtMostSixPlainPassesOverItsFrames) {
  if (kInstrumented) GTEST_SKIP() << "timing is meaningless under sanitizers";
  Signal noise(size_t(kRate) * 60), storm(size_t(kRate) * 60);
  AddNoise(noise, 30, 31);
  AddNoise(storm, 30, 32);
  for (size_t k = 0; k < 600; ++k) AddSferic(storm, 1000 + k * 2205, 20000, double(k % 360));
  for (const Signal* sig : {&noise, &storm}) {
    const auto frames = ToFrames(*sig);
    Station st;
    const TickCost cost = FeedTimed(st, frames);
    // About 2.5 to 3.8 on the machines seen, fast or slowed down.
    EXPECT_LT(cost.Ratio(), 6.0) << cost;
    if (sig == &storm) {
      EXPECT_EQ(st.found.size(), 600u);
    }
  }
}

// ---- trigger pictures ------------------------------------------------------------

TEST(TriggerPicture, ShowsThirtyPercentBeforeTheTriggerThenFreezes) {
  ScopeState st;
  RecordingCanvas pic;
  for (int k = 0; k <= 120; ++k) ScopeTrigger(st, &pic, k, 255, true);
  EXPECT_TRUE(pic.ops.empty());  // frozen: nothing drawn
  ScopeTriggerStart(st, &pic);   // armed after frame 120
  EXPECT_EQ(pic.ops.size(), 1u);
  for (int k = 121; k <= 219; ++k) ScopeTrigger(st, &pic, k, 255, true);
  EXPECT_EQ(st.toDraw, 0);
  // Positions 1 to 99 hold the frames from 29 before the trigger frame to 69 after.
  for (int j = 1; j <= 99; ++j) EXPECT_EQ(st.shown[j], 10.0 * (120 - 30 + j)) << j;
  // One erase and one draw per frame, the draws in the trace colour.
  EXPECT_EQ(pic.ops.size(), 1u + 2 * 99);
  int draws = 0;
  for (const auto& op : pic.ops) draws += op.colour == 255;
  EXPECT_EQ(draws, 99);
  const size_t before = pic.ops.size();
  for (int k = 0; k < 500; ++k) ScopeTrigger(st, &pic, k, 255, true);
  EXPECT_EQ(pic.ops.size(), before);
}

TEST(TriggerPicture, ClampsWhatItStores) {
  ScopeState st;
  ScopeTrigger(st, nullptr, 7000, 255, true);
  EXPECT_EQ(st.values[0], 63000);
  ScopeStateXY xy;
  ScopeTriggerXY(xy, nullptr, -3000, 3000, 255, false);
  EXPECT_EQ(xy.valuesX[0], -24000);
  EXPECT_EQ(xy.valuesY[0], 24000);
  ScopeTriggerXY(xy, nullptr, 12.5, -7, 255, false);
  EXPECT_EQ(xy.valuesX[1], 125);
  EXPECT_EQ(xy.valuesY[1], -70);
}

TEST(TriggerPicture, DetectorDrawsTheTriggerFrameAndTheAxisMarks) {
  Signal sig(2000);
  AddSferic(sig, 500, 20000, 30);
  const auto frames = ToFrames(sig);
  RecordingCanvas amp, xy;
  Station st;
  st.host.amp = &amp;
  st.host.xy = &xy;
  st.Feed(frames, 0, 450);
  EXPECT_EQ(st.host.ampAsked, 0);
  EXPECT_EQ(st.host.xyAsked, 0);
  size_t k = 450;
  while (st.s.PulseFrames == 0) {
    st.Feed(frames, k, k + 1);
    ++k;
  }
  const double startAmp = st.s.dAmplitude;  // the trigger frame
  st.Feed(frames, k, 2000);
  ASSERT_EQ(st.found.size(), 1u);
  // Position 30 of the amplitude trace is the trigger frame, 3 x amplitude x 10.
  EXPECT_NEAR(st.s.scopeAmplitude.shown[30], std::min(3 * startAmp, 6300.0) * 10, 1e-9);
  // One erase at arming, then an erase and a draw for 99 frames.
  EXPECT_EQ(amp.ops.size(), 1u + 2 * 99);
  // The axis marks: the old ones erased, the new ones blue, 20 x peak from
  // the centre along the pulse's axis (horizontal east, vertical north).
  std::vector<size_t> blue;
  for (size_t i = 0; i < xy.ops.size(); ++i)
    if (xy.ops[i].colour == kAxisMarkColour) blue.push_back(i);
  ASSERT_EQ(blue.size(), 2u);
  ASSERT_GE(blue[0], 2u);
  const auto& m = xy.ops[blue[0]];
  EXPECT_EQ(xy.ops[blue[0] - 2].colour, kAxisEraseColour);  // the previous marks, at the centre
  EXPECT_EQ(xy.ops[blue[0] - 2].x1, 0);
  EXPECT_NEAR(std::hypot(m.x1, m.y1), 20 * st.s.dPeakAmplitude, 1e-6);
  EXPECT_LE(Diff180(std::atan2(m.x1, m.y1) * 180 / std::numbers::pi, 30), 0.2);
  EXPECT_EQ(xy.ops[blue[1]].x1, -m.x1);
  EXPECT_EQ(xy.ops[blue[1]].y1, -m.y1);
}

// ---- every frame to the bit ----------------------------------------------------

// FNV-1a over the bits of what a frame leaves behind.
class Fingerprint {
 public:
  void Add(double v) { Add(std::bit_cast<uint64_t>(v)); }
  void Add(uint64_t v) {
    for (int k = 0; k < 8; ++k) {
      h_ = (h_ ^ ((v >> (8 * k)) & 0xFF)) * 0x100000001b3ULL;
    }
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ULL;
};

struct FingerprintCase {
  const char* name;
  DetectorSettings settings;
  size_t minDetections;
  uint64_t expect;
};

void PrintTo(const FingerprintCase& c, std::ostream* os) { *os << c.name; }

DetectorSettings With(bool highPass, bool cwccw, bool add90, bool inhibit, bool autoWindow,
                      int16_t quotient = 80) {
  return {.CwCcw = cwccw,
          .Add90 = add90,
          .HighPass = highPass,
          .Inhibit = inhibit,
          .AutoDetectionWindow = autoWindow,
          .TresholdQuotient = quotient,
          .MinAuto = 70};
}

class FrameByFrame : public ::testing::TestWithParam<FingerprintCase> {};

// Noise with sferics of every strength, clipped ones and ones in quick
// succession, so that frames take every way through the detector: below
// the threshold with the scopes frozen or still drawing, the noise step,
// pulse start, follow, end and the dead time. Each frame's outputs, the
// scope rings and every drawing call are summed up; the sums are those of
// the detector written as one straight pass, so any change of arithmetic
// or order in any of those ways shows.
TEST_P(FrameByFrame, GivesTheSameOutputsToTheBit) {
  const FingerprintCase& c = GetParam();
  Signal sig(3 * 22050);
  AddNoise(sig, 40, 11);
  std::mt19937 gen(23);
  for (size_t at = 300; at + 200 < sig.size(); at += 150 + gen() % 2500) {
    const double amplitude = 500 + gen() % 45000;
    AddSferic(sig, at, amplitude, double(gen() % 360));
  }
  const auto frames = ToFrames(sig);
  Station st(c.settings);
  RecordingCanvas amp, xy;
  st.host.amp = &amp;
  st.host.xy = &xy;
  Fingerprint f;
  for (size_t k = 0; k < frames.size(); ++k) {
    st.Feed(frames, k, k + 1);
    const DetectorState& d = st.s;
    f.Add(uint64_t{st.found.size()});
    for (double v : {d.dX, d.dY, d.dAmplitude, d.NoiseLevel, d.dPeakAmplitude, d.dExcessSum})
      f.Add(v);
    for (int32_t v : {d.DetectionThreshold, d.AutoThreshold, d.PulseFrames, int32_t{d.iNoiseCount},
                      int32_t{d.InhibitFlag}, int32_t{d.scopeAmplitude.write},
                      int32_t{d.scopeXY.write}, int32_t{d.scopeXY.toDraw}})
      f.Add(static_cast<uint64_t>(static_cast<uint32_t>(v)));
    if (d.InhibitFlag && k % 4410 == 0) TimerDelay_Timer(st.s, st.host);
  }
  for (double v : st.s.scopeAmplitude.values) f.Add(v);
  for (double v : st.s.scopeXY.valuesX) f.Add(v);
  for (double v : st.s.scopeXY.valuesY) f.Add(v);
  for (const auto* canvas : {&amp, &xy}) {
    for (const auto& op : canvas->ops) {
      for (double v : {op.x1, op.y1, op.x2, op.y2}) f.Add(v);
      f.Add(static_cast<uint64_t>(op.colour));
    }
  }
  for (const Detection& d : st.found) {
    for (double v : {d.dir, d.energy, d.sample, d.fit}) f.Add(v);
  }
  EXPECT_GE(st.found.size(), c.minDetections);
  EXPECT_GT(st.host.noiseSteps, 5);
  EXPECT_EQ(f.value(), c.expect) << std::hex << f.value();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameByFrame,
    ::testing::Values(
        FingerprintCase{"high_pass", With(true, false, false, false, false), 20, 0xd45535cb57b7e61bULL},
        FingerprintCase{"turned_unfiltered", With(false, true, true, false, false), 20, 0x0ec23ec9b2ff5a51ULL},
        FingerprintCase{"automatic_threshold_with_dead_time", With(true, false, false, true, true), 10, 0x73c64a3d0b65985cULL},
        // Above full scale: nothing triggers, and the loudest frames stay
        // out of the x-y scope.
        FingerprintCase{"threshold_above_full_scale", With(false, false, false, false, false, 30), 0, 0x934cbd5199bb9576ULL}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- independence ------------------------------------------------------------

TEST(Independence, TwoDetectorsInterleavedMatchEachAlone) {
  Signal a(6000), b(6000);
  AddNoise(a, 20, 1);
  AddNoise(b, 25, 2);
  for (size_t k = 0; k < 5; ++k) {
    AddSferic(a, 500 + 1000 * k, 15000, 20 + 30 * double(k));
    AddSferic(b, 800 + 1000 * k, 25000, 200 - 17 * double(k));
  }
  const auto fa = ToFrames(a), fb = ToFrames(b);
  Station aloneA, aloneB, x, y;
  aloneA.Feed(fa);
  aloneB.Feed(fb);
  for (size_t k = 0; k < fa.size(); ++k) {
    x.Feed(fa, k, k + 1);
    y.Feed(fb, k, k + 1);
  }
  ASSERT_EQ(x.found.size(), aloneA.found.size());
  ASSERT_EQ(y.found.size(), aloneB.found.size());
  for (size_t i = 0; i < x.found.size(); ++i) EXPECT_EQ(x.found[i].dir, aloneA.found[i].dir);
  for (size_t i = 0; i < y.found.size(); ++i) EXPECT_EQ(y.found[i].dir, aloneB.found[i].dir);
}

}  // namespace
}  // namespace pv
