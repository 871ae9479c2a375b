#pragma once
// Time-difference histograms and the synchronisation pictures they draw.
//
// A histogram counts time differences in 1730 bins over a sliding window of
// the last 800 values and finds the most populated bin. Besides the window
// counts it keeps cumulative counts since the last row advance, which it
// draws as one row of a waterfall picture: the row brightens as differences
// accumulate, and when one pixel column saturates the picture moves down a
// row (wrapping at the bottom).
//
// The bins fold: a bin is the remainder of |value / width + offset * 1730|
// divided by 1730, so a value and its negative share a bin when the offset
// is 0, and values repeat every 1730 bins.
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/controls.h"
#include "platform/locale.h"
#include "platform/picture.h"

namespace pv {

class ClassCorrelator;

class ClassHistogram {
 public:
  // Bins 0 to kBins - 1 are drawn and can be the peak; bin kBins catches a
  // remainder within half a bin of the wrap and is only counted.
  static constexpr int kBins = 1730;
  static constexpr int kWindow = 800;

  ClassHistogram();

  // The waterfall row the next drawing call paints.
  int32_t lRowX = 0;
  // The owning correlator (its synchronisation window gives the marks of
  // DisplaySync, its environment the error reports); may be null.
  ClassCorrelator* Parent = nullptr;

  // Adds a value: `bin` receives its bin, `peakBin` the lowest-numbered bin
  // below kBins with the largest window count (0 when all are empty). A
  // width of 0 raises 11 (6 for a value of 0 too).
  void Update(double value, int32_t& bin, int32_t& peakBin, double width, double offset);
  // The bin of a value, as Update counts it: |value / width + offset *
  // kBins| folded into 0 to kBins and rounded half to even. A width of 0
  // raises 11 (6 for a value of 0 too), a value, width or quotient that is
  // no finite number raises 6.
  static int32_t BinOf(double value, double width, double offset);
  // The window count of a bin (0 to kBins); another bin raises 9.
  void MaxValue(int32_t bin, int32_t& count) const;

  // Paints the cumulative counts as row lRowX, yellow, brightness 4 per
  // count in a pixel column, with red marks 4 pixels either side of the
  // correlator's current estimate; advances the row when a column reaches
  // 64 counts. Failures are reported as "DisplaySync".
  void DisplaySync(Picture& picture);
  // The same row in the channels of `colour` (each non-zero component
  // becomes full weight), brightness 4 * scale per count, without marks;
  // with `overlay` the row is OR-ed into what the picture already shows.
  // Advances the row when 4 * scale * the fullest column reaches 255.
  void DisplaySync2(Picture& picture, Color colour, double scale = 1.0, bool overlay = false);

  // The cumulative count of a bin since the last row advance; another bin
  // raises 9.
  int32_t CumulativeCount(int32_t bin) const;

 private:
  // Paints row lRowX and returns the fullest pixel column's count. A pixel
  // gets the column's brightness b times `mask`; with `overlay` OR-ed into
  // the pixel already there, as if each bin of the column had been OR-ed in
  // turn.
  int32_t PaintRow(Picture& picture, double scale, Color mask, bool overlay, bool yellow);
  // Moves to the next row, clears it, marks the one after and empties the
  // cumulative counts.
  void AdvanceRow(Picture& picture);

  // How the bins fall on the pixel columns of a row. Working a column out
  // costs a rounding per bin, and the row is painted after every pair, so
  // the layout is kept for the scale it was worked out for.
  struct RowLayout {
    // The picture's scale and size the layout holds for; none until the
    // first row is painted.
    double scaleWidth = 0.0;
    double scaleLeft = 0.0;
    int width = 0;
    bool valid = false;
    // Column k: its position in the picture's scale, its pixel (kNoPixel
    // where working it out fails: the paint then leaves it to the drawing
    // call, which raises at that column) and its bins, firstBin to
    // endBin - 1. Side by side, as a paint of the column reads them all.
    struct Column {
      int64_t x;
      int64_t pixel;
      int32_t firstBin;
      int32_t endBin;
    };
    std::vector<Column> columns;
    // The column of each bin below kBins.
    std::vector<int32_t> columnOf;
    // The column on each pixel of the picture's width, -1 where there is
    // none; only kept when every column has a pixel and no two columns on
    // the picture share one (`ownPixels`), the case where a column can be
    // painted alone.
    std::vector<int32_t> columnAt;
    bool ownPixels = false;
  };
  static constexpr int64_t kNoPixel = std::numeric_limits<int64_t>::min();
  const RowLayout& Layout(const Picture& picture, double w);
  // Paints column k of row `py` (at y) as PaintRow does and returns its
  // cumulative count, the sum of its bins.
  int32_t PaintColumn(Picture& picture, const RowLayout& l, std::size_t k, double y, int64_t py, double scale,
                   Color mask, bool overlay, bool yellow) const;

