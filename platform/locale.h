#pragma once
// The locale profile: the separators that "the system's own formatting" uses.
// Passed explicitly to formatting code; the process locale is never read.
#include <string>

namespace pv {

struct LocaleProfile {
  char decimal = '.';
  char dateSep = '/';
  char timeSep = ':';
  // Thousands separators are never written by the program's patterns.

  bool operator==(const LocaleProfile&) const = default;

  static LocaleProfile Dot() { return {}; }
  static LocaleProfile Comma() { return {',', '.', ':'}; }
};

}  // namespace pv
