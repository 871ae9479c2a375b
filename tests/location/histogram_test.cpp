#include "location/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/form.h"
#include "location/correlator.h"
#include "core/mathutil.h"
#include "platform/checked.h"
#include "platform/vberror.h"
#include "support/correlatorrig.h"
#include "support/errors.h"

namespace pv {
namespace {

constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kRed = Rgb(255, 0, 0);

// A synchronisation picture as the window has it, on a white background so
// that drawn black shows.
PictureBox SyncPicture() {
  PictureBox p(kSyncWidth, kSyncHeight);
  p.SetBackColor(kWhite);
  InitPicSync(p);
  return p;
}

// Adds `n` values into the bin of `value` (width 10, offset 0).
void Add(ClassHistogram& h, double value, int n = 1) {
  int32_t bin = 0, peak = 0;
  for (int k = 0; k < n; ++k) h.Update(value, bin, peak, 10, 0);
}

// The pixel column of a bin on the synchronisation picture.
int Column(int bin) { return static_cast<int>(std::nearbyint(kSyncWidth * bin / 1729.0)); }

TEST(Histogram, BinsFoldAroundZeroAndWrapEvery1730) {
  struct Case {
    double value, width, offset;
    int32_t bin;
  } cases[] = {
      {50, 10, 0, 5},        {-50, 10, 0, 5},        {17300, 10, 0, 0},
      {17294.9, 10, 0, 1729}, {17295, 10, 0, 1730},  // half a bin short of the wrap
      {17304, 10, 0, 0},     {25, 10, 0, 2},
      {0, 0.05, 0.5, 865},   {-0.025, 0.05, 0.5, 864}, {0.025, 0.05, 0.5, 866},
      {-43.25, 0.05, 0.5, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    ClassHistogram h;
    int32_t bin = -1, peak = -1;
    h.Update(k.value, bin, peak, k.width, k.offset);
    EXPECT_EQ(bin, k.bin);
    int32_t count = -1;
    h.MaxValue(bin, count);
    EXPECT_EQ(count, 1);
  }
  ClassHistogram h;
  int32_t bin = 0, peak = 0;
  EXPECT_EQ(testing::ErrorOf([&] { h.Update(5, bin, peak, 0, 0); }), 11);
  EXPECT_EQ(testing::ErrorOf([&] { h.Update(0, bin, peak, 0, 0); }), 6);
  int32_t count = 0;
  EXPECT_EQ(testing::ErrorOf([&] { h.MaxValue(1731, count); }), 9);
  EXPECT_EQ(testing::ErrorOf([&] { h.MaxValue(-1, count); }), 9);
}

// The bin as the checked helpers work it out, step by step: the reference
// the short way of binning must match, value for value and error for error.
int32_t CheckedBin(double value, double width, double offset) {
  return CLng(ModAbs(Div(value, width) + offset * ClassHistogram::kBins, ClassHistogram::kBins));
}

TEST(Histogram, BinsMatchTheCheckedArithmeticOverRandomAndEdgeValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  const double big = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  int failures = 0;
  const auto compare = [&](const std::vector<double>& values, const std::vector<double>& widths,
                           const std::vector<double>& offsets) {
    for (const double w : widths) {
      for (const double o : offsets) {
        for (const double v : values) {
          int32_t want = -1;
          int32_t got = -1;
          const int wantError = testing::ErrorOf([&] { want = CheckedBin(v, w, o); });
          const int gotError = testing::ErrorOf([&] { got = ClassHistogram::BinOf(v, w, o); });
          if ((wantError != gotError || want != got) && ++failures <= 20)
            ADD_FAILURE() << "value " << v << " width " << w << " offset " << o << ": bin " << got << " error "
                          << gotError << ", checked bin " << want << " error " << wantError;
        }
      }
    }
  };
  // Values, widths and offsets at the edges, each with each: those that
  // raise must raise the same error.
  compare({0.0, -0.0, 5.0, -5.0, 17295.0, 17294.999999999996, 17305.0, 8650.0, 8655.0, 0.025, -0.025, -43.25,
           0x1p52, 0x1p53, -0x1p52 * 1730.0, 0x1p52 * 17300.0, 1e300, -1e300, big, -big, tiny, inf, -inf, nan},
          {10.0, 1.0, 0.05, -10.0, 1e-300, tiny, 1e300, big, 0.0, -0.0, inf, nan},
          {0.0, 0.5, -0.5, 1e299, 1e300, -1e300, inf, nan});
  // Halves of a bin, exactly and a hair either side, over the whole fold,
  // and random values, with the widths and offsets the correlator uses.
  std::vector<double> values;
  for (int b = 0; b <= ClassHistogram::kBins; ++b) {
    const double half = b + 0.5;
    for (const double v : {half, std::nextafter(half, 0.0), std::nextafter(half, 2e3)}) {
      values.push_back(v * 10.0);
      values.push_back(-v * 10.0);
      values.push_back(v * 0.05);
    }
  }
  std::mt19937_64 gen(20261215);
  std::uniform_real_distribution<double> near(-40000.0, 40000.0);
  std::uniform_int_distribution<int> exponent(-60, 60);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int k = 0; k < 20000; ++k) values.push_back(near(gen));
  for (int k = 0; k < 5000; ++k) values.push_back(std::ldexp(unit(gen), exponent(gen)));
  compare(values, {10.0, 1.0, 0.05, -10.0}, {0.0, 0.5, -0.5});
}

TEST(Histogram, PeakIsTheLowestFullestBinBelowTheCatchAll) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, int>> values;  // value (width 10), times
    int32_t peak;
  } cases[] = {
      {"one value", {{500, 1}}, 50},
      {"the fuller bin", {{500, 2}, {300, 1}}, 50},
      {"a tie goes to the lower bin", {{500, 2}, {300, 2}}, 30},
      {"a later bin needs strictly more", {{300, 2}, {500, 3}}, 50},
      {"the catch-all bin never", {{17295, 5}, {500, 1}}, 50},
      {"only the catch-all bin: 0", {{17295, 3}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClassHistogram h;
    int32_t bin = 0, peak = -1;
    for (auto [v, n] : k.values)
      for (int j = 0; j < n; ++j) h.Update(v, bin, peak, 10, 0);
    EXPECT_EQ(peak, k.peak);
  }
}

TEST(Histogram, The801stValuePushesTheFirstOutOfTheWindowOnly) {
  ClassHistogram h;
  Add(h, 300);
  Add(h, 500, 799);
  int32_t count = 0;
  h.MaxValue(30, count);
  EXPECT_EQ(count, 1);
  int32_t bin = 0, peak = 0;
  h.Update(500, bin, peak, 10, 0);
  h.MaxValue(30, count);
  EXPECT_EQ(count, 0);
  h.MaxValue(50, count);
  EXPECT_EQ(count, 800);
  EXPECT_EQ(h.CumulativeCount(30), 1);
  EXPECT_EQ(h.CumulativeCount(50), 800);
  // The next one pushes out the second value.
  h.Update(700, bin, peak, 10, 0);
  h.MaxValue(50, count);
  EXPECT_EQ(count, 799);
}

TEST(Histogram, PeakFollowsTheWindowAsValuesLeaveIt) {
  // A few crowded bins (and the catch-all) so that the peak bin often loses
  // its oldest value and ties are frequent, at both ends of the bins and
  // among values strewn over all of them; checked after every value
  // against a search of all window counts.
  std::mt19937 gen(11);
  const double values[] = {300, 310, 320, 500, 17295, 30, 0, 17200, 17210, 9000};
  ClassHistogram h;
  for (int k = 0; k < 5000; ++k) {
    const int pick = static_cast<int>(gen() % 11);
    const int repeat = 1 + static_cast<int>(gen() % 40);
    for (int j = 0; j < repeat; ++j) {
      // Pick 10: a value anywhere.
      const double value = pick < 10 ? values[pick] : static_cast<double>(gen() % 17300);
      int32_t bin = 0, peak = 0;
      h.Update(value, bin, peak, 10, 0);
      int32_t best = 0, bestCount = 0;
      for (int32_t i = 0; i < ClassHistogram::kBins; ++i) {
        int32_t count = 0;
        h.MaxValue(i, count);
        if (count > bestCount) {
          best = i;
          bestCount = count;
        }
      }
      ASSERT_EQ(peak, best) << "after value " << k << "." << j;
    }
  }
}

TEST(HistogramPicture, DisplaySyncPaintsColumnsYellowWithRedMarks) {
  ClassCorrelator c;
  ClassHistogram& h = c.cMediumHistogram;
  HistogramView view(h);
  PictureBox p = SyncPicture();

  // No estimate yet: the marks stand either side of x = 0.
  Add(h, 500);  // bin 50
  view.DisplaySync(p);
  EXPECT_EQ(p.Point(Column(50), 0), Rgb(4, 4, 0));
  EXPECT_EQ(p.Point(Column(50) + 1, 0), Rgb(0, 0, 0));  // an empty column is painted too
  EXPECT_EQ(p.Point(4, 0), kRed);
  EXPECT_EQ(p.Point(0, 0), Rgb(0, 0, 0));
  EXPECT_EQ(p.Point(Column(50), 1), kWhite);

  // Bins that share a column add up; the marks follow the estimate.
  ASSERT_EQ(Column(51), Column(50));
  Add(h, 510);
  c.Median.Update2(500, 0);  // 50 bins of 10 ms: x = 50 * 346 / 1730 = 10
  view.DisplaySync(p);
  EXPECT_EQ(p.Point(Column(50), 0), Rgb(8, 8, 0));
  EXPECT_EQ(p.Point(14, 0), kRed);
  EXPECT_EQ(p.Point(6, 0), kRed);
  EXPECT_EQ(p.Point(4, 0), Rgb(0, 0, 0));
  EXPECT_EQ(h.lRowX, 0);
}

TEST(HistogramPicture, RowsAdvanceWhenAColumnSaturates) {
  const int H = kSyncHeight;
  struct Case {
    const char* name;
    bool fine;       // DisplaySync2 with scale 32, else DisplaySync
    int counts;      // in one bin
    int32_t row;     // lRowX before
    int32_t next;    // lRowX after
  } cases[] = {
      {"63 counts stay", false, 63, 0, 0},
      {"64 counts advance", false, 64, 0, 1},
      {"to the last row", false, 64, H - 2, H - 1},
      {"from the last row to the first", false, 64, H - 1, 0},
      {"one count at scale 32 stays", true, 1, 5, 5},
      {"two counts at scale 32 advance", true, 2, 5, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClassHistogram h;
    h.lRowX = k.row;
    PictureBox p = SyncPicture();
    Add(h, 500, k.counts);
    Add(h, 17297.5);  // the catch-all bin, which is never drawn
    HistogramView view(h);
    if (k.fine) {
      view.DisplaySync2(p, kRed, 32);
    } else {
      view.DisplaySync(p);
    }
    EXPECT_EQ(h.lRowX, k.next);
    const double b = std::min(255.0, 4.0 * k.counts * (k.fine ? 32 : 1));
    const int bi = static_cast<int>(b);
    EXPECT_EQ(p.Point(Column(50), k.row), k.fine ? Rgb(bi, 0, 0) : Rgb(bi, bi, 0));
    if (k.next == k.row) {
      EXPECT_EQ(h.CumulativeCount(50), k.counts);
      EXPECT_EQ(p.Point(0, (k.row + 1) % H), kWhite);
      continue;
    }
    // The new row is cleared, the one after it marked, the counts restart.
    const int cursor = (k.next + 1) % H;
    for (int x : {0, Column(50), kSyncWidth - 1}) {
      EXPECT_EQ(p.Point(x, k.next), Rgb(0, 0, 0)) << x;
      EXPECT_EQ(p.Point(x, cursor), Rgb(128, 0, 0)) << x;
    }
    EXPECT_EQ(h.CumulativeCount(50), 0);
    int32_t count = 0;
    h.MaxValue(50, count);
    EXPECT_EQ(count, k.counts);
    // The catch-all bin keeps its counts.
    EXPECT_EQ(h.CumulativeCount(ClassHistogram::kBins), 1);
    h.MaxValue(ClassHistogram::kBins, count);
    EXPECT_EQ(count, 1);
  }
}

TEST(HistogramPicture, DisplaySync2PaintsTheColoursChannelsAndOverlays) {
  struct Case {
    const char* name;
    // Counts (bin 50, bin 51) of the first and the second histogram, the
    // colours, scales and whether the second overlays.
    int first50, first51, second50, second51;
    Color firstColour, secondColour;
    double scale;
    Color expected;  // at bin 50's column
  } cases[] = {
      {"coarse red, fine green over it", 1, 0, 1, 0, kRed, Rgb(0, 255, 0), 32, Rgb(128, 128, 0)},
      {"any lit channel counts fully", 1, 0, 0, 0, Rgb(200, 0, 7), Rgb(0, 9, 0), 32,
       Rgb(128, 0, 128)},
      {"the overlay ORs every partial sum of a column", 0, 0, 1, 1, kRed, Rgb(0, 255, 0), 1,
       Rgb(0, 4 | 8, 0)},
      {"the overlay keeps what was there", 3, 0, 1, 0, kRed, Rgb(0, 0, 255), 1,
       Rgb(12, 0, 4)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(Column(51), Column(50));
    ClassCorrelator c;
    c.Median.Update2(500, 0);
    ClassHistogram first, second;
    first.Parent = second.Parent = &c;
    Add(first, 500, k.first50);
    Add(first, 510, k.first51);
    Add(second, 500, k.second50);
    Add(second, 510, k.second51);
    PictureBox p = SyncPicture();
    HistogramView(first).DisplaySync2(p, k.firstColour, k.scale);
    HistogramView(second).DisplaySync2(p, k.secondColour, k.scale, true);
    EXPECT_EQ(p.Point(Column(50), 0), k.expected);
    // No marks, and empty columns are painted black.
    EXPECT_EQ(p.Point(14, 0), Rgb(0, 0, 0));
    EXPECT_EQ(p.Point(6, 0), Rgb(0, 0, 0));
  }
}

// The pixels of one row.
std::vector<Color> Row(const Picture& p, int y) {
  std::vector<Color> row;
  for (int x = 0; x < kSyncWidth; ++x) row.push_back(p.Point(x, y));
  return row;
}

// Adds a value to the coarse (width 10, offset 0.5), fine (1, 0.5) and
// medium (10, 0) histograms, as a correlator's pair does.
void AddToEach(ClassHistogram& coarse, ClassHistogram& fine, ClassHistogram& medium, double value) {
  int32_t bin = 0, peak = 0;
  coarse.Update(value, bin, peak, 10, 0.5);
  fine.Update(value, bin, peak, 1, 0.5);
  medium.Update(value, bin, peak, 10, 0);
}

// The rows a paint of a histogram at row `before` may touch: that row and,
// when it advanced to `after`, the cleared row and the marked one after it.
std::vector<int> TouchedRows(int before, int after) {
  if (before == after) return {before};
  return {before, after, (after + 1) % kSyncHeight};
}

// A row is painted after every pair and only the pixels that do not hold
// their colour yet are set again. A long random run on one picture, with
// rows advancing and wrapping, the marks moving, the scale changing and the
// picture cleared now and then, must give after every paint the rows that
// painting every column gives: that of copies of the histograms on a fresh
// picture, where no pixel is drawn yet.
TEST(HistogramPicture, PaintingOnlyChangedPixelsGivesTheWholeRow) {
  ClassCorrelator c;
  ClassHistogram& coarse = c.cCoarseHistogram;
  ClassHistogram& fine = c.cFineHistogram;
  ClassHistogram& medium = c.cMediumHistogram;
  HistogramView coarseView(coarse), fineView(fine), mediumView(medium);
  PictureBox p = SyncPicture();
  std::mt19937 gen(20261215);
  std::normal_distribution<double> spread(0.0, 400.0);
  const double scales[] = {1, 2, 32};
  double scale = 1;
  // Each step's reference is painted on a blank picture; copying one into
  // the same storage spares allocating and clearing a new one 4000 times.
  const PictureBox blank = SyncPicture();
  PictureBox fresh = blank;
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const double value = 2000 + spread(gen);
    AddToEach(coarse, fine, medium, value);
    if (step % 97 == 0) c.Median.Update2(value, step);
    if (step % 701 == 0) scale = scales[(step / 701) % 3];
    if (step % 1013 == 500) p.Cls();  // the clear button

    ClassHistogram coarseBefore = coarse, fineBefore = fine, mediumBefore = medium;
    fresh = blank;
    const int coarseRow = coarse.lRowX, fineRow = fine.lRowX, mediumRow = medium.lRowX;
    if (step % 2 == 0) {
      // The pair picture: coarse in red, fine in green over it.
      coarseView.DisplaySync2(p, kRed, scale);
      fineView.DisplaySync2(p, Rgb(0, 255, 0), scale, true);
      HistogramView(coarseBefore).DisplaySync2(fresh, kRed, scale);
      HistogramView(fineBefore).DisplaySync2(fresh, Rgb(0, 255, 0), scale, true);
      ASSERT_EQ(coarse.lRowX, coarseBefore.lRowX);
      ASSERT_EQ(fine.lRowX, fineBefore.lRowX);
      // The fine row ORs into what the picture held, which the fresh one
      // only shares where the coarse paint just laid it down.
      const bool fineOnCoarse = fineRow == coarseRow && coarse.lRowX == coarseRow;
      std::vector<int> rows;
      for (int y : TouchedRows(coarseRow, coarse.lRowX))
        if (y != fineRow || fineOnCoarse) rows.push_back(y);
      for (int y : TouchedRows(fineRow, fine.lRowX))
        if (y != fineRow || fineOnCoarse) rows.push_back(y);
      for (int y : rows) ASSERT_EQ(Row(p, y), Row(fresh, y)) << "row " << y;
    } else {
      // The yellow picture with its marks.
      mediumView.DisplaySync(p);
      HistogramView(mediumBefore).DisplaySync(fresh);
      ASSERT_EQ(medium.lRowX, mediumBefore.lRowX);
      for (int y : TouchedRows(mediumRow, medium.lRowX)) ASSERT_EQ(Row(p, y), Row(fresh, y)) << "row " << y;
    }
    // The pen ends where painting every column leaves it.
    ASSERT_EQ(p.CurrentX(), fresh.CurrentX());
    ASSERT_EQ(p.CurrentY(), fresh.CurrentY());
  }
}

// The pixels of one pixel row, whatever the picture's scale.
std::vector<Color> PixelRow(const Picture& p, int y) {
  std::vector<Color> row;
  for (int x = 0; x < p.Width(); ++x) row.push_back(p.PointAt(x, y));
  return row;
}

// Gives both pictures the scale from `left` to `right` across them, in
// pixels down them.
void ScaleAcross(Picture& a, Picture& b, double left, double right) {
  for (Picture* p : {&a, &b}) p->Scale(left, 0, right, kSyncHeight);
}

// The row painting as it was before the bins' columns were kept between
// paints: each bin's column rounded afresh and each column's pixel looked up
// through the picture's scale. It paints the row of `h` from its counts as
// they stand, then the marks and the row advance of DisplaySync (4 either
// side of `markAt`, 0 for a histogram without a correlator) or DisplaySync2,
// and returns the row the histogram moves to.
int32_t ReferenceDisplay(const ClassHistogram& h, Picture& picture, double scale, Color mask, bool overlay,
                         bool yellow, double markAt = 0.0) {
  const double w = picture.ScaleWidth();
  const int32_t row = h.lRowX;
  int32_t peak = 0;
  int64_t column = 0;
  int32_t sum = 0;
  int32_t orred = 0;
  auto brightness = [&](int32_t s) {
    const double b = yellow ? 4.0 * s : std::nearbyint(4.0 * s * scale);
    return static_cast<int32_t>(ClampColor(b));
  };
  auto paint = [&] {
    const double x = static_cast<double>(column);
    const double y = row;
    Color c = 0;
    if (yellow) {
      const int32_t b = brightness(sum);
      c = Rgb(b, b, 0);
    } else if (overlay) {
      c = picture.Point(x, y) | (orred * mask);
    } else {
      c = brightness(sum) * mask;
    }
    if (c < 0 || picture.Drawn(x, y) != (c & 0xFFFFFF)) picture.PSet(x, y, c);
  };
  for (int32_t i = 0; i < ClassHistogram::kBins; ++i) {
    const auto x = static_cast<int64_t>(std::nearbyint(w * i / (ClassHistogram::kBins - 1)));
    if (i > 0 && x != column) {
      paint();
      sum = 0;
      orred = 0;
    }
    column = x;
    sum += h.CumulativeCount(i);
    orred |= brightness(sum);
    peak = std::max(peak, sum);
  }
  paint();
  picture.SetCurrentX(static_cast<double>(column));
  picture.SetCurrentY(row);
  if (yellow) {
    picture.PSet(markAt + 4, row, kRed);
    picture.PSet(markAt - 4, row, kRed);
  }
  if (4.0 * peak * scale < 255.0) return row;
  const int32_t next = Mod(row + 1, CLng(picture.ScaleHeight()));
  picture.Line(-w, next, w, next, Rgb(0, 0, 0));
  picture.Line(-w, Mod(next + 1, CLng(picture.ScaleHeight())), w, Mod(next + 1, CLng(picture.ScaleHeight())),
               Rgb(128, 0, 0));
  return next;
}

// The columns of a row are worked out once per scale. Against the painting
// that works them out at every paint, over random runs on pictures in
// scales that put several columns on a pixel, leave pixels between columns,
// push columns off either side or count right to left, with others drawing
// on the row and clearing the picture between paints: every pixel, the pen
// and the row must agree after every paint.
TEST(HistogramPicture, KeptColumnsPaintAsColumnsWorkedOutAtEveryPaint) {
  struct Case {
    const char* name;
    double left, right;  // the scale across the picture
  } cases[] = {
      {"pixels", 0, kSyncWidth},
      {"several columns a pixel", 0, 1000},
      {"gaps between columns", 0, 100},
      {"columns off the left side", 50, 50 + kSyncWidth},
      {"columns off the right side", -60, kSyncWidth - 60},
      {"right to left", kSyncWidth, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClassHistogram yellow, red, green;
    HistogramView yellowView(yellow), redView(red), greenView(green);
    PictureBox now = SyncPicture(), before = SyncPicture();
    ScaleAcross(now, before, k.left, k.right);
    std::mt19937 gen(20261215);
    std::normal_distribution<double> spread(0.0, 3000.0);
    std::uniform_int_distribution<int> pick(0, 99);
    double scale = 1;
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE(step);
      const double value = 2000 + spread(gen);
      AddToEach(red, green, yellow, value);
      const int r = pick(gen);
      if (r < 3) scale = 0.5 + r * 16;
      if (r == 3) {
        now.Cls();
        before.Cls();
      }
      if (r >= 4 && r < 8) {
        // Someone else draws on the row: the next paint must mend it.
        const double x = k.left + (k.right - k.left) * pick(gen) / 100.0;
        now.PSet(x, yellow.lRowX, kWhite);
        before.PSet(x, yellow.lRowX, kWhite);
      }
      if (step == 1500) {
        // A new scale: the columns are worked out again.
        now.ScalePixels();
        before.ScalePixels();
      }
      std::vector<int> rows;
      const auto paint = [&](ClassHistogram& h, auto display, double s, Color mask, bool overlay, bool isYellow) {
        const int32_t from = h.lRowX;
        const int32_t row = ReferenceDisplay(h, before, s, mask, overlay, isYellow);
        display();
        ASSERT_EQ(h.lRowX, row);
        rows.insert(rows.end(), {from, row, (row + 1) % kSyncHeight});
      };
      if (step % 2 == 0) {
        paint(yellow, [&] { yellowView.DisplaySync(now); }, 1.0, 0, false, true);
      } else {
        paint(red, [&] { redView.DisplaySync2(now, kRed, scale); }, scale, Rgb(1, 0, 0), false, false);
        paint(green, [&] { greenView.DisplaySync2(now, Rgb(0, 255, 0), scale, true); }, scale, Rgb(0, 1, 0), true,
              false);
      }
      if (HasFatalFailure()) return;
      for (int y : rows) ASSERT_EQ(PixelRow(now, y), PixelRow(before, y)) << "row " << y;
      ASSERT_EQ(now.CurrentX(), before.CurrentX());
      ASSERT_EQ(now.CurrentY(), before.CurrentY());
    }
    EXPECT_EQ(now.Image().pixels, before.Image().pixels);
  }
}

// A histogram painting after every pair repaints only the columns whose
// counts changed or whose pixels someone else changed since its last paint.
// Against painting every column, over random runs where pairs come one or
// two at a time or not at all, the marks move with the correlator's
// estimate, others draw on the row or clear the picture, the rows are moved
// by hand and the vertical scale changes: every pixel, the pen and the rows
// must agree after every paint. Several histograms painting one picture in
// turn, on one row or on different ones, each change what the others left;
// a pair painting a colour and then an overlay on one row is kept there as
// the arrival check keeps its coarse and fine histograms.
TEST(HistogramPicture, RepaintingTheChangedColumnsGivesTheWholeRow) {
  enum class Kind { kYellow, kColour, kOverlay };
  struct Case {
    const char* name;
    std::vector<Kind> kinds;  // the histograms painting the picture, in turn
    double left, right;       // the scale across the picture
    // After each round the first histogram takes the last one's row.
    bool shareRow = false;
  } cases[] = {
      {"yellow with marks, in pixels", {Kind::kYellow}, 0, kSyncWidth},
      {"yellow with marks, right to left", {Kind::kYellow}, kSyncWidth, 0},
      {"yellow with marks, gaps between columns", {Kind::kYellow}, 0, 100},
      {"yellow with marks, several columns a pixel", {Kind::kYellow}, 0, 1000},
      {"one colour", {Kind::kColour}, 0, kSyncWidth},
      {"one colour over what is there", {Kind::kOverlay}, -60, kSyncWidth - 60},
      {"two yellow with marks", {Kind::kYellow, Kind::kYellow}, 0, kSyncWidth},
      {"two yellow with marks, gaps between columns", {Kind::kYellow, Kind::kYellow}, 0, 100},
      {"a colour, then another over it on one row", {Kind::kColour, Kind::kOverlay}, 0, kSyncWidth, true},
      {"a colour and another over what is there", {Kind::kColour, Kind::kOverlay}, -60, kSyncWidth - 60},
      {"yellow, a colour and another over it on its row",
       {Kind::kYellow, Kind::kColour, Kind::kOverlay},
       0,
       kSyncWidth,
       true},
  };
  constexpr Color kBlue = Rgb(0, 0, 255);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::size_t n = k.kinds.size();
    std::vector<std::unique_ptr<ClassCorrelator>> corr;
    std::vector<HistogramView> views;
    for (std::size_t i = 0; i < n; ++i) {
      corr.push_back(std::make_unique<ClassCorrelator>());
      views.emplace_back(corr.back()->cMediumHistogram);
    }
    const auto hist = [&](std::size_t i) -> ClassHistogram& { return corr[i]->cMediumHistogram; };
    PictureBox now = SyncPicture(), before = SyncPicture();
    ScaleAcross(now, before, k.left, k.right);
    std::mt19937 gen(20261216);
    std::normal_distribution<double> spread(0.0, 250.0);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE(step);
      std::vector<int32_t> rows;
      for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        ClassCorrelator& c = *corr[i];
        ClassHistogram& h = hist(i);
        const int pairs = pick(gen) % 3;
        for (int m = 0; m < pairs; ++m) Add(h, 2000 + spread(gen));
        if (pick(gen) < 20) c.Median.Update2(spread(gen), step);
        const int r = pick(gen);
        const auto both = [&](const std::function<void(Picture&)>& draw) {
          draw(now);
          draw(before);
        };
        const double x = k.left + (k.right - k.left) * pick(gen) / 100.0;
        if (r < 2) both([](Picture& p) { p.Cls(); });
        if (r >= 2 && r < 6) both([&](Picture& p) { p.PSet(x, h.lRowX, kWhite); });
        if (r == 6) both([&](Picture& p) { p.Line(k.left, h.lRowX, x, h.lRowX, kBlue); });
        if (r == 7) h.lRowX = (h.lRowX + 7) % kSyncHeight;
        if (r == 8) {
          const double height = now.ScaleHeight() == kSyncHeight ? kSyncHeight / 2 : kSyncHeight;
          both([&](Picture& p) { p.Scale(k.left, 0, k.right, height); });
        }
        // Onto another histogram's row.
        if (r == 9 && n > 1) h.lRowX = hist((i + 1) % n).lRowX;
        const int32_t from = h.lRowX;
        int32_t row = 0;
        switch (k.kinds[i]) {
          case Kind::kYellow: {
            const double m = ModAbs(c.Median.Median() / 10, ClassHistogram::kBins);
            row = ReferenceDisplay(h, before, 1.0, 0, false, true, m * before.ScaleWidth() / ClassHistogram::kBins);
            views[i].DisplaySync(now);
            break;
          }
          case Kind::kColour:
            row = ReferenceDisplay(h, before, 4.0, Rgb(1, 0, 0), false, false);
            views[i].DisplaySync2(now, kRed, 4.0, false);
            break;
          case Kind::kOverlay:
            row = ReferenceDisplay(h, before, 4.0, Rgb(0, 1, 0), true, false);
            views[i].DisplaySync2(now, Rgb(0, 255, 0), 4.0, true);
            break;
        }
        ASSERT_EQ(h.lRowX, row);
        rows.insert(rows.end(), {from, row, Mod(row + 1, CLng(now.ScaleHeight()))});
        ASSERT_EQ(now.CurrentX(), before.CurrentX());
        ASSERT_EQ(now.CurrentY(), before.CurrentY());
      }
      if (k.shareRow) hist(0).lRowX = hist(n - 1).lRowX;
      for (int y : rows) {
        const int64_t py = now.PixelOfY(y);
        if (py < 0 || py >= kSyncHeight) continue;
        ASSERT_EQ(PixelRow(now, static_cast<int>(py)), PixelRow(before, static_cast<int>(py))) << "row " << y;
      }
      if (step % 100 == 0) {
        ASSERT_EQ(now.Image().pixels, before.Image().pixels);
      }
    }
    EXPECT_EQ(now.Image().pixels, before.Image().pixels);
  }
}

