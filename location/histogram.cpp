#include "location/histogram.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/colours.h"
#include "core/mathutil.h"
#include "core/numbertext.h"
#include "location/correlator.h"
#include "platform/checked.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr Color kCursorRed = Rgb(128, 0, 0);
// A column this bright (4 * its counts * the scale) fills the row.
constexpr double kRowFull = 255.0;

// Each channel of a colour that is lit becomes weight 1.
Color ChannelMask(Color c) {
  return Rgb(RedOf(c) > 0 ? 1 : 0, GreenOf(c) > 0 ? 1 : 0, BlueOf(c) > 0 ? 1 : 0);
}

}  // namespace

void InitPicSync(Picture& picture) { picture.ScalePixels(); }

HistogramView::HistogramView(ClassHistogram& histogram) : h_(&histogram) {}

const HistogramView::RowLayout& HistogramView::Layout(const Picture& picture, double w) {
  RowLayout& l = layout_;
  if (l.valid && l.scaleWidth == w && l.scaleLeft == picture.ScaleLeft() && l.width == picture.Width()) return l;
  l.valid = false;
  last_.valid = false;
  l.columns.clear();
  l.columnOf.clear();
  l.columnAt.assign(static_cast<std::size_t>(picture.Width()), -1);
  l.ownPixels = true;
  constexpr int32_t kBins = ClassHistogram::kBins;
  for (int32_t i = 0; i < kBins; ++i) {
    const auto x = static_cast<int64_t>(std::nearbyint(w * i / (kBins - 1)));
    if (i > 0 && x == l.columns.back().x) {
      l.columnOf.push_back(static_cast<int32_t>(l.columns.size()) - 1);
      continue;
    }
    const auto k = static_cast<int32_t>(l.columns.size());
    l.columnOf.push_back(k);
    if (k > 0) l.columns.back().endBin = i;
    int64_t px = kNoPixel;
    try {
      px = picture.PixelOfX(static_cast<double>(x));
    } catch (const VbError&) {
      // Left to the drawing call, which raises in its turn.
    }
    l.columns.push_back({x, px, i, kBins});
    if (px == kNoPixel) {
      l.ownPixels = false;
    } else if (px >= 0 && px < picture.Width()) {
      int32_t& at = l.columnAt[static_cast<std::size_t>(px)];
      if (at != -1) l.ownPixels = false;
      at = k;
    }
  }
  if (!l.ownPixels) l.columnAt.clear();
  l.scaleWidth = w;
  l.scaleLeft = picture.ScaleLeft();
  l.width = picture.Width();
  l.valid = true;
  return l;
}

int32_t HistogramView::PaintColumn(Picture& picture, const RowLayout& l, std::size_t k, double y, int64_t py,
                                 double scale, Color mask, bool overlay, bool yellow) const {
  auto brightness = [&](int32_t s) {
    // A colour component: 0 to 255 (the product is finite).
    return static_cast<int32_t>(ClampColor(yellow ? 4.0 * s : std::nearbyint(4.0 * s * scale)));
  };
  // Bins that land on one pixel column add up. The pixel keeps the
  // column's full sum; an overlay ORs in every partial sum, as painting
  // bin by bin would.
  const RowLayout::Column& column = l.columns[k];
  const int32_t* from = h_->CumulativeCounts() + column.firstBin;
  const int32_t* to = h_->CumulativeCounts() + column.endBin;
  int32_t sum = 0;
  int32_t orred = 0;
  for (const int32_t* b = from; b != to; ++b) {
    sum += *b;
    if (overlay) orred |= brightness(sum);
  }
  const double x = static_cast<double>(column.x);
  const int64_t px = column.pixel;
  Color c = 0;
  if (yellow) {
    // 4 per count up to full brightness, as brightness() gives it.
    const int32_t b = sum > 63 ? 255 : 4 * sum;
    c = Rgb(b, b, 0);
  } else if (overlay) {
    c = (px == kNoPixel ? picture.Point(x, y) : picture.PointAt(px, py)) | (orred * mask);
  } else {
    c = brightness(sum) * mask;
  }
  const Color drawn = px == kNoPixel ? picture.Drawn(x, y) : picture.DrawnAt(px, py);
  if (c < 0 || drawn != (c & 0xFFFFFF)) {
    if (px == kNoPixel) {
      picture.PSet(x, y, c);
    } else {
      picture.PSetAt(px, py, x, y, c);
    }
  }
  return sum;
}

