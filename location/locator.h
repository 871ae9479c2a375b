#pragma once
// The strike locator: every detection that concerns a station slot (this
// station's own, offered to the slot of every tagged client socket, and a
// remote one, on the slot of the socket it arrived on) goes through
// MapUpdate of that slot. The slot's correlator decides whether it completes
// a pair of one local and one remote detection of the same discharge; a
// pair's raw bearings go into the matched-pair ring, are calibrated and
// crossed, on the globe when the shown map has a geographic centre and on
// the map plane otherwise. A pair is used unless its crossing is too flat,
// its arrival time strays from the slot's recent pairs ("TOA Filter"), one
// side's energy is too low or the crossing lies off the map. Locate gives
// the strike, or why there is none; the map view (mapview.h) plots it and
// shows the detection on the slot's synchronisation picture and read-outs.
//
// The full map redraw rebuilds the plot history from the ring with the
// current calibration, geometry and options (RelocateStrikes).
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
#include <string>
#include <string_view>

#include "core/controls.h"
#include "core/globe.h"
#include "location/correlatorenv.h"
#include "location/mapper.h"
#include "location/mapplot.h"
#include "location/pairring.h"
#include "platform/locale.h"
#include "platform/picture.h"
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

// A pair's calibrated bearings, degrees 0 to 360.
struct PairBearings {
  double local = 0.0;
  double remote = 0.0;
};

// What a location draws on and writes to. The pictures are those of the map
// (Picture4), its clean copy (Picture8) and the synchronisation picture of
// the client socket that serves the slot; the labels are that picture's
// read-outs and the window's bearing boxes and strike count, written only
// for the shown slot. A label that is null is not written.
struct MapUpdateView {
  Picture& Picture4;
  const Picture& Picture8;
  Picture& PicSync;
  Label* lblAvgDiffTime = nullptr;
  Label* lblPrevAvgDiffTime = nullptr;
  Label* lblRemoteSampleCountCorrelated = nullptr;
  Label* lblRemoteSampleCount = nullptr;
  TextBox* txtLocal = nullptr;
  TextBox* txtRemote = nullptr;
  Label* lblStrikeCount4 = nullptr;
  // The bearings the bearing boxes show after a detection that completes
  // no pair: those of the last completed pair of any slot, kept by the
  // caller. Null: such a detection shows 0.
  PairBearings* bearings = nullptr;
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

  bool located() const { return reason == NoStrike::kNone; }
  bool paired() const {
    return reason != NoStrike::kNotPaired && reason != NoStrike::kPoorFit && reason != NoStrike::kFailed;
  }
  // A completed pair that was refused.
  bool rejected() const { return paired() && !located(); }
};

// What is station-wide: the slots, the ring of stored pairs, the map's plot
// history, and (through the correlators' environment) the clock, precise
// time, locale, files, error reporting and the shown slot.
struct LocatorEnv {
  MapperArray& Mappers;
  PairRing& ring;
  MapPlot& plot;
  CorrelatorEnv& corr;
  // Set while RelocateStrikes runs: the detection tick then reads the
  // sample file but detects nothing.
  bool& bRelocating;
  // One detection tick, run every 100th stored pair of a re-location so
  // that the sample file does not pile up; may be empty.
  std::function<void()> runDetectionTick = {};
};

class MapView;

// The text of a number in a pattern, kept with the value, the pattern and
// the separators it was written for. The shown slot's read-outs are written
// at every detection, and most of them show what they showed before: a
// detection that completes no pair changes neither the bearings nor the
// arrival times.
class FormattedNumber {
 public:
  // Format(value, pattern, locale), written anew only when one of them
  // changed; a value that cannot be written raises as Format does.
  const std::string& Text(double value, std::string_view pattern, const LocaleProfile& locale);

 private:
  bool valid_ = false;
  std::uint64_t bits_ = 0;  // the value's bits, so that -0 and NaN are told apart
  std::string pattern_;
  LocaleProfile locale_;
  std::string text_;
};

// The read-outs' last texts, kept across locations.
struct ReadoutTexts {
  FormattedNumber local;      // the bearing boxes
  FormattedNumber remote;
  FormattedNumber travel;     // lblPrevAvgDiffTime
  FormattedNumber toaMedian;  // lblAvgDiffTime: the median rounded down
  FormattedNumber toaOff;     // and the pair's distance from it
};

class StrikeLocator {
 public:
  explicit StrikeLocator(LocatorEnv env);

  // Hands one detection to `slot`: locates the strike when it completes a
  // pair, plots a located strike on the map, lets a used pair on the globe
  // teach the slot's clock-drift estimate (it learns only from the pairs
  // that are used (a refused pair may be a wrong one), whose time
  // difference would pull the estimate away), and shows the detection on the
  // slot's synchronisation picture and read-outs. Failures are reported and
  // answered as everywhere (Abort ends the program, Retry runs the
  // statement again, Ignore goes on); a failing correlation-log line is
  // lost quietly.
  //
  // A map without a radius but with a centre cannot place a strike: such a
  // strike is located on the globe but not plotted. With the focus option
  // on, a strike that has too few recent neighbours to average keeps its
  // own crossing.
  LocatedStrike MapUpdate(ClassMapper& slot, const MapUpdateInput& in, const LocatorSettings& s,
                          const MapUpdateView& view);

  // The location itself, each step a statement of `p`: pairs the detection,
  // stores a completed pair in the ring (and takes it back when its arrival
  // time strays or a side is too weak), calibrates and crosses the
  // bearings, checks them, writes the correlation log and averages the
  // position through the focus history. `view` gives the map's extent and
  // shows the arrival-time check as it happens.
  LocatedStrike Locate(Proc& p, ClassMapper& slot, const MapUpdateInput& in, const LocatorSettings& s,
                       MapView& view);

  // Rebuilds the plot history from the stored pairs, oldest first, with the
  // current calibration tables and correction angles: on the globe when the
  // map has a radius, on the map plane otherwise. Applies the crossing-angle
  // (globe) or separation (plane) test, the age window and the map bounds;
  // the focus history starts again. An entry that names no existing slot
  // is skipped: one damaged line would otherwise end every rebuild of the
  // map. Other failures reach the caller; bRelocating is cleared on every
  // way out.
  void RelocateStrikes(Picture& map, const LocatorSettings& s);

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
  // A used pair on the globe teaches the slot's clock-drift estimate.
  void LearnClockDrift(Proc& p, ClassMapper& slot, const LocatedStrike& strike, const LocatorSettings& s);

  LocatorEnv env_;
  ReadoutTexts readouts_;
  // The stations' and the map centre's sines and cosines, from one strike
  // to the next.
  GlobeTrigCache trig_;
};

}  // namespace pv
