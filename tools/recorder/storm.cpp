#include "tools/recorder/storm.h"

#include <algorithm>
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

double SphericalDistanceKm(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDeg, p2 = lat2 * kDeg;
  const double dp = p2 - p1, dl = (lon2 - lon1) * kDeg;
  const double h = std::sin(dp / 2) * std::sin(dp / 2) +
                   std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  // Rounding can push h a hair past 1 for antipodal points.
  return 2 * kEarthRadiusKm * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}

double SphericalBearingDeg(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDeg, p2 = lat2 * kDeg, dl = (lon2 - lon1) * kDeg;
  const double y = std::sin(dl) * std::cos(p2);
  const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
  double b = std::atan2(y, x) / kDeg;
  if (b < 0) b += 360.0;
  if (b >= 360.0) b -= 360.0;
  return b;
}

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

double StormRandom::Uniform() {
  const uint64_t a = gen_() >> 5;  // 27 bits
  const uint64_t b = gen_() >> 6;  // 26 bits
  return static_cast<double>((a << 26) | b) * 0x1.0p-53;
}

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
  for (int n = 0; n < kSfericFrames; ++n) {
    shape_[n] = std::exp(-n / (kSampleRate * kSfericTau)) *
                std::sin(2 * std::numbers::pi * kSfericHz * n / kSampleRate);
  }
  nextStrike_ = NextGap();
}

uint64_t StormSource::NextGap() {
  if (!(cfg_.rate > 0)) return UINT64_MAX;
  const double mean = kSampleRate / cfg_.rate;
  double gap = -std::log(1.0 - rnd_.Uniform()) * mean;
  // A tiny rate gives a huge gap; keep it in range of the conversion
  // (1e15 frames is over a thousand years).
  gap = std::min(gap, 1e15);
  return std::max(kMinSpacing, static_cast<uint64_t>(std::llround(gap)));
}

void StormSource::StartStrike() {
  Strike s;
  s.frame = frame_;
  const double heading = rnd_.Uniform() * 360.0;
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
  ampNs_ = s.amplitude * std::cos(s.bearingDeg * kDeg);
  ampEw_ = s.amplitude * std::sin(s.bearingDeg * kDeg);
  active_ = true;
  activeStart_ = frame_;
  newStrikes_.push_back(s);
  nextStrike_ = frame_ + NextGap();
}

namespace {
int16_t ToSample(double v) {
  v = std::clamp(std::nearbyint(v), -32768.0, 32767.0);
  return static_cast<int16_t>(v);
}
}  // namespace

void StormSource::Produce(std::span<StereoFrame> out) {
  newStrikes_.clear();
  for (StereoFrame& f : out) {
    if (frame_ == nextStrike_) StartStrike();
    double ns = 0, ew = 0;
    if (active_) {
      const uint64_t k = frame_ - activeStart_;
      if (k < static_cast<uint64_t>(kSfericFrames)) {
        ns = ampNs_ * shape_[k];
        ew = ampEw_ * shape_[k];
      } else {
        active_ = false;
      }
    }
    if (cfg_.noise > 0) {
      ns += cfg_.noise * rnd_.Gaussian();
      ew += cfg_.noise * rnd_.Gaussian();
    }
    f.left = ToSample(ns);
    f.right = ToSample(ew);
    ++frame_;
  }
}

std::string FormatUtc(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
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
  f_ = std::fopen(file.c_str(), "w");
  if (!f_) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

void TruthLog::Write(const Strike& s, std::chrono::system_clock::time_point when) {
  if (!f_) return;
  const std::string line = std::to_string(s.frame) + "," + FormatUtc(when) + "," +
                           Fixed(s.latitude, 6) + "," + Fixed(s.longitude, 6) + "," +
                           Fixed(s.distanceKm, 3) + "," + Fixed(s.bearingDeg, 3) + "," +
                           Fixed(s.amplitude, 1) + "\n";
  std::fputs(line.c_str(), f_);
  std::fflush(f_);
}

}  // namespace pv::recorder
