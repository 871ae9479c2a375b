#include "location/mapview.h"

#include <string>

#include "core/colours.h"
#include "core/mathutil.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "location/correlator.h"
#include "platform/checked.h"
#include "platform/clock.h"

namespace pv {

namespace {

// A plotted strike's count wraps here, as the other detection counters do.
constexpr int32_t kPlottedCountWrap = 2100000000;
// The brightness scale of the arrival-time histograms.
constexpr double kFineScale = 32.0;

}  // namespace

MapView::MapView(MapPlot& plot, const MapUpdateView& surfaces, const Clock& clock, const LocaleProfile& locale,
                 ReadoutTexts& texts)
    : plot_(plot), s_(surfaces), clock_(clock), locale_(locale), texts_(texts) {}

void MapView::ShowArrivalCheck(Proc& p, ClassCorrelator& corr) {
  p([&] { corr.cCoarseHistogram.DisplaySync2(s_.PicSync, kRed, kFineScale, false); });
  p([&] { corr.cFineHistogram.DisplaySync2(s_.PicSync, kGreen, kFineScale, true); });
  corr.cCoarseHistogram.lRowX = corr.cFineHistogram.lRowX;
}

void MapView::Plot(Proc& p, ClassMapper& slot, const LocatedStrike& strike, int16_t age) {
  p([&] {
    plot_.MapUpdatePlot(s_.Picture4, s_.Picture8, strike.mapX, strike.mapY, MapPlot::kShift, clock_.Now(), age);
  });
  slot.lCorrelatedPlottedCount =
      static_cast<int32_t>((static_cast<int64_t>(slot.lCorrelatedPlottedCount) + 1) % kPlottedCountWrap);
}

void MapView::ShowDetection(Proc& p, ClassMapper& slot, const LocatedStrike& strike, bool shownSlot) {
  ClassCorrelator& corr = *slot.Corr;
  if (strike.paired() && s_.bearings != nullptr) *s_.bearings = {strike.LocalBearing, strike.RemoteBearing};
  p([&] { corr.cHistogram.DisplaySync(s_.PicSync); });
  if (!shownSlot) return;

  p([&] { ShowCounts(corr, strike); });
  const PairBearings bearings =
      s_.bearings != nullptr ? *s_.bearings : PairBearings{strike.LocalBearing, strike.RemoteBearing};
  p([&] { ShowBearings(bearings); });
  p([&] { ShowTravelTime(slot); });
  if (s_.lblStrikeCount4 != nullptr)
    s_.lblStrikeCount4->SetCaption(JoinText({IntegerText(slot.lCorrelatedPlottedCount)}));
  p([&] { ShowArrivalTimes(slot); });
}

// Each read-out is written by a function of its own, out of the line of
// the procedure: the procedure runs for every detection of every slot, and
// stays small that way.

void MapView::ShowCounts(const ClassCorrelator& corr, const LocatedStrike& strike) {
  const double diff = strike.timeDifference;
  const std::string at =
      JoinText({NumberText(Int(diff), locale_), " @ ", NumberText(RoundHalfEven(diff - corr.lmY), locale_)});
  if (s_.lblRemoteSampleCount != nullptr) {
    s_.lblRemoteSampleCount->SetCaption(JoinText({at, " # R", IntegerText(corr.lRemoteSampleCount), ":L",
                                                  IntegerText(corr.lLocalSampleCount)}));
    s_.lblRemoteSampleCount->SetForeColor(
        static_cast<uint32_t>(!strike.paired() ? kRed : (strike.rejected() ? kYellow : kGreen)));
  }
  if (strike.paired() && s_.lblRemoteSampleCountCorrelated != nullptr)
    s_.lblRemoteSampleCountCorrelated->SetCaption(JoinText({at, " # ", IntegerText(corr.lCorrelatedCount)}));
}

void MapView::ShowBearings(const PairBearings& bearings) {
  if (s_.txtLocal != nullptr) s_.txtLocal->SetText(texts_.local.Text(bearings.local, "000.0", locale_));
  if (s_.txtRemote != nullptr) s_.txtRemote->SetText(texts_.remote.Text(bearings.remote, "000.0", locale_));
}

void MapView::ShowTravelTime(const ClassMapper& slot) {
  if (s_.lblPrevAvgDiffTime != nullptr)
    s_.lblPrevAvgDiffTime->SetCaption(texts_.travel.Text(slot.dTravelTime, "0.00 mS", locale_));
}

void MapView::ShowArrivalTimes(const ClassMapper& slot) {
  if (s_.lblAvgDiffTime != nullptr)
    s_.lblAvgDiffTime->SetCaption(JoinText({texts_.toaMedian.Text(Int(slot.dTOADiffTime), "", locale_), "  ",
                                            texts_.toaOff.Text(slot.dThisTOADiffTime - slot.dTOADiffTime,
                                                               "0.00 mS", locale_)}));
}

}  // namespace pv
