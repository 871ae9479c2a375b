// "sonvelt.conf": one "key = value" per line; blank lines and lines whose
// first non-blank character is "#" are ignored. Keys are case-insensitive;
// an unknown key is an error, so a typo does not silently change the source.
// Numbers use "." as decimal point.
//
//   source    = alsa | replay | storm     (default alsa, also without a file)
//   device    = ALSA capture device for arecord, e.g. hw:1,0 (alsa; optional)
//   file      = recording to replay: a 16-bit stereo 22050 Hz PCM WAV file,
//               or a headerless file of frames (replay; required)
//   loop      = 0 | 1: start the recording again at its end (replay; default 0;
//               without it the recorder exits when the recording ends)
//   latitude  = station latitude in degrees, -90..90 (storm; default 50.93272)
//   longitude = station longitude in degrees, -180..180 (storm; default 4.43579)
//   rate      = mean strikes per second, 0..100 (storm; default 1)
//   seed      = unsigned 32-bit seed of the strike generator (storm; default 1)
//   noise     = standard deviation of the white noise added to each channel,
//               0..32767 (storm; default 0)
//   amplitude = peak A0 of a sferic from ref_km away (storm; default 20000);
//               a strike d km away has A0 * ref_km / d, clipped to 32767
//   ref_km    = reference distance of amplitude, > 0 (storm; default 100)
//   min_km    = nearest strike distance, > 0 (storm; default 5)
//   max_km    = farthest strike distance, min_km..20000 (storm; default 500)
#include "tools/recorder/config.h"

#include "tools/recorder/numtext.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace pv::recorder {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// A finite number within [lo, hi]; from_chars would also accept "nan" and
// "inf", which no key can use.
bool ParseNumber(std::string_view v, double lo, double hi, double& out) {
  double d = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d)) return false;
  if (d < lo || d > hi) return false;
  out = d;
  return true;
}

}  // namespace

bool ParseConfig(std::string_view text, Config& out, std::string& error) {
  Config c;
  int lineNo = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineNo;
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = "sonvelt.conf line " + std::to_string(lineNo) + ": ";
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = where + "expected \"key = value\"";
      return false;
    }
    const std::string key = Lower(Trim(line.substr(0, eq)));
    const std::string_view value = Trim(line.substr(eq + 1));
    auto number = [&](double lo, double hi, double& target) {
      if (ParseNumber(value, lo, hi, target)) return true;
      error = where + "\"" + key + "\" needs a number from " + Shortest(lo) + " to " +
              Shortest(hi) + ", not \"" + std::string(value) + "\"";
      return false;
    };
    if (key == "source") {
      const std::string v = Lower(value);
      if (v == "alsa") {
        c.source = SourceKind::kAlsa;
      } else if (v == "replay") {
        c.source = SourceKind::kReplay;
      } else if (v == "storm") {
        c.source = SourceKind::kStorm;
      } else {
        error = where + "source must be alsa, replay or storm, not \"" + std::string(value) + "\"";
        return false;
      }
    } else if (key == "device") {
      c.device = std::string(value);
    } else if (key == "file") {
      c.file = std::string(value);
    } else if (key == "loop") {
      if (value != "0" && value != "1") {
        error = where + "loop must be 0 or 1";
        return false;
      }
      c.loop = value == "1";
    } else if (key == "latitude") {
      if (!number(-90, 90, c.latitude)) return false;
    } else if (key == "longitude") {
      if (!number(-180, 180, c.longitude)) return false;
    } else if (key == "rate") {
      if (!number(0, 100, c.rate)) return false;
    } else if (key == "seed") {
      uint32_t s = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
      if (ec != std::errc() || end != value.data() + value.size()) {
        error = where + "seed must be a whole number from 0 to 4294967295";
        return false;
      }
      c.seed = s;
    } else if (key == "noise") {
      if (!number(0, 32767, c.noise)) return false;
    } else if (key == "amplitude") {
      if (!number(0, 1e9, c.amplitude)) return false;
    } else if (key == "ref_km") {
      if (!number(1e-3, 20000, c.refKm)) return false;
    } else if (key == "min_km") {
      if (!number(1e-3, 20000, c.minKm)) return false;
    } else if (key == "max_km") {
      if (!number(1e-3, 20000, c.maxKm)) return false;
    } else {
      error = where + "unknown key \"" + key + "\"";
      return false;
    }
  }
  if (c.source == SourceKind::kStorm && c.minKm > c.maxKm) {
    error = "sonvelt.conf: min_km must not exceed max_km";
    return false;
  }
  if (c.source == SourceKind::kReplay && c.file.empty()) {
    error = "sonvelt.conf: source = replay needs \"file = ...\"";
    return false;
  }
  out = c;
  return true;
}

}  // namespace pv::recorder
