#pragma once
// The checks a station's announced position and address must pass before
// the station list or the online list takes them.
#include <string_view>

namespace pv {

// x is not 0 and lies strictly between -180 and 180.
bool IsValidLongitude(double x);
// x is not 0 and lies strictly between -89 and 89 (so +-89 themselves fail).
bool IsValidLatitude(double x);
// The text has the shape "*.*.*.*" and, trimmed, is not "0.0.0.0". A host
// name with three dots passes; callers that need a real IPv4 address check
// more.
bool IsIPAddress(std::string_view text);

}  // namespace pv
