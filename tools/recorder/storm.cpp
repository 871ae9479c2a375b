/*
 * Synthesizes storm test signals together with their ground truth. Spherical helpers convert
 * between positions and the distance and bearing seen from the station. StormSource draws strikes
 * for one station alone, with exponential gaps in frames and positions uniform over a ring; each
 * strike is a damped sine burst split onto two channels by its bearing. SharedStorm instead
 * derives its strikes from the seed and the second of storm time, so every instance with the same
 * storm settings sees the same strikes. SharedStormSource turns those strikes into arrivals at its
 * own position, delayed by distance and stretched by a clock error. TruthLine and TruthLog write
 * one CSV line for each strike a station should find.
 */
#include "tools/recorder/storm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <numbers>

#include "tools/recorder/numtext.h"

namespace pv::recorder {

namespace {
constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kSfericHz = 5000.0;
constexpr double kSfericTau = 0.0005;  // seconds
}  // namespace

// Haversine great-circle distance. Points one degree of latitude apart give kEarthRadiusKm ×
// π/180.
double SphericalDistanceKm(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDeg, p2 = lat2 * kDeg;
  const double dp = p2 - p1, dl = (lon2 - lon1) * kDeg;
  const double h = std::sin(dp / 2) * std::sin(dp / 2) +
                   std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  // Rounding can push h a hair past 1 for antipodal points.
  return 2 * kEarthRadiusKm * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}

// Initial great-circle bearing, clockwise from north, folded into [0, 360). The second check
// catches a tiny negative b that rounds to exactly 360 once 360 is added.
double SphericalBearingDeg(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDeg, p2 = lat2 * kDeg, dl = (lon2 - lon1) * kDeg;
  const double y = std::sin(dl) * std::cos(p2);
  const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
  double b = std::atan2(y, x) / kDeg;
  if (b < 0) b += 360.0;
  if (b >= 360.0) b -= 360.0;
  return b;
}

// Inverse of the two helpers above: travels distanceKm along bearingDeg. d is the angular distance
// in radians, and the clamp keeps asin inside its domain.
void SphericalDestination(double lat, double lon, double bearingDeg, double distanceKm,
                          double& lat2, double& lon2) {
  const double p1 = lat * kDeg, l1 = lon * kDeg, t = bearingDeg * kDeg;
  const double d = distanceKm / kEarthRadiusKm;
  const double sp2 = std::clamp(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(t),
                                -1.0, 1.0);
  const double p2 = std::asin(sp2);
  const double l2 = l1 + std::atan2(std::sin(t) * std::sin(d) * std::cos(p1),
                                    std::cos(d) - std::sin(p1) * sp2);
  lat2 = p2 / kDeg;
  lon2 = std::remainder(l2 / kDeg, 360.0);  // (-180, 180]
}

StormRandom::StormRandom(std::initializer_list<uint32_t> key) {
  // seed_seq mixes every key word into the generator's seed, so the whole key selects the stream.
  std::seed_seq seq(key);
  gen_.seed(seq);
}

const double (&UnitSferic())[kSfericFrames] {
  // Built once, on first use. The struct wrapper lets the lambda return the array by value. The
  // decay factor falls to 1/e after kSampleRate × 0.5 ms frames.
  static const auto shape = [] {
    struct Table {
      double v[kSfericFrames];
    } t{};
    for (int n = 0; n < kSfericFrames; ++n) {
      t.v[n] = std::exp(-n / (kSampleRate * kSfericTau)) *
               std::sin(2 * std::numbers::pi * kSfericHz * n / kSampleRate);
    }
    return t;
  }();
  return shape.v;
}

double StormRandom::Uniform() {
  const uint64_t a = gen_() >> 5;  // 27 bits
  const uint64_t b = gen_() >> 6;  // 26 bits
  // Two draws are joined into 53 bits, a double's full precision, and scaled by 2^-53, so the
  // result lies in [0, 1).
  return static_cast<double>((a << 26) | b) * 0x1.0p-53;
}

// Box–Muller: each pair of uniforms yields two normals. The second is kept in spare_, so calls
// alternate between drawing a new pair and returning the kept value.
double StormRandom::Gaussian() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  const double u1 = 1.0 - Uniform();  // (0, 1]: the logarithm stays finite
  const double u2 = Uniform();
  const double r = std::sqrt(-2.0 * std::log(u1));
  const double a = 2.0 * std::numbers::pi * u2;
  spare_ = r * std::sin(a);
  haveSpare_ = true;
  return r * std::cos(a);
}

