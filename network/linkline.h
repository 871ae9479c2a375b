#pragma once
// The link output: one text line per located strike for the outside viewer
// connected on the link port.
//
//   "2026-12-13 12:00:00.800000, 000123.4, 045.0, -1" + LF + CR
//
// The written time is the strike's precise time plus half a second, to the
// millisecond, followed by three zeros; then the distance from this station
// in km and the bearing to the strike.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/locale.h"

namespace pv {

class Socket;

// The fraction of the second of t + 0.5 s as "." and three digits: the
// fraction formatted "0.0000", characters 2 to 5. A fraction that rounds to
// 1.0000 gives ".000" without carrying into the second; FormatLinkLine does
// not rely on it for that reason.
std::string SecondFraction(double t);

// The whole line. The date and time are formatted "YYYY-MM-DD HH:MM:SS" with
// the profile's time separator; date, seconds and milliseconds all come from
// one rounding of t + 0.5 s (to 4 decimals of a second, then to the
// millisecond), so a fraction that rounds up to a whole second carries into
// the seconds, across midnight and month and year ends as well.
std::string FormatLinkLine(double t, double distance, double bearing, int16_t flag,
                           const LocaleProfile& locale);

// The line UpdateLink sends, or nothing when no line is due: the strike must
// lie on the globe (strike longitude and latitude both not 0), the link must
// be connected (state 7) and the reject flag clear. A strike longitude above
// 180 is brought to -180..180 in the caller's variable; the distance is
// taken before that, the bearing after.
std::optional<std::string> LinkLineFor(int16_t linkState, double preciseNow, double lon,
                                       double lat, double& strikeLon, double strikeLat,
                                       int16_t reject, const LocaleProfile& locale);

// Sends a located strike to the connected viewer (see LinkLineFor).
void UpdateLink(Socket& sckLink, double preciseNow, double lon, double lat, double& strikeLon,
                double& strikeLat, int16_t reject, const LocaleProfile& locale);

}  // namespace pv
