#include "platform/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/durablefile.h"
#include "platform/text1252.h"
#include "platform/vberror.h"

namespace fs = std::filesystem;

namespace pv {

namespace {

constexpr int kErrInvalidPicture = 481;
constexpr double kPixelLimit = 2147483647.0;

// Nearest whole pixel, halves to even; out-of-range values and NaN raise 6.
// The per-pixel helpers below are inlined into the drawing loops: a
// detection draws a few thousand points and line pixels.
[[gnu::always_inline]] inline std::int64_t ToPixel(double v) {
  if (!(v <= kPixelLimit && v >= -kPixelLimit)) Raise(kErrOverflow);  // NaN fails both
  // Adding and taking away 1.5 * 2^52 leaves the nearest whole number,
  // halves to even, under the default rounding mode; unlike nearbyint it
  // needs no library call, and the trail and the scopes convert a few
  // thousand positions per detection.
  constexpr double kRoundingShift = 6755399441055744.0;
  volatile double shifted = v + kRoundingShift;
  return static_cast<std::int64_t>(shifted - kRoundingShift);
}

// A 24-bit colour in the display's format (0xffRRGGBB).
[[gnu::always_inline]] inline std::uint32_t ToQRgb(Color c) {
  const auto u = static_cast<std::uint32_t>(c);
  return 0xFF000000u | ((u & 0xFFu) << 16) | (u & 0xFF00u) | ((u >> 16) & 0xFFu);
}

Color FromQRgb(QRgb v) { return Rgb(qRed(v), qGreen(v), qBlue(v)); }

// Round(sqrt(v)) for v >= 0, exactly.
std::int64_t RoundSqrt(std::uint64_t v) {
  auto s = static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(v)));
  while (s > 0 && static_cast<unsigned __int128>(s) * s > v) --s;
  while (static_cast<unsigned __int128>(s + 1) * (s + 1) <= v) ++s;
  // s = floor(sqrt(v)); round up when v >= (s + 1/2)^2, i.e. 4v >= (2s + 1)^2.
  const unsigned __int128 twice = 2 * static_cast<unsigned __int128>(s) + 1;
  if (4 * static_cast<unsigned __int128>(v) >= twice * twice) ++s;
  return static_cast<std::int64_t>(s);
}

}  // namespace

Picture::Picture(int width, int height) : width_(width), height_(height) {
  if (width < 1 || height < 1) Raise(kErrInvalidCall);
  scaleWidth_ = width;
  scaleHeight_ = height;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  back_.assign(n, backColor_);
  drawing_.assign(n, kNoColor);
}

void Picture::Scale(double x1, double y1, double x2, double y2) {
  const double w = x2 - x1;
  const double h = y2 - y1;
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(w) || !std::isfinite(h) ||
      w == 0 || h == 0) {
    Raise(kErrInvalidCall);
  }
  scaleLeft_ = x1;
  scaleTop_ = y1;
  scaleWidth_ = w;
  scaleHeight_ = h;
}

void Picture::ScalePixels() {
  scaleLeft_ = 0;
  scaleTop_ = 0;
  scaleWidth_ = width_;
  scaleHeight_ = height_;
}

// Most surfaces are drawn in their pixel scale; skipping the scaling there
// saves a division for every point of the trail and the scopes.
[[gnu::always_inline]] inline std::int64_t Picture::PixelX(double x) const {
  if (scaleWidth_ == width_) return ToPixel(x - scaleLeft_);
  return ToPixel((x - scaleLeft_) * width_ / scaleWidth_);
}

[[gnu::always_inline]] inline std::int64_t Picture::PixelY(double y) const {
  if (scaleHeight_ == height_) return ToPixel(y - scaleTop_);
  return ToPixel((y - scaleTop_) * height_ / scaleHeight_);
}

void Picture::Changed() {
  ++revision_.n;
  if (onChange_) onChange_();
}

void Picture::ChangedAll() {
  changed_.all = true;
  RebuildShown();
}

