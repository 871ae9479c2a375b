#pragma once
// The map view of the strike locator: every detection that concerns a
// station slot comes here (MapUpdate). The locator locates it (and learns
// from it); the view then shows the arrival times the pair counted on the
// slot's synchronisation picture, plots a located strike on the map, and
// shows the detection on the synchronisation picture and the read-outs of
// the shown slot. Each step runs as statements of one procedure, "MapUpdate", so a
// failure is reported and answered as any other of it (Abort ends the
// program, Retry runs the statement again, Ignore goes on).
//
// The read-outs of the shown slot, for every detection handed to it:
// - lblRemoteSampleCount: the time difference rounded down, " @ ", its
//   distance from the synchronisation estimate (halves to even), " # R",
//   the remote and ":L" the local detection count; red when no pair was
//   completed, yellow for a refused pair, green for a used one;
// - lblRemoteSampleCountCorrelated (a completed pair only): the same up
//   to " # ", then the count of accepted pairs;
// - the bearing boxes: the pair's bearings ("000.0"), or with no pair the
//   bearings kept from the last completed pair of any slot;
// - lblPrevAvgDiffTime: the travel-time difference ("0.00 mS");
// - lblStrikeCount4: the slot's plotted strikes;
// - lblAvgDiffTime: the arrival-time median rounded down, two blanks, and
//   the pair's distance from it ("0.00 mS").
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/controls.h"
#include "location/histogram.h"
#include "location/locator.h"
#include "location/mapplot.h"
#include "platform/locale.h"
#include "platform/picture.h"
#include "platform/proc.h"

namespace pv {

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

// The map picture's extent, as the locator checks a strike against it.
inline MapExtent ExtentOf(const Picture& map) { return {map.ScaleWidth(), map.ScaleHeight()}; }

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

class MapView {
 public:
  // The locator it hands the detections to, the map's plot history, and
  // the correlators' environment: the clock, the locale, the error
  // reporting and the shown slot.
  MapView(StrikeLocator& locator, MapPlot& plot, CorrelatorEnv& corr);
  MapView(const MapView&) = delete;
  MapView& operator=(const MapView&) = delete;

  // Hands one detection to `slot`: the locator locates the strike when it
  // completes a pair; then the arrival times it counted are shown, a
  // located strike that lies on the map is plotted, and the detection is
  // shown on the slot's synchronisation picture and read-outs. Gives the
  // strike, or why there is none (kFailed when a failure answered neither
  // Retry nor Ignore ended it).
  LocatedStrike MapUpdate(ClassMapper& slot, const MapUpdateInput& in, const LocatorSettings& s,
                          const MapUpdateView& view);

  // The full redraw's strikes: the locator re-locates the stored pairs onto
  // `map` and they become the plot history, not yet drawn. A failure ends
  // the re-location and reaches the caller; the strikes found before it
  // are then the history.
  void RelocateStrikes(const Picture& map, const LocatorSettings& s);

 private:
  // The arrival-time check of a pair: the coarse histogram in red, then
  // the fine one in green over it; both then go on in one row.
  void ShowArrivalCheck(Proc& p, ClassCorrelator& corr, const MapUpdateView& view);
  // Plots a located strike that lies on the map as the newest of the
  // history and counts it for its slot; the strike's age window is `age`.
  void Plot(Proc& p, ClassMapper& slot, const LocatedStrike& strike, int16_t age, const MapUpdateView& view);
  // Every detection: the slot's synchronisation picture; for the shown slot
  // also the read-outs, the bearing boxes and the strike count.
  void ShowDetection(Proc& p, ClassMapper& slot, const LocatedStrike& strike, bool shownSlot,
                     const MapUpdateView& view);

  [[gnu::noinline]] void ShowCounts(const ClassCorrelator& corr, const LocatedStrike& strike,
                                    const MapUpdateView& view);
  [[gnu::noinline]] void ShowBearings(const PairBearings& bearings, const MapUpdateView& view);
  [[gnu::noinline]] void ShowTravelTime(const ClassMapper& slot, const MapUpdateView& view);
  [[gnu::noinline]] void ShowArrivalTimes(const ClassMapper& slot, const MapUpdateView& view);

  // The drawing of one of the correlators' histograms, kept from one
  // detection to the next.
  HistogramView& ViewOf(ClassHistogram& histogram);

  StrikeLocator& locator_;
  MapPlot& plot_;
  CorrelatorEnv& corr_;
  ReadoutTexts texts_;
  std::unordered_map<const ClassHistogram*, HistogramView> histogramViews_;
};

}  // namespace pv
