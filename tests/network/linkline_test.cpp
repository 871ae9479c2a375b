/*
 * Checks how a strike is written for the link. FormatLinkLine writes the time half a second late
 * with six fraction digits, then distance and bearing to one decimal and a trailing integer,
 * ending in "\n\r". SecondFraction gives the fraction digits alone, and LinkLineFor decides
 * whether a strike is sent and measures it from this station. The time table sits on millisecond
 * rounding boundaries and on the date rollovers a carried second causes.
 */
#include "network/linkline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/globe.h"
#include "platform/clock.h"
#include "platform/locale.h"

namespace pv {
namespace {

// A time with a fraction of a second given in ten-thousandths, so the
// table can sit right on the rounding boundaries.
double At(int y, int mo, int d, int h, int mi, int s, int tenThousandths) {
  // Dividing by 86400 turns seconds into the day units the times use; 3000 ten-thousandths add 0.3
  // s.
  return MakeDate(y, mo, d, h, mi, s) + tenThousandths / 10000.0 / 86400.0;
}

struct LinkTimeCase {
  double t;
  std::string written;  // date, time and the six fraction digits
};
// Lets gtest name a failing case by its expected text.
void PrintTo(const LinkTimeCase& c, std::ostream* os) { *os << c.written; }

class LinkLineTime : public ::testing::TestWithParam<LinkTimeCase> {};

TEST_P(LinkLineTime, IsThePreciseTimePlusHalfASecond) {
  const std::string line = FormatLinkLine(GetParam().t, 123.44, 45.06, -1, {});
  EXPECT_EQ(line, GetParam().written + ", 000123.4, 045.1, -1\n\r");
}

// 0.4994 s plus 0.5 is 0.9994, written .999000; 0.4995 gives 0.9995, which rounds to 1.000 and
// carries into the next second; 0.5005 gives .001000.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkLineTime,
    ::testing::Values(
        LinkTimeCase{At(2026, 12, 13, 12, 0, 0, 3000), "2026-12-13 12:00:00.800000"},
        LinkTimeCase{At(2026, 12, 13, 12, 0, 0, 7000), "2026-12-13 12:00:01.200000"},
        LinkTimeCase{At(2026, 12, 13, 12, 0, 0, 0), "2026-12-13 12:00:00.500000"},
        LinkTimeCase{At(2026, 12, 13, 12, 0, 0, 5000), "2026-12-13 12:00:01.000000"},
        LinkTimeCase{At(2026, 12, 13, 12, 0, 0, 4994), "2026-12-13 12:00:00.999000"},
        LinkTimeCase{At(2026, 12, 13, 12, 0, 0, 4995), "2026-12-13 12:00:01.000000"},
        LinkTimeCase{At(2026, 12, 13, 12, 0, 0, 4996), "2026-12-13 12:00:01.000000"},
        LinkTimeCase{At(2026, 12, 13, 12, 0, 0, 4999), "2026-12-13 12:00:01.000000"},
        LinkTimeCase{At(2026, 12, 13, 12, 0, 0, 5004), "2026-12-13 12:00:01.000000"},
        LinkTimeCase{At(2026, 12, 13, 12, 0, 0, 5005), "2026-12-13 12:00:01.001000"},
        LinkTimeCase{At(2026, 12, 13, 12, 0, 0, 9996), "2026-12-13 12:00:01.500000"},
        // Midnight, month end, year end and a leap day.
        LinkTimeCase{At(2026, 12, 13, 23, 59, 59, 4996), "2026-12-14 00:00:00.000000"},
        LinkTimeCase{At(2026, 12, 13, 23, 59, 59, 7000), "2026-12-14 00:00:00.200000"},
        LinkTimeCase{At(2026, 4, 30, 23, 59, 59, 4995), "2026-05-01 00:00:00.000000"},
        LinkTimeCase{At(2026, 12, 31, 23, 59, 59, 4999), "2027-01-01 00:00:00.000000"},
        LinkTimeCase{At(2026, 12, 31, 23, 59, 59, 4994), "2026-12-31 23:59:59.999000"},
        LinkTimeCase{At(2028, 2, 28, 23, 59, 59, 6000), "2028-02-29 00:00:00.100000"},
        LinkTimeCase{At(2027, 2, 28, 23, 59, 59, 6000), "2027-03-01 00:00:00.100000"}));

TEST(LinkLine, FieldsUseThePointAndTheProfilesTimeSeparator) {
  // With decimal ',', date '.' and time '.', the line still writes '-' in the date and '.' in
  // numbers, taking only the time separator. 359.96 rounds to 360.0 without wrapping.
  const LocaleProfile profile{',', '.', '.'};
  EXPECT_EQ(FormatLinkLine(At(2026, 12, 13, 12, 0, 0, 3000), 1234567.89, 359.96, 7, profile),
            "2026-12-13 12.00.00.800000, 1234567.9, 360.0, 7\n\r");
}

TEST(SecondFractionPart, KeepsItsOwnDigitsAndDoesNotCarry) {
  EXPECT_EQ(SecondFraction(At(2026, 12, 13, 12, 0, 0, 3000)), ".800");
  EXPECT_EQ(SecondFraction(At(2026, 12, 13, 12, 0, 0, 7000)), ".200");
  // 0.4996 s plus half a second is 0.9996, kept as .999 here, though the whole line writes
  // 01.000000.
  EXPECT_EQ(SecondFraction(At(2026, 12, 13, 12, 0, 0, 4996)), ".999");
  // Rounding to 1.0000 gives ".000"; the line writer carries the second.
  EXPECT_EQ(SecondFraction(At(2026, 12, 13, 12, 0, 0, 4999) + 0.00009 / 86400.0), ".000");
}

// Of the cases tried, only state 7 with both strike coordinates non-zero and reject 0 yields a
// line.
TEST(LinkLineFor, SendsOnlyALocatedGlobeStrikeToAConnectedViewer) {
  const double now = At(2026, 12, 13, 12, 0, 0, 3000);
  struct Case {
    int16_t state;
    double strikeLon, strikeLat;
    int16_t reject;
    bool sent;
  };
  for (const Case& c : {Case{7, 5.0, 51.0, 0, true}, Case{2, 5.0, 51.0, 0, false},
                        Case{0, 5.0, 51.0, 0, false}, Case{7, 5.0, 51.0, 1, false},
                        Case{7, 0.0, 51.0, 0, false}, Case{7, 5.0, 0.0, 0, false},
                        Case{7, 5.0, 51.0, -1, false}}) {
    // Copied because LinkLineFor takes the strike longitude by reference and may change it.
    double lon = c.strikeLon;
    const auto line = LinkLineFor(c.state, now, 4.43579, 50.93272, lon, c.strikeLat, c.reject, {});
    EXPECT_EQ(line.has_value(), c.sent) << c.state << " " << c.strikeLon << " " << c.reject;
  }
}

TEST(LinkLineFor, DistanceAndBearingFromThisStation) {
  double lon = 4.43579;
  const auto line = LinkLineFor(7, At(2026, 12, 13, 12, 0, 0, 3000), 4.43579, 50.93272, lon,
                                51.93272, 0, {});
  ASSERT_TRUE(line.has_value());
  // One degree of latitude due north.
  EXPECT_EQ(*line, "2026-12-13 12:00:00.800000, 000111.3, 000.0, -1\n\r");
}

TEST(LinkLineFor, StrikeLongitudeBeyond180IsBroughtBackInTheCallersVariable) {
  double lon = 350.0;
  const auto line =
      LinkLineFor(7, At(2026, 12, 13, 12, 0, 0, 3000), 4.43579, 50.93272, lon, 51.0, 0, {});
  EXPECT_DOUBLE_EQ(lon, -10.0);
  double west = -10.0;
  const auto same =
      LinkLineFor(7, At(2026, 12, 13, 12, 0, 0, 3000), 4.43579, 50.93272, west, 51.0, 0, {});
  ASSERT_TRUE(line && same);
  EXPECT_EQ(*line, *same);
  // A western strike lies in the western half of the compass.
  const double bearing = std::stod(line->substr(line->find(", ", 30) + 2, 5));
  EXPECT_GT(bearing, 180.0);
}

}  // namespace
}  // namespace pv
