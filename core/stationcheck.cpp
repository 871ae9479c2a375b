/*
 * Plain range and shape checks for the coordinates and addresses a peer announces, and the
 * cleaning of its station name before the lists take it.
 */
#include "core/stationcheck.h"

#include <string>
#include <vector>

#include "core/text.h"

namespace pv {

// Zero counts as invalid, so a station exactly on the prime meridian, or below on the equator,
// fails.
bool IsValidLongitude(double x) { return x != 0.0 && x > -180.0 && x < 180.0; }

bool IsValidLatitude(double x) { return x != 0.0 && x > -89.0 && x < 89.0; }

bool IsIPAddress(std::string_view text) {
  std::vector<std::string> fields;
  int count = 0;
  if (!MatchPattern(text, "*.*.*.*", fields, count)) return false;
  return TrimBlanks(text) != "0.0.0.0";
}

std::string CleanStationName(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes 128 and up pass through unchanged. The loop stops once one character past the limit is
    // kept; the resize cuts it before trailing blanks go, so "  a;b " gives "a b".
    if (c < 32 || c == 127) continue;
    const char kept = (ch == ';' || ch == ',') ? ' ' : ch;
    if (out.empty() && kept == ' ') continue;  // leading blanks
    out += kept;
    if (out.size() > kMaxStationName) break;
  }
  if (out.size() > kMaxStationName) out.resize(kMaxStationName);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace pv
