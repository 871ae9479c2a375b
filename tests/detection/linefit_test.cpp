#include "detection/linefit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "platform/vberror.h"
#include "support/errors.h"

namespace pv {
namespace {

using testing::ErrorOf;

using Points = std::vector<std::pair<double, double>>;

ClassLKK Fit(const Points& pts, int32_t capacity = 99) {
  ClassLKK f;
  f.Init(capacity);
  for (auto [u, v] : pts) f.Update(u, v);
  return f;
}

struct LineCase {
  const char* name;
  Points pts;
  double A, B, e;
};

// Worked by hand from the normal equations; e over the points after the
// oldest one.
const LineCase kLineCases[] = {
    {"diagonal", {{1, 1}, {2, 2}, {3, 3}}, 1, 0, 0},
    // The 1e9 slope is not quite vertical: (0, 3) lies 3e-9 off it.
    {"vertical cloud keeps the first fit", {{0, 1}, {0, 2}, {0, 3}}, 1e9, 0, 1e-7},
    {"horizontal line", {{1, 0}, {2, 0}, {3, 0}}, 0, 0, 0},
    // v = 2u + 1: the inverted fit (a2 = 0.5) wins and gives the same line.
    {"offset line", {{0, 1}, {1, 3}, {2, 5}}, 2, 1, 0},
    // Du = 20, a1 = 0.4, b1 = -0.1; a2 = 2 loses. Largest distance 0.3 / sqrt(1.16)
    // at (1, 0) and (2, 1); largest radius sqrt(10) at (3, 1).
    {"scattered, fit of v on u",
     {{0, 0}, {1, 0}, {2, 1}, {3, 1}},
     0.4,
     -0.1,
     0.3 / std::sqrt(1.16) * 100 / std::sqrt(10.0)},
    // Steep cloud: a1 = 2, a2 = 0.4, b2 = -0.1, so A = 2.5, B = 0.25.
    // Distances |2.5u - v + 0.25| / sqrt(7.25): (0,1) 0.75, (1,2) 0.75, (1,3) 0.25.
    {"steep, inverted fit of u on v",
     {{0, 0}, {0, 1}, {1, 2}, {1, 3}},
     2.5,
     0.25,
     0.75 / std::sqrt(7.25) * 100 / std::sqrt(10.0)},
    // Point-symmetric cloud: slope exactly 0 with points well off the line.
    // The distance to v = 0 still counts: 1 at every point, radius up to sqrt(5).
    {"flat fit of a scattered cloud",
     {{-2, 1}, {-1, -1}, {1, -1}, {2, 1}},
     0,
     0,
     100 / std::sqrt(5.0)},
    {"no points", {}, 1e9, 0, ClassLKK::kFitErrorUndefined},
    {"one point", {{3, 4}}, 1e9, 0, ClassLKK::kFitErrorUndefined},
    {"measured points all at the origin",
     {{5, 5}, {0, 0}, {0, 0}},
     1,
     0,
     ClassLKK::kFitErrorUndefined},
};

class LineFitCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineFitCases, GivesHandComputedLineAndError) {
  const LineCase& c = GetParam();
  ClassLKK f = Fit(c.pts);
  EXPECT_EQ(f.N, static_cast<int32_t>(c.pts.size()));
  double A = -7, B = -7;
  f.GetABYX(A, B);
  EXPECT_NEAR(A, c.A, 1e-12 * std::max(1.0, std::fabs(c.A)));
  EXPECT_NEAR(B, c.B, 1e-12);
  double e = -1;
  f.GetFitError2(A, B, e);
  EXPECT_TRUE(std::isfinite(e));
  EXPECT_NEAR(e, c.e, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, LineFitCases, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(LineFit, FullWindowKeepsTheNewestPoints) {
  // After 100 updates of a window of 99 the sums cover calls 2 to 100.
  ClassLKK f;
  f.Init(99);
  for (int k = 1; k <= 100; ++k) f.Update(k, 3.0 * k - 7);
  EXPECT_EQ(f.N, 99);
  EXPECT_EQ(f.U(0), 2);
  EXPECT_EQ(f.U(98), 100);
  double su = 0, suu = 0, sv = 0, svv = 0, suv = 0;
  for (int k = 2; k <= 100; ++k) {
    const double v = 3.0 * k - 7;
    su += k;
    suu += double(k) * k;
    sv += v;
    svv += v * v;
    suv += k * v;
  }
  EXPECT_EQ(f.Totals().su, su);
  EXPECT_EQ(f.Totals().suu, suu);
  EXPECT_EQ(f.Totals().sv, sv);
  EXPECT_EQ(f.Totals().svv, svv);
  EXPECT_EQ(f.Totals().suv, suv);
  double A, B, e;
  f.GetABYX(A, B);
  EXPECT_NEAR(A, 3, 1e-12);
  EXPECT_NEAR(B, -7, 1e-9);
  f.GetFitError2(A, B, e);
  EXPECT_NEAR(e, 0, 1e-9);
}

TEST(LineFit, LongInputOfSampleValuesStaysExact) {
  // Filtered samples are multiples of 1/8 within 16 bits: over a million
  // points the running sums must equal a fresh sum of the last 99 exactly.
  std::mt19937 gen(12345);
  ClassLKK f;
  f.Init(99);
  std::vector<std::pair<double, double>> all;
  for (int k = 0; k < 1000003; ++k) {
    const double u = (static_cast<int32_t>(gen() % 524288) - 262144) / 8.0;
    const double v = (static_cast<int32_t>(gen() % 524288) - 262144) / 8.0;
    f.Update(u, v);
    if (k >= 1000003 - 99) all.emplace_back(u, v);
  }
  ClassLKK fresh = Fit(all);
  EXPECT_EQ(f.Totals().su, fresh.Totals().su);
  EXPECT_EQ(f.Totals().suu, fresh.Totals().suu);
  EXPECT_EQ(f.Totals().sv, fresh.Totals().sv);
  EXPECT_EQ(f.Totals().svv, fresh.Totals().svv);
  EXPECT_EQ(f.Totals().suv, fresh.Totals().suv);
}

TEST(LineFit, LargeValuesLeaveNoResidueOnceTheyLeaveTheWindow) {
  // A burst of huge values followed by small ones: add/subtract updates
  // alone would keep the rounding of the huge squares in the sums.
  ClassLKK f;
  f.Init(99);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> big(1e7, 1e8);
  for (int k = 0; k < 5000; ++k) f.Update(big(gen) + 0.1, big(gen) + 0.3);
  Points small;
  for (int k = 0; k < 99 * 3 + 17; ++k) {
    const double u = 0.1 * (k % 13), v = 0.7 * u + 0.05;
    f.Update(u, v);
    small.emplace_back(u, v);
  }
  Points last(small.end() - 99, small.end());
  ClassLKK fresh = Fit(last);
  EXPECT_NEAR(f.Totals().suu, fresh.Totals().suu, 1e-9);
  EXPECT_NEAR(f.Totals().svv, fresh.Totals().svv, 1e-9);
  EXPECT_NEAR(f.Totals().suv, fresh.Totals().suv, 1e-9);
  double A, B;
  f.GetABYX(A, B);
  EXPECT_NEAR(A, 0.7, 1e-9);
  EXPECT_NEAR(B, 0.05, 1e-9);
}

TEST(LineFit, InitEmptiesAndCanBeRepeated) {
  ClassLKK f = Fit({{1, 2}, {3, 4}, {5, 9}});
  f.Init(99);
  EXPECT_EQ(f.N, 0);
  EXPECT_EQ(f.Totals().suv, 0);
  f.Update(1, 1);
  f.Update(2, 2);
  double A, B;
  f.GetABYX(A, B);
  EXPECT_DOUBLE_EQ(A, 1);
}

TEST(LineFit, CapacityOneHoldsTheNewestPoint) {
  ClassLKK f;
  f.Init(1);
  f.Update(1, 2);
  f.Update(5, 6);
  EXPECT_EQ(f.N, 1);
  EXPECT_EQ(f.Totals().su, 5);
  EXPECT_EQ(f.Totals().suv, 30);
}

TEST(LineFit, MisuseRaisesSubscriptError) {
  EXPECT_EQ(ErrorOf([] {
              ClassLKK f;
              f.Update(1, 1);
            }),
            kErrSubscript);
  EXPECT_EQ(ErrorOf([] {
              ClassLKK f;
              f.Init(-1);
            }),
            kErrSubscript);
  EXPECT_EQ(ErrorOf([] {
              ClassLKK f;
              f.Init(0);
              f.Update(1, 1);
            }),
            kErrSubscript);
}

TEST(LineFit, FitErrorIsFiniteForExtremeSlopes) {
  // Near-vertical and near-flat lines through scattered points.
  for (double A : {1e9, -1e9, 1e300, 1e-300, -1e-300}) {
    ClassLKK f = Fit({{1, 2}, {2, -3}, {-4, 5}});
    double e = -1;
    f.GetFitError2(A, 0, e);
    EXPECT_TRUE(std::isfinite(e)) << A;
    EXPECT_GT(e, 0) << A;
  }
}

}  // namespace
}  // namespace pv
