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
// side's energy is too low or the crossing lies off the map; a used strike
// is plotted on the map.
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

#include "core/controls.h"
#include "location/correlatorenv.h"
#include "location/mapper.h"
#include "location/mapplot.h"
#include "location/pairring.h"
#include "platform/picture.h"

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

// What MapUpdate draws on and writes to. The pictures are those of the map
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
};

// What a location leaves for the link output and the alarm. The caller
// keeps one for the station: the bearings stay from the last completed pair
// of any slot, and the bearing boxes show them also after a detection that
// completed none.
struct LocatedStrike {
  bool located = false;       // a completed pair that nothing rejected
  bool rejected = false;      // a completed pair was rejected
  double LocalBearing = 0.0;  // calibrated, degrees 0 to 360
  double RemoteBearing = 0.0;
  double StrikeLongitude = 0.0;  // on the globe; 0 on the map plane
  double StrikeLatitude = 0.0;
  int32_t localTime = 0;  // the pair's local detection time, rounded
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

class StrikeLocator {
 public:
  explicit StrikeLocator(LocatorEnv env);

  // Hands one detection to `slot` and locates the strike when it completes
  // a pair; returns whether a strike was located (also left in
  // strike.located). Failures are reported and answered as everywhere
  // (Abort ends the program, Retry runs the statement again, Ignore goes
  // on); a failing correlation-log line is lost quietly.
  //
  // A map without a radius but with a centre cannot place a strike: such a
  // strike is located on the globe but not plotted. With the focus option
  // on, a strike that has too few recent neighbours to average keeps its
  // own crossing. The clock-drift estimate learns only from pairs that are
  // located on the globe.
  bool MapUpdate(ClassMapper& slot, const MapUpdateInput& in, const LocatorSettings& s,
                 const MapUpdateView& view, LocatedStrike& strike);

  // Rebuilds the plot history from the stored pairs, oldest first, with the
  // current calibration tables and correction angles: on the globe when the
  // map has a radius, on the map plane otherwise. Applies the crossing-angle
  // (globe) or separation (plane) test, the age window and the map bounds;
  // the focus history starts again. An entry that names no existing slot is
  // skipped. Other failures reach the caller; bRelocating is cleared on
  // every way out.
  void RelocateStrikes(Picture& map, const LocatorSettings& s);

  // Of the last globe crossing: the directions from the strike towards this
  // station and the slot's station, their difference, and the difference of
  // the last crossing that was flat enough to use.
  double StrikeAngleLocal = 0.0;
  double StrikeAngleRemote = 0.0;
  double CrossingAngle = 0.0;
  double LastCrossingAngle = 0.0;

 private:
  LocatorEnv env_;
};

}  // namespace pv
