/*
 * Each detection for a station slot goes through one reported procedure: the locator locates it,
 * and then the view draws the arrival histograms, plots the strike and writes the read-outs, each
 * as a statement of that procedure. The read-out texts are cached in FormattedNumber members, so a
 * box is only reformatted when its value, pattern or locale changes. Histogram drawings are kept
 * per histogram in histogramViews_, so a drawing's state carries from one detection to the next.
 */
#include "location/mapview.h"

#include <bit>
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

const std::string& FormattedNumber::Text(double value, std::string_view pattern, const LocaleProfile& locale) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (valid_ && bits == bits_ && pattern == pattern_ && locale == locale_) return text_;
  // Cleared before formatting: if Format throws, the next call formats again instead of returning
  // the old text under the old key.
  valid_ = false;
  text_ = Format(value, pattern, locale);
  bits_ = bits;
  pattern_.assign(pattern);
  locale_ = locale;
  valid_ = true;
  return text_;
}

MapView::MapView(StrikeLocator& locator, MapPlot& plot, CorrelatorEnv& corr)
    : locator_(locator), plot_(plot), corr_(corr) {}

LocatedStrike MapView::MapUpdate(ClassMapper& slot, const MapUpdateInput& in, const LocatorSettings& s,
                                 const MapUpdateView& view) {
  // A failure that ends the procedure before the location is through
  // leaves no strike.
  LocatedStrike strike;
  strike.reason = NoStrike::kFailed;
  RunReporting(&corr_, "MapUpdate", [&](Proc& p) {
    strike = locator_.Locate(p, slot, in, s, ExtentOf(view.Picture4));
    // Only a detection whose arrival times were counted redraws the coarse and fine histograms;
    // the others leave them as they were.
    if (strike.arrivalCounted) ShowArrivalCheck(p, *slot.Corr, view);
    if (strike.located() && strike.onMap) Plot(p, slot, strike, s.Age, view);
    // The read-outs are written only when this slot is the one the correlator environment shows.
    ShowDetection(p, slot, strike, slot.MapperIndex == corr_.MapperIndex, view);
  });
  return strike;
}

void MapView::RelocateStrikes(const Picture& map, const LocatorSettings& s) {
  Relocation relocated;
  try {
    locator_.RelocateStrikes(s, ExtentOf(map), relocated);
  } catch (...) {
    // The partial relocation becomes the history here too, before the failure goes on to the
    // caller.
    plot_.ReplaceHistory(map, relocated, s.Age);
    throw;
  }
  plot_.ReplaceHistory(map, relocated, s.Age);
}

HistogramView& MapView::ViewOf(ClassHistogram& histogram) {
  auto it = histogramViews_.find(&histogram);
  // Keyed by the histogram's address: a view is made the first time a histogram is drawn and is
  // reused for it afterwards.
  if (it == histogramViews_.end()) it = histogramViews_.emplace(&histogram, HistogramView(histogram)).first;
  return it->second;
}

void MapView::ShowArrivalCheck(Proc& p, ClassCorrelator& corr, const MapUpdateView& view) {
  p([&] { ViewOf(corr.cCoarseHistogram).DisplaySync2(view.PicSync, kRed, kFineScale, false); });
  p([&] { ViewOf(corr.cFineHistogram).DisplaySync2(view.PicSync, kGreen, kFineScale, true); });
  // Copied after both draws, so the coarse histogram's next draw goes on from the row the fine one
  // reached.
  corr.cCoarseHistogram.lRowX = corr.cFineHistogram.lRowX;
}

void MapView::Plot(Proc& p, ClassMapper& slot, const LocatedStrike& strike, int16_t age, const MapUpdateView& view) {
  p([&] {
    plot_.MapUpdatePlot(view.Picture4, view.Picture8, strike.mapX, strike.mapY, MapPlot::kShift,
                        corr_.log.clock.Now(), age);
  });
  // Widened to 64 bits so the increment cannot overflow, then wrapped: 2099999999 + 1 gives 0.
  slot.lCorrelatedPlottedCount =
      static_cast<int32_t>((static_cast<int64_t>(slot.lCorrelatedPlottedCount) + 1) % kPlottedCountWrap);
}