StormSource::StormSource(const Config& config) : cfg_(config), rnd_(config.seed) {
  // The first strike falls one gap after frame 0.
  nextStrike_ = NextGap();
}

uint64_t StormSource::NextGap() {
  // A zero, negative or NaN rate puts the next strike at UINT64_MAX frames, out of reach.
  if (!(cfg_.rate > 0)) return UINT64_MAX;
  const double mean = kSampleRate / cfg_.rate;
  // Exponential gap by inverse transform. If kSampleRate is 22050 and rate is 2 per second, the
  // mean is 11025 frames; a uniform of 0.5 gives ln 2 × 11025 ≈ 7642 frames.
  double gap = -std::log(1.0 - rnd_.Uniform()) * mean;
  // A tiny rate gives a huge gap; keep it in range of the conversion
  // (1e15 frames is over a thousand years).
  gap = std::min(gap, 1e15);
  // The floor keeps consecutive strikes at least kMinSpacing frames apart.
  return std::max(kMinSpacing, static_cast<uint64_t>(std::llround(gap)));
}

void StormSource::StartStrike() {
  Strike s;
  s.frame = frame_;
  const double heading = rnd_.Uniform() * 360.0;
  // Taking the square root of a uniform mix of the squared radii makes the density follow the
  // ring's area. With minKm 100, maxKm 300 and a draw of 0.5 this gives √50000 ≈ 224 km, not the
  // midpoint of 200.
  const double lo = cfg_.minKm * cfg_.minKm, hi = cfg_.maxKm * cfg_.maxKm;
  const double dist = std::sqrt(lo + rnd_.Uniform() * (hi - lo));  // uniform over the area
  SphericalDestination(cfg_.latitude, cfg_.longitude, heading, dist, s.latitude, s.longitude);
  // What the station should find, computed back from the strike's position.
  s.distanceKm = SphericalDistanceKm(cfg_.latitude, cfg_.longitude, s.latitude, s.longitude);
  s.bearingDeg = SphericalBearingDeg(cfg_.latitude, cfg_.longitude, s.latitude, s.longitude);
  // distanceKm is at least min_km > 0 unless the strike wrapped round to the
  // station itself; clipping keeps the amplitude finite either way.
  s.amplitude = s.distanceKm > 0 ? std::min(cfg_.amplitude * cfg_.refKm / s.distanceKm, 32767.0)
                                 : 32767.0;
  s.heardDeg = s.bearingDeg;
  // The burst goes to the two channels by the bearing's cosine and sine, so the ratio between the
  // channels carries the bearing.
  ampNs_ = s.amplitude * std::cos(s.bearingDeg * kDeg);
  ampEw_ = s.amplitude * std::sin(s.bearingDeg * kDeg);
  active_ = true;
  // This source holds a single burst, so a new strike replaces any burst still playing.
  activeStart_ = frame_;
  newStrikes_.push_back(s);
  nextStrike_ = frame_ + NextGap();
}

namespace {
int16_t ToSample(double v) {
  // Clipping happens before the cast, because converting an out-of-range double to int16_t would
  // be undefined.
  v = std::clamp(std::nearbyint(v), -32768.0, 32767.0);
  return static_cast<int16_t>(v);
}

// A frame of the two channels' signals plus the noise, rounded and clipped.
StereoFrame WithNoise(double ns, double ew, double noise, StormRandom& rnd) {
  // In StormSource these draws share rnd_ with the strike draws, so the noise level changes which
  // strikes follow. SharedStormSource passes its own noise_ generator.
  if (noise > 0) {
    ns += noise * rnd.Gaussian();
    ew += noise * rnd.Gaussian();
  }
  return {ToSample(ns), ToSample(ew)};
}
}  // namespace

