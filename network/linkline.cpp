/*
 * Turns a located strike into the one text line the link viewer receives. LinkLineFor decides
 * whether a line is due and works out the distance and bearing from the station and strike
 * positions. FormatLinkLine writes the time, distance, bearing and flag, and UpdateLink sends the
 * result on the link socket. Times are whole days plus a fraction of a day, which kSecondsPerDay
 * turns into seconds.
 */
#include "network/linkline.h"

#include <cmath>

#include "core/datetext.h"
#include "core/globe.h"
#include "core/numbertext.h"
#include "platform/socket.h"
#include "platform/vberror.h"

namespace pv {

namespace {
constexpr double kSecondsPerDay = 86400.0;
}  // namespace

std::string SecondFraction(double t) {
  // Seconds into the day plus half a second, of which only the fraction is kept. For example 12.3
  // s gives 12.8 and then 0.8, formatted "0.8000" and cut to ".800".
  double f = (t - std::floor(t)) * kSecondsPerDay + 0.5;
  f -= std::floor(f);
  return FormatDot(f, "0.0000").substr(1, 4);
}

std::string FormatLinkLine(double t, double distance, double bearing, int16_t flag,
                           const LocaleProfile& locale) {
  // A time that is not finite has no date to write, so it raises the overflow error before floor
  // is ever taken.
  if (!std::isfinite(t)) Raise(kErrOverflow);
  const double day = std::floor(t);
  const double written = (t - day) * kSecondsPerDay + 0.5;
  double whole = std::floor(written);
  // The fraction to four decimals, then to the millisecond; reaching a full
  // second moves the second on, so the date and the digits always agree.
  const auto tenThousandths = static_cast<int64_t>(std::floor((written - whole) * 10000.0 + 0.5));
  // Integer rounding of ten-thousandths to thousandths, half up. 8995 gives 900, 9994 gives 999,
  // and 9995 gives 1000, which the next step carries into the seconds.
  int64_t ms = (tenThousandths + 5) / 10;
  if (ms >= 1000) {
    whole += 1.0;
    ms -= 1000;
  }
  // The whole seconds sit exactly on a second, so the formatter's own
  // rounding to the nearest second cannot move them.
  std::string line = FormatDate(day + whole / kSecondsPerDay, "YYYY-MM-DD HH:MM:SS", locale);
  // ms is 0 to 999 here, so each digit is a single character; 45 gives ".045".
  const char digits[] = {'.', static_cast<char>('0' + ms / 100),
                         static_cast<char>('0' + ms / 10 % 10), static_cast<char>('0' + ms % 10)};
  line.append(digits, sizeof digits);
  line += "000, ";
  line += FormatDot(distance, "000000.0");
  line += ", ";
  line += FormatDot(bearing, "000.0");
  line += ", ";
  line += std::to_string(flag);
  line += "\n\r";
  return line;
}

std::optional<std::string> LinkLineFor(int16_t linkState, double preciseNow, double lon,
                                       double lat, double& strikeLon, double strikeLat,
                                       int16_t reject, const LocaleProfile& locale) {
  // A coordinate of exactly 0 counts as no strike. When any condition fails, no line is made and
  // strikeLon is left untouched.
  if (strikeLon == 0.0 || strikeLat == 0.0 || linkState != 7 || reject != 0) return std::nullopt;
  const double distance = GreatCircleDistance(lat, lon, strikeLat, strikeLon);
  // The distance has already used the raw longitude. The wrap turns 190 into -170.
  if (strikeLon > 180.0) strikeLon -= 360.0;
  double a1 = 0, a2 = 0;
  GreatCircleAngles(lat, lon, strikeLat, strikeLon, a1, a2);
  const double bearing = WrapToRange(a1, 360.0);
  // Every line built here carries the flag -1.
  return FormatLinkLine(preciseNow, distance, bearing, -1, locale);
}

void UpdateLink(Socket& sckLink, double preciseNow, double lon, double lat, double& strikeLon,
                double& strikeLat, int16_t reject, const LocaleProfile& locale) {
  if (auto line = LinkLineFor(sckLink.State(), preciseNow, lon, lat, strikeLon, strikeLat,
                              reject, locale))
    sckLink.SendData(*line);
}

}  // namespace pv
