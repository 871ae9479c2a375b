#pragma once
// A ring of stored pairs as station A's locator leaves it when it listens
// to B (slot 1) and C (slot 2) and all three hear synthetic discharges
// whose bearings carry known site errors, Gaussian noise and, for a share
// of the discharges, a wrong pairing on C's side. Header only: for the
// location tests and the benchmarks.
//
// A: 50.93272 N 4.43579 E, B: 48.15 N 11.58 E, C: 52.37 N 9.73 E; the
// discharges fall uniformly over 46 to 53.5 N, 1 to 15 E.
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/globe.h"
#include "location/pairring.h"
#include "location/sitelearn.h"

namespace pv::testing {

struct SitePlace {
  double lat, lon;
};
inline constexpr SitePlace kSiteA{50.93272, 4.43579};
inline constexpr SitePlace kSiteB{48.15, 11.58};
inline constexpr SitePlace kSiteC{52.37, 9.73};

// measured = true + constant + quadrantal sin(2 true + phase), degrees.
struct SiteError {
  double constant = 0.0;
  double quadrantal = 0.0;
  double phase = 0.0;
  double At(double bearing) const {
    return constant + quadrantal * std::sin((2.0 * bearing + phase) * kPi / 180.0);
  }
};
using SiteErrors = std::array<SiteError, 3>;  // A, B, C

struct SiteStorm {
  int discharges = 400;
  double sigma = 1.0;       // bearing noise of every station, degrees
  double wrongShare = 0.0;  // discharges whose C bearing is another discharge's
  SiteErrors error{};
  uint32_t seed = 11;
};

// A bearing folded into 0..180, as the ring keeps it.
inline double FoldAxial(double b) {
  b = std::fmod(b, 180.0);
  return b < 0.0 ? b + 180.0 : b;
}

// A discharge whose C bearing is another discharge's: its three raw
// bearings as the ring holds them, and how far C's is off the bearing C
// measured (degrees, axial, 0 to 90).
struct WrongPairing {
  std::array<double, 3> raw;
  double off;
};

// One pair with B and, 0.2 s later, one with C per discharge, 1.5 s apart.
// `wrong`, when given, gets the discharges with a wrong pairing; with
// `storeWrong` false they are left out of the ring (the same storm, the
// same random numbers, without them).
inline PairRing SiteRing(const SiteStorm& s, std::vector<WrongPairing>* wrong = nullptr, bool storeWrong = true) {
  PairRing ring;
  std::mt19937_64 gen(s.seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  const std::array<SitePlace, 3> at = {kSiteA, kSiteB, kSiteC};
  const double south = std::sin(46.0 * kPi / 180.0), north = std::sin(53.5 * kPi / 180.0);
  double day = 46000.5;
  for (int k = 0; k < s.discharges; ++k) {
    const double lat = std::asin(south + u(gen) * (north - south)) * 180.0 / kPi;
    const double lon = 1.0 + u(gen) * 14.0;
    std::array<double, 3> raw{};
    for (std::size_t i = 0; i < 3; ++i) {
      double there = 0.0, back = 0.0;
      GreatCircleAngles(at[i].lat, at[i].lon, lat, lon, there, back);
      raw[i] = FoldAxial(there + s.error[i].At(there) + s.sigma * noise(gen));
    }
    const bool wrongPairing = u(gen) < s.wrongShare;
    if (wrongPairing) {
      const double measured = raw[2];
      raw[2] = u(gen) * 180.0;
      const double off = std::fabs(FoldAxial(raw[2] - measured + 90.0) - 90.0);
      if (wrong != nullptr) wrong->push_back({raw, off});
    }
    day += 1.5 / 86400.0;
    if (wrongPairing && !storeWrong) continue;
    ring.Store(day, raw[0], 1, raw[1]);
    ring.Store(day + 0.2 / 86400.0, raw[0], 2, raw[2]);
  }
  return ring;
}

// RMS over all true bearings of what a calibration makes of the raw
// bearing that a site error gives, off the true bearing.
inline double CalibrationOff(const CalibrationTable& t, const SiteError& truth) {
  double sum = 0.0;
  for (int b = 0; b < 360; ++b) {
    double d = t.TrueBearing(FoldAxial(b + truth.At(b))) - b;
    d -= 180.0 * std::nearbyint(d / 180.0);
    sum += d * d;
  }
  return std::sqrt(sum / 360.0);
}

// The learning input of station A for that ring, every calibration the
// identity.
inline SiteLearnInput SiteInput(const PairRing& ring) {
  SiteLearnInput in;
  in.ring = &ring;
  in.home = {0, "Station A", kSiteA.lat, kSiteA.lon};
  in.listened = {{1, "Station B", kSiteB.lat, kSiteB.lon},
                 {2, "Station C", kSiteC.lat, kSiteC.lon}};
  in.angularSeparation = 10.0;
  return in;
}

}  // namespace pv::testing