void StormSource::Produce(std::span<StereoFrame> out) {
  const double(&shape_)[kSfericFrames] = UnitSferic();
  // newStrikes_ holds only the strikes started in this call; RunStorm reads it after each chunk
  // has been written.
  newStrikes_.clear();
  for (StereoFrame& f : out) {
    // Checked before the frame is synthesized, so the burst's first sample lands in this frame.
    if (frame_ == nextStrike_) StartStrike();
    double ns = 0, ew = 0;
    if (active_) {
      const uint64_t k = frame_ - activeStart_;
      // k counts frames since the burst started. Once k passes the shape's length the burst ends,
      // and the frames carry noise only.
      if (k < static_cast<uint64_t>(kSfericFrames)) {
        ns = ampNs_ * shape_[k];
        ew = ampEw_ * shape_[k];
      } else {
        active_ = false;
      }
    }
    f = WithNoise(ns, ew, cfg_.noise, rnd_);
    ++frame_;
  }
}

// ---- shared storm ----------------------------------------------------------

namespace {
// Tags that keep the streams of one seed apart.
constexpr uint32_t kStrikeStream = 0x53545231;   // the storm's seconds
// Each stream's key starts with its own tag, then the seed, so the strike, bearing and noise draws
// of one seed come from separate seed sequences.
constexpr uint32_t kBearingStream = 0x42524731;  // a station's bearing error per strike
constexpr uint32_t kNoiseStream = 0x4E534531;    // a station's noise

// A sferic reaches the far side of the earth this long after its strike.
constexpr int64_t kMaxDelayNs = 70'000'000;

uint32_t Lo(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t Hi(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
// Bits uses the exact bit pattern of a coordinate, so every distinct position gives its own key
// words.
uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Floor division for a second index (true times before the epoch are negative).
int64_t SecondOf(int64_t ns) { return ns >= 0 ? ns / kNsPerS : -((-ns + kNsPerS - 1) / kNsPerS); }
}  // namespace

// The latitude bounds are kept as sines for area-uniform sampling; an area bound that is not set
// counts as 0.
SharedStorm::SharedStorm(const Config& config)
    : seed_(config.seed),
      rate_(config.rate),
      sinSouth_(std::sin(config.areaSouth.value_or(0) * kDeg)),
      sinNorth_(std::sin(config.areaNorth.value_or(0) * kDeg)),
      west_(config.areaWest.value_or(0)),
      east_(config.areaEast.value_or(0)),
      strengthSigmaDb_(config.strengthSigmaDb) {}

// A second's strikes depend only on the seed and the second's index, so a station started at any
// time regenerates the same list. The last second asked for is cached, so repeated calls for it
// skip the draws.
const std::vector<StormStrike>& SharedStorm::Second(int64_t second) {
  if (second == cachedSecond_) return cached_;
  cachedSecond_ = second;
  cached_.clear();
  // Seconds before the epoch, and a rate that is not positive, give no strikes; the empty list is
  // cached too.
  if (second < 0 || !(rate_ > 0)) return cached_;
  StormRandom rnd({kStrikeStream, seed_, Lo(static_cast<uint64_t>(second)),
                   Hi(static_cast<uint64_t>(second))});
  const double meanNs = 1e9 / rate_;
  // The first strike too keeps its distance from the start of the second,
  // so strikes stay apart across the boundary.
  int64_t offset = 0;
  for (uint64_t k = 0;; ++k) {
    // The cap of 2e9 ns keeps llround in range, and a gap that large already ends the second.
    const double gap = std::min(-std::log(1.0 - rnd.Uniform()) * meanNs, 2e9);
    offset += std::max(kMinSpacingNs, static_cast<int64_t>(std::llround(gap)));
    if (offset >= kNsPerS) break;
    StormStrike s;
    // second × kMaxPerSecond + k numbers the strike; Hear uses the number to key the bearing
    // error.
    s.number = static_cast<uint64_t>(second) * kMaxPerSecond + k;
    s.trueNs = second * kNsPerS + offset;
    // Uniform over the area of the sphere: latitude by its sine.
    const double u = rnd.Uniform(), v = rnd.Uniform();
    s.latitude = std::asin(std::clamp(sinSouth_ + u * (sinNorth_ - sinSouth_), -1.0, 1.0)) / kDeg;
    s.longitude = west_ + v * (east_ - west_);
    // Drawn whatever the spread, so that the spread changes no position.
    const double g = rnd.Gaussian();
    // The strength is log-normal in decibels of amplitude: with a sigma of 6 dB and g = 1 it is
    // 10^0.3 ≈ 2.0.
    s.strength = std::pow(10.0, g * strengthSigmaDb_ / 20.0);
    cached_.push_back(s);
  }
  return cached_;
}

// Collects the strikes with a true time in [fromNs, toNs). Using toNs − 1 includes the last second
// only when the range reaches into it, so toNs at exactly 2 s scans seconds 0 and 1.
void SharedStorm::Strikes(int64_t fromNs, int64_t toNs, std::vector<StormStrike>& out) {
  if (toNs <= fromNs) return;
  for (int64_t sec = std::max<int64_t>(SecondOf(fromNs), 0); sec <= SecondOf(toNs - 1); ++sec) {
    for (const StormStrike& s : Second(sec)) {
      if (s.trueNs >= fromNs && s.trueNs < toNs) out.push_back(s);
    }
  }
}

// Nanoseconds of storm time, counted from config.epoch seconds after the Unix epoch; StormWallTime
// maps them back.
int64_t StormTimeNs(const Config& config, std::chrono::system_clock::time_point wall) {
  const auto epoch = std::chrono::system_clock::time_point(std::chrono::seconds(config.epoch));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(wall - epoch).count();
}

std::chrono::system_clock::time_point StormWallTime(const Config& config, int64_t trueNs) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(config.epoch)) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(
             std::chrono::nanoseconds(trueNs));
}