int32_t HistogramView::PaintRow(Picture& picture, double scale, Color mask, bool overlay,
                                 bool yellow) {
  // With both finite, every position and brightness below is a finite
  // number, rounded halves to even by the default rounding mode.
  const double w = Finite(picture.ScaleWidth());
  if (std::fabs(w) > 2147483647.0) Raise(kErrOverflow);
  Finite(scale);
  const RowLayout& l = Layout(picture, w);
  const double y = h_->lRowX;
  const int64_t py = picture.PixelOfY(y);
  // A row is painted after every pair, and most of its columns have not
  // changed since. When this histogram painted this row last, only the
  // columns of the bins counted since, those under its own marks and those
  // whose pixel no longer holds what it left can differ from what they
  // show; otherwise every column is checked, and a pixel that already holds
  // its colour is left alone, so that neither the painting nor the window's
  // repaint costs the whole row. Each column owns its pixel, so the order
  // the columns are painted in does not matter, and painting one twice
  // changes nothing the second time.
  LastPaint& was = last_;
  const std::span<const Color> row = picture.DrawnRow(py);
  std::span<const int32_t> changed;
  const bool changesKept = h_->ChangedBins(changed);
  const bool onlyChanged = was.valid && l.ownPixels && was.picture == &picture && was.py == py && was.y == y &&
                           was.scale == scale && was.mask == mask && was.overlay == overlay &&
                           was.yellow == yellow && changesKept && was.row.size() == row.size();
  was.valid = false;
  int32_t peak = 0;
  if (onlyChanged) {
    // The copy of the row follows every pixel painted here, so that it
    // holds the whole row as left.
    const auto paint = [&](std::size_t k) {
      const int32_t sum = PaintColumn(picture, l, k, y, py, scale, mask, overlay, yellow);
      const int64_t px = l.columns[k].pixel;
      if (px >= 0 && px < static_cast<int64_t>(row.size())) {
        const auto i = static_cast<std::size_t>(px);
        was.row[i] = row[i];
      }
      return sum;
    };
    // Unless nothing drew on the picture since, another histogram or a
    // drawing call may have changed pixels of the row.
    if (was.revision != picture.Revision() && !std::equal(row.begin(), row.end(), was.row.begin())) {
      for (std::size_t px = 0; px < row.size(); ++px) {
        if (row[px] == was.row[px]) continue;
        const int32_t k = l.columnAt[px];
        if (k >= 0) paint(static_cast<std::size_t>(k));
        was.row[px] = row[px];
      }
    }
    // Counts only grow between row advances, so the fullest column is the
    // last one or one of those that grew.
    peak = was.peak;
    for (const int32_t bin : changed) {
      peak = std::max(peak, paint(static_cast<std::size_t>(l.columnOf[static_cast<size_t>(bin)])));
    }
    for (const int64_t m : was.marks) {
      if (m < 0 || m >= static_cast<int64_t>(l.columnAt.size())) continue;
      const int32_t k = l.columnAt[static_cast<std::size_t>(m)];
      if (k >= 0) paint(static_cast<std::size_t>(k));
    }
  } else {
    // Counts are never negative, so the fullest column is the largest
    // column sum.
    for (std::size_t k = 0; k < l.columns.size(); ++k) {
      peak = std::max(peak, PaintColumn(picture, l, k, y, py, scale, mask, overlay, yellow));
    }
    was.row.assign(row.begin(), row.end());
  }
  // Where the last column's pixel was left alone, the pen still goes there.
  picture.SetCurrentX(static_cast<double>(l.columns.back().x));
  picture.SetCurrentY(h_->lRowX);
  h_->ForgetChanges();
  was.picture = &picture;
  was.revision = picture.Revision();
  was.py = py;
  was.y = y;
  was.scale = scale;
  was.mask = mask;
  was.overlay = overlay;
  was.yellow = yellow;
  was.peak = peak;
  was.marks = {kNoPixel, kNoPixel};
  was.valid = true;
  return peak;
}