void MapView::ShowDetection(Proc& p, ClassMapper& slot, const LocatedStrike& strike, bool shownSlot,
                            const MapUpdateView& view) {
  ClassCorrelator& corr = *slot.Corr;
  // Only a completed pair updates the caller's kept bearings, so a detection with no pair shows
  // the last pair's bearings.
  if (strike.paired() && view.bearings != nullptr) *view.bearings = {strike.LocalBearing, strike.RemoteBearing};
  p([&] { ViewOf(corr.cHistogram).DisplaySync(view.PicSync); });
  if (!shownSlot) return;

  p([&] { ShowCounts(corr, strike, view); });
  // Without the caller's store, the strike's own bearings are shown.
  const PairBearings bearings =
      view.bearings != nullptr ? *view.bearings : PairBearings{strike.LocalBearing, strike.RemoteBearing};
  p([&] { ShowBearings(bearings, view); });
  p([&] { ShowTravelTime(slot, view); });
  // Written directly rather than as a statement of p, so a failure here is not reported through
  // the procedure.
  if (view.lblStrikeCount4 != nullptr)
    view.lblStrikeCount4->SetCaption(JoinText({IntegerText(slot.lCorrelatedPlottedCount)}));
  p([&] { ShowArrivalTimes(slot, view); });
}

// Each read-out is written by a function of its own, out of the line of
// the procedure: the procedure runs for every detection of every slot, and
// stays small that way.

void MapView::ShowCounts(const ClassCorrelator& corr, const LocatedStrike& strike, const MapUpdateView& view) {
  const LocaleProfile& locale = corr_.log.locale;
  const double diff = strike.timeDifference;
  // With diff 12.7 and lmY 10.2: Int gives 12 and RoundHalfEven(2.5) gives 2, so the text is "12 @
  // 2".
  const std::string at =
      JoinText({NumberText(Int(diff), locale), " @ ", NumberText(RoundHalfEven(diff - corr.lmY), locale)});
  if (view.lblRemoteSampleCount != nullptr) {
    view.lblRemoteSampleCount->SetCaption(JoinText({at, " # R", IntegerText(corr.lRemoteSampleCount), ":L",
                                                    IntegerText(corr.lLocalSampleCount)}));
    view.lblRemoteSampleCount->SetForeColor(
        static_cast<uint32_t>(!strike.paired() ? kRed : (strike.rejected() ? kYellow : kGreen)));
  }
  // An unpaired detection leaves this label with the last pair's text.
  if (strike.paired() && view.lblRemoteSampleCountCorrelated != nullptr)
    view.lblRemoteSampleCountCorrelated->SetCaption(JoinText({at, " # ", IntegerText(corr.lCorrelatedCount)}));
}

void MapView::ShowBearings(const PairBearings& bearings, const MapUpdateView& view) {
  const LocaleProfile& locale = corr_.log.locale;
  // Each box has its own FormattedNumber, so each one compares only against the value it showed
  // last.
  if (view.txtLocal != nullptr) view.txtLocal->SetText(texts_.local.Text(bearings.local, "000.0", locale));
  if (view.txtRemote != nullptr) view.txtRemote->SetText(texts_.remote.Text(bearings.remote, "000.0", locale));
}

void MapView::ShowTravelTime(const ClassMapper& slot, const MapUpdateView& view) {
  if (view.lblPrevAvgDiffTime != nullptr)
    view.lblPrevAvgDiffTime->SetCaption(texts_.travel.Text(slot.dTravelTime, "0.00 mS", corr_.log.locale));
}

void MapView::ShowArrivalTimes(const ClassMapper& slot, const MapUpdateView& view) {
  const LocaleProfile& locale = corr_.log.locale;
  if (view.lblAvgDiffTime != nullptr)
    view.lblAvgDiffTime->SetCaption(JoinText({texts_.toaMedian.Text(Int(slot.dTOADiffTime), "", locale), "  ",
                                              texts_.toaOff.Text(slot.dThisTOADiffTime - slot.dTOADiffTime,
                                                                 "0.00 mS", locale)}));
}

}  // namespace pv