  // What the last paint left, so that the next one can paint only the
  // columns whose counts changed since. A paint of a column reads and
  // writes nothing but the drawing layer at the column's own pixel, and
  // every pixel it leaves on the picture holds a drawn colour, so the
  // background never shows through there. A column whose count and pixel
  // are both as this histogram left them would be painted the same again:
  // the next paint, on the same row in the same layout and colours, paints
  // the columns that grew, those under its own marks (drawn after the
  // paint) and those whose pixel someone else changed, such as another
  // histogram painting the same picture, found by comparing the row with
  // the copy kept here. While the picture keeps the revision left here,
  // nothing changed and the comparison is skipped.
  struct LastPaint {
    bool valid = false;
    const Picture* picture = nullptr;
    std::uint64_t revision = 0;
    int64_t py = 0;
    double y = 0.0;
    double scale = 0.0;
    Color mask = 0;
    bool overlay = false;
    bool yellow = false;
    int32_t peak = 0;  // the fullest column's count
    std::array<int64_t, 2> marks{kNoPixel, kNoPixel};
    std::vector<Color> row;  // the drawing layer along the row as left
  };
  LastPaint last_;
  // The bins counted since the last paint; once more than fit, the next
  // paint paints every column.
  static constexpr std::size_t kChangedBins = 32;
  std::array<int32_t, kChangedBins> changedBins_{};
  std::size_t changedCount_ = 0;

  RowLayout layout_;
  std::array<int32_t, kWindow> ring_;
  int32_t write_ = 0;
  std::array<int32_t, kBins + 1> window_{};
  std::array<int32_t, kBins + 1> cumulative_{};
  int32_t peak_ = 0;  // the peak bin of the window counts
  // How many bins below kBins hold each window count, and the largest
  // count they hold: the peak's search then knows what it looks for and
  // where it may stop.
  std::array<int32_t, kWindow + 1> binsWithCount_{};
  int32_t maxCount_ = 0;
  // A bin below kBins went from window count `from` to `to`.
  void CountMoved(int32_t from, int32_t to);
  int32_t cursorRow_ = 0;
  double width_ = 0.0;  // bin width of the last Update
};

// ---- the synchronisation pictures' controls ----------------------------------------

// The five read-outs inside one synchronisation picture, in the order
// lblAvgDiffTime, lblPrevAvgDiffTime, txtDiffTime,
// lblRemoteSampleCountCorrelated, lblRemoteSampleCount.
using SyncReadouts = std::array<Label*, 5>;

// How far the shift buttons slide a picture (1000 twips) and move its
// read-outs back, in pixels.
inline constexpr double kSyncShiftPicture = 1000.0 / 15.0;
inline constexpr double kSyncShiftLabels = 67.0;

// "Clear Correlation Display": wipes the drawing of the shown station's
// picture; the histograms keep their rows and counts.
void cmdClearPicSync_Click(PictureBox& picture);
// "<" and ">": slide the shown station's picture left or right, moving its
// read-outs the other way inside it so that they stay put on the screen.
void cmdLeft_Click(PictureBox& picture, const SyncReadouts& readouts);
void cmdRight_Click(PictureBox& picture, const SyncReadouts& readouts);
// A click on a picture or one of its read-outs: advances the display phase
// (shared by all pictures, 0 to 2) and applies it to the read-outs: 1 hides
// them, 2 shows them, 0 toggles each one's background between opaque and
// transparent.
void PicSync_Click(int16_t& phase, const SyncReadouts& readouts);

// The clock read-out: the own sample-clock rate (counts per day) divided by
// 22, the shown station's clock figure and their difference, each rounded
// down and written as plain numbers.
void DisplayClockDrift(double localRate, double shownClock, TextBox& txtLocalClockDrift,
                       TextBox& txtRemoteClockDrift, TextBox& txtDiffLocalRemote,
                       const LocaleProfile& locale);

}  // namespace pv
