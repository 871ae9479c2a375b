#pragma once
// The simulated storm: sferics from strikes at random positions around the
// station, as the two crossed loop antennas would pick them up, plus white
// noise; and the ground truth of every strike, for tests to compare the
// station's results with.
//
// A local storm is made for one station alone. A shared storm is a set of
// discharges over an area that depends only on the seed, the area, the rate
// and the time since the storm's epoch, so that several stations hear the
// same strikes, each from its own position and with its own errors.
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <deque>
#include <filesystem>
#include <initializer_list>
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
  // A stream of its own for every key (std::seed_seq's mixing is fixed by
  // the standard too).
  explicit StormRandom(std::initializer_list<uint32_t> key);
  double Uniform();   // [0, 1), 53 bits
  double Gaussian();  // mean 0, standard deviation 1 (Box-Muller)

 private:
  std::mt19937 gen_;
  bool haveSpare_ = false;
  double spare_ = 0;
};

// The peak of the unit sferic e^(-n/tau) sin(2 pi f n / rate), frame by frame.
inline constexpr int kSfericFrames = 60;
const double (&UnitSferic())[kSfericFrames];

struct Strike {
  uint64_t frame = 0;  // first frame of its sferic, counted from the first frame produced
  double latitude = 0, longitude = 0;
  double distanceKm = 0;
  double bearingDeg = 0;  // from the station to the strike
  double amplitude = 0;   // peak amplitude A of the sferic envelope
  // The bearing the sferic carries: bearingDeg plus the station's site and
  // bearing errors (a local storm has none).
  double heardDeg = 0;
  // Shared storm only: the strike's number, the same at every station, and
  // its true time in nanoseconds since the storm's epoch.
  uint64_t number = 0;
  int64_t trueNs = 0;
};

class StormSource {
 public:
  static constexpr int kSfericFrames = pv::recorder::kSfericFrames;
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
  uint64_t frame_ = 0;
  uint64_t nextStrike_ = 0;
  bool active_ = false;
  uint64_t activeStart_ = 0;
  double ampNs_ = 0, ampEw_ = 0;
  std::vector<Strike> newStrikes_;
};

// ---- shared storm ----------------------------------------------------------

inline constexpr double kLightKmPerS = 299792.458;
inline constexpr int64_t kNsPerS = 1'000'000'000;

// A discharge of the shared storm, as it happens.
struct StormStrike {
  uint64_t number = 0;  // its second since the epoch x 1000 + its place in that second
  int64_t trueNs = 0;   // since the storm's epoch
  double latitude = 0, longitude = 0;
  double strength = 1;  // its peak relative to the storm's typical strike
};

// The discharges of a shared storm. Each second of the storm's time axis is
// drawn from a stream of its own, keyed by the seed and the second, so any
// stretch of time can be produced without the ones before it. Strikes come
// as a Poisson process of `rate` a second, at least kMinSpacingNs apart,
// uniformly over the area (equal areas on the sphere equally likely); there
// are none before the epoch.
class SharedStorm {
 public:
  // 99 frames, as the local storm keeps its sferics apart.
  static constexpr int64_t kMinSpacingNs = 99 * kNsPerS / kSampleRate;
  static constexpr int kMaxPerSecond = 1000;

  explicit SharedStorm(const Config& config);
  // Appends the strikes with fromNs <= trueNs < toNs, in time order.
  void Strikes(int64_t fromNs, int64_t toNs, std::vector<StormStrike>& out);

 private:
  const std::vector<StormStrike>& Second(int64_t second);

  uint32_t seed_;
  double rate_;
  double sinSouth_, sinNorth_, west_, east_;
  double strengthSigmaDb_;
  int64_t cachedSecond_ = -1;
  std::vector<StormStrike> cached_;
};

// The true time (ns since the storm's epoch) of a wall-clock moment.
int64_t StormTimeNs(const Config& config, std::chrono::system_clock::time_point wall);
// The wall-clock moment of a true time.
std::chrono::system_clock::time_point StormWallTime(const Config& config, int64_t trueNs);

// The station's site error in degrees for a true bearing.
double SiteErrorDeg(const Config& config, double bearingDeg);

// The shared storm as one station hears it. Frame 0 is the true time
// `startNs`; the station's frames run at 22050 (1 + clock_ppm 1e-6) per true
// second, so a strike at true time t and d km away starts its sferic at
// frame round((t + d / c - startNs) 22050 (1 + clock_ppm 1e-6)). Strikes that
// reach the station before frame 0 are not heard. Sferics that overlap add
// up. The bearing error and the noise come from the station's own streams,
// keyed by the seed and the station's position.
class SharedStormSource {
 public:
  SharedStormSource(const Config& config, int64_t startNs);

  // As StormSource::Produce.
  void Produce(std::span<StereoFrame> out);
  const std::vector<Strike>& NewStrikes() const { return newStrikes_; }
  uint64_t FramesProduced() const { return frame_; }
  // Frames per true second.
  double FrameRate() const { return frameRate_; }

 private:
  struct Sferic {
    uint64_t start;
    double ampNs, ampEw;
  };
  void Fetch(uint64_t endFrame);
  Strike Hear(const StormStrike& s) const;

  Config cfg_;
  SharedStorm storm_;
  int64_t startNs_;
  double frameRate_;
  StormRandom noise_;
  uint64_t frame_ = 0;
  int64_t fetchedNs_;           // strikes before this true time have been heard
  std::vector<StormStrike> fetched_;
  std::deque<Strike> pending_;  // heard, sferic not yet started; by frame
  std::vector<Sferic> active_;
  std::vector<Strike> newStrikes_;
};

// ---- ground truth ---------------------------------------------------------

// One line of "storm-truth.csv", numbers with "." as decimal point. A local
// storm's:
//   frame,wall time (UTC, ISO 8601),latitude,longitude,distance km,bearing deg,amplitude
// A shared storm's has the same seven columns, the time being the strike's
// true time, then its number, its true time in seconds since the storm's
// epoch and the bearing as heard:
//   ...,amplitude,strike,true s,heard deg
std::string TruthLine(const Strike& s, std::chrono::system_clock::time_point when, bool shared);

class TruthLog {
 public:
  TruthLog() = default;
  TruthLog(const TruthLog&) = delete;
  TruthLog& operator=(const TruthLog&) = delete;
  ~TruthLog();
  bool Open(const std::filesystem::path& file, std::string& error);
  void Write(const std::string& line);

 private:
  std::FILE* f_ = nullptr;
};

std::string FormatUtc(std::chrono::system_clock::time_point t);

}  // namespace pv::recorder