// A picture given another's image by assignment has had its pixels
// changed under the histogram: the next paint must check every column,
// even where the assignment brought the revision the histogram left.
TEST(HistogramPicture, AnAssignedPictureIsPaintedWhole) {
  ClassHistogram h;
  HistogramView view(h);
  for (int k = 0; k < 40; ++k) Add(h, k * 300.0);
  PictureBox p = SyncPicture(), copy = SyncPicture();
  view.DisplaySync(p);
  // A picture drawn as often as p, but with nothing of the row on it.
  while (copy.Revision() < p.Revision()) copy.PSet(0, 200, kWhite);
  ASSERT_EQ(copy.Revision(), p.Revision());
  PictureBox before = copy;
  p = copy;
  view.DisplaySync(p);
  ReferenceDisplay(h, before, 1.0, 0, false, true);
  EXPECT_EQ(p.Image().pixels, before.Image().pixels);
}

// A column whose pixel lies beyond the 32-bit range fails the paint where
// working out every column at every paint failed it: after the same columns
// before it were set (here off the picture, which only moves the pen).
TEST(HistogramPicture, AColumnOutOfReachFailsThePaintWhereItDidBefore) {
  ClassHistogram h;
  for (int k = 0; k < 40; ++k) Add(h, k * 300.0);
  PictureBox now = SyncPicture(), before = SyncPicture();
  // Columns 0 to 200 lie just within reach, the rest beyond.
  const double left = -2147483647.0 + 200;
  ScaleAcross(now, before, left, left + kSyncWidth);
  const std::uint64_t nowStart = now.Revision(), beforeStart = before.Revision();
  int failedBefore = 0, failedNow = 0;
  try {
    ReferenceDisplay(h, before, 1.0, 0, false, true);
  } catch (const VbError& e) {
    failedBefore = e.number;
  }
  try {
    HistogramView(h).DisplaySync(now);
  } catch (const VbError& e) {
    failedNow = e.number;
  }
  EXPECT_EQ(failedBefore, kErrOverflow);
  EXPECT_EQ(failedNow, kErrOverflow);
  EXPECT_EQ(now.CurrentX(), 200);
  EXPECT_EQ(now.CurrentX(), before.CurrentX());
  EXPECT_EQ(now.Revision() - nowStart, before.Revision() - beforeStart);
  EXPECT_EQ(now.Image().pixels, before.Image().pixels);
}

