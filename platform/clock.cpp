/*
 * Converts between day counts and calendar parts by way of days since 1970-01-01, which the two
 * helpers compute in 400-year eras. SystemClock builds Now from the local time through MakeDate,
 * and TickCount from the steady clock.
 */
#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace pv {

namespace {
// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the year before, so a leap day falls at a
  // year's end.
  y -= m <= 2;
  // Rounds the era down for negative years, e.g. y = -1 gives (-400) / 400 = -1.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Traced for 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// 1899-12-30 is day 0 of the program's day count.
constexpr int64_t kEpochOffset = 25569;  // days from 1899-12-30 to 1970-01-01
}  // namespace

DateParts SplitDate(double dayCount) {
  // Rounds to whole milliseconds before splitting, e.g. 0.5 gives 43200000 ms, which is day 0 at
  // 12:00.
  const int64_t totalMs = static_cast<int64_t>(std::llround(dayCount * 86400000.0));
  int64_t days = totalMs / 86400000;
  int64_t msOfDay = totalMs % 86400000;
  // Keeps the time of day positive: -0.25 gives days -1 and 64800000 ms, which is 18:00 on
  // 1899-12-29.
  if (msOfDay < 0) {
    msOfDay += 86400000;
    days -= 1;
  }
  DateParts p;
  CivilFromDays(days - kEpochOffset, p.year, p.month, p.day);
  p.hour = static_cast<int>(msOfDay / 3600000);
  p.minute = static_cast<int>(msOfDay / 60000 % 60);
  p.second = static_cast<int>(msOfDay / 1000 % 60);
  p.millisecond = static_cast<int>(msOfDay % 1000);
  // 1899-12-30 was a Saturday.
  p.weekday = static_cast<int>(((days % 7) + 7 + 6) % 7);
  return p;
}

double MakeDate(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                       kEpochOffset;
  const double frac = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
  return static_cast<double>(days) + frac;
}

double SystemClock::Now() const {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  // Only whole seconds go through localtime_r; the milliseconds are added back from ms % 1000.
  localtime_r(&secs, &local);
  return MakeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms % 1000));
}

uint32_t SystemClock::TickCount() const {
  const auto t = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, which gives the wrap at 2^32.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
}

}  // namespace pv
