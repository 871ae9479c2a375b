#pragma once
// The strike locator: every detection that concerns a station slot (this
// station's own, offered to the slot of every tagged client socket, and a
// remote one, on the slot of the socket it arrived on) is located on that
// slot. The slot's correlator decides whether it completes a pair of one
// local and one remote detection of the same discharge; a pair's raw
// bearings go into the matched-pair ring, are calibrated and crossed, on
// the globe when the shown map has a geographic centre and on the map plane
// otherwise. A pair is used unless its crossing is too flat, its arrival
// time strays from the slot's recent pairs ("TOA Filter"), one side's
// energy is too low or the crossing lies off the map. Locate gives the
// strike, or why there is none; the map view (mapview.h) hands the
// detections in, then plots the strike and shows the detection on the
// slot's synchronisation picture and read-outs. The locator paints nothing.
//
// The full map redraw rebuilds the plot history from the ring with the
// current calibration, geometry and options: RelocateStrikes gives the
// strikes, the plot takes them.
//
// Daily correlation log "Data\Corr_YYYYMMDD <slot label>.csv", one line per
// completed pair while the log option is on, used or not: the date and time
// ("yyyy-mm-dd hh:mm:ss", the locale's time separator), the calibrated local
// and remote bearings and their difference ("000.0", "." as decimal point),
// the pair's time difference, the slot's synchronisation estimate, its
// travel-time difference, and the local and the remote detection time
// (plain numbers with the locale's decimal separator); each field is
// followed by ", " and the line ends with CR LF. A line that cannot be
// written is lost without a report.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/globe.h"
#include "location/correlatorenv.h"
#include "location/mapper.h"
#include "location/pairring.h"
#include "platform/proc.h"

namespace pv {

// Speed of light, km per ms.
inline constexpr double kLightKmPerMs = 299.792458;

// One detection as the locator takes it.
struct MapUpdateInput {
  double x = 0.0;  // map position of the detecting station, y upwards
  double y = 0.0;
  double direction = 0.0;  // bearing, degrees
  double energy = 0.0;     // dB
  double time = 0.0;       // arrival time: a sample count, or ms / 10 with "RTClock"
  bool local = false;      // this station's detection
  double fitError = 0.0;   // of the line fit, percent; a remote detection passes 0
};

// The settings the locator and the re-location read; the station's
// mirrors and check boxes.
struct LocatorSettings {
  int16_t MinStrength = 80;                  // dB: a side below -MinStrength is too weak
  int16_t optFocus = 0;                      // 1: the focus average replaces the crossing
  double LocalCorrectionAngle = 0.0;         // added to the calibrated local bearing
  int16_t OptionClockDriftCompensation = 0;  // the drift estimate moves the pre-drift
  double Longitude = 0.0;                    // this station, degrees
  double Latitude = 0.0;
  double AngularSeparation = 0.0;     // smallest crossing angle used, degrees
  int16_t Age = 0;                    // minutes a strike stays on the map
  int16_t FocusWindow = 0;            // degrees
  bool TOAFilter = false;             // reject pairs whose arrival time strays
  bool OptionLogLocalRemote = false;  // write the daily correlation log
  // This station's place on the map (pixels, y upwards); read by the
  // re-location, which has no detection to take it from.
  double HomeX = 0.0;
  double HomeY = 0.0;
};

// The map picture's extent in its own scale: a strike is on the map from 0
// to the width across and from 0 to the height down.
struct MapExtent {
  double width = 0.0;
  double height = 0.0;
};

// Why a detection located no strike.
enum class NoStrike : uint8_t {
  kNone,          // a strike was located
  kNotPaired,     // the detection completed no pair
  kPoorFit,       // the pair's line fit error is 10 % or more
  kFlatCrossing,  // the bearings cross at less than the smallest angle used
  kStrayArrival,  // its arrival time strays from the slot's recent pairs
  kTooWeak,       // one side's energy is below the limit
  kOffMap,        // the crossing lies off the map picture
  kFailed,        // a failure answered neither Retry nor Ignore ended it
};

// What one detection's location gives: the strike, or why there is none.
// A pair can be refused for several reasons; the first of the order above
// is given.
struct LocatedStrike {
  NoStrike reason = NoStrike::kNotPaired;
  // The time difference of the pair the correlator formed last (ms);
  // given for every detection, 0 when the correlator did not set it.
  double timeDifference = 0.0;
  // Of a completed pair, used or not:
  double LocalBearing = 0.0;  // calibrated, degrees 0 to 360
  double RemoteBearing = 0.0;
  int32_t localTime = 0;  // the local detection's time, rounded
  bool onGlobe = false;   // crossed on the globe, else on the map plane
  double StrikeLongitude = 0.0;  // on the globe; 0 on the map plane
  double StrikeLatitude = 0.0;
  // On the globe: the time difference without the propagation (ms).
  double arrivalDifference = 0.0;
  // A map with a centre but no radius places nothing: the strike is then
  // located on the globe but lies on no map. Else its pixel on the map
  // picture, y downwards.
  bool onMap = false;
  double mapX = 0.0;
  double mapY = 0.0;
  // With the arrival-time filter on, a pair crossed on the globe at an
  // angle that is not too flat counts its time differences in the slot's
  // fine and coarse histograms, refused or not: the synchronisation
  // picture then shows them.
  bool arrivalCounted = false;

