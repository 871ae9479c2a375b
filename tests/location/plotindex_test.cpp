// The due-queue of the map's plot beside a plain table of when each
// position is due, over long random sequences of the kinds of change a
// plot makes: times set later than all others (the common case, which the
// queue keeps without sifting), earlier ones, positions moved and taken
// out, times that repeat, clears, and a queue that wraps its run many
// times over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "location/plotindex.h"

namespace pv {
namespace {

constexpr double kNever = DueQueue::kNever;

// Which positions are due when, searched whole.
struct Table {
  explicit Table(int size) : due(static_cast<std::size_t>(size), kNever) {}
  double Earliest() const { return *std::min_element(due.begin(), due.end()); }
  std::vector<double> due;
};

::testing::AssertionResult Agree(const DueQueue& q, const Table& t) {
  const double earliest = t.Earliest();
  if (q.EarliestDue() != earliest)
    return ::testing::AssertionFailure() << "earliest due " << q.EarliestDue() << " against " << earliest;
  const int p = q.Earliest();
  if (earliest == kNever) {
    if (p != -1) return ::testing::AssertionFailure() << "position " << p << " of an empty queue";
    return ::testing::AssertionSuccess();
  }
  // Of positions due at once any may come first.
  if (p < 0 || p >= static_cast<int>(t.due.size()) || t.due[static_cast<std::size_t>(p)] != earliest)
    return ::testing::AssertionFailure() << "position " << p << " is not due first";
  return ::testing::AssertionSuccess();
}

struct Mix {
  const char* what;
  int size;
  double later;    // share of sets later than everything queued
  double out;      // share of positions taken out
  double clears;   // share of clears
  double front;    // share of sets of the position due first
  int steps;
};

TEST(DueQueue, GivesTheEarliestAsASearchOfEveryPositionWould) {
  const Mix mixes[] = {
      // A plot in a storm: the position due first set a step later.
      {"in order", 200, 0.95, 0.02, 0.0, 0.7, 40000},
      {"mixed", 50, 0.5, 0.1, 0.001, 0.7, 40000},
      {"out of order", 30, 0.05, 0.2, 0.002, 0.7, 20000},
      // Two positions: the run empties and refills at every step.
      {"tiny", 2, 0.6, 0.3, 0.01, 0.7, 5000},
      // Positions set later again and again while the first stays: the run
      // fills with items it has yet to drop.
      {"front kept", 3, 1.0, 0.0, 0.0, 0.0, 5000},
  };
  for (const Mix& m : mixes) {
    SCOPED_TRACE(m.what);
    std::mt19937_64 gen(20261215);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> any(0, m.size - 1);
    DueQueue q(m.size);
    Table t(m.size);
    double clock = 0.0;
    for (int step = 0; step < m.steps; ++step) {
      const double u = unit(gen);
      if (u < m.clears) {
        q.Clear();
        std::fill(t.due.begin(), t.due.end(), kNever);
      } else {
        // Mostly the position due first, as a plot takes them.
        const int p = unit(gen) < m.front && q.Earliest() >= 0 ? q.Earliest() : any(gen);
        double due = kNever;
        const double v = unit(gen);
        if (v < m.out) {
          due = unit(gen) < 0.5 ? kNever : std::numeric_limits<double>::quiet_NaN();
        } else if (v < m.out + m.later) {
          // Later than all, or the same as the latest.
          const double latest = *std::max_element(t.due.begin(), t.due.end(), [](double a, double b) {
            return (a == kNever ? -kNever : a) < (b == kNever ? -kNever : b);
          });
          const double base = latest == kNever ? clock : std::max(latest, clock);
          due = unit(gen) < 0.1 ? base : base + std::floor(unit(gen) * 4.0);
        } else {
          due = clock + std::floor(unit(gen) * 40.0);
        }
        q.Set(p, due);
        t.due[static_cast<std::size_t>(p)] = std::isnan(due) ? kNever : due;
      }
      clock += unit(gen) < 0.3 ? 1.0 : 0.0;
      ASSERT_TRUE(Agree(q, t)) << "after step " << step;
    }
  }
}

}  // namespace
}  // namespace pv
