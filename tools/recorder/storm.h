#pragma once
// The simulated storm: sferics from strikes at random positions around the
// station, as the two crossed loop antennas would pick them up, plus white
// noise; and the ground truth of every strike, for tests to compare the
// station's results with.
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "detection/samplefile.h"
#include "tools/recorder/config.h"

namespace pv::recorder {

// Plain spherical-earth geometry (radius 6371 km), kept apart from the
// station's own globe code on purpose: it is the yardstick for it.
inline constexpr double kEarthRadiusKm = 6371.0;
double SphericalDistanceKm(double lat1, double lon1, double lat2, double lon2);
// Initial bearing from point 1 to point 2, degrees clockwise from north, [0, 360).
double SphericalBearingDeg(double lat1, double lon1, double lat2, double lon2);
// The point `distanceKm` away from (lat, lon) along `bearingDeg`.
void SphericalDestination(double lat, double lon, double bearingDeg, double distanceKm,
                          double& lat2, double& lon2);

// std::mt19937's sequence is fixed by the standard, but the standard
// distributions are not, so they are built here by hand.
class StormRandom {
 public:
  explicit StormRandom(uint32_t seed) : gen_(seed) {}
  double Uniform();   // [0, 1), 53 bits
  double Gaussian();  // mean 0, standard deviation 1 (Box-Muller)

 private:
  std::mt19937 gen_;
  bool haveSpare_ = false;
  double spare_ = 0;
};

struct Strike {
  uint64_t frame = 0;  // first frame of its sferic, counted from the first frame produced
  double latitude = 0, longitude = 0;
  double distanceKm = 0;
  double bearingDeg = 0;  // from the station to the strike
  double amplitude = 0;   // peak amplitude A of the sferic envelope
};

class StormSource {
 public:
  static constexpr int kSfericFrames = 60;
  static constexpr uint64_t kMinSpacing = 99;  // frames between sferic starts, at least

  explicit StormSource(const Config& config);

  // Fills `out` with the next frames. The strikes whose sferic starts in
  // them are left in NewStrikes() until the next call. The output depends
  // only on the configuration and the number of frames asked for in total,
  // not on how they are split into calls.
  void Produce(std::span<StereoFrame> out);
  const std::vector<Strike>& NewStrikes() const { return newStrikes_; }
  uint64_t FramesProduced() const { return frame_; }

 private:
  void StartStrike();
  uint64_t NextGap();

  Config cfg_;
  StormRandom rnd_;
  double shape_[kSfericFrames];  // unit sferic: e^(-n/tau) sin(2 pi f n / rate)
  uint64_t frame_ = 0;
  uint64_t nextStrike_ = 0;
  bool active_ = false;
  uint64_t activeStart_ = 0;
  double ampNs_ = 0, ampEw_ = 0;
  std::vector<Strike> newStrikes_;
};

// "storm-truth.csv": one line per strike, numbers with "." as decimal point:
//   frame,wall time (UTC, ISO 8601),latitude,longitude,distance km,bearing deg,amplitude
class TruthLog {
 public:
  TruthLog() = default;
  TruthLog(const TruthLog&) = delete;
  TruthLog& operator=(const TruthLog&) = delete;
  ~TruthLog();
  bool Open(const std::filesystem::path& file, std::string& error);
  void Write(const Strike& s, std::chrono::system_clock::time_point when);

 private:
  std::FILE* f_ = nullptr;
};

std::string FormatUtc(std::chrono::system_clock::time_point t);

}  // namespace pv::recorder
