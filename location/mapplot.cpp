#include "location/mapplot.h"

#include <algorithm>

#include "core/mathutil.h"
#include "location/pairring.h"
#include "platform/checked.h"

namespace pv {

namespace {

// The brighter of two colours, channel by channel. A pixel beneath that
// the clean copy does not have counts as black.
Color Brighter(Color age, Color base) {
  if (base < 0) base = 0;
  return Rgb(std::max(RedOf(age), RedOf(base)), std::max(GreenOf(age), GreenOf(base)),
             std::max(BlueOf(age), BlueOf(base)));
}

}  // namespace

MapPlot::MapPlot() {
  PenSaved.fill(kNoColor);
  ClearpX2();
}

const PlotEntry& MapPlot::Entry(int i) const {
  if (i < 0 || i >= C_PLOTHISTORY) Raise(kErrSubscript);
  return history_[static_cast<std::size_t>(Slot(i))];
}

void MapPlot::ShiftOlder() {
  const PlotEntry newest = At(0);
  head_ = (head_ + C_PLOTHISTORY - 1) % C_PLOTHISTORY;
  At(0) = newest;
}

void MapPlot::ClearpX2() {
  history_.fill(PlotEntry{});
  head_ = 0;
}

void MapPlot::AddpXY2(const Picture& map, double x, double y, Color color, double time) {
  if (!InsidePicture(x, y, map.ScaleWidth(), map.ScaleHeight())) return;
  ShiftOlder();
  At(0) = PlotEntry{CLng(x), CLng(y), color, time};
}

void MapPlot::DrawLightningInPicture4(Picture& map, const Picture& clean, int32_t shift, double now,
                                      int16_t ageMinutes) {
  if (shift != 0) ShiftOlder();
  const int last = shift != 0 ? 1 : 0;
  for (int i = C_PLOTHISTORY - 1; i >= last; --i) {
    PlotEntry& e = At(i);
    const Color base = clean.Point(e.x, e.y);
    const Color paint =
        i == C_PLOTHISTORY - 1 ? base : Brighter(AgeColor(now - e.time, ageMinutes), base);
    if (shift != 0) e.color = paint;
    map.PSet(e.x, e.y, paint);
  }
}

void MapPlot::MapUpdatePlot(Picture& map, const Picture& clean, double x, double y, int32_t shift,
                            double now, int16_t ageMinutes) {
  PenUp(map, PenX, PenY);
  Color color = 0;
  double time = 0.0;
  if (x > 0.0 && y > 0.0) {
    PenX = CLng(x);
    PenY = CLng(y);
    color = AgeColor(0.0, ageMinutes);
    time = now;
  } else {
    const PlotEntry& newest = At(0);
    PenX = newest.x;
    PenY = newest.y;
    color = AgeColor(now - newest.time, ageMinutes);
    time = newest.time;
  }
  DrawLightningInPicture4(map, clean, shift, now, ageMinutes);
  At(0) = PlotEntry{PenX, PenY, color, time};
  map.PSet(PenX, PenY, color);
  PenDown(map, PenX, PenY, color);
}

void MapPlot::DrawAllLightningInPicture4(Picture& map, const Picture& clean, double now,
                                         int16_t ageMinutes) {
  DrawLightningInPicture4(map, clean, 0, now, ageMinutes);
  const PlotEntry& newest = At(0);
  PenX = newest.x;
  PenY = newest.y;
  Color color = newest.color;
  PenDown(map, PenX, PenY, color);
}

void MapPlot::PenDown(Picture& map, int32_t x, int32_t y, Color& color) {
  const int32_t xs[4] = {x, x + 1, x + 1, x};
  const int32_t ys[4] = {y, y, y + 1, y + 1};
  for (int k = 0; k < 4; ++k) PenSaved[static_cast<std::size_t>(k)] = map.Point(xs[k], ys[k]);
  color = kPenColor;
  for (int k = 0; k < 4; ++k) map.PSet(xs[k], ys[k], color);
}

void MapPlot::PenUp(Picture& map, int32_t x, int32_t y) {
  const int32_t xs[4] = {x, x + 1, x + 1, x};
  const int32_t ys[4] = {y, y, y + 1, y + 1};
  for (int k = 0; k < 4; ++k) map.PSet(xs[k], ys[k], PenSaved[static_cast<std::size_t>(k)]);
}

void ClearMapStrikes(PairRing& ring) { ring.Clear(); }

}  // namespace pv
