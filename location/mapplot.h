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
#include <array>
#include <cstdint>

#include "platform/picture.h"

namespace pv {

struct PairRing;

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
  // repaints the newest one (which keeps its time). The whole history is
  // repainted with the colours of its ages at `now` over the clean copy
  // `clean`; with `shift` not 0 the history first moves one place older and
  // the new (or repainted) strike becomes entry 0. The pen then marks it.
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
  // colour it is painted in.
  void DrawLightningInPicture4(Picture& map, const Picture& clean, int32_t shift, double now,
                               int16_t ageMinutes);
  // Adds a strike as the newest entry without drawing it, when it lies on
  // `map` (0 <= x <= scale width and 0 <= y <= scale height); the oldest
  // entry is lost.
  void AddpXY2(const Picture& map, double x, double y, Color color, double time);
  // Empties every entry.
  void ClearpX2();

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
  // Ring position of entry i.
  int Slot(int i) const { return (head_ + i) % C_PLOTHISTORY; }
  PlotEntry& At(int i) { return history_[static_cast<std::size_t>(Slot(i))]; }
  // Moves every entry one place older; the oldest is lost and entry 0 is a
  // copy of the old entry 0.
  void ShiftOlder();

  std::array<PlotEntry, C_PLOTHISTORY> history_;
  int head_ = 0;  // ring position of entry 0
};

// The map's clear command: forgets every stored pair, so that the next full
// redraw shows no strike (the plot history itself is cleared with ClearpX2).
void ClearMapStrikes(PairRing& ring);

}  // namespace pv
