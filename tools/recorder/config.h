#pragma once
// The recorder's own configuration, "sonvelt.conf" in its working folder.
// See config.cpp (and README.md) for the keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pv::recorder {

enum class SourceKind { kAlsa, kReplay, kStorm };

// A local storm is made around this one station; a shared storm is the same
// set of discharges for every stand-in given the same seed, area and rate,
// each heard from its own station's position.
enum class StormKind { kLocal, kShared };

// 2025-01-01T00:00:00Z: where a shared storm's time axis starts unless
// "storm_epoch" says otherwise.
inline constexpr int64_t kDefaultStormEpoch = 1735689600;

struct Config {
  SourceKind source = SourceKind::kAlsa;
  // alsa
  std::string device;  // empty: arecord's default device
  // replay
  std::string file;
  bool loop = false;
  // storm
  double latitude = 50.93272;  // station position, degrees north
  double longitude = 4.43579;  // degrees east
  double rate = 1.0;           // strikes per second
  uint32_t seed = 1;
  double noise = 0.0;          // standard deviation of the noise per channel
  double amplitude = 20000.0;  // A0: peak of a sferic from ref_km away
  double refKm = 100.0;
  double minKm = 5.0;
  double maxKm = 500.0;
  // shared storm
  StormKind storm = StormKind::kLocal;
  int64_t epoch = kDefaultStormEpoch;  // seconds since 1970-01-01T00:00:00Z (UTC)
  std::optional<double> areaSouth, areaNorth, areaWest, areaEast;  // degrees; required
  double strengthSigmaDb = 0.0;  // spread of the strikes' strengths
  double bearingSigma = 0.0;     // degrees, Gaussian, per station
  // Site error in degrees: quadrantal * sin(2 b + quadrantalPhase) +
  // semicircular * sin(b + semicircularPhase), b the true bearing.
  double quadrantal = 0.0, quadrantalPhase = 0.0;
  double semicircular = 0.0, semicircularPhase = 0.0;
  double clockPpm = 0.0;  // the sound card's sample-rate error
};

// "2025-06-01T12:00:00Z" as seconds since 1970-01-01T00:00:00Z; false for
// anything else (another form, a date that does not exist, a year outside
// 1970..2199).
bool ParseUtc(std::string_view text, int64_t& seconds);

// Parses the text of a config file. On error returns false with a message
// that names the line.
bool ParseConfig(std::string_view text, Config& out, std::string& error);

}  // namespace pv::recorder
