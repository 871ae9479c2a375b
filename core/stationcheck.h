#pragma once
// The checks a station's announced name, position and address must pass
// before the station list or the online list takes them.
#include <cstddef>
#include <string>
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

// Longest station name kept from the network.
inline constexpr std::size_t kMaxStationName = 64;

// A station name as it arrived from a peer, made safe for the lists: control
// characters (0..31, 127) removed, ";" and "," replaced by a blank, blanks
// trimmed, at most kMaxStationName characters.
std::string CleanStationName(std::string_view name);

}  // namespace pv
