#pragma once
// The recorder's own configuration, "sonvelt.conf" in its working folder.
// See config.cpp (and README.md) for the keys.
#include <cstdint>
#include <string>
#include <string_view>

namespace pv::recorder {

enum class SourceKind { kAlsa, kReplay, kStorm };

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
};

// Parses the text of a config file. On error returns false with a message
// that names the line.
bool ParseConfig(std::string_view text, Config& out, std::string& error);

}  // namespace pv::recorder