[[gnu::always_inline]] inline void Picture::AddChanged(const Area& area) {
  // Until a window looks, the whole surface counts as changed: a surface
  // that no window shows (a station without one) then pays one test per
  // drawing call for its bookkeeping.
  if (changed_.all) return;
  // Drawing calls gather only pixels on the surface; the cut keeps a wrong
  // area from writing past the flags all the same.
  const int x0 = std::max(area.x0, 0), x1 = std::min(area.x1, width_ - 1);
  const int y0 = std::max(area.y0, 0), y1 = std::min(area.y1, height_ - 1);
  if (x0 > x1 || y0 > y1) return;
  const int c = TileColumns();
  for (int ty = y0 / kChangeTile; ty <= y1 / kChangeTile; ++ty)
    for (int tx = x0 / kChangeTile; tx <= x1 / kChangeTile; ++tx) changed_.tiles[static_cast<std::size_t>(ty * c + tx)] = 1;
  changed_.any = true;
}

std::vector<Picture::PixelRect> Picture::TakeChangedAreas() {
  KeepShown();
  std::vector<PixelRect> out;
  const int columns = TileColumns(), rows = TileRows();
  if (changed_.all) {
    if (width_ > 0 && height_ > 0) out.push_back({0, 0, width_, height_});
    changed_.tiles.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
    changed_.any = false;
    changed_.all = false;
    return out;
  }
  if (!changed_.any) return out;
  // Runs of changed tiles along each row of tiles; a run that spans the
  // same columns as one that ended on the row above lengthens its rectangle.
  std::vector<std::size_t> open, next;
  for (int ty = 0; ty < rows; ++ty) {
    next.clear();
    const int y = ty * kChangeTile, h = std::min(y + kChangeTile, height_) - y;
    std::uint8_t* row = changed_.tiles.data() + static_cast<std::size_t>(ty) * static_cast<std::size_t>(columns);
    for (int tx = 0; tx < columns;) {
      if (row[tx] == 0) {
        ++tx;
        continue;
      }
      int end = tx;
      while (end < columns && row[end] != 0) row[end++] = 0;
      const int x = tx * kChangeTile, w = std::min(end * kChangeTile, width_) - x;
      std::size_t at = out.size();
      for (std::size_t i : open) {
        if (out[i].x == x && out[i].width == w) {
          at = i;
          break;
        }
      }
      if (at == out.size()) {
        out.push_back({x, y, w, h});
      } else {
        out[at].height += h;
      }
      next.push_back(at);
      tx = end;
    }
    open.swap(next);
  }
  changed_.any = false;
  return out;
}

[[gnu::always_inline]] inline bool Picture::Put(std::int64_t px, std::int64_t py, Color c) {
  if (c < 0 || px < 0 || py < 0 || px >= width_ || py >= height_) return false;
  const std::size_t i = PixelIndex(px, py);
  drawing_[i] = c & 0xFFFFFF;
  if (shownKept_) shown_[i] = ToQRgb(c);
  return true;
}

[[gnu::always_inline]] inline void Picture::Put(Area& area, std::int64_t px, std::int64_t py, Color c) {
  if (!Put(px, py, c)) return;
  const int x = static_cast<int>(px), y = static_cast<int>(py);
  area.x0 = std::min(area.x0, x);
  area.x1 = std::max(area.x1, x);
  area.y0 = std::min(area.y0, y);
  area.y1 = std::max(area.y1, y);
}

void Picture::SetBackColor(Color c) {
  backColor_ = c < 0 ? 0 : (c & 0xFFFFFF);
  RebuildBackground();
  std::fill(drawing_.begin(), drawing_.end(), kNoColor);
  ChangedAll();
  Changed();
}

[[gnu::always_inline]] inline void Picture::PutPoint(std::int64_t px, std::int64_t py, double x, double y,
                                                     Color c) {
  if (Put(px, py, c)) {
    const int ix = static_cast<int>(px), iy = static_cast<int>(py);
    AddChanged({ix, iy, ix, iy});
  }
  currentX_ = x;
  currentY_ = y;
  Changed();
}

void Picture::PSet(double x, double y, Color c) {
  const std::int64_t px = PixelX(x);
  PutPoint(px, PixelY(y), x, y, c);
}

void Picture::PSetAt(std::int64_t px, std::int64_t py, double x, double y, Color c) { PutPoint(px, py, x, y, c); }

Color Picture::Point(double x, double y) const {
  const std::int64_t px = PixelX(x);
  return PointAt(px, PixelY(y));
}

