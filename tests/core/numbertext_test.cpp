// Format, NumberText and FormatDate against the first, simple conversions:
// every pattern the station writes numbers with, over values chosen where
// digit conversions go wrong (halves, carries, powers of ten, ties of the
// exact binary value, the edges of the integer path, huge, tiny and
// subnormal values) and random ones, in both decimal separators; every
// date pattern over dates around the rounding of seconds and the ends of
// the range, in both date separators.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/datetext.h"
#include "core/numbertext.h"
#include "numbertext_reference.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/vberror.h"
#include "support/errors.h"

namespace pv {
namespace {

using reference::RefFormat;
using reference::RefFormatDate;
using reference::RefNumberText;
using testing::ErrorOf;

// The patterns of the read-outs, logs and lines, and a few that exercise
// the rarer pieces of a pattern.
const std::vector<std::string>& Patterns() {
  static const std::vector<std::string> patterns = {
      "0",         "00",          "0.0",      "00.0",         "000.0",         "000.00",   "0.00",
      "0.0000",    "0.00000",     "00.00000", "000.00000",    "0.000000",      "000000.0", "000000000",
      "0000000000", "0.00 mS",    "00.0 dB",  "0.0 ",         "000.0 \xB0",    "##0.0",    "#.0#",
      ".00",       "0.0%",        "\\%0.0",   "\"%\"0",       "0.00000000000000000",       "#",
      "x\\0.0\"a.b\"0"};
  return patterns;
}

// Values where a digit conversion is most likely to differ.
std::vector<double> EdgeValues() {
  std::vector<double> v = {0.0,
                           0.05,
                           0.15,
                           0.25,
                           0.5,
                           1.005,
                           2.675,
                           9.95,
                           9.96,
                           99.95,
                           359.95,
                           999.96,
                           1.0000000000000002,
                           0.1 + 0.2,
                           // Ties of the exact value at 15 and at 7 digits (halves to even).
                           123456789012345.5,
                           123456789012344.5,
                           1234567.5,
                           1234566.5,
                           99999999999999.95,
                           999999999999999.9,
                           // Around the ends of the integer path.
                           1e-8,
                           9.99999999e-9,
                           1e-5,
                           0.0001,
                           1e14,
                           1e15,
                           999999999999999.0,
                           1e22,
                           1e23,
                           std::ldexp(1.0, 52),
                           std::ldexp(1.0, 53) - 1,
                           std::ldexp(1.0, -60),
                           std::ldexp(1.0, -1022),
                           std::numeric_limits<double>::denorm_min(),
                           5e-324 * 12345,
                           1.7976931348623157e308,
                           2100000000.0,
                           4.43579};
  for (int e = -9; e <= 24; ++e) {
    const double p = std::pow(10.0, e);
    v.push_back(p);
    v.push_back(std::nextafter(p, 0.0));
    v.push_back(std::nextafter(p, 1e300));
    v.push_back(5 * p);      // a half at every place
    v.push_back(9.5 * p);    // a carry
    v.push_back(0.95 * p);
  }
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

std::vector<double> RandomValues() {
  std::mt19937_64 gen(20261215);
  std::vector<double> v;
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-10, 24);
  std::uniform_int_distribution<int> decimals(0, 6);
  for (int i = 0; i < 1500; ++i) {
    const double x = mantissa(gen) * std::pow(10.0, exponent(gen));
    v.push_back(i % 2 == 0 ? x : -x);
  }
  // Halves of the rounding place, as a reading rounded to so many decimals.
  for (int i = 0; i < 500; ++i) {
    const int d = decimals(gen);
    const double x = (std::floor(mantissa(gen) * 1e4) + 0.5) / std::pow(10.0, d);
    v.push_back(i % 2 == 0 ? x : -x);
  }
  // Any finite bit pattern.
  while (v.size() < 2500) {
    const double x = std::bit_cast<double>(gen());
    if (std::isfinite(x)) v.push_back(x);
  }
  // Whole numbers of every length, as counts and sample differences are.
  for (int i = 0; i < 1000; ++i) {
    const double x = std::floor(mantissa(gen) * std::pow(10.0, i % 20));
    v.push_back(i % 2 == 0 ? x : -x);
  }
  return v;
}

struct Profile {
  const char* name;
  LocaleProfile locale;
};

const std::vector<Profile>& Profiles() {
  static const std::vector<Profile> profiles = {{"dot", LocaleProfile::Dot()}, {"comma", LocaleProfile::Comma()}};
  return profiles;
}

class NumberTextAgreement : public ::testing::TestWithParam<const char*> {
 protected:
  std::vector<double> Values() const {
    return std::string(GetParam()) == "edge" ? EdgeValues() : RandomValues();
  }
};

TEST_P(NumberTextAgreement, FormatWritesWhatTheSimpleConversionWrites) {
  for (const Profile& p : Profiles()) {
    for (const std::string& pattern : Patterns()) {
      int failures = 0;
      for (double x : Values()) {
        // A percent pattern may overflow a value near the largest: both raise.
        const int refError = ErrorOf([&] { RefFormat(x, pattern, p.locale); });
        const int error = ErrorOf([&] { Format(x, pattern, p.locale); });
        ASSERT_EQ(error, refError) << x << " \"" << pattern << "\" " << p.name;
        if (refError != 0) continue;
        const std::string want = RefFormat(x, pattern, p.locale);
        const std::string got = Format(x, pattern, p.locale);
        if (got != want && ++failures <= 5) {
          ADD_FAILURE() << std::hexfloat << x << std::defaultfloat << " (" << x << ") as \"" << pattern << "\" "
                        << p.name << ": \"" << got << "\", want \"" << want << '"';
        }
      }
      EXPECT_EQ(failures, 0) << '"' << pattern << "\" " << p.name;
    }
  }
}

TEST_P(NumberTextAgreement, NumberTextWritesWhatTheSimpleConversionWrites) {
  for (const Profile& p : Profiles()) {
    for (int digits : {15, 7, 17, 1, 2, 9, 16}) {
      int failures = 0;
      for (double x : Values()) {
        const std::string want = RefNumberText(x, p.locale, digits);
        const std::string got = NumberText(x, p.locale, digits);
        if (got != want && ++failures <= 5) {
          ADD_FAILURE() << std::hexfloat << x << std::defaultfloat << " (" << x << ") to " << digits << " digits "
                        << p.name << ": \"" << got << "\", want \"" << want << '"';
        }
      }
      EXPECT_EQ(failures, 0) << digits << " digits " << p.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Values, NumberTextAgreement, ::testing::Values("edge", "random"));

TEST(NumberTextAgreement, NoNumberRaisesTheSame) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double x : {nan, inf, -inf}) {
    EXPECT_EQ(ErrorOf([&] { Format(x, "000.0", LocaleProfile::Dot()); }), kErrOverflow);
    EXPECT_EQ(ErrorOf([&] { NumberText(x, LocaleProfile::Comma()); }), kErrOverflow);
  }
  EXPECT_EQ(ErrorOf([&] { Format(1.7e308, "0%", LocaleProfile::Dot()); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([&] { Format(1, "0.0E+0", LocaleProfile::Dot()); }), kErrInvalidCall);
}

TEST(DateTextAgreement, FormatDateWritesWhatTheSimpleConversionWrites) {
  const std::vector<std::string> patterns = {
      "yyyy/mm/dd hh:nn:ss", "yyyy/mm/dd hh:mm:ss", "yyyy-mm-dd hh:mm:ss", "YYYY-MM-DD HH:MM:SS", "yyyy-mm-dd",
      "yyyymmdd", "yyyymmdd ", "YYYYMMDD", "HH:MM:SS", " dd/mm/yyyy hh:nn:ss", " dd/mm/yyyy",
      // The rarer pieces: names, short forms, day of the year, quotes and
      // escapes, and a pattern longer than most.
      "ddd d mmm yy", "dddd dd mmmm yyyy y", "h:n:s m/d", "\\h\"h:m\" hh m ss", "yyyy\"",
      "yyyy/mm/dd hh:nn:ss yyyy/mm/dd hh:nn:ss yyyy/mm/dd hh:nn:ss dddd, mmmm dd yyyy dddd, mmmm dd yyyy"};
  std::vector<double> dates = {MakeDate(100, 1, 1), MakeDate(9999, 12, 31, 23, 59, 59), 0.0, -1.5,
                               MakeDate(2000, 2, 29, 12, 0, 0), MakeDate(2026, 12, 31, 23, 59, 59) + 0.4 / 86400,
                               MakeDate(2026, 12, 31, 23, 59, 59) + 0.5 / 86400,
                               MakeDate(2026, 12, 31, 23, 59, 59) + 0.6 / 86400};
  std::mt19937_64 gen(15122026);
  std::uniform_real_distribution<double> anyDay(MakeDate(100, 1, 1), MakeDate(9999, 12, 31));
  std::uniform_real_distribution<double> recent(MakeDate(2020, 1, 1), MakeDate(2040, 1, 1));
  for (int i = 0; i < 400; ++i) dates.push_back(i % 2 == 0 ? anyDay(gen) : recent(gen));
  for (const Profile& p : Profiles()) {
    for (const std::string& pattern : patterns) {
      int failures = 0;
      for (double d : dates) {
        const std::string want = RefFormatDate(d, pattern, p.locale);
        const std::string got = FormatDate(d, pattern, p.locale);
        if (got != want && ++failures <= 5) {
          ADD_FAILURE() << d << " as \"" << pattern << "\" " << p.name << ": \"" << got << "\", want \"" << want << '"';
        }
      }
      EXPECT_EQ(failures, 0) << '"' << pattern << "\" " << p.name;
    }
  }
}

}  // namespace
}  // namespace pv
