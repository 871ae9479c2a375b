#include "location/focus.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/globe.h"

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

// The focus as it was before its scan passed records by their directions:
// every record of the history gets the exact test, newest first. A call of
// it must give the same bits as a call of Class2DFocus.
class ReferenceFocus {
 public:
  bool GetFocus(double x1, double y1, double x2, double y2, double& x, double& y, int16_t window,
                double time) {
    const double w = static_cast<double>(window) + 1.0;
    const double a1 = Atan2Full(x1 - x, y1 - y) * 57.295827908797776;
    const double a2 = Atan2Full(x2 - x, y2 - y) * 57.295827908797776;
    history_[static_cast<std::size_t>(index_)] = FocusRecord{a1, a2, x, y, time};
    index_ = (index_ + 1) % Class2DFocus::C_FOCUSRECORDS;
    if (count_ < Class2DFocus::C_FOCUSRECORDS) ++count_;
    std::array<double, Class2DFocus::C_FOCUSAVERAGE> ringX{}, ringY{};
    double sumX = 0.0, sumY = 0.0;
    matches_ = 0.0;
    int ring = 0;
    for (int i = 1; i <= count_; ++i) {
      const FocusRecord& r =
          history_[static_cast<std::size_t>((index_ - i + Class2DFocus::C_FOCUSRECORDS) % Class2DFocus::C_FOCUSRECORDS)];
      if (!(Within(r.AngleToLocal, a1, w) && Within(r.AngleToRemote, a2, w))) continue;
      const auto j = static_cast<std::size_t>(ring);
      sumX = sumX - ringX[j] + r.X;
      sumY = sumY - ringY[j] + r.Y;
      ringX[j] = r.X;
      ringY[j] = r.Y;
      ring = (ring + 1) % Class2DFocus::C_FOCUSAVERAGE;
      if (matches_ >= Class2DFocus::C_FOCUSAVERAGE) break;
      matches_ += 1.0;
    }
    if (matches_ > 2.0 || (w == 1.0 && matches_ > 0.0)) {
      x = sumX / matches_;
      y = sumY / matches_;
      return true;
    }
    x = 0.0;
    y = 0.0;
    return false;
  }
  double Matches() const { return matches_; }
  static bool Within(double r, double centre, double w) {
    const double low = centre - w, high = centre + w;
    return (low < r && r < high) || (low < r + 360.0 && r + 360.0 < high) || (low < r - 360.0 && r - 360.0 < high);
  }

 private:
  std::array<FocusRecord, Class2DFocus::C_FOCUSRECORDS> history_{};
  int index_ = 0, count_ = 0;
  double matches_ = 0.0;
};

TEST(Focus, EveryCallGivesTheBitsOfTheFullScan) {
  // Storm cells straight north and south of this station (directions across
  // 0 and 360), on the line of both stations (across 180) and anywhere,
  // over more than one turn of the history, windows from none up, wider
  // than half a turn, and negative.
  std::mt19937_64 gen(20261216);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double cells[][2] = {{100, 300}, {100, -150}, {100.001, 250}, {700, 100}, {-300, 100}, {250, 300}};
  std::vector<int16_t> windows;
  for (int16_t w = 0; w <= 12; ++w) windows.push_back(w);
  for (int16_t w : {29, 90, 178, 179, 180, 181, 359, 360, 1000, -1, -2, -361, 32767, -32768}) windows.push_back(w);
  for (const int16_t window : windows) {
    SCOPED_TRACE(window);
    Class2DFocus f;
    ReferenceFocus ref;
    for (int k = 0; k < 1200; ++k) {
      double x = 0, y = 0;
      if (unit(gen) < 0.85) {
        const auto& c = cells[static_cast<std::size_t>(gen() % 6)];
        const double spread = gen() % 2 == 0 ? 1.0 : 40.0;
        x = c[0] + (unit(gen) - 0.5) * spread;
        y = c[1] + (unit(gen) - 0.5) * spread;
      } else {
        x = (unit(gen) - 0.5) * 2000;
        y = (unit(gen) - 0.5) * 2000;
      }
      double rx = x, ry = y;
      const bool found = f.GetFocus(kLocalX, kLocalY, kRemoteX, kRemoteY, x, y, window, 30, 45000.5 + k);
      const bool expected = ref.GetFocus(kLocalX, kLocalY, kRemoteX, kRemoteY, rx, ry, window, 45000.5 + k);
      ASSERT_EQ(found, expected) << "strike " << k;
      ASSERT_EQ(f.FocusMatches(), ref.Matches()) << "strike " << k;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(rx)) << "strike " << k;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(y), std::bit_cast<std::uint64_t>(ry)) << "strike " << k;
    }
  }
}

}  // namespace

