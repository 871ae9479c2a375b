/*
 * Checks ClassMedian, a window over the last Start(size) values that keeps them in a ring of slots
 * with a sorted index of those slots, and reports median, mean and spread. Window, Order and
 * ExpectIndexSound start and fill a window, read its index and check its structure. Hand-picked
 * cases pin exact statistics and tie order. A seeded random run then compares every step with
 * Compute, which recalculates from a deque holding the same values. Update needs a prior Start.
 */
#include "core/median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <set>
#include <vector>

#include "platform/vberror.h"
#include "support/errors.h"

namespace pv {
namespace {

using testing::ErrorOf;

// Returns the window by value after Start and one Update per value. Without Start, Update raises
// kErrSubscript.
ClassMedian Window(int32_t size, const std::vector<double>& values) {
  ClassMedian m;
  m.Start(size);
  for (double v : values) m.Update(v);
  return m;
}

// The slots at sorted positions 0 .. Length() - 1.
std::vector<int32_t> Order(const ClassMedian& m) {
  std::vector<int32_t> o;
  for (int32_t i = 0; i < m.Length(); ++i) o.push_back(m.OrderAt(i));
  return o;
}

// Every used position holds a distinct slot, the values are ascending and
// the unused positions hold -1.
void ExpectIndexSound(const ClassMedian& m) {
  std::set<int32_t> seen;
  for (int32_t i = 0; i < m.Length(); ++i) {
    const int32_t slot = m.OrderAt(i);
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, m.Size());
    ASSERT_TRUE(seen.insert(slot).second) << "slot " << slot << " twice";
    if (i > 0) {
      ASSERT_LE(m.ValueAt(m.OrderAt(i - 1)), m.ValueAt(slot)) << "position " << i;
    }
  }
  // Positions run up to Size() itself, one past the last slot, and each unused position must hold
  // -1.
  for (int32_t i = m.Length(); i <= m.Size(); ++i) ASSERT_EQ(m.OrderAt(i), -1);
}

// The expected sigma is the population variance, not its root: {1, 5} has mean 3 and sigma (4 + 4)
// / 2 = 4. Compute likewise divides without taking a square root.
struct StatsCase {
  const char* name;
  int32_t size;
  std::vector<double> values;
  double median, mean, sigma;
};

// The median sits at sorted position nearbyint((n - 1) / 2), whose halves round to even under the
// default rounding mode. So n = 2 gives 0, n = 4 gives round(1.5) = 2, and n = 6 gives round(2.5)
// = 2. An empty window reports 0 throughout.
TEST(ClassMedianTest, StatisticsOfKnownWindows) {
  const StatsCase cases[] = {
      {"three of five", 5, {3, 1, 2}, 2, 2, 2.0 / 3.0},
      {"two values, lower middle", 2, {1, 5}, 1, 3, 4},
      {"four values, position round(1.5)=2", 4, {1, 2, 3, 4}, 3, 2.5, 1.25},
      {"six values, position round(2.5)=2", 6, {1, 2, 3, 4, 5, 6}, 3, 3.5, 35.0 / 12.0},
      {"oldest dropped", 5, {1, 2, 3, 4, 5, 6, 7}, 5, 5, 2},
      {"one value", 27, {-4.5}, -4.5, -4.5, 0},
      {"empty", 10, {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClassMedian m = Window(c.size, c.values);
    EXPECT_DOUBLE_EQ(m.Median(), c.median);
    EXPECT_DOUBLE_EQ(m.Mean(), c.mean);
    EXPECT_NEAR(m.Sigma(), c.sigma, 1e-12);
    ExpectIndexSound(m);
  }
}

// Values 3, 1, 2 fill slots 0, 1, 2. In ascending order they are slot 1 (1), slot 2 (2), slot 0
// (3).
TEST(ClassMedianTest, IndexPointsAtTheSortedSlots) {
  const ClassMedian m = Window(5, {3, 1, 2});
  EXPECT_EQ(Order(m), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(m.Length(), 3);
}

// Once the window is full, each value overwrites the oldest slot. In the last case the 2 replaces
// the 3 in slot 0, giving slots {2, 2, 1}, so the sorted order is slot 2, then the new slot 0,
// then slot 1.
TEST(ClassMedianTest, NewestOfEqualValuesTakesTheLowestPosition) {
  // While filling: each new 2 goes below the older ones.
  EXPECT_EQ(Order(Window(5, {2, 2, 2})), (std::vector<int32_t>{2, 1, 0}));
  // Overwriting the lowest entry with a value equal to the next one.
  EXPECT_EQ(Order(Window(3, {1, 2, 3, 2})), (std::vector<int32_t>{0, 1, 2}));
  // Overwriting the highest entry: the new 2 sinks below the old 2 only.
  EXPECT_EQ(Order(Window(3, {3, 2, 1, 2})), (std::vector<int32_t>{2, 0, 1}));
}

// Update2 keeps a second value with each entry. Median2 returns the median and writes its partner
// through the reference, and an empty window writes 0 there.
TEST(ClassMedianTest, PairedValueFollowsTheMedian) {
  ClassMedian m;
  m.Start(10);
  m.Update2(1, 10);
  m.Update2(3, 30);
  m.Update2(2, 20);
  double paired = -1;
  EXPECT_DOUBLE_EQ(m.Median2(paired), 2);
  EXPECT_DOUBLE_EQ(paired, 20);

  // The pairs stay together when the ring overwrites and the index reorders.
  m.Start(3);
  for (int i = 0; i < 7; ++i) m.Update2(10 - i, 100 * (10 - i));  // holds 4, 5, 6
  EXPECT_DOUBLE_EQ(m.Median2(paired), 5);
  EXPECT_DOUBLE_EQ(paired, 500);

  ClassMedian empty;
  empty.Start(5);
  paired = -1;
  EXPECT_DOUBLE_EQ(empty.Median2(paired), 0);
  EXPECT_DOUBLE_EQ(paired, 0);
}

TEST(ClassMedianTest, VarianceOfTheMiddleHalf) {
  struct Case {
    std::vector<double> values;
    double expected;
  } cases[] = {
      {{1, 2, 3, 4, 100}, 0.25},                        // positions 1 and 2
      {{7}, 0},                                         // no position
      {{1, 9}, 0},                                      // position 0 only
      {{10, 1, 9, 2, 8, 3, 7, 4, 6, 5}, 2},             // positions 2 to 6: 3..7
      {{1000, -1000, 5, 5, 5, 5, 1000, -1000}, 0},      // outliers never reach the middle
  };
  for (const auto& c : cases) {
    ClassMedian m;
    // The window is exactly as large as the input, so nothing is dropped.
    m.Start(static_cast<int32_t>(c.values.size()));
    for (double v : c.values) m.Update(v);
    EXPECT_NEAR(m.VarianceMean(), c.expected, 1e-12) << "first value " << c.values.front();
  }
}

// Reference statistics of the last `size` values, computed from scratch.
struct Reference {
  double median, mean, sigma, varianceMean;
};

Reference Compute(const std::deque<double>& held) {
  std::vector<double> s(held.begin(), held.end());
  std::sort(s.begin(), s.end());
  const auto n = static_cast<int32_t>(s.size());
  Reference r{};
  if (n == 0) return r;
  r.median = s[static_cast<size_t>(std::nearbyint((n - 1) / 2.0))];
  for (double v : s) r.mean += v;
  r.mean /= n;
  for (double v : s) r.sigma += (v - r.mean) * (v - r.mean);
  r.sigma /= n;
  const auto h = static_cast<int32_t>(std::nearbyint(n / 2.0));
  const auto q = static_cast<int32_t>(std::nearbyint(n / 4.0));
  if (h > 0) {
    double m = 0;
    for (int32_t i = q; i < q + h; ++i) m += s[i];
    m /= h;
    double v = 0;
    for (int32_t i = q; i < q + h; ++i) v += (s[i] - m) * (s[i] - m);
    r.varianceMean = v / h;
  }
  return r;
}

// The fixed seed makes failures repeatable. Each size from 1 to 1000 takes 3 * size + 50 values,
// so the ring wraps repeatedly. The values are multiples of 0.5 from -10 to 10, exact in binary,
// which gives 41 distinct values and many ties.
TEST(ClassMedianTest, MatchesAFreshComputationAfterEveryValue) {
  std::mt19937 rng(20240501);
  for (int32_t size : {1, 2, 3, 5, 10, 27, 1000}) {
    SCOPED_TRACE(size);
    ClassMedian m;
    m.Start(size);
    std::deque<double> held;
    // Few distinct values, so ties are frequent.
    std::uniform_int_distribution<int> coarse(-20, 20);
    for (int i = 0; i < 3 * size + 50; ++i) {
      const double v = coarse(rng) * 0.5;
      m.Update(v);
      held.push_back(v);
      if (static_cast<int32_t>(held.size()) > size) held.pop_front();
      const Reference r = Compute(held);
      ASSERT_EQ(m.Length(), static_cast<int32_t>(held.size()));
      ASSERT_DOUBLE_EQ(m.Median(), r.median) << "after value " << i;
      ASSERT_NEAR(m.Mean(), r.mean, 1e-9);
      ASSERT_NEAR(m.Sigma(), r.sigma, 1e-9);
      ASSERT_NEAR(m.VarianceMean(), r.varianceMean, 1e-9);
      // The index check grows with the window, so the 1000-slot window is checked only once, after
      // the loop.
      if (size <= 27) {
        ExpectIndexSound(m);
      }
    }
    ExpectIndexSound(m);
  }
}

TEST(ClassMedianTest, RestartEmptiesTheWindow) {
  ClassMedian m = Window(5, {1, 2, 3});
  m.Start(5);
  EXPECT_EQ(m.Length(), 0);
  EXPECT_DOUBLE_EQ(m.Median(), 0);
  EXPECT_DOUBLE_EQ(m.Mean(), 0);
  // The ring goes on from slot 3; nothing of the old values shows.
  for (double v : {9.0, 7.0, 8.0, 6.0, 10.0, 11.0}) m.Update(v);
  EXPECT_EQ(m.Length(), 5);
  EXPECT_DOUBLE_EQ(m.Median(), 8);
  EXPECT_DOUBLE_EQ(m.Mean(), 42.0 / 5.0);
  // After the restart the window holds 7, 8, 6, 10, 11, with mean 8.4. The squared deviations 5.76
  // + 1.96 + 0.16 + 2.56 + 6.76 = 17.2, divided by 5, give 3.44.
  EXPECT_NEAR(m.Sigma(), 3.44, 1e-12);
  ExpectIndexSound(m);
}

// The next slot, 8, lies outside the new three-slot ring. Even so, the window ends up holding 1,
// 3, 2 with a sound index.
TEST(ClassMedianTest, RestartWithASmallerWindowStaysInside) {
  ClassMedian m = Window(10, {1, 2, 3, 4, 5, 6, 7, 8});  // next slot is 8
  m.Start(3);
  for (double v : {5.0, 1.0, 3.0, 2.0}) m.Update(v);
  EXPECT_EQ(m.Length(), 3);
  EXPECT_DOUBLE_EQ(m.Median(), 2);
  EXPECT_DOUBLE_EQ(m.Mean(), 2);
  ExpectIndexSound(m);
}

// After Start(0), Update raises kErrDivByZero and Length() stays at 0. Start itself refuses a
// negative size with kErrSubscript.
TEST(ClassMedianTest, MisuseRaisesInsteadOfCorruptingMemory) {
  ClassMedian never;
  EXPECT_EQ(ErrorOf([&] { never.Update(1); }), kErrSubscript);
  EXPECT_EQ(ErrorOf([&] { never.Update2(1, 2); }), kErrSubscript);
  // Reading a never-started window is harmless.
  EXPECT_DOUBLE_EQ(never.Median(), 0);
  EXPECT_DOUBLE_EQ(never.VarianceMean(), 0);

  ClassMedian zero;
  zero.Start(0);
  EXPECT_EQ(ErrorOf([&] { zero.Update(1); }), kErrDivByZero);
  EXPECT_EQ(zero.Length(), 0);

  ClassMedian negative;
  EXPECT_EQ(ErrorOf([&] { negative.Start(-1); }), kErrSubscript);
}

}  // namespace
}  // namespace pv
