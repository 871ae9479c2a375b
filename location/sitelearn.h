#pragma once
// Learning the site errors of this station and of the two stations it
// listens to, from the strikes that all three heard.
//
// A loop antenna's bearings carry an error that depends on the bearing
// (buildings, power lines, the antenna's set-up). One station cannot see
// it, but three stations that heard one discharge give three bearings of
// one point: over a few hundred such strikes, how the three bearings fail
// to meet shows each station's error. The learner finds those strikes in
// the matched-pair ring, fits the three errors jointly and gives each
// station a correction of the shape its calibration table holds. It is a
// pure computation: it reads the ring and the calibrations it is given and
// writes nothing (learnedtables.h writes the result).
//
// What is fitted (see sitelearn.cpp for the why): every strike's position
// is an unknown of its own, and each station's error is a smooth axial
// function of the true bearing, a constant plus the quadrantal term, the
// first harmonic of twice the bearing (0 to 180 degrees, as the tables
// hold it). The raw bearings, before any calibration, are fitted by least
// squares with weights that let wrong pairings count for nothing; a
// station's error is learned only when the strikes show it clearly.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "location/calibration.h"
#include "location/pairring.h"

namespace pv {

struct LocaleProfile;

// Fewer usable strikes than this teach nothing.
inline constexpr int kMinLearnStrikes = 200;
// Terms of a station's error: c0 + a cos 2b + s sin 2b.
inline constexpr int kSiteErrorTerms = 3;

// One station of a learning run: this station (slot 0) or a listened one.
struct SiteLearnStation {
  int16_t slot = 0;
  std::string name;
  double latitude = 0.0;   // degrees north
  double longitude = 0.0;  // degrees east
  // Its calibration now: the table of its slot and the angle its bearings
  // get (for slot 0 the station's LocalCorrectionAngle).
  CalibrationTable current = CalibrationTable::Identity();
  // The operator made it (learnedtables.h says how that is known): it is
  // replaced only when the learned one fits strikes held out of the fit
  // better.
  bool handMade = false;
};

struct SiteLearnInput {
  const PairRing* ring = nullptr;
  SiteLearnStation home;
  // The stations of the client sockets that carry a station tag; learning
  // needs exactly two.
  std::vector<SiteLearnStation> listened;
  // The locator's smallest crossing angle, degrees: flatter crossings are
  // left out.
  double angularSeparation = 10.0;
};

// What learning found for one station.
struct SiteCorrection {
  SiteLearnStation station;
  // The fitted site error, degrees: measured = true + error(true).
  std::array<double, kSiteErrorTerms> error{};
  // The calibration that corrects it: the table (18 pairs every 10
  // degrees) and the constant part as the correction angle.
  CalibrationTable learned;
  // Write `learned` into the slot. False when it changes nothing worth
  // writing, or when the station's hand-made calibration is kept.
  bool replace = false;
  // The station's hand-made calibration fitted the held-out strikes as
  // well or better, and stays.
  bool keptHandMade = false;
  // The largest change of a calibrated bearing, over every raw bearing, and
  // the raw bearing where it is (degrees).
  double largestChange = 0.0;
  double largestChangeAt = 0.0;

  // The learned error at a true bearing, degrees.
  double ErrorAt(double trueBearing) const;
};

struct SiteLearnResult {
  // Something was learned and is to be written; otherwise `why` says why not.
  bool learned = false;
  std::string why;
  int strikes = 0;  // strikes all three heard, found in the ring
  int usable = 0;   // of those, whose bearings meet with a good crossing
  int used = 0;     // of those, in the fit (not taken for wrong pairings)
  // The raw bearings (this station's, then the listened ones' in their
  // order) of the usable strikes taken for wrong pairings and left out.
  std::vector<std::array<double, 3>> leftOut;
  int heldOut = 0;  // held out of the fit to judge hand-made calibrations
  // Closure: the RMS miss of the three calibrated bearings at each used
  // strike's best place, degrees, with the present and with the learned
  // calibrations.
  double fitBefore = 0.0;
  double fitAfter = 0.0;
  // This station first, then the listened ones in their order; empty when
  // nothing was learned.
  std::vector<SiteCorrection> stations;
  // Index into `stations` of the largest change (-1: none).
  int largest = -1;
};

// One learning run.
SiteLearnResult LearnSiteErrors(const SiteLearnInput& in);

// The event-log line of a run: the stations, the strikes, the largest
// change and the fit before and after, or why nothing was learned.
std::string SiteLearnLogText(const SiteLearnResult& r, const LocaleProfile& locale);

}  // namespace pv