std::int64_t Picture::PixelOfX(double x) const { return PixelX(x); }

std::int64_t Picture::PixelOfY(double y) const { return PixelY(y); }

Color Picture::Drawn(double x, double y) const {
  const std::int64_t px = PixelX(x);
  return DrawnAt(px, PixelY(y));
}

void Picture::Line(double x1, double y1, double x2, double y2, Color c) {
  const std::int64_t ax = PixelX(x1), ay = PixelY(y1);
  const std::int64_t bx = PixelX(x2), by = PixelY(y2);
  currentX_ = x2;
  currentY_ = y2;

  // Step along the longer axis; the end pixel itself is left out. Only the
  // steps whose major coordinate lies on the surface are visited, so a line
  // with far-away ends costs no more than one across the surface.
  const bool xMajor = std::llabs(bx - ax) >= std::llabs(by - ay);
  const std::int64_t m0 = xMajor ? ax : ay, m1 = xMajor ? bx : by;
  const std::int64_t n0 = xMajor ? ay : ax, n1 = xMajor ? by : bx;
  const std::int64_t extent = xMajor ? width_ : height_;
  const std::int64_t steps = std::llabs(m1 - m0);
  if (steps > 0) {
    const std::int64_t sm = m1 > m0 ? 1 : -1;
    const std::int64_t sn = n1 > n0 ? 1 : -1;
    const std::int64_t dn = std::llabs(n1 - n0);
    // Steps i in [lo, hi] keep m0 + i*sm inside 0..extent-1.
    std::int64_t lo = 0, hi = steps - 1;
    if (sm > 0) {
      lo = std::max(lo, -m0);
      hi = std::min(hi, extent - 1 - m0);
    } else {
      lo = std::max(lo, m0 - (extent - 1));
      hi = std::min(hi, m0);
    }
    if (lo <= hi && c >= 0) {
      // Minor offset of step i: (2 i dn + steps) / (2 steps) rounded down,
      // that is i * dn / steps to nearest with halves up. The quotient is
      // worked out once and then carried along: dn <= steps, so it grows by
      // at most one per step.
      const std::int64_t den = 2 * steps;
      const auto num = static_cast<__int128>(2) * lo * dn + steps;
      std::int64_t off = static_cast<std::int64_t>(num / den);
      std::int64_t rem = static_cast<std::int64_t>(num % den);
      const std::int64_t nFirst = n0 + off * sn;
      // Every step's major coordinate lies on the surface; the minor one
      // may not.
      const std::int64_t minorExtent = xMajor ? height_ : width_;
      const Color colour = c & 0xFFFFFF;
      const std::uint32_t shownColour = ToQRgb(colour);
      for (std::int64_t i = lo;; ++i) {
        const std::int64_t m = m0 + i * sm;
        const std::int64_t n = n0 + off * sn;
        if (n >= 0 && n < minorExtent) {
          const std::size_t at = xMajor ? PixelIndex(m, n) : PixelIndex(n, m);
          drawing_[at] = colour;
          if (shownKept_) shown_[at] = shownColour;
        }
        if (i == hi) break;
        rem += 2 * dn;
        if (rem >= den) {
          rem -= den;
          ++off;
        }
      }
      // Both coordinates move one way only, so the steps' rectangle, cut to
      // the surface, holds every pixel set.
      const std::int64_t nLast = n0 + off * sn;
      const auto mA = static_cast<int>(m0 + lo * sm), mB = static_cast<int>(m0 + hi * sm);
      const auto nA = static_cast<int>(std::clamp<std::int64_t>(std::min(nFirst, nLast), 0, minorExtent - 1));
      const auto nB = static_cast<int>(std::clamp<std::int64_t>(std::max(nFirst, nLast), 0, minorExtent - 1));
      const bool anySet = std::max(nFirst, nLast) >= 0 && std::min(nFirst, nLast) < minorExtent;
      if (anySet) {
        const Area rows{std::min(mA, mB), nA, std::max(mA, mB), nB};
        AddChanged(xMajor ? rows : Area{rows.y0, rows.x0, rows.y1, rows.x1});
      }
    }
  }
  Changed();
}