void HistogramView::AdvanceRow(Picture& picture) {
  const double w = picture.ScaleWidth();
  const int32_t h = CLng(picture.ScaleHeight());
  int32_t& row = h_->lRowX;
  row = Mod(row + 1, h);
  picture.Line(-w, row, w, row, kBlack);
  const int32_t cursor = Mod(row + 1, h);
  picture.Line(-w, cursor, w, cursor, kCursorRed);
  h_->EmptyCumulative();
  last_.valid = false;
}

void HistogramView::DisplaySync(Picture& picture) {
  CorrelatorEnv* env = h_->Parent != nullptr ? h_->Parent->Env() : nullptr;
  RunReporting(env, "DisplaySync", [&](Proc& p) {
    int32_t peak = 0;
    p([&] { peak = PaintRow(picture, 1.0, 0, false, true); });
    p([&] {
      constexpr int32_t kBins = ClassHistogram::kBins;
      const ClassCorrelator* owner = h_->Parent;
      double m = owner != nullptr ? owner->Median.Median() : 0.0;
      if (h_->BinWidth() != 0.0) m /= h_->BinWidth();
      const double xm = ModAbs(m, kBins) * picture.ScaleWidth() / kBins;
      // The marks land on the row just painted: the next paint mends the
      // columns under them. The copy of the row takes them in, so that it
      // still holds the row as this histogram left it.
      const bool kept = last_.valid && last_.picture == &picture && last_.revision == picture.Revision();
      last_.valid = false;
      picture.PSet(xm + 4, h_->lRowX, kRed);
      picture.PSet(xm - 4, h_->lRowX, kRed);
      if (kept && last_.y == h_->lRowX) {
        last_.marks = {picture.PixelOfX(xm + 4), picture.PixelOfX(xm - 4)};
        for (const int64_t m : last_.marks) {
          if (m >= 0 && m < static_cast<int64_t>(last_.row.size()))
            last_.row[static_cast<std::size_t>(m)] = picture.DrawnAt(m, last_.py);
        }
        last_.revision = picture.Revision();
        last_.valid = true;
      }
    });
    if (4.0 * peak >= kRowFull) p([&] { AdvanceRow(picture); });
  });
}

void HistogramView::DisplaySync2(Picture& picture, Color colour, double scale, bool overlay) {
  CorrelatorEnv* env = h_->Parent != nullptr ? h_->Parent->Env() : nullptr;
  RunReporting(env, "DisplaySync", [&](Proc& p) {
    const Color mask = ChannelMask(colour);
    int32_t peak = 0;
    p([&] { peak = PaintRow(picture, scale, mask, overlay, false); });
    if (4.0 * peak * scale >= kRowFull) p([&] { AdvanceRow(picture); });
  });
}

// ---- the synchronisation pictures' controls ----------------------------------------

void cmdClearPicSync_Click(PictureBox& picture) { picture.Cls(); }

namespace {

void ShiftPicSync(PictureBox& picture, const SyncReadouts& readouts, double direction) {
  picture.Move(picture.Left() + direction * kSyncShiftPicture, picture.Top());
  for (Label* l : readouts) {
    if (l != nullptr) l->Move(l->Left() - direction * kSyncShiftLabels, l->Top());
  }
}

}  // namespace

void cmdLeft_Click(PictureBox& picture, const SyncReadouts& readouts) {
  ShiftPicSync(picture, readouts, -1.0);
}

void cmdRight_Click(PictureBox& picture, const SyncReadouts& readouts) {
  ShiftPicSync(picture, readouts, 1.0);
}

void PicSync_Click(int16_t& phase, const SyncReadouts& readouts) {
  phase = static_cast<int16_t>((phase + 1) % 3);
  for (Label* l : readouts) {
    if (l == nullptr) continue;
    switch (phase) {
      case 1:
        l->SetVisible(false);
        break;
      case 2:
        l->SetVisible(true);
        break;
      default:
        l->SetBackStyle(1 - l->BackStyle());
        break;
    }
  }
}

void DisplayClockDrift(double localRate, double shownClock, TextBox& txtLocalClockDrift,
                       TextBox& txtRemoteClockDrift, TextBox& txtDiffLocalRemote,
                       const LocaleProfile& locale) {
  const double local = localRate / 22;
  txtLocalClockDrift.SetText(NumberText(std::floor(local), locale));
  txtRemoteClockDrift.SetText(NumberText(std::floor(shownClock), locale));
  txtDiffLocalRemote.SetText(NumberText(std::floor(local - shownClock), locale));
}

}  // namespace pv
