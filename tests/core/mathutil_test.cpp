/*
 * Table-driven checks of the angle, number and colour helpers: each test walks a local array of
 * inputs and expected results and streams the inputs into the failure message, so a failing row
 * names itself. Error paths go through ErrorOf, which yields the code a lambda raised, or 0 when
 * none was. The fixture rebuilds a ColourTables for each test through InitMarkerColors,
 * BuildRampPalette and BuildGaussPalette in that order, and the last test shows that the Gauss
 * palette raises without the markers.
 */
#include "core/mathutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <vector>

#include "platform/vberror.h"
#include "support/errors.h"

namespace pv {
namespace {

using testing::ErrorOf;

TEST(AngleTest, AngleDiff) {
  struct Case {
    double a, b, expected;
  } cases[] = {
      {10, 350, 20}, {350, 10, 20}, {190, 0, 170}, {180, 0, 180}, {360, 0, 0},
      {0, 0, 0},     {-90, 90, 180}, {725, 0, 5},   {45.5, 400, 5.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(AngleDiff(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// Each angle folds to how far it lies off its line, from 0 to 90. A pair passes when both folded
// values reach the limit: 90 against 90 passes, but 89.9 does not.
TEST(AngleTest, FoldedAnglesAndSeparation) {
  struct Case {
    double a, b, limit;
    bool expected;
  } cases[] = {
      {100, 80, 80, true},   // 100 folds to 80
      {180, 45, 1, false},   // 180 folds to 0
      {90, 90, 90, true},
      {89.9, 90, 90, false},
      {270, 30, 30, true},   // 270 -> 90
      {-30, 30, 30, true},   // -30 -> 150 -> 30
      {360, 10, 0.5, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BothFoldedAnglesAtLeast(c.a, c.b, c.limit), c.expected) << c.a << "," << c.b << " >= " << c.limit;

  // A limit of 0 lets every pair pass.
  for (double a = -400; a <= 400; a += 7.5)
    for (double b = -400; b <= 400; b += 11.25) ASSERT_TRUE(BothFoldedAnglesAtLeast(a, b, 0)) << a << "," << b;

  // Both bearings must cross the reference line at least `limit` degrees.
  EXPECT_TRUE(SeparationOk(20, 0, 30, 150));    // 30 and 150 both fold to 30
  // The first argument is the limit and the second is the reference. Each bearing is taken
  // relative to the reference before folding, so reference 350 puts bearing 20 at 30 degrees.
  EXPECT_FALSE(SeparationOk(20, 0, 30, 170));   // 170 folds to 10
  EXPECT_FALSE(SeparationOk(20, 90, 100, 10));  // 100 is only 10 off the reference
  EXPECT_TRUE(SeparationOk(20, 350, 20, 300));  // 30 and 50 across north
}

// True when either value is strictly below minus the limit: -5 against 5 is not, but -5.1 is. With
// limit -2 the threshold becomes +2, so a second value of 0 already qualifies.
TEST(AngleTest, EitherBelowMinusLimit) {
  struct Case {
    double a, b;
    int16_t limit;
    bool expected;
  } cases[] = {
      {-5, 0, 5, false}, {-5.1, 0, 5, true}, {0, -5.1, 5, true}, {-4.9, -4.9, 5, false},
      {0, 0, 0, false},  {-0.1, 0, 0, true}, {3, 0, -2, true},  {-32769, 0, 32767, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EitherBelowMinusLimit(c.a, c.b, c.limit), c.expected) << c.a << "," << c.b << " / " << c.limit;
}

// Both edges count as inside on each axis, and 0.001 beyond either edge is outside.
TEST(AngleTest, InsidePictureBoundsAreIncluded) {
  struct Case {
    double x, y;
    bool expected;
  } cases[] = {
      {557, 10, true}, {10, 0, true}, {0, 557, true},  {-0.001, 10, false},
      {10, -0.001, false}, {557.001, 10, false}, {10, 557.001, false}, {278.5, 278.5, true},
  };
  for (const auto& c : cases) EXPECT_EQ(InsidePicture(c.x, c.y, 557, 557), c.expected) << c.x << "," << c.y;
}

// Angles run anticlockwise from the positive x axis in [0, 360), so (0, -1) gives 270, not -90.
// The zero vector gives 0.
TEST(AngleTest, VectorAngleDeg) {
  struct Case {
    double x, y, expected;
  } cases[] = {{1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, 270}, {1, -1, 315}, {0, 0, 0}, {-2, 2, 135}};
  for (const auto& c : cases) EXPECT_NEAR(VectorAngleDeg(c.x, c.y), c.expected, 1e-12) << c.x << "," << c.y;
}

// Frac keeps what lies above the floor, so -0.25 gives 0.75. ModAbs lands in [0, m) for negative
// inputs too: -370 mod 360 is 10. A zero modulus raises kErrOverflow when the dividend is also 0,
// and kErrDivByZero otherwise.
TEST(NumberTest, FracAndModAbs) {
  EXPECT_DOUBLE_EQ(Frac(-0.25), 0.75);
  EXPECT_DOUBLE_EQ(Frac(2.5), 0.5);
  EXPECT_DOUBLE_EQ(Frac(-3), 0);
  struct Case {
    double x, m, expected;
  } cases[] = {{-370, 360, 10}, {370, 360, 10}, {720, 360, 0}, {0, 360, 0}, {-7.5, 2, 1.5}, {359.5, 360, 359.5}};
  for (const auto& c : cases) EXPECT_NEAR(ModAbs(c.x, c.m), c.expected, 1e-12) << c.x << " mod " << c.m;
  EXPECT_EQ(ErrorOf([] { ModAbs(5, 0); }), kErrDivByZero);
  EXPECT_EQ(ErrorOf([] { ModAbs(0, 0); }), kErrOverflow);
}

TEST(NumberTest, VarMaxVarMinKeepTheFirstOnATie) {
  EXPECT_EQ(VarMax(3, 3), 3);
  EXPECT_EQ(VarMax(2, 7), 7);
  EXPECT_EQ(VarMin(2, 7), 2);
  // Mixed types compare without truncation: the int16_t 4 loses to 4.5, and 4.5 comes back.
  EXPECT_DOUBLE_EQ(VarMax(int16_t{4}, 4.5), 4.5);
  // +0 and -0 compare equal, so the sign shows which argument came back.
  EXPECT_FALSE(std::signbit(VarMax(0.0, -0.0)));
  EXPECT_TRUE(std::signbit(VarMax(-0.0, 0.0)));
  EXPECT_FALSE(std::signbit(VarMin(0.0, -0.0)));
  EXPECT_TRUE(std::signbit(VarMin(-0.0, 0.0)));
}

TEST(NumberTest, CollectionCountEnumerates) {
  EXPECT_EQ(CollectionCount(std::vector<int>{1, 2, 3}), 3);
  EXPECT_EQ(CollectionCount(std::list<double>{}), 0);
  EXPECT_EQ(CollectionCount(std::map<int, int>{{1, 1}, {2, 2}}), 2);
  const int arr[5] = {};
  EXPECT_EQ(CollectionCount(arr), 5);
}

// RGB(255, 0, 0) == 255 and RGB(255, 255, 0) == 65535 put red in the low byte, green in the next
// and blue in the third: 128 + 128 * 256 + 128 * 65536 = 8421504. Only those three bytes are read
// back, so -1 gives 255 in each, and a bit at 1 << 24 leaves pure blue unchanged.
TEST(ColourTest, ComponentsOfAColour) {
  struct Case {
    int32_t c;
    int16_t r, g, b;
  } cases[] = {
      {RGB(1, 2, 3), 1, 2, 3},
      {RGB(255, 255, 255), 255, 255, 255},
      {0, 0, 0, 0},
      {-1, 255, 255, 255},
      {RGB(0, 0, 255) + (1 << 24), 0, 0, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedOf(c.c), c.r) << c.c;
    EXPECT_EQ(GreenOf(c.c), c.g) << c.c;
    EXPECT_EQ(BlueOf(c.c), c.b) << c.c;
  }
  EXPECT_EQ(RGB(255, 0, 0), 255);
  EXPECT_EQ(RGB(255, 255, 0), 65535);
  EXPECT_EQ(RGB(128, 128, 128), 8421504);
}

TEST(ColourTest, ClampColor) {
  struct Case {
    double v, expected;
  } cases[] = {{300, 255}, {255, 255}, {254.6, 254.6}, {0, 0}, {-0.4, 0}, {-1000, 0}, {127.5, 127.5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ClampColor(c.v), c.expected) << c.v;
}

// Ages are in days, so kMinute turns each row's minutes into a day fraction. Over 30 minutes the
// colour fades from white through yellow and red to black, one component at a time, each falling
// 124 per five minutes (blue 255, 131, 7; red 147, 23). Past the window it is black, negative ages
// stay white, and a window of -30 behaves like 30.
TEST(ColourTest, AgeColorFadesOverTheWindow) {
  constexpr double kMinute = 1.0 / 1440;
  struct Case {
    double minutes;
    int r, g, b;
  } cases[] = {
      {0, 255, 255, 255}, {5, 255, 255, 131}, {10, 255, 255, 7}, {20, 255, 15, 0}, {25, 147, 0, 0},
      {30, 23, 0, 0},     {31, 0, 0, 0},      {45, 0, 0, 0},     {-1, 255, 255, 255}, {1e9, 0, 0, 0},
  };
  for (int16_t window : {int16_t{30}, int16_t{-30}}) {
    for (const auto& c : cases) {
      const int32_t col = AgeColor(c.minutes * kMinute, window);
      EXPECT_EQ(col, RGB(c.r, c.g, c.b)) << c.minutes << " min, window " << window;
    }
  }
  // A point exactly at the end of the window plus one minute is black.
  EXPECT_EQ(AgeColor(1.0 / 1440, 0), 0);
  EXPECT_EQ(AgeColor(std::numeric_limits<double>::infinity(), 30), 0);
  EXPECT_EQ(AgeColor(-std::numeric_limits<double>::infinity(), 30), RGB(255, 255, 255));
}

// A window of 32766 is accepted, while 32767 and -32768 raise kErrOverflow. A NaN age raises
// kErrInvalidCall instead of giving a colour.
TEST(ColourTest, AgeColorWindowThatOverflowsRaises) {
  EXPECT_EQ(ErrorOf([] { AgeColor(0.01, 32767); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([] { AgeColor(0.01, -32768); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([] { AgeColor(0.01, 32766); }), 0);
  EXPECT_EQ(ErrorOf([] { AgeColor(std::numeric_limits<double>::quiet_NaN(), 30); }), kErrInvalidCall);
}

class ColourTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMarkerColors(t);
    BuildRampPalette(t);
    BuildGaussPalette(t);
  }
  ColourTables t;
};

TEST_F(ColourTablesTest, MarkersAndGrey) {
  EXPECT_EQ(t.MarkerR[1], 196);
  EXPECT_EQ(t.MarkerG[1], 0);
  EXPECT_EQ(t.MarkerB[1], 0);
  EXPECT_EQ(t.MarkerR[2], 196);
  EXPECT_EQ(t.MarkerG[2], 196);
  EXPECT_EQ(t.MarkerB[2], 0);
  EXPECT_EQ(t.MarkerR[3], 144);
  EXPECT_EQ(t.MarkerG[3], 144);
  EXPECT_EQ(t.MarkerB[3], 255);
  EXPECT_EQ(t.lGreyColor, RGB(128, 128, 128));
}

TEST_F(ColourTablesTest, PaletteEntries) {
  struct Case {
    int i, r, g, b;
  } cases[] = {
      {0, 128, 8, 0},      {16, 191, 23, 0},     {31, 251, 51, 0},      {32, 255, 54, 0},     {64, 255, 129, 1},
      {127, 255, 239, 20}, {192, 255, 255, 196}, {224, 193, 193, 255},  {255, 157, 157, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.PaletteR[c.i], c.r) << "entry " << c.i;
    EXPECT_EQ(t.PaletteG[c.i], c.g) << "entry " << c.i;
    EXPECT_EQ(t.PaletteB[c.i], c.b) << "entry " << c.i;
  }
}

// From entry 32 up, the brightest component is exactly 255. Below that it ramps as 255 * (32 + i)
// / 64 within 0.5, so entry 0 expects 127.5 (table 128) and entry 16 expects 191.25 (table 191).
TEST_F(ColourTablesTest, PaletteComponentsInRangeAndFullAboveTheFade) {
  for (int i = 0; i < C_PALETTESIZE; ++i) {
    const int r = t.PaletteR[i], g = t.PaletteG[i], b = t.PaletteB[i];
    ASSERT_TRUE(r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255) << i;
    const int top = std::max({r, g, b});
    if (i >= 32) {
      ASSERT_EQ(top, 255) << i;
    } else {
      ASSERT_NEAR(top, 255.0 * (32 + i) / 64, 0.5) << i;
    }
  }
  // Building twice gives the same table.
  ColourTables again;
  InitMarkerColors(again);
  // The rebuild skips BuildRampPalette yet still matches, so the compared palette arrays do not
  // depend on it.
  BuildGaussPalette(again);
  EXPECT_EQ(again.PaletteR, t.PaletteR);
  EXPECT_EQ(again.PaletteG, t.PaletteG);
  EXPECT_EQ(again.PaletteB, t.PaletteB);
}

// Without InitMarkerColors the palette build raises kErrDivByZero, which is why SetUp calls it
// first.
TEST(ColourTablesNoMarkers, PaletteWithoutMarkersRaises) {
  ColourTables t;
  EXPECT_EQ(ErrorOf([&] { BuildGaussPalette(t); }), kErrDivByZero);
}

}  // namespace
}  // namespace pv
