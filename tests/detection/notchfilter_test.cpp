#include "detection/notchfilter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace pv {
namespace {

std::vector<double> FilterAll(const std::vector<double>& in) {
  ClassNotchFilter f;
  std::vector<double> out;
  for (double x : in) out.push_back(f.Filter2(x));
  return out;
}

// y[n] = (x[n] - x[n-1] + ... - x[n-7]) / 8, samples before the start are 0.
double Direct(const std::vector<double>& x, size_t n) {
  double s = 0;
  for (size_t k = 0; k < 8 && k <= n; ++k) s += (k % 2 == 0 ? 1 : -1) * x[n - k];
  return s / 8;
}

struct SeqCase {
  const char* name;
  std::vector<double> in;
  std::vector<double> out;
};

const SeqCase kSeqCases[] = {
    // Constant input: the first seven outputs see the zeros of the empty ring.
    {"constant",
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
     {0.125, 0, 0.125, 0, 0.125, 0, 0.125, 0, 0, 0, 0}},
    {"alternating",
     {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1},
     {0.125, -0.25, 0.375, -0.5, 0.625, -0.75, 0.875, -1, 1, -1, 1}},
    {"impulse", {8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, -1, 1, -1, 1, -1, 1, -1, 0, 0}},
    {"extreme samples",
     {-32768, 32767, -32768, 32767, -32768, 32767, -32768, 32767, -32768},
     {-4096, 8191.875, -12287.875, 16383.75, -20479.75, 24575.625, -28671.625, 32767.5, -32767.5}},
};

class NotchSequences : public ::testing::TestWithParam<SeqCase> {};

TEST_P(NotchSequences, GivesHandComputedOutputs) {
  const SeqCase& c = GetParam();
  const std::vector<double> got = FilterAll(c.in);
  ASSERT_EQ(got.size(), c.out.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], c.out[k]) << "sample " << k;
}

INSTANTIATE_TEST_SUITE_P(Table, NotchSequences, ::testing::ValuesIn(kSeqCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

// |H| = |sin(4w)| / (8 |cos(w / 2)|) with w = 2 pi f / 22050; 1 at f = 11025.
double CombGain(double hz) {
  const double w = 2 * std::numbers::pi * hz / 22050;
  return std::fabs(std::sin(4 * w)) / (8 * std::fabs(std::cos(w / 2)));
}

class NotchGain : public ::testing::TestWithParam<double> {};

TEST_P(NotchGain, PassesHighAndStopsTheCombZeros) {
  const double hz = GetParam();
  const double w = 2 * std::numbers::pi * hz / 22050;
  ClassNotchFilter f;
  double in2 = 0, out2 = 0;
  for (int n = 0; n < 22050; ++n) {
    const double x = 1000 * std::cos(w * n + 0.3);
    const double y = f.Filter2(x);
    if (n >= 8) {
      in2 += x * x;
      out2 += y * y;
    }
  }
  const double expect = hz == 11025 ? 1.0 : CombGain(hz);
  EXPECT_NEAR(std::sqrt(out2 / in2), expect, 2e-3) << hz << " Hz";
  if (hz == 5000) {
    EXPECT_NEAR(expect, 0.09, 0.01);
  }
  if (hz == 10000) {
    EXPECT_NEAR(expect, 0.8, 0.02);
  }
}

// The comb's zeros (0 Hz and every 2756.25 Hz), the sferic's 5 kHz, and the
// pass band near half the sample rate.
INSTANTIATE_TEST_SUITE_P(Table, NotchGain,
                         ::testing::Values(0.0, 2756.25, 5512.5, 8268.75, 5000.0, 1000.0, 10000.0,
                                           11025.0));

TEST(NotchFilter, HoursOfSamplesStayExact) {
  // The running sum is never rebuilt: with whole 16-bit samples it must not
  // drift, however long the filter runs.
  std::mt19937 gen(99);
  ClassNotchFilter f;
  double y = 0;
  const long n = 22050L * 60 * 20;  // twenty minutes
  std::vector<double> x(8);
  for (long k = 0; k < n; ++k) {
    const double s = static_cast<int16_t>(gen() & 0xFFFF);
    x[k % 8] = s;
    f.Filter2(s, y);
  }
  // Rebuild the last output from the last eight inputs.
  double expect = 0;
  for (long k = 0; k < 8; ++k) {
    const long idx = n - 1 - k;
    expect += (k % 2 == 0 ? 1 : -1) * x[idx % 8];
  }
  EXPECT_EQ(y, expect / 8);
}

TEST(NotchFilter, MatchesTheDirectFormulaOnNoise) {
  std::mt19937 gen(3);
  std::vector<double> in;
  for (int k = 0; k < 1000; ++k) in.push_back(static_cast<int16_t>(gen() & 0xFFFF));
  const std::vector<double> out = FilterAll(in);
  for (size_t k = 0; k < in.size(); ++k) EXPECT_EQ(out[k], Direct(in, k)) << k;
}

// The running sum as it is written out in full: the old term leaves the sum
// and the new one enters it, and the output is scaled in two steps.
class TwoStepComb {
 public:
  double Filter(double x) {
    const double w = (i_ % 2 == 0) ? 0.5 : -0.5;
    s_ -= ring_[i_];
    ring_[i_] = w * x;
    s_ += ring_[i_];
    const double y = s_ * w * 0.5;
    i_ = (i_ + 1) & 7;
    return y;
  }

 private:
  double ring_[8] = {};
  double s_ = 0;
  int i_ = 0;
};

// Everything the detector can feed: whole samples from -32768 to 32768 (a
// turned antenna negates -32768) and a negative zero (a turned zero).
TEST(NotchFilter, IsBitIdenticalToTheTwoStepSum) {
  struct Case {
    const char* name;
    std::vector<double> in;
  };
  std::vector<Case> cases;
  {
    std::mt19937 gen(17);
    std::uniform_int_distribution<int32_t> whole(-32768, 32768);
    Case noise{"random whole samples", {}};
    for (int k = 0; k < 200000; ++k) noise.in.push_back(whole(gen));
    cases.push_back(std::move(noise));
  }
  {
    Case extremes{"full-scale swings", {}};
    const double v[] = {-32768, 32768, 32767, -32767, 0, -0.0};
    std::mt19937 gen(5);
    for (int k = 0; k < 20000; ++k) extremes.in.push_back(v[gen() % 6]);
    for (int k = 0; k < 64; ++k) extremes.in.push_back(k % 2 ? 32768 : -32768);
    for (int k = 0; k < 64; ++k) extremes.in.push_back(-32768);
    cases.push_back(std::move(extremes));
  }
  cases.push_back({"signed zeros", {0.0, -0.0, -0.0, 0.0, 1, -0.0, -1, -0.0, 0.0, -0.0, -0.0, -0.0,
                                    -0.0, -0.0, -0.0, -0.0, -0.0, 0.0, 0.0}});
  for (const Case& c : cases) {
    ClassNotchFilter f;
    TwoStepComb ref;
    for (size_t k = 0; k < c.in.size(); ++k) {
      const double want = ref.Filter(c.in[k]);
      const double got = f.Filter2(c.in[k]);
      ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
          << c.name << ", sample " << k << ": " << got << " against " << want;
    }
  }
}

TEST(NotchFilter, InstancesAreIndependent) {
  ClassNotchFilter a, b;
  for (int k = 0; k < 5; ++k) a.Filter2(1000);
  EXPECT_EQ(b.Filter2(8), 1);
}

}  // namespace
}  // namespace pv