// Puts directions of a test's choosing into the history and gives the
// bits of the scan that picks the records for the exact test.
struct FocusScanProbe {
  static void Put(Class2DFocus& f, int at, double toLocal, double toRemote) {
    f.Store(at, FocusRecord{toLocal, toRemote, 0.0, 0.0, 0.0});
  }
  static bool May(const Class2DFocus& f, int at, double a1, double a2, double w) {
    const auto bits = f.MayMatchAll(a1, a2, w);
    const auto k = static_cast<std::size_t>(at);
    return ((bits[k / 64] >> (k % 64)) & 1U) != 0;
  }
};

namespace {

// Every direction a record may have against a centre: at the window's
// edges and one step of rounding either side, the same a turn away, the
// centre itself, the far side, and the ends of the range of directions.
std::vector<double> DirectionsAround(double c, double w) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> out;
  for (double edge : {c - w, c + w, c - w + 360.0, c + w - 360.0, c - w - 360.0, c + w + 360.0, c, c + 180.0,
                      c - 180.0, 0.0, 360.0, -1.0, 361.0, 1e6, -1e6}) {
    out.push_back(edge);
    out.push_back(std::nextafter(edge, inf));
    out.push_back(std::nextafter(edge, -inf));
    for (double off : {1.0 / 32, 1.0 / 16, 0.1, 0.5}) {
      out.push_back(edge + off);
      out.push_back(edge - off);
    }
  }
  out.push_back(std::numeric_limits<double>::quiet_NaN());
  return out;
}

TEST(Focus, TheScanPassesNoRecordTheExactTestKeeps) {
  // Each record pairs a direction towards this station with one towards the
  // remote station; those lying within the window must reach the exact
  // test, those clearly beyond it should not.
  const double below360 = std::nextafter(360.0, 0.0);
  int passed = 0;
  for (const double w : {-32767.0, -2.0, 0.0, 1.0, 2.0, 3.0, 6.0, 31.0, 179.0, 180.0, 181.0, 32768.0}) {
    for (const double c : {0.0, 1e-300, 0.03125, 1.5, 90.0, 179.99, 180.0, 358.0, 359.96875, below360}) {
      SCOPED_TRACE(::testing::Message() << "window " << w << " centre " << c);
      const std::vector<double> dirs = DirectionsAround(c, w);
      Class2DFocus f;
      // The remote direction runs through the same list against a centre of
      // its own, so that either direction alone may decide.
      const double c2 = std::fmod(c + 97.0, 360.0);
      const std::vector<double> dirs2 = DirectionsAround(c2, w);
      for (std::size_t i = 0; i < dirs.size(); ++i) {
        for (std::size_t j = 0; j < dirs2.size(); j += dirs2.size() / 7) {
          const int at = static_cast<int>((i * 7 + j / (dirs2.size() / 7)) % Class2DFocus::C_FOCUSRECORDS);
          FocusScanProbe::Put(f, at, dirs[i], dirs2[j]);
          const bool keep = ReferenceFocus::Within(dirs[i], c, w) && ReferenceFocus::Within(dirs2[j], c2, w);
          const bool may = FocusScanProbe::May(f, at, c, c2, w);
          if (keep) {
            ASSERT_TRUE(may) << "directions " << dirs[i] << ", " << dirs2[j];
          }
          // Clearly beyond: by a degree past the window on both sides.
          const double d = std::fabs(dirs[i] - c);
          if (d > w + 1.0 && d < 359.0 - w && dirs[i] >= 0.0 && dirs[i] <= 360.0) {
            ASSERT_FALSE(may) << "directions " << dirs[i] << ", " << dirs2[j];
            ++passed;
          }
        }
      }
    }
  }
  EXPECT_GT(passed, 1000);
}

}  // namespace
}  // namespace pv
