#pragma once
// The map's plot history: the last 2000 strikes painted on the map picture,
// each with its pixel, the colour it was last painted in and its time, and
// the pen, a 2 x 2 cyan square whose top-left pixel is the newest strike.
//
// Strikes fade with age (AgeColor: white, yellow, red, then black at the end
// of the age window plus one minute) but are never painted darker than the
// clean copy of the map beneath them, channel by channel, so an old strike
// simply disappears into the map. The oldest entry is always painted in the
// map's own colour: a strike that falls off the history is erased.
//
// Positions are pixels of the map picture, x to the right and y downwards.
// Entry 0 is the newest. The history is a ring, so adding a strike moves no
// data; entries are read through Entry(i).
//
// A plot paints what a repaint of the whole history would leave, pixel for
// pixel, but touches only the strikes whose colour changes: each strike
// knows when its colour can next change, and each pixel which strike is on
// top of it. What others draw on the map between two plots (the header, a
// developer's test grid) is painted over at the next plot as a whole
// repaint would, found through the map's revision. The whole history is
// repainted when there is nothing to build on: at the first plot, after the
// history was rebuilt, with a new clean copy or Age, when the clock went
// back, on a map not drawn in its own pixels, and for a strike that
// replaces the newest without moving the history.
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/mathutil.h"
#include "location/locator.h"
#include "location/plotindex.h"
#include "platform/picture.h"

namespace pv {

struct PairRing;

// AgeColor for one age window, with its checks made once: a plot works out
// the colour of every strike whose colour changes, and the checks and
// calls around AgeColor's arithmetic cost more than the arithmetic. The
// same arithmetic in the same order gives the same colour for every age
// that is a number.
class AgeRamp {
 public:
  // Raises as AgeColor does for this window.
  explicit AgeRamp(int16_t ageMinutes);
  // AgeColor(ageDays, the window); ageDays must not be NaN.
  Color ColorOf(double ageDays) const {
    return AgeRampColor(ageDays * 24 * 60 * 60 / window_ / 60 * kAgeRampSteps);
  }

 private:
  double window_;  // minutes of the ramp
};

// One plotted strike.
struct PlotEntry {
  int32_t x = -1;  // pixel; -1 for an empty entry, which lies off the map
  int32_t y = -1;
  Color color = 0;    // colour it was last painted in
  double time = 0.0;  // day count of the strike; 0 for an empty entry
};

class MapPlot {
 public:
  static constexpr int C_PLOTHISTORY = 2000;
  // Shift flag of a call that adds a new strike.
  static constexpr int32_t kShift = 16777215;
  static constexpr Color kPenColor = Rgb(0, 255, 255);

  // Starts empty, with the pen covering nothing.
  MapPlot();

  // Entry i (0 newest to C_PLOTHISTORY - 1 oldest); raises 9 outside.
  const PlotEntry& Entry(int i) const;

  // Plots a strike at (x, y) on `map`, or, when x or y is not above 0,
  // repaints the newest one (which keeps its time). The whole history then
  // shows the colours of its ages at `now` over the clean copy `clean`, as
  // if all of it were repainted; with `shift` not 0 the history first moves
  // one place older and the new (or repainted) strike becomes entry 0. The
  // pen then marks it.
  // `ageMinutes` is the age window of the map (the setting "Age").
  void MapUpdatePlot(Picture& map, const Picture& clean, double x, double y, int32_t shift,
                     double now, int16_t ageMinutes);
  // Repaints the whole history without moving it and puts the pen on
  // entry 0: the last step of a full map redraw.
  void DrawAllLightningInPicture4(Picture& map, const Picture& clean, double now,
                                  int16_t ageMinutes);
  // Paints every entry in the brighter of its age colour and the clean
  // copy's pixel beneath it, the oldest in the clean copy's colour alone.
  // With `shift` not 0 the history first moves one place older (entry 0 is
  // then a copy of entry 1, left for the caller) and each entry keeps the
  // colour it is painted in. The next plot repaints the whole history.
  void DrawLightningInPicture4(Picture& map, const Picture& clean, int32_t shift, double now,
                               int16_t ageMinutes);
  // Adds a strike as the newest entry without drawing it, when it lies on
  // `map` (0 <= x <= scale width and 0 <= y <= scale height); the oldest
  // entry is lost.
  void AddpXY2(const Picture& map, double x, double y, Color color, double time);
  // Empties every entry.
  void ClearpX2();
  // The full redraw's history: empties every entry, then adds the
  // re-located strikes in their order, each in the colour of its age when
  // the re-location began, without drawing them.
  void ReplaceHistory(const Picture& map, const Relocation& relocated, int16_t ageMinutes);