TEST(HistogramPicture, DrawingFailuresAreReportedAsDisplaySync) {
  struct Case {
    const char* name;
    std::function<void(ClassCorrelator&, Picture&)> draw;
  } cases[] = {
      {"an estimate that is no number",
       [](ClassCorrelator& c, Picture& p) {
         c.Median.Update2(std::nan(""), 0);
         HistogramView(c.cMediumHistogram).DisplaySync(p);
       }},
      {"a scale that is no number",
       [](ClassCorrelator& c, Picture& p) {
         HistogramView(c.cFineHistogram).DisplaySync2(p, kRed, std::nan(""));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing::CorrelatorRig rig;
    ClassCorrelator c(rig.corrEnv);
    PictureBox p = SyncPicture();
    rig.box_.answers = {kIgnore};
    k.draw(c, p);
    ASSERT_EQ(rig.box_.shown.size(), 1u);
    EXPECT_EQ(rig.box_.shown[0].title.rfind("DisplaySync:", 0), 0u) << rig.box_.shown[0].title;
  }
}

TEST(SyncControls, ShiftButtonsSlideThePictureUnderItsReadouts) {
  PictureBox p = SyncPicture();
  std::array<Label, 5> labels;
  SyncReadouts r;
  for (int i = 0; i < 5; ++i) {
    labels[static_cast<size_t>(i)].Move(4, 4 + 16 * i, 200, 14);
    r[static_cast<size_t>(i)] = &labels[static_cast<size_t>(i)];
  }
  cmdLeft_Click(p, r);
  cmdLeft_Click(p, r);
  EXPECT_DOUBLE_EQ(p.Left(), -2000.0 / 15);
  EXPECT_EQ(labels[0].Left(), 4 + 2 * 67);
  EXPECT_EQ(labels[4].Top(), 4 + 16 * 4);
  cmdRight_Click(p, r);
  EXPECT_DOUBLE_EQ(p.Left(), -1000.0 / 15);
  EXPECT_EQ(labels[2].Left(), 4 + 67);
  EXPECT_EQ(p.Top(), 0);
}

TEST(SyncControls, ClicksCycleHideShowAndBackground) {
  std::array<Label, 5> a, b;
  SyncReadouts ra, rb;
  for (size_t i = 0; i < 5; ++i) {
    ra[i] = &a[i];
    rb[i] = &b[i];
  }
  int16_t phase = 0;  // shared by both pictures
  PicSync_Click(phase, ra);
  EXPECT_EQ(phase, 1);
  for (const Label& l : a) EXPECT_FALSE(l.Visible());
  PicSync_Click(phase, rb);  // the other picture's read-outs show
  EXPECT_EQ(phase, 2);
  for (const Label& l : b) EXPECT_TRUE(l.Visible());
  for (const Label& l : a) EXPECT_FALSE(l.Visible());
  PicSync_Click(phase, ra);
  EXPECT_EQ(phase, 0);
  for (const Label& l : a) EXPECT_EQ(l.BackStyle(), 0);
  PicSync_Click(phase, ra);
  PicSync_Click(phase, ra);
  PicSync_Click(phase, ra);
  for (const Label& l : a) {
    EXPECT_EQ(l.BackStyle(), 1);
    EXPECT_TRUE(l.Visible());
  }
}

TEST(SyncControls, ClearWipesThePictureButNotTheHistograms) {
  ClassCorrelator c;
  PictureBox p = SyncPicture();
  Add(c.cMediumHistogram, 500, 70);
  HistogramView(c.cMediumHistogram).DisplaySync(p);
  ASSERT_EQ(p.Point(Column(50), 0), Rgb(255, 255, 0));
  cmdClearPicSync_Click(p);
  EXPECT_EQ(p.Point(Column(50), 0), kWhite);
  EXPECT_EQ(c.cMediumHistogram.lRowX, 1);
  int32_t count = 0;
  c.cMediumHistogram.MaxValue(50, count);
  EXPECT_EQ(count, 70);
}

TEST(SyncControls, ClockDriftReadoutRoundsDown) {
  struct Case {
    double localRate, clock;
    const char *local, *remote, *diff;
  } cases[] = {
      {22 * 100.5, 40.7, "100", "40", "59"},
      {-22 * 3.5, -0.1, "-4", "-1", "-4"},
      {0, 0, "0", "0", "0"},
      {22 * 1e6, 999999.5, "1000000", "999999", "0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.local);
    TextBox local, remote, diff;
    DisplayClockDrift(k.localRate, k.clock, local, remote, diff, LocaleProfile::Comma());
    EXPECT_EQ(local.Text(), k.local);
    EXPECT_EQ(remote.Text(), k.remote);
    EXPECT_EQ(diff.Text(), k.diff);
  }
}

TEST(SyncControls, InitPicSyncDrawsInPixels) {
  PictureBox p(kSyncWidth, kSyncHeight);
  p.Scale(0, 100, 10, 0);
  InitPicSync(p);
  EXPECT_EQ(p.ScaleWidth(), kSyncWidth);
  EXPECT_EQ(p.ScaleHeight(), kSyncHeight);
  EXPECT_EQ(p.ScaleTop(), 0);
}

}  // namespace
}  // namespace pv