void Picture::Circle(double x, double y, double radius, Color c) {
  Area area;
  const std::int64_t cx = PixelX(x);
  const std::int64_t cy = PixelY(y);
  const std::int64_t r = ToPixel(radius * width_ / std::fabs(scaleWidth_));
  currentX_ = x;
  currentY_ = y;
  const bool touches = r >= 0 && cx + r >= 0 && cx - r < width_ && cy + r >= 0 && cy - r < height_;
  if (touches) {
    const auto rr = static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(r);
    // Offset d along one axis gives round(sqrt(r^2 - d^2)) along the other;
    // d runs over one eighth of the circle (d <= that value) and the other
    // seven follow by symmetry. Only offsets that can land on the surface
    // are visited.
    auto plot = [&](std::int64_t d) {
      if (d < 0 || d > r) return;
      const std::int64_t e = RoundSqrt(rr - static_cast<std::uint64_t>(d) * static_cast<std::uint64_t>(d));
      if (d > e) return;
      Put(area, cx + d, cy + e, c);
      Put(area, cx - d, cy + e, c);
      Put(area, cx + d, cy - e, c);
      Put(area, cx - d, cy - e, c);
      Put(area, cx + e, cy + d, c);
      Put(area, cx - e, cy + d, c);
      Put(area, cx + e, cy - d, c);
      Put(area, cx - e, cy - d, c);
    };
    auto range = [&](std::int64_t from, std::int64_t to) {
      from = std::max<std::int64_t>(from, 0);
      to = std::min(to, r);
      for (std::int64_t d = from; d <= to; ++d) plot(d);
    };
    range(-cx, width_ - 1 - cx);   // columns cx + d on the surface
    range(cx - (width_ - 1), cx);  // columns cx - d
    range(-cy, height_ - 1 - cy);  // rows cy + d
    range(cy - (height_ - 1), cy);  // rows cy - d
  }
  AddChanged(area);
  Changed();
}

namespace {

// Fonts need a QGuiApplication.
bool CanDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QFont PrintFont(int pixels) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

}  // namespace

void Picture::SetFontSize(int pixels) { fontSize_ = std::clamp(pixels, 6, kTextLineHeight); }

int Picture::TextWidth(std::string_view cp1252) const {
  if (cp1252.empty() || !CanDrawText()) return 0;
  return QFontMetrics(PrintFont(fontSize_)).horizontalAdvance(ToQString(cp1252));
}

void Picture::Print(std::string_view cp1252) {
  Area area;
  const std::int64_t px = PixelX(currentX_);
  const std::int64_t py = PixelY(currentY_);
  if (!cp1252.empty() && CanDrawText() && px < width_ && py < height_) {
    const QFont font = PrintFont(fontSize_);
    const QString text = ToQString(cp1252);
    const QFontMetrics metrics(font);
    const int textWidth = std::min(metrics.horizontalAdvance(text) + 2, 4 * width_ + 64);
    if (px + textWidth > 0 && py + kTextLineHeight > 0) {
      QImage glyphs(textWidth, kTextLineHeight, QImage::Format_ARGB32);
      glyphs.fill(Qt::transparent);
      {
        QPainter painter(&glyphs);
        painter.setFont(font);
        painter.setPen(QColor(Qt::black));
        painter.drawText(0, metrics.ascent(), text);
      }
      for (int gy = 0; gy < glyphs.height(); ++gy) {
        for (int gx = 0; gx < glyphs.width(); ++gx) {
          if (qAlpha(glyphs.pixel(gx, gy)) >= 128) Put(area, px + gx, py + gy, foreColor_);
        }
      }
    }
  }
  currentX_ = scaleLeft_;
  currentY_ += kTextLineHeight * scaleHeight_ / height_;
  AddChanged(area);
  Changed();
}

void Picture::Cls() {
  std::fill(drawing_.begin(), drawing_.end(), kNoColor);
  ChangedAll();
  currentX_ = 0;
  currentY_ = 0;
  Changed();
}

void Picture::KeepShown() {
  if (shownKept_) return;
  shownKept_ = true;
  shown_.resize(drawing_.size());
  RebuildShown();
}

void Picture::RebuildShown() {
  if (!shownKept_) return;
  for (std::size_t i = 0; i < drawing_.size(); ++i) shown_[i] = ToQRgb(drawing_[i] >= 0 ? drawing_[i] : back_[i]);
}

