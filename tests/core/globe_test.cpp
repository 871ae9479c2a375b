/*
 * Exercises the globe geometry routines: range wrapping, the full-circle arctangent, great-circle
 * distances and bearings, crossing two bearings on the sphere and on the flat map, projection onto
 * the map, and degree-minute-second text. Most tests check known values, round trips or agreement
 * with a textbook formula, and check which error code each bad input raises through ErrorOf. A
 * reference set of formulas in namespace before recomputes every sine and cosine on each call. The
 * last test replays random and edge-case inputs through those formulas, the plain library calls
 * and the GlobeTrigCache overloads, and requires identical result bits or identical error codes.
 */
#include "core/globe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>
#include <limits>
#include <utility>

#include "platform/vberror.h"
#include "support/errors.h"

namespace pv {
namespace {

using testing::ErrorOf;

// Non-finite inputs used below; the routines report NaN as kErrInvalidCall or kErrOverflow and
// infinity as kErrOverflow, depending on the routine.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Initial great-circle bearing from point 1 to point 2 in degrees, east
// positive, -180..180: the textbook formula, for comparison.
double TextbookBearing(double lat1, double lon1, double lat2, double lon2) {
  // Latitudes and the longitude difference go to radians once; the atan2 result is converted back,
  // so the bearing lands in -180..180 with east positive.
  const double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad, dl = (lon2 - lon1) * kDegToRad;
  return std::atan2(std::sin(dl) * std::cos(p2),
                    std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl)) *
         kRadToDeg;
}

// Smallest angle between two bearings, whatever their wrapping: for 179 and -179 the difference
// 358 folds to 360 - 358 = 2.
double BearingGap(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

// The range is closed at m for positive multiples but open at zero: 720 and 360 give 360, while 0
// and -720 give 0. The case -1e-300 gives 360 because adding 360 to it rounds to exactly 360.
TEST(WrapToRangeTest, WrapsIntoClosedRange) {
  struct Case {
    double x, m, expected;
  } cases[] = {
      {-30, 360, 330}, {720, 360, 360}, {360, 360, 360}, {0, 360, 0},   {-720, 360, 0},
      {725, 360, 5},   {-0.5, 180, 179.5}, {90, 180, 90}, {-1e-300, 360, 360},
  };
  // EXPECT_DOUBLE_EQ allows a few ulps, so each expected value must be exact or nearly so.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(WrapToRange(c.x, c.m), c.expected) << c.x << " in " << c.m;
}

TEST(WrapToRangeTest, FarAwayValuesStillEndInRange) {
  // Stepping by m would never move 1e20 at all.
  for (double x : {1e20, -1e20, 3.6e9 + 10, -7.2e12 - 10}) {
    const double r = WrapToRange(x, 360);
    EXPECT_GE(r, 0) << x;
    EXPECT_LE(r, 360) << x;
  }
  // 3.6e9 is exactly 10 million turns of 360, so the remainder must be the 10 that was added, to
  // within rounding of a number that large.
  EXPECT_NEAR(WrapToRange(3.6e9 + 10, 360), 10, 1e-6);
}

TEST(WrapToRangeTest, BadArgumentsRaise) {
  EXPECT_EQ(ErrorOf([] { WrapToRange(10, 0); }), kErrInvalidCall);
  EXPECT_EQ(ErrorOf([] { WrapToRange(10, -360); }), kErrInvalidCall);
  EXPECT_EQ(ErrorOf([] { WrapToRange(kNaN, 360); }), kErrInvalidCall);
  // NaN and infinity raise different codes, so a caller can tell an undefined input from an
  // overflowing one.
  EXPECT_EQ(ErrorOf([] { WrapToRange(kInf, 360); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([] { WrapToRange(-kInf, 360); }), kErrOverflow);
}

TEST(Atan2FullTest, AxesAndDiagonals) {
  struct Case {
    double x, y, expected;
  } cases[] = {
      {0, 0, 0},
      {1, 0, 0},
      {0, 1, kPi / 2},
      {-1, 0, kPi},
      {0, -1, 3 * kPi / 2},
      {1, -1, 7 * kPi / 4},
      {1, 1, kPi / 4},
      {-1, 1, 3 * kPi / 4},
      {-1, -1, 5 * kPi / 4},
      {-0.0, 0.0, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(Atan2Full(c.x, c.y), c.expected, 1e-15) << c.x << "," << c.y;
}

// Sweeps every whole degree at three radii so that quadrant selection and scale independence are
// both checked.
TEST(Atan2FullTest, AgreesWithTheTwoArgumentArctangentAllAround) {
  for (int deg = 0; deg < 360; deg += 1) {
    for (double len : {1e-3, 1.0, 5e4}) {
      // The 0.01 rad offset keeps samples off the exact axes, where the shifted atan2 reference is
      // most sensitive to rounding.
      const double t = deg * kDegToRad + 0.01;
      const double x = len * std::cos(t), y = len * std::sin(t);
      double expected = std::atan2(y, x);
      // std::atan2 returns -pi..pi; adding 2 pi maps it to the 0..2 pi range Atan2Full is expected
      // to use.
      if (expected < 0) expected += 2 * kPi;
      ASSERT_NEAR(Atan2Full(x, y), expected, 1e-12) << deg << " deg, length " << len;
    }
  }
}

TEST(Atan2FullTest, NonFiniteInputRaises) {
  EXPECT_EQ(ErrorOf([] { Atan2Full(kNaN, 1); }), kErrInvalidCall);
  EXPECT_EQ(ErrorOf([] { Atan2Full(1, kNaN); }), kErrInvalidCall);
  EXPECT_EQ(ErrorOf([] { Atan2Full(kInf, 1); }), kErrOverflow);
}

TEST(GreatCircleDistanceTest, KnownDistances) {
  // One degree of latitude is about 111.3 km at the default radius, which a radius argument of 0
  // selects, as the next line checks.
  EXPECT_NEAR(GreatCircleDistance(50, 4, 51, 4), 111.3, 0.05);
  EXPECT_DOUBLE_EQ(GreatCircleDistance(50, 4, 51, 4, 0), GreatCircleDistance(50, 4, 51, 4));
  // With radius 1 the result is the central angle; the degrees go through
  // the rounded factor.
  EXPECT_NEAR(GreatCircleDistance(50, 4, 51, 4, 1), 1 / kDegPerRadian, 1e-12);
  EXPECT_NEAR(GreatCircleDistance(0, 0, 0, 90, 1), 90 / kDegPerRadian, 1e-12);
  EXPECT_NEAR(GreatCircleDistance(10, 20, -30, 40), GreatCircleDistance(-30, 40, 10, 20), 1e-9);
  // Halfway round the globe.
  EXPECT_NEAR(GreatCircleDistance(0, 0, 0, 180), kEarthRadiusKm * 180 / kDegPerRadian, 1e-6);
}

// The 1e-3 km tolerance allows the small nonzero arc left by rounding in the cosine of the central
// angle.
TEST(GreatCircleDistanceTest, SamePointIsZeroNotANumber) {
  // For some positions the cosine of the central angle comes out a hair
  // above 1; its complement must not go into a square root unclamped.
  const double points[][2] = {{-33.9, 18.4}, {-44.4, 0}, {-86.58, 0}, {50.93272, 4.43579}, {0, 0}};
  // Each point is compared with itself, so the cosine of the central angle should be 1 exactly but
  // may not be.
  for (const auto& p : points) {
    const double d = GreatCircleDistance(p[0], p[1], p[0], p[1]);
    EXPECT_TRUE(std::isfinite(d)) << p[0];
    EXPECT_NEAR(d, 0, 1e-3) << p[0];
  }
}

// A NaN latitude raises kErrInvalidCall; an infinite radius gives an infinite product and raises
// kErrOverflow.
TEST(GreatCircleDistanceTest, NonFiniteResultRaises) {
  EXPECT_EQ(ErrorOf([] { GreatCircleDistance(kNaN, 0, 1, 1); }), kErrInvalidCall);
  EXPECT_EQ(ErrorOf([] { GreatCircleDistance(50, 4, 51, 4, kInf); }), kErrOverflow);
}

// a1 is the bearing at the start towards the end and a2 the bearing at the end back towards the
// start, both east positive in -180..180.
TEST(GreatCircleAnglesTest, EastWestNorthSouth) {
  double a1 = 0, a2 = 0;
  GreatCircleAngles(50, 4, 50, 5, a1, a2);
  EXPECT_GT(a1, 89);
  EXPECT_LT(a1, 90);
  EXPECT_LT(a2, -89);
  EXPECT_GT(a2, -90);

  GreatCircleAngles(50, 5, 50, 4, a1, a2);
  EXPECT_LT(a1, -89);
  EXPECT_GT(a1, -90);
  EXPECT_GT(a2, 89);
  EXPECT_LT(a2, 90);

  // Near 0 and 180 the arccosine form loses digits; a few metres of arc.
  GreatCircleAngles(50, 4, 51, 4, a1, a2);
  // Due north out and due south back; the loose 1e-3 tolerance covers the arccosine's loss of
  // precision near 0 and 180 degrees.
  EXPECT_NEAR(a1, 0, 1e-3);
  EXPECT_NEAR(std::fabs(a2), 180, 1e-3);

  // Across the date line the short way is east.
  GreatCircleAngles(0, 179, 0, -179, a1, a2);
  // The longitude difference of -358 degrees wraps to +2, so the start bearing is east (90) and
  // the return bearing west (-90).
  EXPECT_NEAR(a1, 90, 1e-6);
  EXPECT_NEAR(a2, -90, 1e-6);
}

// Every ordered pair of distinct points from a mix of both hemispheres and both sides of Greenwich
// is compared within a millionth of a degree.
TEST(GreatCircleAnglesTest, BothEndsAgreeWithTheTextbookBearing) {
  const double pts[][2] = {{50.93272, 4.43579}, {48.85, 2.35}, {-33.9, 18.4}, {40.7, -74.0},
                           {35.7, 139.7},      {64.1, -21.9}, {0.5, 0.5},    {-70, 170}};
  for (const auto& p : pts) {
    for (const auto& q : pts) {
      // Pairs are skipped by address, not value, because the list holds no duplicate points.
      if (&p == &q) continue;
      double a1 = 0, a2 = 0;
      GreatCircleAngles(p[0], p[1], q[0], q[1], a1, a2);
      EXPECT_LT(BearingGap(a1, TextbookBearing(p[0], p[1], q[0], q[1])), 1e-6) << p[0] << " to " << q[0];
      EXPECT_LT(BearingGap(a2, TextbookBearing(q[0], q[1], p[0], p[1])), 1e-6) << q[0] << " to " << p[0];
      EXPECT_GE(a1, -180);
      EXPECT_LE(a1, 180);
    }
  }
}

// Cover coincident points, points at both poles and a nearly antipodal pair, where denominators of
// the bearing formula vanish; the outputs start as NaN so a missing write would also fail.
TEST(GreatCircleAnglesTest, DegenerateInputsStayFinite) {
  const double cases[][4] = {{50, 4, 50, 4}, {90, 0, 50, 4}, {-90, 0, 50, 4}, {10, 20, -10, -160}};
  for (const auto& c : cases) {
    double a1 = kNaN, a2 = kNaN;
    GreatCircleAngles(c[0], c[1], c[2], c[3], a1, a2);
    EXPECT_TRUE(std::isfinite(a1) && std::isfinite(a2)) << c[0] << "," << c[1];
  }
}

TEST(IntersectBearingsTest, ExamplesOfTheLocator) {
  double lon = 0, lat = 0;
  // Station at longitude 0, latitude 50 looking due east, and one at longitude 10, latitude 40
  // looking due north; the east-going great circle sinks below 50 degrees by longitude 10, hence
  // 49.57.
  IntersectBearings(0, 50, 90, 10, 40, 0, lon, lat);
  EXPECT_NEAR(lon, 10, 0.01);
  EXPECT_NEAR(lat, 49.57, 0.01);

  // West of Greenwich the longitude comes back in 0..360.
  IntersectBearings(0, 50, 270, -10, 40, 0, lon, lat);
  EXPECT_NEAR(lon, 350, 0.01);
  EXPECT_NEAR(lat, 49.57, 0.01);
}

// Bearings are derived from a chosen strike with GreatCircleAngles, then IntersectBearings must
// find that strike again, which checks that both routines use the same bearing convention.
TEST(IntersectBearingsTest, RecoversAStrikeFromItsBearings) {
  struct Case {
    double sLon1, sLat1, sLon2, sLat2, lon, lat;
  } cases[] = {
      {4.43579, 50.93272, 11.5, 48.1, 8.0, 53.0},   // north of both
      {4.43579, 50.93272, 11.5, 48.1, 6.0, 45.0},   // south
      {4.43579, 50.93272, -3.2, 55.9, 0.5, 47.0},   // between, to the south
      {20.0, -10.0, 30.0, -12.0, 25.0, 5.0},        // southern hemisphere stations
      {-70.0, 40.0, -60.0, 45.0, -65.0, 30.0},      // western hemisphere
  };
  for (const auto& c : cases) {
    double b1 = 0, b2 = 0, unused = 0;
    // Only the bearing at the station matters here, so the return bearing goes to a throwaway
    // variable.
    GreatCircleAngles(c.sLat1, c.sLon1, c.lat, c.lon, b1, unused);
    GreatCircleAngles(c.sLat2, c.sLon2, c.lat, c.lon, b2, unused);
    double lon = 0, lat = 0;
    IntersectBearings(c.sLon1, c.sLat1, b1, c.sLon2, c.sLat2, b2, lon, lat);
    // IntersectBearings returns longitudes in 0..360, so a western strike such as -65 is expected
    // as 295.
    const double expectedLon = c.lon < 0 ? c.lon + 360 : c.lon;
    EXPECT_NEAR(lon, expectedLon, 0.01) << c.lon << "," << c.lat;
    EXPECT_NEAR(lat, c.lat, 0.01) << c.lon << "," << c.lat;
  }
}

TEST(IntersectBearingsTest, IdenticalCirclesGiveTheOrigin) {
  double lon = kNaN, lat = kNaN;
  // Identical circles have a zero cross product, which leaves the crossing at the origin instead
  // of dividing by zero.
  IntersectBearings(5, 50, 30, 5, 50, 30, lon, lat);
  EXPECT_DOUBLE_EQ(lon, 0);
  EXPECT_DOUBLE_EQ(lat, 0);
}

// Each case gives two points with their bearings and the expected crossing on flat map
// coordinates.
TEST(IntersectLinesTest, CrossingsOnTheMap) {
  struct Case {
    double x1, y1, b1, x2, y2, b2, x, y;
  } cases[] = {
      {0, 0, 45, 10, 0, 315, 5, 5},
      {0, 0, 45, 10, 0, -45, 5, 5},
      {100, 100, 90, 200, 0, 0, 200, 100},  // a north bearing is steep but finite
      {0, 0, 225, 10, 0, 135, 5, 5},        // bearing lines have no direction
  };
  for (const auto& c : cases) {
    double x = 0, y = 0;
    IntersectLines(c.x1, c.y1, c.b1, c.x2, c.y2, c.b2, x, y);
    EXPECT_NEAR(x, c.x, 1e-6) << c.b1 << "/" << c.b2;
    EXPECT_NEAR(y, c.y, 1e-6) << c.b1 << "/" << c.b2;
  }
}

TEST(IntersectLinesTest, ParallelLinesLandFarOutside) {
  double x = 0, y = 0;
  // Identical bearings from different points give parallel lines; the result must still be a
  // finite point far off the map rather than an error.
  IntersectLines(0, 0, 45, 10, 0, 45, x, y);
  EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
  EXPECT_GT(std::fabs(x), 1e6);
}

TEST(IntersectLinesTest, OverflowRaises) {
  double x = 0, y = 0;
  // The two y values are near the largest double, so their difference and the crossing point
  // overflow, which must raise kErrOverflow.
  EXPECT_EQ(ErrorOf([&] { IntersectLines(0, 1e308, 45, 10, -1e308, 45, x, y); }), kErrOverflow);
}

TEST(GlobeToMapXYTest, CentreAndDirections) {
  const double cLon = 4.43579, cLat = 50.93272, radius = 2000;
  double x = 0, y = 0;
  // The centre itself maps to half of kMapPixels on both axes, which these checks expect to be
  // 278.5.
  GlobeToMapXY(cLon, cLat, radius, cLon, cLat, x, y);
  EXPECT_DOUBLE_EQ(x, 278.5);
  EXPECT_DOUBLE_EQ(y, 278.5);

  GlobeToMapXY(cLon, cLat, radius, cLon, 45, x, y);  // due south
  EXPECT_NEAR(x, 278.5, 1e-9);
  EXPECT_LT(y, 278.5);

  GlobeToMapXY(cLon, cLat, radius, cLon, 55, x, y);  // due north
  EXPECT_NEAR(x, 278.5, 1e-9);
  EXPECT_GT(y, 278.5);

  // On this map x grows to the east and y grows to the north, and the geodesic to an eastern point
  // at the same latitude starts out slightly north of east.
  GlobeToMapXY(cLon, cLat, radius, 12, cLat, x, y);  // east, the geodesic leaves a little north of east
  EXPECT_GT(x, 278.5);
  EXPECT_GT(y, 278.5);
  EXPECT_LT(y - 278.5, x - 278.5);

  GlobeToMapXY(cLon, cLat, radius, -0.12, 51.5, x, y);  // London: west, a little north
  EXPECT_LT(x, 278.5);
  EXPECT_GT(y, 278.5);

  // Points more than a quarter of the globe away make the cosine of the arc negative, so the
  // computed distance goes negative and the projection returns (-1, -1).
  for (const auto& far : {std::pair{cLon + 150, -20.0}, std::pair{cLon - 120, 10.0}, std::pair{cLon, -60.0}}) {
    GlobeToMapXY(cLon, cLat, radius, far.first, far.second, x, y);  // beyond a quarter of the globe
    EXPECT_DOUBLE_EQ(x, -1) << far.first << "," << far.second;
    EXPECT_DOUBLE_EQ(y, -1) << far.first << "," << far.second;
  }
}

TEST(GlobeToMapXYTest, ScaleFollowsTheEllipsoid) {
  // One degree of latitude along a meridian near 50 N is about 111.23 km on
  // the ellipsoid; with a 2000 km radius that is 278.5 * 111.23 / 2000 px.
  double x = 0, y = 0;
  // One degree north of the centre; the y offset is the ellipsoidal distance divided by the
  // radius, times half of kMapPixels: 278.5 x 111.23 / 2000 is about 15.49 px.
  GlobeToMapXY(4, 50, 2000, 4, 51, x, y);
  EXPECT_NEAR(y - 278.5, 278.5 * 111.23 / 2000, 0.01);
  // The pixel scale is inversely proportional to the radius.
  double x2 = 0, y2 = 0;
  // Halving the radius must exactly double the pixel offset, because the radius only divides the
  // distance.
  GlobeToMapXY(4, 50, 1000, 4, 51, x2, y2);
  EXPECT_NEAR(y2 - 278.5, 2 * (y - 278.5), 1e-9);
}

TEST(GlobeToMapXYTest, ZeroRadiusRaises) {
  double x = 0, y = 0;
  // With zero radius a nonzero distance divided by it raises kErrDivByZero, zero divided by zero
  // raises kErrOverflow, and a subnormal radius yields an infinite ratio, also kErrOverflow.
  EXPECT_EQ(ErrorOf([&] { GlobeToMapXY(4, 50, 0, 5, 51, x, y); }), kErrDivByZero);
  EXPECT_EQ(ErrorOf([&] { GlobeToMapXY(4, 50, 0, 4, 50, x, y); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([&] { GlobeToMapXY(4, 50, 1e-320, 5, 51, x, y); }), kErrOverflow);
}

// Values are floored to whole seconds, so negatives show a degree one lower plus positive minutes:
// -4.5 is -5 degrees and 30 minutes, since -5 + 30/60 = -4.5.
TEST(ShowDegMinSecTest, Texts) {
  struct Case {
    double value;
    const char *deg, *min, *sec;
  } cases[] = {
      {4.5, "004", "30", "00"},        {-4.5, "-005", "30", "00"}, {-0.25, "-001", "45", "00"},
      {50.93272, "050", "55", "57"},   {0, "000", "00", "00"},     {359.99, "359", "59", "24"},
      {-179.5, "-180", "30", "00"},    {1234.5, "1234", "30", "00"},
  };
  for (const auto& c : cases) {
    std::string d, m, s;
    ShowDegMinSec(c.value, d, m, s);
    EXPECT_EQ(d, c.deg) << c.value;
    EXPECT_EQ(m, c.min) << c.value;
    EXPECT_EQ(s, c.sec) << c.value;
  }
}

// Rebuilding the value from the three texts must never exceed it and must lie less than one second
// below it, which is what flooring to the second means.
TEST(ShowDegMinSecTest, TextsGiveTheValueBackToTheSecond) {
  for (double v = -180; v <= 180; v += 0.7391) {
    std::string d, m, s;
    ShowDegMinSec(v, d, m, s);
    // std::stoi accepts the leading minus sign and zero padding, so the degree text converts back
    // directly.
    const double back = std::stoi(d) + std::stoi(m) / 60.0 + std::stoi(s) / 3600.0;
    ASSERT_LE(back, v + 1e-9) << v;
    ASSERT_GT(back, v - 1.0 / 3600 - 1e-9) << v;
  }
}

// Each table case has at most five decimals, so n / 100000 degrees is exactly n x 36 / 1000
// seconds and can be checked in integers.
TEST(ShowDegMinSecTest, ValuesWithFiveDecimalsShowTheirTrueSeconds) {
  // Values whose product with 3600 lands a hair off the whole second in
  // binary, and values just short of one.
  struct Case {
    double value;
    const char *deg, *min, *sec;
  } cases[] = {
      {4.35, "004", "21", "00"},     {-4.35, "-005", "39", "00"},   {4.49, "004", "29", "24"},
      {-4.49, "-005", "30", "36"},   {0.00028, "000", "00", "01"},  {-0.00001, "-001", "59", "59"},
      {0.00027, "000", "00", "00"},  {179.99999, "179", "59", "59"}, {-179.99999, "-180", "00", "00"},
      {50.93250, "050", "55", "57"}, {12.55750, "012", "33", "27"},  {-89.965, "-090", "02", "06"},
  };
  for (const auto& c : cases) {
    std::string d, m, s;
    ShowDegMinSec(c.value, d, m, s);
    EXPECT_EQ(d + " " + m + " " + s, std::string(c.deg) + " " + c.min + " " + c.sec) << c.value;
  }
  // Every n / 100000 degrees of a sweep over both hemispheres against the
  // seconds worked out in whole numbers: n x 36 / 1000, rounded down.
  const auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); };
  int wrong = 0;
  // A step of 997 reaches about 36 thousand values across -180..180 without testing every one.
  for (int64_t n = -18000000; n <= 18000000; n += 997) {
    const int64_t total = floorDiv(n * 36, 1000);
    const int64_t mins = floorDiv(total, 60);
    std::string d, m, s;
    ShowDegMinSec(static_cast<double>(n) / 100000.0, d, m, s);
    // Minutes and seconds are reduced into 0..59 with a double modulo, since C++ remainders keep
    // the sign of the dividend.
    const bool ok = std::stoll(d) == floorDiv(total, 3600) && std::stoll(m) == ((mins % 60) + 60) % 60 &&
                    std::stoll(s) == ((total % 60) + 60) % 60;
    // Only the first five mismatches are reported, so a systematic error does not flood the log;
    // the count still covers all of them.
    if (!ok && ++wrong <= 5) ADD_FAILURE() << n << " shows " << d << " " << m << " " << s;
  }
  EXPECT_EQ(wrong, 0);
}

// NaN and a value too large for the degree text both raise kErrOverflow.
TEST(ShowDegMinSecTest, OutOfRangeRaises) {
  std::string d, m, s;
  EXPECT_EQ(ErrorOf([&] { ShowDegMinSec(kNaN, d, m, s); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([&] { ShowDegMinSec(1e9, d, m, s); }), kErrOverflow);
}

// The geometry as it computed every sine and cosine of the stations and
// the map centre for each strike: the cached trigonometry must give the
// same bits and raise the same errors.
namespace before {

double Divide(double num, double den) {
  // A zero divisor raises kErrOverflow for 0/0 and kErrDivByZero otherwise, the same split the
  // GlobeToMapXY tests expect.
  if (den == 0.0) Raise(num == 0.0 ? kErrOverflow : kErrDivByZero);
  const double r = num / den;
  // A finite divisor can still overflow the quotient, as a subnormal radius does.
  if (!std::isfinite(r)) Raise(kErrOverflow);
  return r;
}
// Raises kErrOverflow for NaN as well as for infinity.
double Finite(double v) {
  if (!std::isfinite(v)) Raise(kErrOverflow);
  return v;
}
// Negative arguments, produced by rounding, become 0, so the square root never yields NaN.
double SqrtClamped(double v) { return std::sqrt(std::max(0.0, v)); }
double Norm3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2, double radius) {
  lat1 = lat1 / kDegPerRadian;
  lon1 = lon1 / kDegPerRadian;
  lat2 = lat2 / kDegPerRadian;
  lon2 = lon2 / kDegPerRadian;
  // Cosine of the central angle by the spherical law of cosines; for a point with itself it can
  // come out a hair above 1.
  const double c = std::sin(lat1) * std::sin(lat2) + std::cos(lat2) * std::cos(lat1) * std::cos(lon2 - lon1);
  const double s = SqrtClamped(1.0 - c * c);
  // The angle whose cosine is c and whose sine is s, in 0..pi since s is never negative.
  const double central = Atan2Full(c, s);
  // A radius of 0 selects the fixed default radius in kilometres.
  if (radius == 0.0) radius = 6378137.0 / 1000.0;
  return Finite(central * radius);
}

void GreatCircleAngles(double lat1, double lon1, double lat2, double lon2, double& a1, double& a2) {
  const double k = 180.0 / kPi;
  // a and b are colatitudes, the angular distances of the two points from the north pole.
  const double a = kPi / 2.0 - lat1 / k;
  const double b = kPi / 2.0 - lat2 / k;
  double C = (lon2 - lon1) / k;
  // Wraps the longitude difference into -pi..pi so the short way round is used: -358 degrees
  // becomes +2.
  C = WrapToRange(C + kPi, 2.0 * kPi) - kPi;

  // cosc and sinc are the cosine and sine of the arc between the points.
  const double cosc = std::cos(a) * std::cos(b) + std::sin(a) * std::sin(b) * std::cos(C);
  const double sinc = SqrtClamped(1.0 - cosc * cosc);

  double cosT1 = 0.0;
  // When the point sits at a pole or coincides with the other point this denominator is zero; the
  // cosine stays 0 and the bearing comes out as 90 degrees.
  if (sinc * std::sin(a) != 0.0) cosT1 = (std::cos(b) - std::cos(a) * cosc) / (sinc * std::sin(a));
  double cosT2 = 0.0;
  if (sinc * std::sin(b) != 0.0) cosT2 = (std::cos(a) - std::cos(b) * cosc) / (sinc * std::sin(b));
  // NaN from bad inputs raises here; clamping then keeps rounding above 1 from making the square
  // roots below NaN.
  cosT1 = std::clamp(Finite(cosT1), -1.0, 1.0);
  cosT2 = std::clamp(Finite(cosT2), -1.0, 1.0);

  // Each bearing comes out unsigned in 0..180, as the angle whose cosine is cosT; its sign comes
  // from the direction of travel.
  const double t1 = Atan2Full(cosT1, std::sqrt(1.0 - cosT1 * cosT1)) * k;
  const double t2 = Atan2Full(cosT2, std::sqrt(1.0 - cosT2 * cosT2)) * k;
  // A negative longitude difference means the end lies to the west, so the start bearing is
  // negative and the return bearing positive.
  if (C < 0.0) {
    a1 = -t1;
    a2 = t2;
  } else {
    a1 = t1;
    a2 = -t2;
  }
}

void IntersectBearings(double lon1, double lat1, double bearing1, double lon2, double lat2,
                       double bearing2, double& lon, double& lat) {
  const double l1 = lon1 / kDegPerRadian, p1 = lat1 / kDegPerRadian;
  // Adding 90 degrees to each bearing turns it into the direction of the normal of its great
  // circle.
  const double b1 = (bearing1 + 90.0) / kDegPerRadian;
  const double l2 = lon2 / kDegPerRadian, p2 = lat2 / kDegPerRadian;
  const double b2 = (bearing2 + 90.0) / kDegPerRadian;

  // A point (lon, lat) of the unit sphere is (sin lat, -cos lat cos lon,
  // cos lat sin lon); u1, u2 are the normals of the two great circles.
  const double u1x = std::cos(b1) * std::cos(p1);
  // Components of the normal u1 to the first great circle, in the point layout described above.
  const double u1y = std::sin(l1) * std::sin(b1) + std::cos(l1) * std::sin(p1) * std::cos(b1);
  const double u1z = std::cos(l1) * std::sin(b1) - std::sin(l1) * std::sin(p1) * std::cos(b1);
  const double u2x = std::cos(b2) * std::cos(p2);
  const double u2y = std::sin(l2) * std::sin(b2) + std::cos(l2) * std::sin(p2) * std::cos(b2);
  const double u2z = std::cos(l2) * std::sin(b2) - std::sin(l2) * std::sin(p2) * std::cos(b2);

  // The cross product of the two normals points along the line through both crossings.
  const double cx = u1y * u2z - u1z * u2y;
  const double cy = u1z * u2x - u1x * u2z;
  const double cz = u1x * u2y - u1y * u2x;

  // If cx is zero the crossing stays at (0, 0, 0), which the code below turns into longitude 0,
  // latitude 0.
  double ix = 0.0, iy = 0.0, iz = 0.0;
  if (cx != 0.0) {
    // Scaling by cx makes the first component 1, so before normalising ix is always positive and
    // the hemisphere choice is left to the step below.
    const double ry = Divide(cy, cx);
    const double rz = Divide(cz, cx);
    const double n = Finite(std::sqrt(1.0 + ry * ry + rz * rz));
    ix = 1.0 / n;
    iy = ry / n;
    iz = rz / n;
  }

  // Of the two antipodal crossings take the one nearer to the stations.
  const double s1x = std::sin(p1), s1y = -std::cos(p1) * std::cos(l1), s1z = std::cos(p1) * std::sin(l1);
  const double s2x = std::sin(p2), s2y = -std::cos(p2) * std::cos(l2), s2z = std::cos(p2) * std::sin(l2);
  // Sums of chord lengths from each candidate crossing to both stations; the antipode is taken
  // only when its sum is strictly smaller.
  const double near = Norm3(ix - s2x, iy - s2y, iz - s2z) + Norm3(ix - s1x, iy - s1y, iz - s1z);
  const double far = Norm3(-ix - s2x, -iy - s2y, -iz - s2z) + Norm3(-ix - s1x, -iy - s1y, -iz - s1z);
  if (far < near) {
    ix = -ix;
    iy = -iy;
    iz = -iz;
  }

  // c is the cosine of the latitude, from ix being its sine.
  const double c = SqrtClamped(1.0 - ix * ix);
  double p = 0.0, q = 0.0;
  // At a pole the longitude is undefined; p and q stay 0 and the longitude comes out as 0.
  if (c != 0.0) {
    p = iy / (-c);
    q = iz / c;
  }
  // c is never negative, so the angle lies in 0..90 or 270..360 degrees; the next line turns the
  // latter into negative latitudes.
  lat = Atan2Full(c, ix) * kDegPerRadian;
  if (lat > 180.0) lat = lat - 360.0;
  // p and q are the cosine and sine of the longitude, giving a longitude in 0..360.
  lon = Atan2Full(p, q) * kDegPerRadian;
}

void GlobeToMapXY(double centreLon, double centreLat, double radiusKm, double lon, double lat,
                  double& x, double& y) {
  // Ellipsoid semi-axes: b follows from a and the flattening f.
  const double a = kWgs84A;
  const double f = 1.0 / kWgs84InvF;
  const double b = (1.0 - f) * a;
  const double rad = kPi / 180.0;

  const double L = (lon - centreLon) * rad;
  // Reduced latitudes of the map centre and the point on the ellipsoid.
  const double U1 = std::atan((1.0 - f) * std::tan(centreLat * rad));
  const double U2 = std::atan((1.0 - f) * std::tan(lat * rad));
  const double sinU1 = std::sin(U1), cosU1 = std::cos(U1);
  const double sinU2 = std::sin(U2), cosU2 = std::cos(U2);

  // One pass of the inverse formula; lambda is not iterated further.
  double lambda = L;
  // Starts from the longitude difference itself; after the single update below, only the azimuth
  // uses the new lambda.
  double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
  const double e1 = cosU2 * sinLambda;
  const double e2 = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
  // Sine and cosine of the angular distance sigma on the auxiliary sphere.
  const double sinSigma = std::sqrt(e1 * e1 + e2 * e2);
  const double cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
  const double sigma = Atan2Full(cosSigma, sinSigma);
  // t is the tangent of sigma; it goes negative beyond a quarter of the globe, where cosSigma is
  // negative, and that sign later selects the off-map result.
  const double t = cosSigma != 0.0 ? sinSigma / cosSigma : 0.0;
  // Zero denominators, for coincident points or along the equator, fall back to 0 instead of
  // dividing.
  const double sinAlpha = sinSigma != 0.0 ? cosU1 * cosU2 * sinLambda / sinSigma : 0.0;
  const double cos2Alpha = 1.0 - sinAlpha * sinAlpha;
  const double cos2SigmaM = cos2Alpha != 0.0 ? cosSigma - 2.0 * sinU1 * sinU2 / cos2Alpha : 0.0;
  const double C = f / 16.0 * cos2Alpha * (4.0 + f * (4.0 - 3.0 * cos2Alpha));
  // The updated lambda feeds only the azimuth theta, not the distance terms above.
  lambda = L + (1.0 - C) * f * sinAlpha *
                   (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM)));

  // Series coefficients A and B of the inverse formula, from the second eccentricity scaled by
  // cos2Alpha.
  const double uSq = cos2Alpha * (a * a - b * b) / (b * b);
  const double A = 1.0 + uSq / 16384.0 * (4096.0 + uSq * (-768.0 + uSq * (320.0 - 175.0 * uSq)));
  const double B = uSq / 1024.0 * (256.0 + uSq * (-128.0 + uSq * (74.0 - 47.0 * uSq)));
  const double deltaSigma =
      B * sinSigma *
      (cos2SigmaM + B / 4.0 * (cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM) -
                               B / 6.0 * cos2SigmaM * (-3.0 + 4.0 * sinSigma * sinSigma) *
                                   (-3.0 + 4.0 * cos2SigmaM * cos2SigmaM)));
  // The distance is built from tan sigma, not sigma, so it is negative when sigma exceeds a
  // quarter turn.
  const double s = b * A * (t - deltaSigma);

  sinLambda = std::sin(lambda);
  cosLambda = std::cos(lambda);
  // theta is the direction to the point measured anticlockwise from east, since Atan2Full takes
  // the east component first and the north component second.
  const double theta = Atan2Full(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda);

  // Passing s through a times atan(s / a) keeps the sign of s while bounding its size, then it is
  // converted to kilometres.
  const double d = a * std::atan(s / a);
  // r is the distance as a fraction of the map radius; 1 puts the point on the map's edge.
  const double r = Divide(d / 1000.0, radiusKm);
  if (r < 0.0) {
    x = -1.0;
    y = -1.0;
    return;
  }
  // Both expressions equal half of kMapPixels plus half of kMapPixels times r times the east or
  // north component, so r = 0 lands in the centre.
  const double rx = kMapPixels - (kMapPixels / 2.0 - kMapPixels / 2.0 * r * std::cos(theta));
  const double ry = kMapPixels - (kMapPixels / 2.0 - kMapPixels / 2.0 * r * std::sin(theta));
  x = Finite(rx);
  y = Finite(ry);
}

}  // namespace before

// A result as bits, or the error raised on the way.
struct Outcome {
  // Error code raised while computing, 0 when none was raised.
  int error = 0;
  // Results as raw bit patterns, so NaN payloads and the sign of zero count as differences.
  std::vector<std::uint64_t> bits;
  // Defaulted equality compares the error code and every bit pattern.
  bool operator==(const Outcome&) const = default;
};

// Runs f, which returns its results as doubles, and records either the raised error or the bits; a
// failed call keeps no bits.
template <class F>
Outcome OutcomeOf(F&& f) {
  Outcome o;
  std::vector<double> values;
  // ErrorOf catches whatever error f raises and returns its code, 0 meaning none.
  o.error = ErrorOf([&] { values = f(); });
  if (o.error == 0) {
    for (double v : values) o.bits.push_back(std::bit_cast<std::uint64_t>(v));
  }
  return o;
}

// Places of stations and map centres: ordinary, sharing a longitude or a
// latitude, at the poles, on the date line, signed zeros, and ones no
// formula can use.
std::vector<std::pair<double, double>> EdgePlaces() {
  // The NaN longitude and the infinite latitude make every routine raise, so the comparison also
  // covers which error each raises.
  return {{8.5, 47.4},   {8.5, -12.0},   {-30.0, 47.4},   {-122.3, 37.8}, {0.0, 0.0},    {-0.0, -0.0}, {0.0, -0.0},  {180.0, 90.0},
          {-180.0, -90.0}, {179.999, 0.001}, {360.0, 45.0}, {1e6, 89.999}, {kNaN, 10.0}, {10.0, kInf}};
}

TEST(GlobeTrigTest, CachedTrigonometryGivesTheBitsOfTheFullFormulas) {
  // A fixed seed makes every run replay the same 3000 rounds.
  std::mt19937_64 gen(20261215);
  // Ranges extend past the valid longitudes, latitudes and bearings, so wrapping and out-of-range
  // handling are compared too.
  std::uniform_real_distribution<double> lonOf(-200.0, 200.0), latOf(-95.0, 95.0), bearingOf(-10.0, 370.0);
  std::vector<std::pair<double, double>> places = EdgePlaces();
  // 14 edge places plus 12 random ones give 26 places to choose from.
  for (int k = 0; k < 12; ++k) places.push_back({lonOf(gen), latOf(gen)});
  // More places than the cache holds, so that entries are replaced and asked
  // for again.
  GlobeTrigCache cache;
  // Counts rounds where both the crossing and the projection succeeded, so the test is not
  // satisfied by matching errors alone.
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    const auto& [lon1, lat1] = places[gen() % places.size()];
    const auto& [lon2, lat2] = places[gen() % places.size()];
    const auto& [clon, clat] = places[gen() % places.size()];
    double b1 = bearingOf(gen), b2 = bearingOf(gen), lon = lonOf(gen), lat = latOf(gen);
    // Every seventh round both stations look along the same bearing, giving parallel or, from the
    // same place, identical circles.
    if (round % 7 == 0) b2 = b1;  // parallel or identical circles
    if (round % 11 == 0) lat = lat1;
    // Every thirteenth round uses radius 0, which selects the default radius for the distance and
    // divides by zero in the projection.
    const double radius = round % 13 == 0 ? 0.0 : 500.0 + round;
    SCOPED_TRACE(::testing::Message() << "round " << round);

    // Each routine runs three ways on the same inputs: the reference formula, the plain call and
    // the overload taking cached place or centre trigonometry.
    const Outcome crossOld = OutcomeOf([&] {
      double x = 0, y = 0;
      before::IntersectBearings(lon1, lat1, b1, lon2, lat2, b2, x, y);
      return std::vector<double>{x, y};
    });
    EXPECT_EQ(crossOld, OutcomeOf([&] {
                double x = 0, y = 0;
                IntersectBearings(lon1, lat1, b1, lon2, lat2, b2, x, y);
                return std::vector<double>{x, y};
              }));
    EXPECT_EQ(crossOld, OutcomeOf([&] {
                double x = 0, y = 0;
                IntersectBearings(cache.Place(lon1, lat1), b1, cache.Place(lon2, lat2), b2, x, y);
                return std::vector<double>{x, y};
              }));

    const Outcome mapOld = OutcomeOf([&] {
      double x = 0, y = 0;
      before::GlobeToMapXY(clon, clat, radius, lon, lat, x, y);
      return std::vector<double>{x, y};
    });
    EXPECT_EQ(mapOld, OutcomeOf([&] {
                double x = 0, y = 0;
                GlobeToMapXY(clon, clat, radius, lon, lat, x, y);
                return std::vector<double>{x, y};
              }));
    EXPECT_EQ(mapOld, OutcomeOf([&] {
                double x = 0, y = 0;
                GlobeToMapXY(cache.Centre(clon, clat), radius, lon, lat, x, y);
                return std::vector<double>{x, y};
              }));

    // Distances from the first station to the random point, with the same radius as the
    // projection.
    const Outcome distanceOld = OutcomeOf([&] { return std::vector<double>{before::GreatCircleDistance(lat1, lon1, lat, lon, radius)}; });
    EXPECT_EQ(distanceOld, OutcomeOf([&] { return std::vector<double>{GreatCircleDistance(lat1, lon1, lat, lon, radius)}; }));
    EXPECT_EQ(distanceOld,
              OutcomeOf([&] { return std::vector<double>{GreatCircleDistance(cache.Place(lon1, lat1), lat, lon, radius)}; }));

    // Bearings from the random point to the second station; the cached overload takes the second
    // end as a cached place.
    const Outcome anglesOld = OutcomeOf([&] {
      double a1 = 0, a2 = 0;
      before::GreatCircleAngles(lat, lon, lat2, lon2, a1, a2);
      return std::vector<double>{a1, a2};
    });
    EXPECT_EQ(anglesOld, OutcomeOf([&] {
                double a1 = 0, a2 = 0;
                GreatCircleAngles(lat, lon, lat2, lon2, a1, a2);
                return std::vector<double>{a1, a2};
              }));
    EXPECT_EQ(anglesOld, OutcomeOf([&] {
                double a1 = 0, a2 = 0;
                GreatCircleAngles(lat, lon, cache.Place(lon2, lat2), a1, a2);
                return std::vector<double>{a1, a2};
              }));
    // A round counts only when neither the crossing nor the projection raised.
    compared += crossOld.error == 0 && mapOld.error == 0 ? 1 : 0;
    // Stops at the first failing round so a mismatch is reported once rather than for thousands of
    // rounds.
    if (HasFailure()) break;
  }
  // At least a third of the 3000 rounds must reach the comparison of results.
  EXPECT_GT(compared, 1000) << "most rounds must compare results, not only errors";
}

}  // namespace
}  // namespace pv