double SiteErrorDeg(const Config& config, double bearingDeg) {
  // The site error is a quadrantal term, which repeats twice around the circle, plus a
  // semicircular term, which repeats once.
  return config.quadrantal * std::sin((2 * bearingDeg + config.quadrantalPhase) * kDeg) +
         config.semicircular * std::sin((bearingDeg + config.semicircularPhase) * kDeg);
}

// frameRate_ models a station clock off by clockPpm: +100 ppm turns 22050 into 22052.205 frames
// per true second. fetchedNs_ starts kMaxDelayNs before the start, so strikes that happened just
// before the start but arrive after it are still fetched.
SharedStormSource::SharedStormSource(const Config& config, int64_t startNs)
    : cfg_(config),
      storm_(config),
      startNs_(startNs),
      frameRate_(kSampleRate * (1.0 + config.clockPpm * 1e-6)),
      noise_({kNoiseStream, config.seed, Lo(Bits(config.latitude)), Hi(Bits(config.latitude)),
              Lo(Bits(config.longitude)), Hi(Bits(config.longitude))}),
      fetchedNs_(startNs - kMaxDelayNs) {}

Strike SharedStormSource::Hear(const StormStrike& st) const {
  Strike s;
  s.number = st.number;
  s.trueNs = st.trueNs;
  s.latitude = st.latitude;
  s.longitude = st.longitude;
  s.distanceKm = SphericalDistanceKm(cfg_.latitude, cfg_.longitude, s.latitude, s.longitude);
  s.bearingDeg = SphericalBearingDeg(cfg_.latitude, cfg_.longitude, s.latitude, s.longitude);
  const double peak = cfg_.amplitude * st.strength;
  s.amplitude = s.distanceKm > 0 ? std::min(peak * cfg_.refKm / s.distanceKm, 32767.0) : 32767.0;
  double error = SiteErrorDeg(cfg_, s.bearingDeg);
  if (cfg_.bearingSigma > 0) {
    // Keyed by the strike, so a station hears each strike with the same
    // error whenever it was started.
    StormRandom rnd({kBearingStream, cfg_.seed, Lo(Bits(cfg_.latitude)), Hi(Bits(cfg_.latitude)),
                     Lo(Bits(cfg_.longitude)), Hi(Bits(cfg_.longitude)), Lo(st.number),
                     Hi(st.number)});
    error += cfg_.bearingSigma * rnd.Gaussian();
  }
  // fmod keeps the sign of its argument, so a negative result is moved up by 360.
  s.heardDeg = std::fmod(s.bearingDeg + error, 360.0);
  if (s.heardDeg < 0) s.heardDeg += 360.0;
  if (s.heardDeg >= 360.0) s.heardDeg -= 360.0;
  // Arrival is the true time since start plus the travel time at light speed, converted to frames
  // at the drifted rate.
  const double arrivalS = static_cast<double>(st.trueNs - startNs_) * 1e-9 + s.distanceKm / kLightKmPerS;
  const long long frame = std::llround(arrivalS * frameRate_);
  s.frame = frame < 0 ? UINT64_MAX : static_cast<uint64_t>(frame);  // UINT64_MAX: not heard
  return s;
}

