#pragma once
// Numbers as text with "." as decimal point whatever the process locale.
#include <charconv>
#include <string>

namespace pv::recorder {

// Fixed-point with the given number of decimals ("12.500").
inline std::string Fixed(double v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
}

// The shortest text that reads back as the same value ("0.001", "20000").
inline std::string Shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
}

}  // namespace pv::recorder
