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
//   storm     = local | shared: strikes around this station only, or a storm
//               that every stand-in with the same seed, area and rate shares
//               (storm; default local). min_km and max_km are for the local one.
//   storm_epoch = start of the shared storm's time axis, UTC, as
//               2025-06-01T12:00:00Z (shared; default 2025-01-01T00:00:00Z)
//   area_south, area_north = latitudes bounding the shared storm, south < north
//   area_west, area_east   = longitudes bounding it, west < east (shared; required)
//   strength_sigma_db = spread of the strikes' strengths in dB, 0..20 (shared; default 0)
//   bearing_sigma = standard deviation of this station's bearing error in
//               degrees, 0..90 (shared; default 0)
//   site_quadrantal, site_semicircular = amplitudes of this station's site
//               error in degrees, 0..45 (shared; default 0)
//   site_quadrantal_phase, site_semicircular_phase = their phases in
//               degrees, -360..360 (shared; default 0)
//   clock_ppm = this station's sample-rate error, -1000..1000 (shared; default 0)
#include "tools/recorder/config.h"

#include "tools/recorder/numtext.h"

#include <cctype>
#include <charconv>
#include <chrono>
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

bool ParseUtc(std::string_view text, int64_t& seconds) {
  // Exactly "YYYY-MM-DDTHH:MM:SSZ": two stand-ins must not read one text
  // as two different moments.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z')
    return false;
  auto field = [&](std::size_t at, std::size_t len, int& v) {
    for (std::size_t i = at; i < at + len; ++i)
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return std::from_chars(text.data() + at, text.data() + at + len, v).ec == std::errc();
  };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!field(0, 4, y) || !field(5, 2, mo) || !field(8, 2, d) || !field(11, 2, h) ||
      !field(14, 2, mi) || !field(17, 2, s))
    return false;
  const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                         std::chrono::day(static_cast<unsigned>(d))};
  if (y < 1970 || y > 2199 || !date.ok() || h > 23 || mi > 59 || s > 59) return false;
  seconds = static_cast<int64_t>(std::chrono::sys_days(date).time_since_epoch().count()) * 86400 +
            h * 3600 + mi * 60 + s;
  return true;
}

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
    } else if (key == "storm") {
      const std::string v = Lower(value);
      if (v == "local") {
        c.storm = StormKind::kLocal;
      } else if (v == "shared") {
        c.storm = StormKind::kShared;
      } else {
        error = where + "storm must be local or shared, not \"" + std::string(value) + "\"";
        return false;
      }
    } else if (key == "storm_epoch") {
      if (!ParseUtc(value, c.epoch)) {
        error = where + "storm_epoch needs a UTC time such as 2025-06-01T12:00:00Z, not \"" +
                std::string(value) + "\"";
        return false;
      }
    } else if (key == "area_south" || key == "area_north" || key == "area_west" ||
               key == "area_east") {
      const bool lat = key == "area_south" || key == "area_north";
      double v = 0;
      if (!number(lat ? -90 : -180, lat ? 90 : 180, v)) return false;
      (key == "area_south"   ? c.areaSouth
       : key == "area_north" ? c.areaNorth
       : key == "area_west"  ? c.areaWest
                             : c.areaEast) = v;
    } else if (key == "strength_sigma_db") {
      if (!number(0, 20, c.strengthSigmaDb)) return false;
    } else if (key == "bearing_sigma") {
      if (!number(0, 90, c.bearingSigma)) return false;
    } else if (key == "site_quadrantal") {
      if (!number(0, 45, c.quadrantal)) return false;
    } else if (key == "site_quadrantal_phase") {
      if (!number(-360, 360, c.quadrantalPhase)) return false;
    } else if (key == "site_semicircular") {
      if (!number(0, 45, c.semicircular)) return false;
    } else if (key == "site_semicircular_phase") {
      if (!number(-360, 360, c.semicircularPhase)) return false;
    } else if (key == "clock_ppm") {
      if (!number(-1000, 1000, c.clockPpm)) return false;
    } else {
      error = where + "unknown key \"" + key + "\"";
      return false;
    }
  }
  if (c.source == SourceKind::kStorm && c.storm == StormKind::kShared) {
    if (!c.areaSouth || !c.areaNorth || !c.areaWest || !c.areaEast) {
      error = "sonvelt.conf: storm = shared needs area_south, area_north, area_west and area_east";
      return false;
    }
    if (!(*c.areaSouth < *c.areaNorth) || !(*c.areaWest < *c.areaEast)) {
      error = "sonvelt.conf: the storm area needs area_south < area_north and area_west < area_east";
      return false;
    }
  }
  if (c.source == SourceKind::kStorm && c.storm == StormKind::kLocal && c.minKm > c.maxKm) {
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