void SharedStormSource::Fetch(uint64_t endFrame) {
  // A strike at or after this true time reaches the station at frame
  // endFrame or later: the delay only adds.
  const int64_t toNs =
      startNs_ + static_cast<int64_t>(std::ceil(static_cast<double>(endFrame) * 1e9 / frameRate_));
  if (toNs <= fetchedNs_) return;
  fetched_.clear();
  storm_.Strikes(fetchedNs_, toNs, fetched_);
  fetchedNs_ = toNs;
  for (const StormStrike& st : fetched_) {
    const Strike s = Hear(st);
    if (s.frame == UINT64_MAX || s.frame < frame_) continue;  // it came before the station started
    // upper_bound inserts after any strikes with the same frame, so pending_ stays sorted by
    // frame, in fetch order among equal frames, and Produce can take strikes from the front.
    const auto at = std::upper_bound(pending_.begin(), pending_.end(), s.frame,
                                     [](uint64_t f, const Strike& p) { return f < p.frame; });
    pending_.insert(at, s);
  }
}

void SharedStormSource::Produce(std::span<StereoFrame> out) {
  const double(&shape)[kSfericFrames] = UnitSferic();
  newStrikes_.clear();
  Fetch(frame_ + out.size());
  for (StereoFrame& f : out) {
    // Several strikes may start in one frame; all of them join active_.
    while (!pending_.empty() && pending_.front().frame == frame_) {
      const Strike& s = pending_.front();
      active_.push_back({frame_, s.amplitude * std::cos(s.heardDeg * kDeg),
                         s.amplitude * std::sin(s.heardDeg * kDeg)});
      newStrikes_.push_back(s);
      pending_.pop_front();
    }
    double ns = 0, ew = 0;
    // Overlapping bursts add up. An ended burst is replaced by the last entry without advancing i,
    // so the moved entry is checked next.
    for (std::size_t i = 0; i < active_.size();) {
      const uint64_t k = frame_ - active_[i].start;
      if (k >= static_cast<uint64_t>(kSfericFrames)) {
        active_[i] = active_.back();
        active_.pop_back();
        continue;
      }
      ns += active_[i].ampNs * shape[k];
      ew += active_[i].ampEw * shape[k];
      ++i;
    }
    // noise_ is keyed by the station's position, so stations at different places get different
    // noise from the same seed.
    f = WithNoise(ns, ew, cfg_.noise, noise_);
    ++frame_;
  }
}

// ---- ground truth ---------------------------------------------------------

std::string FormatUtc(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Seconds are floored, also before 1970: ms = −1 gives secs = −1 and milli = 999, not secs 0 and
  // milli −1.
  const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const int milli = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
  return buf;
}

TruthLog::~TruthLog() {
  if (f_) std::fclose(f_);
}

bool TruthLog::Open(const std::filesystem::path& file, std::string& error) {
  // Mode "w" truncates, so each run starts a fresh truth file.
  f_ = std::fopen(file.c_str(), "w");
  if (!f_) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

std::string TruthLine(const Strike& s, std::chrono::system_clock::time_point when, bool shared) {
  std::string line = std::to_string(s.frame) + "," + FormatUtc(when) + "," + Fixed(s.latitude, 6) +
                     "," + Fixed(s.longitude, 6) + "," + Fixed(s.distanceKm, 3) + "," +
                     Fixed(s.bearingDeg, 3) + "," + Fixed(s.amplitude, 1);
  if (shared) {
    // Whole microseconds, in integers: a double holds nanoseconds exactly
    // only for the first hundred days after the epoch.
    const int64_t us = (s.trueNs + 500) / 1000;  // shared strikes come after the epoch
    std::string frac = std::to_string(us % 1'000'000);
    // Pads the fraction to six digits: trueNs 1234567890 rounds to us 1234568 and prints as
    // "1.234568"; 42 µs would print as ".000042".
    frac.insert(0, 6 - frac.size(), '0');
    line += "," + std::to_string(s.number) + "," + std::to_string(us / 1'000'000) + "." + frac +
            "," + Fixed(s.heardDeg, 3);
  }
  return line + "\n";
}

void TruthLog::Write(const std::string& line) {
  if (!f_) return;
  std::fputs(line.c_str(), f_);
  // Flushed after every line, so a reader sees each strike while the recorder is still running.
  std::fflush(f_);
}

}  // namespace pv::recorder