  // How the plots went, for the benchmarks.
  struct PlotCounts {
    int64_t plots = 0;     // MapUpdatePlot calls
    int64_t repaints = 0;  // of them, whole repaints of the history
    int64_t redrawn = 0;   // of them, plots that repainted what others drew
    int64_t visits = 0;    // strikes whose colour a plot worked out again
  };
  const PlotCounts& Counts() const { return counts_; }

  // The pen: PenDown saves the four pixels (x, y), (x + 1, y), (x + 1,
  // y + 1), (x, y + 1) and paints them cyan (`color` receives the pen's
  // colour); PenUp paints the saved pixels back. Pixels off the map are not
  // painted and come back as nothing.
  void PenDown(Picture& map, int32_t x, int32_t y, Color& color);
  void PenUp(Picture& map, int32_t x, int32_t y);

  // The newest strike's pixel, where the pen stands.
  int32_t PenX = 0;
  int32_t PenY = 0;
  std::array<Color, 4> PenSaved;

 private:
  // Ring position of entry i (0 to C_PLOTHISTORY - 1).
  int Slot(int i) const {
    const int slot = head_ + i;
    return slot < C_PLOTHISTORY ? slot : slot - C_PLOTHISTORY;
  }
  PlotEntry& At(int i) { return slots_[static_cast<std::size_t>(Slot(i))].e; }
  // Moves every entry one place older; the oldest is lost and entry 0 is a
  // copy of the old entry 0.
  void ShiftOlder();

  // Entry i of ring position `slot`.
  int IndexOf(int slot) const {
    const int i = slot - head_;
    return i >= 0 ? i : i + C_PLOTHISTORY;
  }

  // ---- the incremental plot ---------------------------------------------------
  // Whether the next plot may build on the last one.
  bool CanBuildOn(const Picture& map, const Picture& clean, double x, double y, int32_t shift,
                  double now, int16_t ageMinutes) const;
  // After a whole repaint: what each entry shows and when it next changes.
  void Rebuild(const Picture& map, const Picture& clean, double now, int16_t ageMinutes);
  // The plot's work between the pen's going up and the new newest entry.
  void PlotChanges(Picture& map, int32_t shift, bool othersDrew, double now);
  // Works out the colour of ring position `slot` again, repaints its pixel
  // when that changed and it is on top, and queues its next change.
  void Revisit(Picture& map, int slot, bool shift, double now);
  // When an entry's colour can next change; DueQueue::kNever when it
  // cannot (the newest, under the pen, and the oldest, in the map's
  // colour, change only when the history moves).
  double NextChange(int i, const PlotEntry& e, Color base, double now) const;
  // The pixel number of a position on the map, -1 off it.
  int32_t PixelOf(const PlotEntry& e) const;
  // Puts ring position `slot` on top of `pixel` (nothing off the map).
  void PutOnTop(int32_t pixel, int slot);

  // Per ring position: the entry and what the incremental plot keeps of
  // it, side by side. A plot visits the strikes whose colour changes, which
  // lie all over the history; one visit then reads one cache line of
  // these, not one of each of several tables.
  struct alignas(32) Kept {
    PlotEntry e;
    // The colour the entry shows where it is on top (kUnpainted for entry
    // 0, which lies under the pen).
    Color shown = 0;
    // The clean copy's pixel beneath the entry: reading it from the large
    // clean picture at every visit costs more than the rest of the visit;
    // it holds while the clean copy keeps its revision, as the plot does.
    Color base = 0;
  };
  static_assert(sizeof(Kept) == 32, "a kept entry fills a half cache line");
  // Per ring position: whether the entry is on top of its pixel, as tops_
  // says, and whether its recorded colour waits for the next plot that
  // moves the history.
  struct Flags {
    bool onTop = false;
    bool colourDue = false;
  };
  Kept& KeptAt(int slot) { return slots_[static_cast<std::size_t>(slot)]; }
  Flags& FlagsAt(int slot) { return flags_[static_cast<std::size_t>(slot)]; }

  std::array<Kept, C_PLOTHISTORY> slots_;
  int head_ = 0;  // ring position of entry 0

  static constexpr Color kUnpainted = -2;
  std::array<Flags, C_PLOTHISTORY> flags_{};
  std::vector<int> colourDueList_;
  DueQueue changes_{C_PLOTHISTORY};
  PixelTops tops_{C_PLOTHISTORY};
  // What the last plot left: valid while `built_`.
  bool built_ = false;
  const Picture* map_ = nullptr;
  const Picture* clean_ = nullptr;
  uint64_t mapRevision_ = 0;
  uint64_t cleanRevision_ = 0;
  double now_ = 0.0;
  int16_t age_ = 0;
  double stepDays_ = 1.0;  // of the ramp of Age
  AgeRamp ramp_{0};
  PlotCounts counts_;
};

// The map's clear command: forgets every stored pair, so that the next full
// redraw shows no strike (the plot history itself is cleared with ClearpX2).
void ClearMapStrikes(PairRing& ring);

}  // namespace pv
