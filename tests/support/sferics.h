#pragma once
// Synthetic sample files: white noise with damped 5 kHz sferics of known
// bearing, as the recorder writes them. Header only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "detection/samplefile.h"

namespace pv::testing {

inline constexpr int kTickFrames = 2205;  // 100 ms of samples
// A damped 5 kHz sferic of this amplitude lies well above the default
// threshold (324) after the high-pass, and its fit is good.
inline constexpr double kStrongSferic = 8000;
inline constexpr double kSfericNoise = 20;

struct Sferic {
  std::size_t at;  // first frame, counted in the frames synthesised
  double amplitude;
  double bearingDeg;  // clockwise from north
};

// n frames of white noise with sferics: s(k) = A e^(-k / 11.025) sin(2 pi 5000 k / 22050)
// for 60 frames, on the north-south (left) channel times cos(bearing) and on
// the east-west (right) channel times sin(bearing).
inline std::vector<StereoFrame> Synth(std::size_t n, const std::vector<Sferic>& sferics,
                                      double noise = kSfericNoise, uint32_t seed = 1) {
  std::vector<double> l(n, 0.0), r(n, 0.0);
  std::mt19937 gen(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  if (noise > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      l[i] = noise * gauss(gen);
      r[i] = noise * gauss(gen);
    }
  }
  const double tau = kSampleRate * 0.0005;
  for (const Sferic& s : sferics) {
    const double b = s.bearingDeg * std::numbers::pi / 180;
    for (std::size_t k = 0; k < 60 && s.at + k < n; ++k) {
      const double v = s.amplitude * std::exp(-static_cast<double>(k) / tau) *
                       std::sin(2 * std::numbers::pi * 5000 * static_cast<double>(k) / kSampleRate);
      l[s.at + k] += v * std::cos(b);
      r[s.at + k] += v * std::sin(b);
    }
  }
  std::vector<StereoFrame> out(n);
  auto to16 = [](double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
  };
  for (std::size_t i = 0; i < n; ++i) out[i] = {to16(l[i]), to16(r[i])};
  return out;
}

}  // namespace pv::testing
