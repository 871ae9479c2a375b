#pragma once
// The map view's part of a location: plots a located strike on the map,
// draws the slot's synchronisation pictures and writes the read-outs of the
// shown slot. Each step runs as statements of the locating procedure, so a
// failure is reported and answered as any other of it.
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

#include "location/locator.h"
#include "platform/proc.h"

namespace pv {

class Clock;
class ClassCorrelator;
struct LocaleProfile;

class MapView {
 public:
  // `texts` keeps the read-outs' last texts from one location to the next.
  MapView(MapPlot& plot, const MapUpdateView& surfaces, const Clock& clock, const LocaleProfile& locale,
          ReadoutTexts& texts);

  // The map picture's extent in its own scale.
  double Width() const { return s_.Picture4.ScaleWidth(); }
  double Height() const { return s_.Picture4.ScaleHeight(); }

  // The arrival-time check of a pair as it happens: the coarse histogram
  // in red, then the fine one in green over it; both then go on in one row.
  void ShowArrivalCheck(Proc& p, ClassCorrelator& corr);
  // Plots a located strike that lies on the map as the newest of the
  // history and counts it for its slot; the strike's age window is `age`.
  void Plot(Proc& p, ClassMapper& slot, const LocatedStrike& strike, int16_t age);
  // Every detection: the slot's synchronisation picture; for the shown slot
  // also the read-outs, the bearing boxes and the strike count.
  void ShowDetection(Proc& p, ClassMapper& slot, const LocatedStrike& strike, bool shownSlot);

 private:
  [[gnu::noinline]] void ShowCounts(const ClassCorrelator& corr, const LocatedStrike& strike);
  [[gnu::noinline]] void ShowBearings(const PairBearings& bearings);
  [[gnu::noinline]] void ShowTravelTime(const ClassMapper& slot);
  [[gnu::noinline]] void ShowArrivalTimes(const ClassMapper& slot);

  MapPlot& plot_;
  const MapUpdateView& s_;
  const Clock& clock_;
  const LocaleProfile& locale_;
  ReadoutTexts& texts_;
};

}  // namespace pv
