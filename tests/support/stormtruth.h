#pragma once
// The recorder stand-in's truth of a shared storm ("storm-truth.csv" in the
// station's working folder): every strike the station's recorder wrote,
// with the sample frame where its sferic starts. Header only.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "support/filebytes.h"
#include "support/split.h"

namespace pv::testing {

struct Truth {
  int64_t frame = 0;
  double latitude = 0, longitude = 0;
  uint64_t strike = 0;
  double trueS = 0;  // seconds since the storm's epoch
};

// A number of a field, blanks before it allowed; the whole field must read.
template <class T>
bool ParseNumber(std::string_view s, T& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "frame,time,latitude,longitude,distance_km,bearing_deg,amplitude,strike,true_s,heard_deg".
// A line that does not read fails the test, naming the file and the line,
// rather than quietly losing its strike from every figure.
inline std::vector<Truth> ReadTruth(const std::filesystem::path& file) {
  std::vector<Truth> out;
  std::size_t number = 0;
  for (const std::string& line : Split(ReadFile(file), '\n')) {
    ++number;
    if (line.empty()) continue;
    const std::vector<std::string> f = Split(line, ',');
    Truth t;
    if (f.size() != 10 || !ParseNumber(f[0], t.frame) || !ParseNumber(f[2], t.latitude) ||
        !ParseNumber(f[3], t.longitude) || !ParseNumber(f[7], t.strike) || !ParseNumber(f[8], t.trueS)) {
      ADD_FAILURE() << file.string() << " line " << number << ", not a truth line: " << line;
      continue;
    }
    out.push_back(t);
  }
  return out;
}

// The strike whose sferic a detection at sample `sample` starts (a pulse
// starts within the first frames of its sferic), or none.
inline const Truth* TruthAt(const std::vector<Truth>& truth, double sample) {
  for (const Truth& t : truth)
    if (sample >= static_cast<double>(t.frame) - 10 && sample <= static_cast<double>(t.frame) + 60) return &t;
  return nullptr;
}

}  // namespace pv::testing
