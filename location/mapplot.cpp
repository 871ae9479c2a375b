#include "location/mapplot.h"

#include <algorithm>
#include <cmath>

#include "core/mathutil.h"
#include "location/pairring.h"
#include "platform/checked.h"

namespace pv {

namespace {

// The brighter of two colours, channel by channel. A pixel beneath that
// the clean copy does not have counts as black.
Color Brighter(Color age, Color base) {
  if (base < 0) base = 0;
  const auto channel = [&](int shift) { return std::max((age >> shift) & 0xFF, (base >> shift) & 0xFF) << shift; };
  return channel(0) | channel(8) | channel(16);
}

// The colour entry i is painted in over `base`, the clean copy's pixel
// beneath it: the brighter of its age colour and the map, the oldest entry
// the map's own.
Color PaintOf(int i, const PlotEntry& e, Color base, double now, int16_t ageMinutes) {
  return i == MapPlot::C_PLOTHISTORY - 1 ? base : Brighter(AgeColor(now - e.time, ageMinutes), base);
}
// The same with the ramp of Age worked out before.
Color PaintOf(int i, const PlotEntry& e, Color base, double now, const AgeRamp& ramp) {
  return i == MapPlot::C_PLOTHISTORY - 1 ? base : Brighter(ramp.ColorOf(now - e.time), base);
}

// A change of colour is looked for from this far before the whole ramp
// position where it is due: the subtraction inside AgeColor may round a
// position just past a whole number to a colour not yet changed.
constexpr double kRampSlack = 1e-6;

// The first whole ramp position from `from` on whose passing can change
// what a strike shows over `base`, or kNever. AgeColor lowers blue over the
// first 256 steps, green over the next and red over the last; a step that
// stays at or below the map's own channel shows nothing. Each range is one
// step wider on either side than it needs to be.
double NextVisibleStep(double from, Color base) {
  if (base < 0) base = 0;
  const double ranges[3][2] = {{-1.0, 255.0 - ((base >> 16) & 0xFF)},
                               {255.0, 511.0 - ((base >> 8) & 0xFF)},
                               {511.0, 767.0 - (base & 0xFF)}};
  for (const auto& [first, last] : ranges) {
    if (from <= last) return std::max(from, first);
  }
  return DueQueue::kNever;
}

// A picture whose coordinates are its pixels: entry (x, y) is pixel (x, y).
bool InPixels(const Picture& p) {
  return p.ScaleLeft() == 0.0 && p.ScaleTop() == 0.0 && p.ScaleWidth() == p.Width() &&
         p.ScaleHeight() == p.Height();
}

}  // namespace

AgeRamp::AgeRamp(int16_t ageMinutes) {
  AgeRampStepDays(ageMinutes);  // raises for a window AgeColor refuses
  window_ = std::abs(static_cast<int32_t>(ageMinutes)) + 1;
}

MapPlot::MapPlot() {
  PenSaved.fill(kNoColor);
  colourDueList_.reserve(C_PLOTHISTORY);
  ClearpX2();
}

const PlotEntry& MapPlot::Entry(int i) const {
  if (i < 0 || i >= C_PLOTHISTORY) Raise(kErrSubscript);
  return slots_[static_cast<std::size_t>(Slot(i))].e;
}

void MapPlot::ShiftOlder() {
  const PlotEntry newest = At(0);
  head_ = (head_ + C_PLOTHISTORY - 1) % C_PLOTHISTORY;
  At(0) = newest;
}

void MapPlot::ClearpX2() {
  built_ = false;
  for (Kept& k : slots_) k.e = PlotEntry{};
  head_ = 0;
}

void MapPlot::AddpXY2(const Picture& map, double x, double y, Color color, double time) {
  if (!InsidePicture(x, y, map.ScaleWidth(), map.ScaleHeight())) return;
  built_ = false;
  ShiftOlder();
  At(0) = PlotEntry{CLng(x), CLng(y), color, time};
}

void MapPlot::ReplaceHistory(const Picture& map, const Relocation& relocated, int16_t ageMinutes) {
  ClearpX2();
  for (const RelocatedStrike& r : relocated.strikes)
    AddpXY2(map, r.x, r.y, AgeColor(relocated.now - r.time, ageMinutes), r.time);
}

void MapPlot::DrawLightningInPicture4(Picture& map, const Picture& clean, int32_t shift, double now,
                                      int16_t ageMinutes) {
  built_ = false;
  if (shift != 0) ShiftOlder();
  const int last = shift != 0 ? 1 : 0;
  for (int i = C_PLOTHISTORY - 1; i >= last; --i) {
    PlotEntry& e = At(i);
    const Color paint = PaintOf(i, e, clean.Point(e.x, e.y), now, ageMinutes);
    if (shift != 0) e.color = paint;
    map.PSet(e.x, e.y, paint);
  }
}

void MapPlot::MapUpdatePlot(Picture& map, const Picture& clean, double x, double y, int32_t shift,
                            double now, int16_t ageMinutes) {
  ++counts_.plots;
  const bool othersDrew = map.Revision() != mapRevision_;
  const bool incremental = CanBuildOn(map, clean, x, y, shift, now, ageMinutes);
  // Until this plot is through: one that fails half-way leaves the next to
  // repaint the whole history.
  built_ = false;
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
  if (incremental) {
    PlotChanges(map, shift, othersDrew, now);
  } else {
    ++counts_.repaints;
    DrawLightningInPicture4(map, clean, shift, now, ageMinutes);
  }
  At(0) = PlotEntry{PenX, PenY, color, time};
  map.PSet(PenX, PenY, color);
  PenDown(map, PenX, PenY, color);
  if (incremental) {
    KeptAt(head_).base = clean.Point(PenX, PenY);
    PutOnTop(PixelOf(At(0)), head_);
    now_ = now;
    built_ = true;
  } else {
    Rebuild(map, clean, now, ageMinutes);
  }
  mapRevision_ = map.Revision();
}

void MapPlot::DrawAllLightningInPicture4(Picture& map, const Picture& clean, double now,
                                         int16_t ageMinutes) {
  DrawLightningInPicture4(map, clean, 0, now, ageMinutes);
  const PlotEntry& newest = At(0);
  PenX = newest.x;
  PenY = newest.y;
  Color color = newest.color;
  PenDown(map, PenX, PenY, color);
  Rebuild(map, clean, now, ageMinutes);
  mapRevision_ = map.Revision();
}

// ---- the incremental plot ------------------------------------------------------

void MapPlot::PutOnTop(int32_t pixel, int slot) {
  if (pixel < 0) return;
  const int below = tops_.Put(pixel, slot);
  if (below >= 0) FlagsAt(below).onTop = false;
  FlagsAt(slot).onTop = true;
}

int32_t MapPlot::PixelOf(const PlotEntry& e) const {
  if (map_ == nullptr || e.x < 0 || e.y < 0 || e.x >= map_->Width() || e.y >= map_->Height()) return -1;
  return e.y * map_->Width() + e.x;
}

bool MapPlot::CanBuildOn(const Picture& map, const Picture& clean, double x, double y, int32_t shift,
                         double now, int16_t ageMinutes) const {
  // A strike that replaces the newest without moving the history leaves
  // the pixel it stood on to older strikes, which the pixels do not keep.
  const bool replacesNewest = shift == 0 && x > 0.0 && y > 0.0;
  return built_ && &map == map_ && &clean == clean_ && clean.Revision() == cleanRevision_ &&
         ageMinutes == age_ && now >= now_ && InPixels(map) && InPixels(clean) && !replacesNewest;
}

double MapPlot::NextChange(int i, const PlotEntry& e, Color base, double now) const {
  if (i == 0 || i == C_PLOTHISTORY - 1) return DueQueue::kNever;
  // The ramp position as AgeColor works it out, but for rounding.
  const double position = (now - e.time) / stepDays_;
  const double step = NextVisibleStep(std::ceil(position - kRampSlack), base);
  if (!(step < DueQueue::kNever)) return DueQueue::kNever;
  // A little early, so that rounding never makes it late; a look that comes
  // before the change finds nothing and looks again at the next plot.
  const double due = e.time + (step - 1.0 / 1024.0) * stepDays_;
  return due > now ? due : std::nextafter(now, DueQueue::kNever);
}

void MapPlot::Revisit(Picture& map, int slot, bool shift, double now) {
  ++counts_.visits;
  Kept& k = KeptAt(slot);
  Flags& f = FlagsAt(slot);
  PlotEntry& e = k.e;
  const int i = IndexOf(slot);
  const Color base = k.base;
  const Color paint = PaintOf(i, e, base, now, ramp_);
  if (paint != k.shown) {
    k.shown = paint;
    // The map is drawn in its own pixels while the plot builds on the last.
    if (f.onTop) map.PSetAt(e.x, e.y, e.x, e.y, paint);
    // A plot that moves the history records every entry's colour; one that
    // does not leaves that to the next that does.
    if (shift) {
      e.color = paint;
      f.colourDue = false;
    } else if (!f.colourDue) {
      f.colourDue = true;
      colourDueList_.push_back(slot);
    }
  }
  changes_.Set(slot, NextChange(i, e, base, now));
}

void MapPlot::PlotChanges(Picture& map, int32_t shift, bool othersDrew, double now) {
  const bool moves = shift != 0;
  if (moves) {
    // The oldest falls off. It was alone on its pixel if it was on top
    // there, and the pixel keeps the map's colour it was painted in.
    const int dropped = Slot(C_PLOTHISTORY - 1);
    const int32_t pixel = PixelOf(KeptAt(dropped).e);
    if (FlagsAt(dropped).onTop) {
      tops_.Erase(pixel);
      FlagsAt(dropped).onTop = false;
    }
    ShiftOlder();
    changes_.Set(head_, DueQueue::kNever);
    KeptAt(head_).shown = kUnpainted;
    FlagsAt(head_).colourDue = false;
    // The last newest comes out from under the pen (which gave back its
    // pixel in the age colour alone), and the next oldest takes the map's
    // colour.
    Revisit(map, Slot(1), true, now);
    Revisit(map, Slot(C_PLOTHISTORY - 1), true, now);
  }
  while (changes_.EarliestDue() <= now) Revisit(map, changes_.Earliest(), moves, now);
  if (othersDrew) {
    // What others drew over a strike goes, as under a whole repaint.
    ++counts_.redrawn;
    const int width = map.Width();
    tops_.ForEach([&](int32_t pixel, int slot) {
      const Color shown = KeptAt(slot).shown;
      if (slot == head_ || map.Point(pixel % width, pixel / width) == shown) return;
      map.PSet(pixel % width, pixel / width, shown);
    });
  }
  if (moves) {
    for (const int slot : colourDueList_) {
      Flags& f = FlagsAt(slot);
      if (!f.colourDue) continue;
      Kept& k = KeptAt(slot);
      k.e.color = k.shown;
      f.colourDue = false;
    }
    colourDueList_.clear();
  }
}

void MapPlot::Rebuild(const Picture& map, const Picture& clean, double now, int16_t ageMinutes) {
  built_ = false;
  tops_.Clear();
  flags_.fill(Flags{});
  changes_.Clear();
  colourDueList_.clear();
  map_ = &map;
  clean_ = &clean;
  age_ = ageMinutes;
  stepDays_ = AgeRampStepDays(ageMinutes);
  ramp_ = AgeRamp(ageMinutes);
  if (!InPixels(map) || !InPixels(clean)) return;
  for (int i = C_PLOTHISTORY - 1; i >= 0; --i) {
    const int slot = Slot(i);
    Kept& k = KeptAt(slot);
    const PlotEntry& e = k.e;
    // A time that is no number keeps every plot a whole repaint.
    if (!std::isfinite(e.time)) return;
    const Color base = clean.Point(e.x, e.y);
    k.base = base;
    k.shown = i == 0 ? kUnpainted : PaintOf(i, e, base, now, ageMinutes);
    if (i > 0 && e.color != k.shown) {
      FlagsAt(slot).colourDue = true;
      colourDueList_.push_back(slot);
    }
    PutOnTop(PixelOf(e), slot);  // the newer on top
    changes_.Set(slot, NextChange(i, e, base, now));
  }
  cleanRevision_ = clean.Revision();
  now_ = now;
  built_ = true;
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
