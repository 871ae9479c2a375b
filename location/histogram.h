#pragma once
// The synchronisation pictures: a histogram's cumulative counts drawn as
// one row of a waterfall picture (the counting is the correlator's,
// location/correlator.h). The row brightens as differences accumulate, and
// when one pixel column saturates the picture moves down a row (wrapping
// at the bottom) and the counts start again.
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/controls.h"
#include "location/correlator.h"
#include "platform/locale.h"
#include "platform/picture.h"

namespace pv {

// A synchronisation picture draws in pixels.
void InitPicSync(Picture& picture);

// The drawing of one histogram. It keeps what its last paint left, so that
// a paint after a pair repaints only what changed; what it draws is the
// same as if it painted every column anew.
class HistogramView {
 public:
  // The histogram's Parent gives the marks of DisplaySync and takes the
  // failures. The histogram must outlive the view.
  explicit HistogramView(ClassHistogram& histogram);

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
  // are both as this view left them would be painted the same again: the
  // next paint, on the same row in the same layout and colours, paints the
  // columns that grew, those under its own marks (drawn after the paint)
  // and those whose pixel someone else changed, such as another histogram
  // painting the same picture, found by comparing the row with the copy
  // kept here. While the picture keeps the revision left here, nothing
  // changed and the comparison is skipped.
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

  ClassHistogram* h_;
  LastPaint last_;
  RowLayout layout_;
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
