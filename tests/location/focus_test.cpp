#include "location/focus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace pv {
namespace {

// This station and the remote station on the map, and a storm cell between.
constexpr double kLocalX = 100, kLocalY = 100;
constexpr double kRemoteX = 400, kRemoteY = 100;

struct Strike {
  double x, y;
};

// Feeds strikes one by one; gives what the last call made of its strike.
struct Feeder {
  Class2DFocus focus;
  bool found = false;
  double x = 0, y = 0;
  void Feed(const std::vector<Strike>& strikes, int16_t window) {
    for (const Strike& s : strikes) {
      x = s.x;
      y = s.y;
      found = focus.GetFocus(kLocalX, kLocalY, kRemoteX, kRemoteY, x, y, window, 30, 45000.5);
    }
  }
};

TEST(Focus, AveragesTheStrikesBothStationsSeeAlike) {
  struct Case {
    const char* what;
    std::vector<Strike> strikes;
    int16_t window;
    bool found;
    double x, y;
  } cases[] = {
      {"the first strike with window 0 keeps its place", {{250, 300}}, 0, true, 250, 300},
      {"the first strike with window 1 has too few matches", {{250, 300}}, 1, false, 0, 0},
      {"two alike are still too few", {{250, 300}, {251, 301}}, 1, false, 0, 0},
      {"the third alike gives the mean of the three",
       {{250, 300}, {251, 301}, {252, 305}},
       3,
       true,
       251,
       302},
      {"a strike seen elsewhere from one station does not count",
       {{250, 300}, {251, 301}, {150, 300}},
       3,
       false,
       0,
       0},
      {"with window 0, only the strike itself where others differ",
       {{250, 300}, {262, 300}, {274, 300}},
       0,
       true,
       274,
       300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Feeder r;
    r.Feed(c.strikes, c.window);
    EXPECT_EQ(r.found, c.found);
    EXPECT_NEAR(r.x, c.x, 1e-9);
    EXPECT_NEAR(r.y, c.y, 1e-9);
  }
}

// Both stations see strikes on a line through them; a strike to one side
// of the line looks, from the local station, a little above 0 degrees and
// one to the other side a little below 360.
TEST(Focus, DirectionsAcrossNorthMatchAndTheWindowIsOpen) {
  const double deg = 3.14159 / 180.0;  // the focus's own degree
  const auto at = [&](double angleFromLocal) {
    // a point 200 px out, seen by the local station at the given angle, and
    // by a remote station far along the line as nearly straight on
    return Strike{kLocalX - 200 * std::cos(angleFromLocal * deg),
                  kLocalY - 200 * std::sin(angleFromLocal * deg)};
  };
  struct Case {
    const char* what;
    double a1, a2, a3;  // directions towards this station, degrees
    int16_t window;
    bool found;
  } cases[] = {
      {"359.5 and 0.3 are 0.8 apart", 359.5, 0.3, 359.7, 1, true},
      {"just inside window + 1", 10.0, 11.999, 10.0, 1, true},
      {"just beyond window + 1", 10.0, 12.001, 10.0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Class2DFocus focus;
    bool found = false;
    for (double a : {c.a1, c.a2, c.a3}) {
      Strike s = at(a);
      // the remote station sits far behind the local one, so its direction
      // hardly changes
      found = focus.GetFocus(kLocalX, kLocalY, kLocalX + 1e7, kLocalY, s.x, s.y, c.window, 30, 0);
    }
    EXPECT_EQ(found, c.found);
  }
}

TEST(Focus, TwentyFiveMatchesAverageTheSecondToTheTwentyFirstNewest) {
  Feeder r;
  std::vector<Strike> strikes;
  for (int k = 0; k < 25; ++k) strikes.push_back({250 + 0.01 * k, 300});
  r.Feed(strikes, 10);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.focus.FocusMatches(), 20);
  // newest k = 24; the 2nd to 21st newest are k = 23 down to 4
  EXPECT_NEAR(r.x, 250 + 0.01 * 13.5, 1e-9);
}

// The mean a call forms, worked out from the history's own directions by
// the rule as it reads: newest first, records whose directions (or those
// plus or minus 360) lie strictly inside the window around the new
// strike's, the ring of 20 replacing its oldest with the 21st match.
struct Expected {
  bool found = false;
  double x = 0, y = 0;
};
Expected ByTheRule(const Class2DFocus& f, int16_t window) {
  const double w = window + 1.0;
  const int count = f.FocusCount();
  const int newest = (f.FocusIndex() + Class2DFocus::C_FOCUSRECORDS - 1) % Class2DFocus::C_FOCUSRECORDS;
  const FocusRecord now = f.Record(newest);
  auto inside = [&](double r, double centre) {
    for (double v : {r, r + 360.0, r - 360.0})
      if (centre - w < v && v < centre + w) return true;
    return false;
  };
  std::vector<double> xs(Class2DFocus::C_FOCUSAVERAGE, 0.0), ys(Class2DFocus::C_FOCUSAVERAGE, 0.0);
  int matches = 0, ring = 0;
  for (int i = 0; i < count; ++i) {
    const FocusRecord r = f.Record((newest - i + Class2DFocus::C_FOCUSRECORDS) % Class2DFocus::C_FOCUSRECORDS);
    if (!inside(r.AngleToLocal, now.AngleToLocal) || !inside(r.AngleToRemote, now.AngleToRemote)) continue;
    xs[static_cast<std::size_t>(ring)] = r.X;
    ys[static_cast<std::size_t>(ring)] = r.Y;
    ring = (ring + 1) % Class2DFocus::C_FOCUSAVERAGE;
    if (matches < Class2DFocus::C_FOCUSAVERAGE) {
      ++matches;
    } else {
      break;
    }
  }
  Expected e;
  if (matches > 2 || (w == 1.0 && matches > 0)) {
    e.found = true;
    for (int k = 0; k < Class2DFocus::C_FOCUSAVERAGE; ++k) {
      e.x += xs[static_cast<std::size_t>(k)];
      e.y += ys[static_cast<std::size_t>(k)];
    }
    e.x /= matches;
    e.y /= matches;
  }
  return e;
}

TEST(Focus, EveryCallAveragesAsTheRuleReads) {
  // Cells around both stations' line (directions across north from the
  // local station and across 180) and anywhere on the map, with windows
  // from none to wider than half a turn and a negative one.
  std::mt19937_64 gen(20261215);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double cells[][2] = {{250, 300}, {100.5, 400}, {100.5, -200}, {700, 100.2}, {-300, 99.8}};
  for (const int16_t window : {0, 1, 5, 30, 179, 200, -3}) {
    SCOPED_TRACE(window);
    Class2DFocus f;
    for (int k = 0; k < 1500; ++k) {
      double x = 0, y = 0;
      if (unit(gen) < 0.8) {
        const auto& c = cells[static_cast<std::size_t>(gen() % 5)];
        x = c[0] + (unit(gen) - 0.5) * 60;
        y = c[1] + (unit(gen) - 0.5) * 60;
      } else {
        x = (unit(gen) - 0.5) * 2000;
        y = (unit(gen) - 0.5) * 2000;
      }
      const bool found = f.GetFocus(kLocalX, kLocalY, kRemoteX, kRemoteY, x, y, window, 30, 45000.5 + k);
      const Expected e = ByTheRule(f, window);
      ASSERT_EQ(found, e.found) << "strike " << k;
      // The ring sums as it goes; the rule sums at the end.
      ASSERT_NEAR(x, e.x, 1e-6) << "strike " << k;
      ASSERT_NEAR(y, e.y, 1e-6) << "strike " << k;
    }
  }
}

TEST(Focus, HistoryHoldsTheLast500AndClearEmptiesIt) {
  Feeder r;
  std::vector<Strike> strikes(501, Strike{250, 300});
  r.Feed(strikes, 1);
  EXPECT_EQ(r.focus.FocusCount(), 500);
  EXPECT_EQ(r.focus.FocusIndex(), 1);
  EXPECT_EQ(r.focus.FocusMatches(), 20);
  r.focus.Clear();
  EXPECT_EQ(r.focus.FocusCount(), 0);
  EXPECT_EQ(r.focus.FocusIndex(), 0);
  EXPECT_EQ(r.focus.FocusMatches(), 0);
  r.Feed({{250, 300}}, 1);
  EXPECT_FALSE(r.found) << "nothing from before the clear matches";
}

}  // namespace
}  // namespace pv