void Picture::RebuildBackground() {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const Color p = picture_.At(x, y);
      back_[PixelIndex(x, y)] = p >= 0 ? p : backColor_;
    }
  }
}

void Picture::SetBackground(const Raster& image) {
  Raster cut;
  cut.width = std::clamp(image.width, 0, width_);
  cut.height = std::clamp(image.height, 0, height_);
  cut.pixels.resize(static_cast<std::size_t>(cut.width) * static_cast<std::size_t>(cut.height));
  for (int y = 0; y < cut.height; ++y) {
    for (int x = 0; x < cut.width; ++x) {
      const Color p = image.At(x, y);
      cut.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(cut.width) +
                 static_cast<std::size_t>(x)] = p < 0 ? backColor_ : (p & 0xFFFFFF);
    }
  }
  picture_ = std::move(cut);
  RebuildBackground();
  std::fill(drawing_.begin(), drawing_.end(), kNoColor);
  ChangedAll();
  Changed();
}

void Picture::LoadPicture(const fs::path& file) { SetBackground(ReadPictureFile(file, false)); }

void Picture::LoadPictureScaled(const fs::path& file) { SetBackground(ReadPictureFile(file, true)); }

Raster Picture::ReadPictureFile(const fs::path& file, bool scale) const {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) Raise(kErrFileNotFound);
  QImageReader reader(QString::fromStdString(file.string()));
  reader.setDecideFormatFromContent(true);
  const QImage img = reader.read();
  if (img.isNull()) Raise(kErrInvalidPicture, "Invalid picture");

  QImage argb = img.convertToFormat(QImage::Format_ARGB32);
  if (scale && argb.size() != QSize(width_, height_))
    argb = argb.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  Raster r;
  r.width = std::min(argb.width(), width_);
  r.height = std::min(argb.height(), height_);
  r.pixels.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  const int br = backColor_ & 0xFF, bg = (backColor_ >> 8) & 0xFF, bb = (backColor_ >> 16) & 0xFF;
  for (int y = 0; y < r.height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < r.width; ++x) {
      const QRgb v = line[x];
      const int a = qAlpha(v);
      auto over = [a](int fg, int bk) { return (fg * a + bk * (255 - a) + 127) / 255; };
      r.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) +
               static_cast<std::size_t>(x)] =
          a == 255 ? FromQRgb(v) : Rgb(over(qRed(v), br), over(qGreen(v), bg), over(qBlue(v), bb));
    }
  }
  return r;
}

Raster Picture::Image() const {
  Raster r;
  r.width = width_;
  r.height = height_;
  r.pixels.resize(drawing_.size());
  for (std::size_t i = 0; i < drawing_.size(); ++i) {
    r.pixels[i] = drawing_[i] >= 0 ? drawing_[i] : back_[i];
  }
  return r;
}

QImage Picture::ShownImage() {
  KeepShown();
  return QImage(reinterpret_cast<const uchar*>(shown_.data()), width_, height_,
                static_cast<qsizetype>(width_) * 4, QImage::Format_RGB32);
}

QImage Picture::ToQImage() const {
  QImage image(width_, height_, QImage::Format_RGB32);
  // A surface that no window shows converts its pixels here rather than keep
  // a shown image for the sake of a save now and then.
  for (int y = 0; y < height_; ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < width_; ++x) {
      const std::size_t i = PixelIndex(x, y);
      line[x] = shownKept_ ? shown_[i] : ToQRgb(drawing_[i] >= 0 ? drawing_[i] : back_[i]);
    }
  }
  return image;
}

void Picture::SavePicture(const fs::path& file) const {
  std::error_code ec;
  const fs::path dir = file.parent_path();
  if (!dir.empty() && !fs::is_directory(dir, ec)) Raise(kErrPathNotFound);
  // Encoded in memory, then replaced whole: a program that publishes the
  // picture never reads half of one. RGB32 is written as a 24-bit BMP.
  QByteArray bmp;
  QBuffer buffer(&bmp);
  if (!buffer.open(QIODevice::WriteOnly) || !ToQImage().save(&buffer, "BMP")) Raise(kErrPathFileAccess);
  WriteFileOrRaise(file, std::string_view(bmp.constData(), static_cast<std::size_t>(bmp.size())));
}

}  // namespace pv