  bool located() const { return reason == NoStrike::kNone; }
  bool paired() const {
    return reason != NoStrike::kNotPaired && reason != NoStrike::kPoorFit && reason != NoStrike::kFailed;
  }
  // A completed pair that was refused.
  bool rejected() const { return paired() && !located(); }
};

// What is station-wide: the slots, the ring of stored pairs, and (through
// the correlators' environment) the clock, precise time, locale, files,
// error reporting and the shown slot.
struct LocatorEnv {
  MapperArray& Mappers;
  PairRing& ring;
  CorrelatorEnv& corr;
  // Set while RelocateStrikes runs: the detection tick then reads the
  // sample file but detects nothing.
  bool& bRelocating;
  // One detection tick, run every 100th stored pair of a re-location so
  // that the sample file does not pile up; may be empty.
  std::function<void()> runDetectionTick = {};
};

// One strike of the map's rebuild: its pixel on the map picture (y
// downwards) and its time (day count).
struct RelocatedStrike {
  double x = 0.0;
  double y = 0.0;
  double time = 0.0;
};

// The strikes of the map's rebuild, oldest first, and when the rebuild
// began: their ages count from then.
struct Relocation {
  double now = 0.0;
  std::vector<RelocatedStrike> strikes;
};

class StrikeLocator {
 public:
  explicit StrikeLocator(LocatorEnv env);

  // The location of one detection handed to `slot`, each step a statement
  // of `p`: pairs the detection, stores a completed pair in the ring (and
  // takes it back when its arrival time strays or a side is too weak),
  // counts its arrival times in the slot's histograms, calibrates and
  // crosses the bearings, checks them against the map of `extent`, writes
  // the correlation log and averages the position through the focus
  // history. A used pair on the globe then teaches the slot's clock-drift
  // estimate: it learns only from the pairs that are used (a refused pair
  // may be a wrong one, whose time difference would pull the estimate
  // away). Failures are answered through `p` (a failing correlation-log
  // line is lost quietly).
  //
  // A map without a radius but with a centre cannot place a strike: such a
  // strike is located on the globe but lies on no map. With the focus
  // option on, a strike that has too few recent neighbours to average
  // keeps its own crossing.
  LocatedStrike Locate(Proc& p, ClassMapper& slot, const MapUpdateInput& in, const LocatorSettings& s,
                       MapExtent extent);

  // The map's strikes rebuilt from the stored pairs, oldest first, with the
  // current calibration tables and correction angles: on the globe when the
  // map has a radius, on the map plane otherwise. Applies the crossing-angle
  // (globe) or separation (plane) test, the age window and the bounds of a
  // map of `extent`; the focus history starts again. An entry that names no
  // existing slot is skipped: one damaged line would otherwise end every
  // rebuild of the map. `out` takes the strikes as they are found, so that
  // after a failure, which reaches the caller, it holds those before it;
  // bRelocating is cleared on every way out.
  void RelocateStrikes(const LocatorSettings& s, MapExtent extent, Relocation& out);

  // Of the last globe crossing: the directions from the strike towards this
  // station and the slot's station, their difference, and the difference of
  // the last crossing that was flat enough to use.
  double StrikeAngleLocal = 0.0;
  double StrikeAngleRemote = 0.0;
  double CrossingAngle = 0.0;
  double LastCrossingAngle = 0.0;

 private:
  struct Pass;
  // The steps of Locate, in this order.
  bool PairUp(Proc& p, Pass& w);
  void CrossOnPlane(Proc& p, Pass& w);
  void CrossOnGlobe(Proc& p, Pass& w);
  void CheckArrival(Proc& p, Pass& w);
  void CheckEnergyAndBounds(Proc& p, Pass& w);
  void LogPair(Proc& p, Pass& w);
  void Focus(Proc& p, Pass& w);
  void PlaceOnMap(Pass& w);
  void LearnClockDrift(Proc& p, Pass& w);

  LocatorEnv env_;
  // The stations' and the map centre's sines and cosines, from one strike
  // to the next.
  GlobeTrigCache trig_;
};

}  // namespace pv
