// The map's plot history on real picture surfaces: strikes fade with age
// but never below the map beneath them, the oldest entry is erased, the pen
// marks the newest strike and gives back what it covered, and the
// once-a-minute repaint moves the colours on without moving the history.
#include "location/mapplot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "core/mathutil.h"
#include "platform/clock.h"
#include "platform/picture.h"
#include "support/errors.h"

namespace pv {
namespace {

constexpr int16_t kAge = 30;  // minutes
constexpr double kMinute = 1.0 / 1440.0;
constexpr Color kMap = Rgb(26, 36, 54);  // a dark map colour
constexpr Color kCyan = Rgb(0, 255, 255);

class MapPlotTest : public ::testing::Test {
 protected:
  MapPlotTest() {
    Raster flat{557, 557, std::vector<Color>(557 * 557, kMap)};
    map.SetBackground(flat);
    clean.SetBackground(flat);
  }
  // Adds a strike `minutesAgo` old at (x, y) without drawing it.
  void Add(int x, int y, double minutesAgo) {
    plot.AddpXY2(map, x, y, 0, now - minutesAgo * kMinute);
  }

  Picture map{557, 557};
  Picture clean{557, 557};
  MapPlot plot;
  double now = MakeDate(2026, 12, 13, 12, 0, 0);
};

TEST_F(MapPlotTest, ColoursFadeWithAgeButNeverBelowTheMap) {
  // Ages in minutes and the colours a strike on the dark map shows: the
  // age colour wherever it is brighter, the map's channel where it is not.
  struct Case {
    double minutes;
    Color painted;
  };
  const Case cases[] = {
      {0, Rgb(255, 255, 255)}, {5, Rgb(255, 255, 131)}, {10, Rgb(255, 255, 54)},
      {20, Rgb(255, 36, 54)},  {25, Rgb(147, 36, 54)},  {30, Rgb(26, 36, 54)},
      {45, Rgb(26, 36, 54)},
  };
  int x = 10;
  for (const Case& c : cases) Add(x++, 100, c.minutes);
  plot.DrawAllLightningInPicture4(map, clean, now, kAge);
  x = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    const int px = x++;
    // The newest strike lies under the pen.
    if (px == 10 + static_cast<int>(std::size(cases)) - 1) continue;
    EXPECT_EQ(map.Point(px, 100), c.painted);
  }
}

TEST_F(MapPlotTest, AStrikeOnABrightMapTakesTheBrighterChannelOfBoth) {
  Raster bright{557, 557, std::vector<Color>(557 * 557, Rgb(200, 50, 100))};
  clean.SetBackground(bright);
  Add(50, 60, 15);  // orange: (255, 139, 0)
  Add(300, 300, 0);
  plot.DrawAllLightningInPicture4(map, clean, now, kAge);
  EXPECT_EQ(map.Point(50, 60), Rgb(255, 139, 100));
}

TEST_F(MapPlotTest, TheOldestEntryIsErasedFromTheMap) {
  // 2001 strikes: the first falls off the history, the second is the
  // oldest entry and is painted in the map's colour.
  for (int i = 0; i <= MapPlot::C_PLOTHISTORY; ++i) Add(i % 500, 10 + i / 500, 1);
  EXPECT_EQ(plot.Entry(MapPlot::C_PLOTHISTORY - 1).x, 1);
  map.PSet(1, 10, Rgb(255, 255, 255));  // as an earlier repaint left it
  plot.DrawAllLightningInPicture4(map, clean, now, kAge);
  EXPECT_EQ(map.Point(1, 10), kMap);
  EXPECT_EQ(map.Point(2, 10), AgeColor(kMinute, kAge));
}

TEST_F(MapPlotTest, ThePenMarksTheNewestStrikeAndGivesBackWhatItCovered) {
  plot.MapUpdatePlot(map, clean, 100.4, 200.6, MapPlot::kShift, now, kAge);
  EXPECT_EQ(plot.PenX, 100);
  EXPECT_EQ(plot.PenY, 201);
  for (auto [x, y] : {std::pair{100, 201}, {101, 201}, {101, 202}, {100, 202}})
    EXPECT_EQ(map.Point(x, y), kCyan) << x << "," << y;
  EXPECT_EQ(plot.Entry(0).x, 100);
  EXPECT_EQ(plot.Entry(0).color, Rgb(255, 255, 255));
  EXPECT_DOUBLE_EQ(plot.Entry(0).time, now);

  now += 10 * kMinute;
  plot.MapUpdatePlot(map, clean, 300, 300, MapPlot::kShift, now, kAge);
  // The first strike shows its age; the pen's other pixels show the map.
  EXPECT_EQ(map.Point(100, 201), Rgb(255, 255, 54));
  EXPECT_EQ(map.Point(101, 201), kMap);
  EXPECT_EQ(map.Point(100, 202), kMap);
  EXPECT_EQ(map.Point(300, 300), kCyan);
  EXPECT_EQ(plot.Entry(1).x, 100);
  EXPECT_EQ(plot.Entry(1).color, Rgb(255, 255, 54));
}

TEST_F(MapPlotTest, TheMinuteRepaintMovesTheColoursOnButNotTheHistory) {
  plot.MapUpdatePlot(map, clean, 100, 100, MapPlot::kShift, now, kAge);
  plot.MapUpdatePlot(map, clean, 200, 200, MapPlot::kShift, now, kAge);
  now += 10 * kMinute;
  plot.MapUpdatePlot(map, clean, 0, 0, 0, now, kAge);
  EXPECT_EQ(plot.Entry(0).x, 200);
  EXPECT_EQ(plot.Entry(1).x, 100);
  EXPECT_EQ(plot.Entry(2).x, -1);
  // The newest keeps its time; the older one is painted with its new age.
  EXPECT_DOUBLE_EQ(plot.Entry(0).time, now - 10 * kMinute);
  EXPECT_EQ(plot.Entry(0).color, AgeColor(10 * kMinute, kAge));
  EXPECT_EQ(map.Point(100, 100), Rgb(255, 255, 54));
  EXPECT_EQ(map.Point(200, 200), kCyan);
}

TEST_F(MapPlotTest, AStrikeOnTheLeftOrTopEdgeRepaintsTheNewestInstead) {
  plot.MapUpdatePlot(map, clean, 100, 100, MapPlot::kShift, now, kAge);
  for (auto [x, y] : {std::pair{0.0, 50.0}, {50.0, 0.0}}) {
    plot.MapUpdatePlot(map, clean, x, y, MapPlot::kShift, now, kAge);
    // Shifted first, so the newest now stands in entries 0 and 1.
    EXPECT_EQ(plot.Entry(0).x, 100);
    EXPECT_EQ(plot.Entry(1).x, 100);
    EXPECT_EQ(plot.PenX, 100);
  }
}

TEST_F(MapPlotTest, AddRefusesPointsOffThePicture) {
  struct Case {
    double x, y;
    bool added;
  };
  const Case cases[] = {
      {557, 557, true}, {0, 0, true}, {-0.5, 10, false}, {10, 557.01, false}, {557.5, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    MapPlot fresh;
    fresh.AddpXY2(map, c.x, c.y, 7, now);
    EXPECT_EQ(fresh.Entry(0).x != -1, c.added);
  }
}

TEST_F(MapPlotTest, AnEmptyHistoryPutsThePenOnTheCornerOnly) {
  plot.DrawAllLightningInPicture4(map, clean, now, kAge);
  EXPECT_EQ(plot.PenX, -1);
  EXPECT_EQ(map.Point(0, 0), kCyan);
  EXPECT_EQ(map.Point(1, 0), kMap);
  EXPECT_EQ(map.Point(1, 1), kMap);
}

TEST_F(MapPlotTest, ClearEmptiesTheHistory) {
  Add(10, 10, 1);
  plot.ClearpX2();
  for (int i : {0, MapPlot::C_PLOTHISTORY - 1}) {
    EXPECT_EQ(plot.Entry(i).x, -1);
    EXPECT_EQ(plot.Entry(i).y, -1);
    EXPECT_EQ(plot.Entry(i).color, 0);
    EXPECT_EQ(plot.Entry(i).time, 0.0);
  }
  EXPECT_EQ(testing::ErrorOf([&] { plot.Entry(MapPlot::C_PLOTHISTORY); }), kErrSubscript);
}

// The age ramp's colours as its definition gives them, worked out here
// apart from the ramp's code: the window plus one minute is cut into
// kAgeRampSteps (768) steps, and an age `s` steps into it (s in the age's
// own arithmetic) has each channel fall by one a step from 255, blue over
// the first 256 steps, green over the next 256, red over the last, each
// channel floor(C - s) kept within 0..255 (C = 255 for blue, 511 for green,
// 767 for red): white for a time in the future, black from the window's
// end on.
Color RampColour(double ageDays, int16_t ageMinutes) {
  const double window = std::abs(static_cast<int>(ageMinutes)) + 1.0;
  const double s = ageDays * 24 * 60 * 60 / window / 60 * kAgeRampSteps;
  const auto channel = [s](double top) {
    const double v = std::floor(top - s);
    return v > 255 ? 255 : v < 0 ? 0 : static_cast<int>(v);
  };
  return Rgb(channel(767), channel(511), channel(255));
}

// With Age 30, known ages and their colours, worked out by hand.
TEST(AgeRamp, GivesTheKnownColoursOfAgesInTheWindow) {
  struct Case {
    double minutes;
    Color colour;
  };
  const Case cases[] = {
      {-1, Rgb(255, 255, 255)}, {0, Rgb(255, 255, 255)}, {5, Rgb(255, 255, 131)}, {10, Rgb(255, 255, 7)},
      {20, Rgb(255, 15, 0)},    {25, Rgb(147, 0, 0)},    {30, Rgb(23, 0, 0)},     {31, Rgb(0, 0, 0)},
      {45, Rgb(0, 0, 0)},
  };
  const AgeRamp ramp(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.minutes << " minutes");
    EXPECT_EQ(ramp.ColorOf(c.minutes * kMinute), c.colour);
    EXPECT_EQ(AgeColor(c.minutes * kMinute, 30), c.colour);
    EXPECT_EQ(RampColour(c.minutes * kMinute, 30), c.colour);
  }
}

// The plot works colours out with the ramp of Age made once; each must be
// the ramp's colour as worked out above, and AgeColor's, at the steps'
// edges, a hair either side of them, in the future, past the end and over
// random ages, for short, long and negative windows; a window AgeColor
// refuses raises the same error.
TEST(AgeRamp, GivesTheRampsColours) {
  const double inf = std::numeric_limits<double>::infinity();
  int failures = 0;
  for (const int16_t age : {int16_t{0}, int16_t{1}, int16_t{3}, int16_t{30}, int16_t{-2}, int16_t{1439},
                            int16_t{32766}, int16_t{-32766}}) {
    const AgeRamp ramp(age);
    const double step = AgeRampStepDays(age);
    std::vector<double> ages = {0.0, -0.0, -1e-300, 1e-300, inf, -inf, 1e300, -1e300};
    for (int k = -2; k <= kAgeRampSteps + 2; ++k) {
      const double at = k * step;
      ages.push_back(at);
      ages.push_back(std::nextafter(at, -inf));
      ages.push_back(std::nextafter(at, inf));
      ages.push_back(at + step / 2);
    }
    std::mt19937_64 gen(static_cast<uint64_t>(age) + 20261215);
    std::uniform_real_distribution<double> within(-0.1 * kAgeRampSteps * step, 1.1 * kAgeRampSteps * step);
    for (int k = 0; k < 20000; ++k) ages.push_back(within(gen));
    for (const double a : ages) {
      const Color want = RampColour(a, age);
      const Color got = ramp.ColorOf(a);
      const Color ageColor = AgeColor(a, age);
      if ((want != got || want != ageColor) && ++failures <= 20)
        ADD_FAILURE() << "age window " << age << ", age " << a << " days: " << got << ", AgeColor " << ageColor
                      << ", the ramp " << want;
    }
  }
  for (const int16_t age : {int16_t{-32767}, int16_t{-32768}, int16_t{32767}}) {
    const int want = testing::ErrorOf([&] { AgeColor(0.0, age); });
    EXPECT_NE(want, 0) << age;
    EXPECT_EQ(testing::ErrorOf([&] { AgeRamp{age}; }), want) << age;
  }
}

}  // namespace
}  // namespace pv
