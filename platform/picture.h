#pragma once
// Picture surfaces: the program's drawing areas (direction display, map,
// history, trigger and synchronisation pictures). A surface has a fixed size
// in pixels, a background picture and a drawing layer on top of it, and its
// own coordinate scale. The raster lives in plain memory, so drawing and
// pixel reads need no window; QImage is used only to load, save and show.
//
// Colours are 24-bit values red + 256 * green + 65536 * blue (red in the low
// byte). A read outside the surface gives kNoColor (-1); a write outside it
// is dropped.
//
// Once a window has looked at a surface, the surface also keeps the image
// it shows in the display's own pixel format, written along with every
// pixel it draws, and the area changed since the window last looked: a
// window then paints straight from that image and converts nothing. A
// surface that no window shows keeps no such image and costs nothing for
// it.
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace pv {

using Color = std::int32_t;
constexpr Color kNoColor = -1;

constexpr Color Rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

// A plain image: width x height colours, row by row from the top-left.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<Color> pixels;

  Color At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return kNoColor;
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

class Picture {
 public:
  // A surface of width x height pixels (both at least 1, else run-time
  // error 5), with a pixel scale and no background picture.
  Picture(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // ---- coordinate scale --------------------------------------------------
  // (ScaleLeft, ScaleTop) is the top-left corner; ScaleWidth and ScaleHeight
  // span the whole surface and may be negative (a negative height counts y
  // upwards). Scale(x1, y1, x2, y2) makes (x1, y1) the top-left corner and
  // (x2, y2) the bottom-right one; equal or non-finite values raise 5.
  double ScaleLeft() const { return scaleLeft_; }
  double ScaleTop() const { return scaleTop_; }
  double ScaleWidth() const { return scaleWidth_; }
  double ScaleHeight() const { return scaleHeight_; }
  void Scale(double x1, double y1, double x2, double y2);
  void ScalePixels();  // back to pixels: (0, 0) top-left, width x height

  // A position is turned into a pixel by rounding to the nearest pixel,
  // halves to even. A position whose pixel lies beyond the 32-bit range, or
  // that is not a finite number, raises run-time error 6 (overflow).

  // ---- state ----------------------------------------------------------------
  // The colour of the surface where no background picture covers it.
  // Setting it wipes the drawing, as on the old picture boxes.
  Color BackColor() const { return backColor_; }
  void SetBackColor(Color c);
  // The text colour of Print.
  Color ForeColor() const { return foreColor_; }
  void SetForeColor(Color c) { foreColor_ = c; }
  // The position that Print starts at; PSet, Line and Circle move it.
  double CurrentX() const { return currentX_; }
  double CurrentY() const { return currentY_; }
  void SetCurrentX(double x) { currentX_ = x; }
  void SetCurrentY(double y) { currentY_ = y; }

  // ---- drawing --------------------------------------------------------------
  // Colours above 24 bits are cut to their low 24 bits; a negative colour
  // (kNoColor) paints nothing.
  void PSet(double x, double y, Color c);  // also moves CurrentX/Y there
  // The colour of the surface (background and drawing) at a point.
  Color Point(double x, double y) const;
  // The colour drawn at a point; kNoColor where nothing is drawn (the
  // background shows) or outside the surface. A PSet of that colour there
  // would change no pixel.
  Color Drawn(double x, double y) const;
  // For loops that work a position's pixel out once and then read it
  // often: the pixel of a position, as the drawing calls work it out (and
  // raising as they do), and Point and Drawn at such a pixel.
  std::int64_t PixelOfX(double x) const;
  std::int64_t PixelOfY(double y) const;
  Color PointAt(std::int64_t px, std::int64_t py) const {
    if (px < 0 || py < 0 || px >= width_ || py >= height_) return kNoColor;
    const std::size_t i = PixelIndex(px, py);
    return drawing_[i] >= 0 ? drawing_[i] : back_[i];
  }
  Color DrawnAt(std::int64_t px, std::int64_t py) const {
    if (px < 0 || py < 0 || px >= width_ || py >= height_) return kNoColor;
    return drawing_[PixelIndex(px, py)];
  }
  // The drawing layer along pixel row py, as DrawnAt reads it; empty for a
  // row off the surface. Valid until the next drawing call.
  std::span<const Color> DrawnRow(std::int64_t py) const {
    if (py < 0 || py >= height_) return {};
    return {drawing_.data() + PixelIndex(0, py), static_cast<std::size_t>(width_)};
  }
  // PSet(x, y, c) where (px, py) is the pixel of (x, y), as PixelOfX and
  // PixelOfY give it: for loops that worked the pixel out before, and paint
  // it where its colour changed.
  void PSetAt(std::int64_t px, std::int64_t py, double x, double y, Color c);
  // A line from the first point up to, but not including, the second one, so
  // that joined lines paint their shared points once. CurrentX/Y go to the
  // second point. A line whose ends fall on the same pixel paints nothing.
  void Line(double x1, double y1, double x2, double y2, Color c);
  // A circle outline around (x, y); the radius is in units of the x scale and
  // the circle is round in pixels. A negative radius paints nothing. CurrentX/Y
  // go to the centre.
  void Circle(double x, double y, double radius, Color c);
  // Prints one line of text (Windows-1252) with its top-left corner at
  // CurrentX/Y in ForeColor, then moves to the start of the next text line:
  // CurrentX to ScaleLeft, CurrentY one text line (13 pixels) further down.
  // Glyphs are drawn only while a QGuiApplication runs (fonts need one);
  // without it the print position still moves.
  void Print(std::string_view cp1252);
  static constexpr int kTextLineHeight = 13;  // pixels
  // The height of Print's font in pixels (the line height stays 13); 11 at
  // first. Values are kept within 6 to kTextLineHeight.
  int FontSize() const { return fontSize_; }
  void SetFontSize(int pixels);
  // How far Print would move along a text line for this text, in pixels;
  // 0 while no QGuiApplication runs.
  int TextWidth(std::string_view cp1252) const;

  // Wipes the drawing layer, keeps the background; CurrentX/Y become 0.
  void Cls();

  // ---- background -------------------------------------------------------------
  // Loads a BMP, JPEG or GIF file (format told by the content) as the
  // background and wipes the drawing. The surface keeps its size: the picture
  // sits at the top-left corner, unscaled; what it does not cover shows
  // BackColor, and what lies beyond the surface is cut off. Transparent parts
  // are laid over BackColor. A missing file raises 53, a file that is not a
  // picture 481 "Invalid picture".
  void LoadPicture(const std::filesystem::path& file);
  // The same, but the picture is scaled (smoothly) to the surface's size, so
  // that it fills the surface whatever its own size.
  void LoadPictureScaled(const std::filesystem::path& file);
  // Takes an image (usually another surface's Image()) as the background, in
  // the same way as LoadPicture, and wipes the drawing.
  void SetBackground(const Raster& image);
  void SetBackground(const Picture& other) { SetBackground(other.Image()); }

  // ---- output --------------------------------------------------------------
  // The current image: background with the drawing on top, surface-sized.
  Raster Image() const;
  // Writes Image() as a 24-bit BMP file, replaced whole and durably
  // (platform/durablefile.h); raises 76 when the folder does not exist and
  // 75 when the file cannot be written.
  void SavePicture(const std::filesystem::path& file) const;
  // A copy of the current image.
  QImage ToQImage() const;
  // The current image without a copy: it shares the surface's own pixels,
  // so it is only valid while the surface lives, and later drawing shows in
  // it at once. The first call makes the surface keep that image from then
  // on (see above).
  QImage ShownImage();

  // A rectangle of pixels; empty when width or height is 0.
  struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
  };
  // The pixels that may have changed since the last call, as rectangles
  // that do not overlap, row by row from the top; none when nothing
  // changed. The whole surface counts as changed before the first call and
  // after an assignment of another surface. The rectangles are whole tiles
  // of kChangeTile pixels (cut at the surface's edges): a trail of points
  // scattered over the surface repaints the tiles it touches, not the
  // rectangle around all of them.
  static constexpr int kChangeTile = 32;
  std::vector<PixelRect> TakeChangedAreas();

  // Raised by every change of what the surface shows; a widget repaints when
  // it sees a new value or when the change handler runs.
  std::uint64_t Revision() const { return revision_.n; }
  void SetChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

 private:
  // Surface position -> pixel, per axis.
  std::int64_t PixelX(double x) const;
  std::int64_t PixelY(double y) const;
  // Sets one drawing pixel and tells whether it did; off-surface and
  // negative colours are dropped.
  bool Put(std::int64_t px, std::int64_t py, Color c);
  // A rectangle of pixels: columns x0..x1 and rows y0..y1 (inclusive);
  // none while x0 > x1.
  struct Area {
    static constexpr int kNone = 0x7fffffff;
    int x0 = kNone, y0 = kNone, x1 = -1, y1 = -1;
  };
  // Put, and `area` grows to take in the pixel set: a drawing call gathers
  // its pixels' area in a local one and adds it to the changed area once,
  // which keeps the bounds out of memory while it draws.
  void Put(Area& area, std::int64_t px, std::int64_t py, Color c);
  // The point of PSet and PSetAt at pixel (px, py), the pen to (x, y).
  void PutPoint(std::int64_t px, std::int64_t py, double x, double y, Color c);
  // Adds the tiles under `area` to the changed ones.
  void AddChanged(const Area& area);
  int TileColumns() const { return (width_ + kChangeTile - 1) / kChangeTile; }
  int TileRows() const { return (height_ + kChangeTile - 1) / kChangeTile; }
  std::size_t PixelIndex(std::int64_t px, std::int64_t py) const {
    return static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(px);
  }
  void RebuildBackground();
  // From here on the surface keeps its shown image.
  void KeepShown();
  // The shown image, where it is kept, takes every pixel afresh.
  void RebuildShown();
  void Changed();
  // The whole surface changed.
  void ChangedAll();
  // Reads a picture file into a raster over BackColor, at most `width` x
  // `height` pixels, or scaled to exactly that when `scale` is set.
  Raster ReadPictureFile(const std::filesystem::path& file, bool scale) const;

  int width_;
  int height_;
  double scaleLeft_ = 0;
  double scaleTop_ = 0;
  double scaleWidth_;
  double scaleHeight_;
  Color backColor_ = 0;
  Color foreColor_ = 0xFFFFFF;
  int fontSize_ = 11;
  double currentX_ = 0;
  double currentY_ = 0;

  Raster picture_;              // the background picture as loaded (maybe none)
  std::vector<Color> back_;     // background as shown: picture over BackColor
  std::vector<Color> drawing_;  // the drawing layer; kNoColor where nothing is drawn
  // What the surface shows, as 0xffRRGGBB: written with every pixel while
  // shownKept_, else empty.
  std::vector<std::uint32_t> shown_;
  bool shownKept_ = false;
  // The tiles changed since the window last looked (one flag per tile, row
  // by row, sized when a window first looks); `all` while it is the whole
  // surface, which no drawing can widen. A surface assigned another's image
  // has changed all over, whatever the other one had gathered.
  struct ChangedArea {
    std::vector<std::uint8_t> tiles;
    bool any = false;
    bool all = true;
    ChangedArea() = default;
    ChangedArea(const ChangedArea&) {}
    ChangedArea& operator=(const ChangedArea&) {
      all = true;
      return *this;
    }
  };
  ChangedArea changed_;
  // A copy starts at the revision of its original; a surface assigned
  // another's image moves past both, so that whoever remembered one of its
  // revisions sees the change.
  struct RevisionCount {
    std::uint64_t n = 0;
    RevisionCount() = default;
    RevisionCount(const RevisionCount&) = default;
    RevisionCount& operator=(const RevisionCount& other) {
      n = std::max(n, other.n) + 1;
      return *this;
    }
  };
  RevisionCount revision_;
  std::function<void()> onChange_;
};

}  // namespace pv
