#include "core/stationcheck.h"

#include <string>
#include <vector>

#include "core/textutil.h"

namespace pv {

bool IsValidLongitude(double x) { return x != 0.0 && x > -180.0 && x < 180.0; }

bool IsValidLatitude(double x) { return x != 0.0 && x > -89.0 && x < 89.0; }

bool IsIPAddress(std::string_view text) {
  std::vector<std::string> fields;
  int count = 0;
  if (!MatchPattern(text, "*.*.*.*", fields, count)) return false;
  return TrimBlanks(text) != "0.0.0.0";
}

}  // namespace pv
