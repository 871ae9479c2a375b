#include "support/errors.h"
#include "platform/picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/vberror.h"

namespace fs = std::filesystem;

namespace pv {
namespace {

constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kGreen = Rgb(0, 255, 0);
constexpr Color kBlue = Rgb(0, 0, 255);
constexpr Color kYellow = Rgb(255, 255, 0);

using PixelSet = std::set<std::pair<int, int>>;

// The pixels of a surface that differ from the colour it started with.
PixelSet Painted(const Picture& p, Color untouched) {
  PixelSet out;
  const Raster r = p.Image();
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      if (r.At(x, y) != untouched) out.insert({x, y});
    }
  }
  return out;
}

using testing::ErrorOf;

// A fresh folder per test.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("pv_picture_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

// ---------------------------------------------------------------- points

TEST(Picture, FreshSurfaceShowsBackColor) {
  Picture p(7, 5);
  p.SetBackColor(Rgb(0, 0, 64));
  EXPECT_EQ(p.Point(0, 0), Rgb(0, 0, 64));
  EXPECT_EQ(p.Point(6, 4), Rgb(0, 0, 64));
  EXPECT_EQ(p.ScaleWidth(), 7);
  EXPECT_EQ(p.ScaleHeight(), 5);
}

TEST(Picture, OffSurfaceReadsNoColourAndWritesAreDropped) {
  Picture p(10, 8);
  p.SetBackColor(kBlue);
  const Raster before = p.Image();
  const std::pair<double, double> outside[] = {{-1, 0}, {10, 0}, {0, 8}, {-1, -1}, {10, 8}, {1e9, 3}, {-0.6, 0}};
  for (auto [x, y] : outside) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_EQ(p.Point(x, y), kNoColor);
    p.PSet(x, y, kRed);
  }
  EXPECT_EQ(p.Image().pixels, before.pixels);
  // Half a pixel rounds onto the surface (halves to even).
  EXPECT_EQ(p.Point(-0.5, 0), kBlue);
}

TEST(Picture, PSetAndPointWithAFlippedScale) {
  // The x-y trigger picture: -24000..24000 both ways, y counting upwards.
  Picture p(48, 48);
  p.Scale(-24000, 24000, 24000, -24000);
  p.PSet(0, 0, kGreen);
  p.PSet(-24000, 24000, kRed);   // top-left corner
  p.PSet(23000, -23000, kBlue);  // near the bottom-right corner
  EXPECT_EQ(p.Image().At(24, 24), kGreen);
  EXPECT_EQ(p.Image().At(0, 0), kRed);
  EXPECT_EQ(p.Image().At(47, 47), kBlue);
  EXPECT_EQ(p.Point(0, 0), kGreen);
  EXPECT_EQ(p.Point(24000, 0), kNoColor);  // the right edge is one past the last pixel
  EXPECT_EQ(p.CurrentX(), 23000);
  EXPECT_EQ(p.CurrentY(), -23000);
}

TEST(Picture, ColoursOutsideTwentyFourBits) {
  Picture p(4, 1);
  p.PSet(0, 0, 0x01000000 + Rgb(1, 2, 3));  // a carry beyond blue is cut off
  p.PSet(1, 0, kRed);
  p.PSet(1, 0, kNoColor);  // "no colour" paints nothing
  EXPECT_EQ(p.Point(0, 0), Rgb(1, 2, 3));
  EXPECT_EQ(p.Point(1, 0), kRed);
}

TEST(Picture, NonFiniteOrHugePositionsOverflow) {
  Picture p(4, 4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ErrorOf([&] { p.PSet(nan, 0, kRed); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([&] { p.Point(0, inf); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([&] { p.Line(0, 0, 1e300, 0, kRed); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([&] { p.Circle(1, 1, nan, kRed); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([&] { p.Scale(0, 0, 0, 10); }), kErrInvalidCall);
  EXPECT_EQ(ErrorOf([&] { p.Scale(0, 0, 10, nan); }), kErrInvalidCall);
  EXPECT_EQ(ErrorOf([] { Picture bad(0, 5); }), kErrInvalidCall);
  EXPECT_TRUE(Painted(p, 0).empty());
}

// ---------------------------------------------------------------- lines

struct LineCase {
  const char* name;
  double x1, y1, x2, y2;
  PixelSet expected;
};

TEST(Picture, LinesLeaveOutTheirEndPoint) {
  // A 10 x 10 surface scaled 0..10 across and 0 (bottom) .. 10 (top), so
  // y = 1 is pixel row 9 and y = 10 row 0.
  const LineCase cases[] = {
      {"horizontal", 1, 1, 6, 1, {{1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 9}}},
      {"backwards", 6, 1, 1, 1, {{6, 9}, {5, 9}, {4, 9}, {3, 9}, {2, 9}}},
      {"vertical, upwards", 2, 1, 2, 5, {{2, 9}, {2, 8}, {2, 7}, {2, 6}}},
      {"diagonal", 0, 10, 4, 6, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"shallow", 0, 5, 4, 7, {{0, 5}, {1, 4}, {2, 4}, {3, 3}}},
      {"one pixel long", 3, 3, 4, 3, {{3, 7}}},
      {"no length", 3, 3, 3, 3, {}},
      {"clipped at both sides", -5, 2, 20, 2, {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 8}, {9, 8}}},
      {"entirely outside", -5, -1, 20, -1, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(10, 10);
    p.Scale(0, 10, 10, 0);
    p.Line(c.x1, c.y1, c.x2, c.y2, kYellow);
    EXPECT_EQ(Painted(p, 0), c.expected);
    EXPECT_EQ(p.CurrentX(), c.x2);
    EXPECT_EQ(p.CurrentY(), c.y2);
  }
}

TEST(Picture, JoinedCentreMarkIsSymmetric) {
  // The direction display's centre mark: (cx-2, cy)-(cx+3, cy) paints five
  // pixels centred on cx.
  Picture p(11, 11);
  p.Line(3, 5, 8, 5, kYellow);
  EXPECT_EQ(Painted(p, 0), (PixelSet{{3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}));
}

TEST(Picture, LineWithFarEndsIsCheap) {
  Picture p(557, 557);
  const auto start = std::chrono::steady_clock::now();
  p.Line(-2e9, 100, 2e9, 100, kRed);
  p.Line(-1e9, -1e9, 1e9, 1e9, kGreen);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(p.Point(0, 100), kRed);
  EXPECT_EQ(p.Point(556, 100), kRed);
  EXPECT_EQ(p.Point(0, 0), kGreen);
  EXPECT_EQ(p.Point(300, 300), kGreen);
}

// ---------------------------------------------------------------- circles

TEST(Picture, CircleOnAFlippedScale) {
  // 40 x 40 pixels for 20 x 20 units, y upwards: two pixels a unit.
  Picture p(40, 40);
  p.Scale(0, 20, 20, 0);
  p.Circle(10, 5, 3, kGreen);  // centre pixel (20, 30), radius 6 pixels
  const PixelSet painted = Painted(p, 0);
  for (auto px : {std::pair{26, 30}, {14, 30}, {20, 24}, {20, 36}, {24, 34}, {16, 26}, {26, 29}, {25, 27}}) {
    EXPECT_TRUE(painted.count(px)) << px.first << "," << px.second;
  }
  for (auto px : {std::pair{20, 30}, {27, 30}, {25, 35}, {20, 23}}) {
    EXPECT_FALSE(painted.count(px)) << px.first << "," << px.second;
  }
  // Every painted pixel lies half a pixel or less off the radius.
  for (auto [x, y] : painted) {
    const double d = std::hypot(x - 20.0, y - 30.0);
    EXPECT_NEAR(d, 6.0, 0.75) << x << "," << y;
  }
  EXPECT_EQ(painted.size(), 32u);  // a closed ring: 4 * 8 pixels for radius 6
  EXPECT_EQ(p.CurrentX(), 10);
  EXPECT_EQ(p.CurrentY(), 5);
}

TEST(Picture, CircleRadiusIsInXUnitsAndRoundInPixels) {
  // 10 units across, 100 down: radius 2 x-units is 8 pixels both ways.
  Picture p(40, 40);
  p.Scale(0, 0, 10, 100);
  p.Circle(5, 50, 2, kRed);
  EXPECT_EQ(p.Image().At(28, 20), kRed);
  EXPECT_EQ(p.Image().At(20, 12), kRed);
  EXPECT_EQ(p.Image().At(20, 28), kRed);
  EXPECT_EQ(p.Image().At(20, 20), 0);
}

TEST(Picture, SmallMarkerCircles) {
  // The station markers: radius 2 and 3 around one pixel.
  Picture p(9, 9);
  p.Circle(4, 4, 2, kGreen);
  EXPECT_EQ(Painted(p, 0), (PixelSet{{2, 3}, {2, 4}, {2, 5}, {3, 2}, {3, 6}, {4, 2}, {4, 6},
                                     {5, 2}, {5, 6}, {6, 3}, {6, 4}, {6, 5}}));
  Picture dot(3, 3);
  dot.Circle(1, 1, 0, kRed);
  EXPECT_EQ(Painted(dot, 0), (PixelSet{{1, 1}}));
  dot.Circle(1, 1, -1, kBlue);
  EXPECT_EQ(Painted(dot, 0), (PixelSet{{1, 1}}));
}

TEST(Picture, PartlyVisibleAndHugeCircles) {
  Picture p(557, 557);
  p.Circle(278, 278, 277, kYellow);  // the direction display's outer ring
  EXPECT_EQ(p.Point(1, 278), kYellow);
  EXPECT_EQ(p.Point(555, 278), kYellow);
  EXPECT_EQ(p.Point(278, 1), kYellow);

  Picture q(100, 100);
  const auto start = std::chrono::steady_clock::now();
  q.Circle(-1e8, 50, 1e8 + 10, kRed);  // only its rightmost edge touches the surface
  q.Circle(50, 50, 1e9, kBlue);        // surrounds the surface entirely
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // So flat there that it paints the whole column x = 10, and nothing else.
  PixelSet column;
  for (int y = 0; y < 100; ++y) column.insert({10, y});
  EXPECT_EQ(Painted(q, 0), column);
}

// ---------------------------------------------------------------- layers

TEST(Picture, ClsWipesTheDrawingAndKeepsTheBackground) {
  Raster bg{3, 2, {1, 2, 3, 4, 5, 6}};
  Picture p(3, 2);
  p.SetBackground(bg);
  p.PSet(1, 1, kRed);
  p.SetCurrentX(2);
  EXPECT_EQ(p.Point(1, 1), kRed);
  p.Cls();
  EXPECT_EQ(p.Image().pixels, bg.pixels);
  EXPECT_EQ(p.CurrentX(), 0);
}

TEST(Picture, BackgroundFromAnotherSurface) {
  // The clean copy: the image of one surface becomes another's background.
  Picture map(4, 4);
  map.SetBackColor(kBlue);
  map.PSet(1, 1, kYellow);
  Picture clean(4, 4);
  clean.PSet(3, 3, kRed);  // wiped by taking the new background
  clean.SetBackground(map);
  map.PSet(2, 2, kGreen);  // later drawing on the source is not copied
  EXPECT_EQ(clean.Point(1, 1), kYellow);
  EXPECT_EQ(clean.Point(2, 2), kBlue);
  EXPECT_EQ(clean.Point(3, 3), kBlue);
  clean.PSet(1, 1, kRed);
  clean.Cls();
  EXPECT_EQ(clean.Point(1, 1), kYellow);
}

TEST(Picture, BackgroundSmallerOrLargerThanTheSurface) {
  Picture p(3, 3);
  p.SetBackColor(kBlue);
  p.SetBackground(Raster{2, 1, {kRed, kGreen}});
  EXPECT_EQ(p.Point(0, 0), kRed);
  EXPECT_EQ(p.Point(1, 0), kGreen);
  EXPECT_EQ(p.Point(2, 0), kBlue);  // not covered: back colour
  EXPECT_EQ(p.Point(0, 1), kBlue);
  p.SetBackColor(kYellow);  // a new back colour shows where the picture does not
  EXPECT_EQ(p.Point(2, 2), kYellow);
  EXPECT_EQ(p.Point(0, 0), kRed);

  Raster big{5, 5, std::vector<Color>(25, kGreen)};
  p.SetBackground(big);
  EXPECT_EQ(p.Width(), 3);
  EXPECT_EQ(p.Point(2, 2), kGreen);
}

TEST(Picture, BackColorWipesTheDrawing) {
  Picture p(2, 2);
  p.PSet(0, 0, kRed);
  p.SetBackColor(Rgb(0, 0, 0));
  EXPECT_EQ(p.Point(0, 0), 0);
}

TEST(Picture, ChangesAreCountedAndAnnounced) {
  Picture p(2, 2);
  int calls = 0;
  p.SetChangeHandler([&] { ++calls; });
  const auto r0 = p.Revision();
  p.PSet(0, 0, kRed);
  p.Line(0, 0, 2, 0, kRed);
  p.Cls();
  EXPECT_EQ(p.Revision(), r0 + 3);
  EXPECT_EQ(calls, 3);
  (void)p.Point(0, 0);
  (void)p.Image();
  EXPECT_EQ(p.Revision(), r0 + 3);
}

// A point painted at a pixel worked out before does what PSet does at the
// position: same pixels, pen, revision, handler calls and changed area, on
// and off the surface, with colours that paint nothing, in several scales.
TEST(Picture, PSetAtAPixelWorkedOutBeforeIsPSet) {
  struct Scale {
    const char* what;
    double x1, y1, x2, y2;
  };
  const Scale scales[] = {{"pixels", 0, 0, 30, 20},
                          {"flipped", 10, 5, -20, -15},
                          {"shifted and stretched", -3.5, 2, 70, 41}};
  std::mt19937 gen(20261216);
  std::uniform_real_distribution<double> at(-40, 80);
  std::uniform_int_distribution<int> colour(-3, 0x1FFFFFF);
  for (const Scale& sc : scales) {
    SCOPED_TRACE(sc.what);
    Picture a(30, 20), b(30, 20);
    int callsA = 0, callsB = 0;
    a.SetChangeHandler([&] { ++callsA; });
    b.SetChangeHandler([&] { ++callsB; });
    for (Picture* p : {&a, &b}) {
      p->Scale(sc.x1, sc.y1, sc.x2, sc.y2);
      (void)p->TakeChangedAreas();
    }
    for (int k = 0; k < 2000; ++k) {
      // Whole positions too, as the map's strikes have.
      const double x = k % 2 == 0 ? at(gen) : std::round(at(gen));
      const double y = k % 3 == 0 ? at(gen) : std::round(at(gen));
      const Color c = colour(gen);
      a.PSet(x, y, c);
      b.PSetAt(b.PixelOfX(x), b.PixelOfY(y), x, y, c);
      ASSERT_EQ(a.CurrentX(), b.CurrentX());
      ASSERT_EQ(a.CurrentY(), b.CurrentY());
      ASSERT_EQ(a.Revision(), b.Revision());
      if (k % 50 == 0) {
        ASSERT_EQ(a.TakeChangedAreas(), b.TakeChangedAreas()) << k;
      }
    }
    EXPECT_EQ(callsA, callsB);
    EXPECT_EQ(a.Image().pixels, b.Image().pixels);
  }
}

// A window shows a surface by copying, each time it looks, the changed area
// out of the shown image. Over a random run of drawing calls (some of them
// reaching off the surface, some drawing nothing) and of clears and new
// backgrounds, with the window looking now and then, what it holds after
// each look must be the surface's image.
TEST(Picture, AWindowCopyingTheChangedAreasShowsTheSurface) {
  // Tiles cut at both edges: 5 x 4 of them, the last ones narrower.
  constexpr int kW = 150, kH = 100;
  Picture p(kW, kH);
  QImage window(kW, kH, QImage::Format_RGB32);
  window.fill(Qt::magenta);
  const auto look = [&] {
    const QImage shown = p.ShownImage();
    QImage copied(kW, kH, QImage::Format_Mono);
    copied.fill(0);
    for (const Picture::PixelRect& r : p.TakeChangedAreas()) {
      ASSERT_FALSE(r.Empty());
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= kW && r.y + r.height <= kH);
      for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
          ASSERT_EQ(copied.pixelIndex(x, y), 0) << "rectangles overlap at " << x << "," << y;
          copied.setPixel(x, y, 1);
          window.setPixel(x, y, shown.pixel(x, y));
        }
      }
    }
    const Raster now = p.Image();
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const Color c = now.At(x, y);
        ASSERT_EQ(window.pixel(x, y), qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)) << x << "," << y;
      }
    }
    EXPECT_TRUE(p.TakeChangedAreas().empty());
  };
  Raster background{20, 10, std::vector<Color>(200, kBlue)};
  std::mt19937 gen(20261215);
  std::uniform_int_distribution<int> op(0, 99), colour(0, 0xFFFFFF);
  std::uniform_real_distribution<double> at(-30, 90);
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    const int k = op(gen);
    const Color c = k % 17 == 0 ? kNoColor : colour(gen);
    if (k < 40) {
      p.PSet(at(gen), at(gen), c);
    } else if (k < 75) {
      p.Line(at(gen), at(gen), at(gen), at(gen), c);
    } else if (k < 90) {
      p.Circle(at(gen), at(gen), at(gen) / 2, c);
    } else if (k < 93) {
      p.Cls();
    } else if (k < 95) {
      p.SetBackColor(colour(gen));
    } else if (k < 97) {
      p.SetBackground(background);
    } else {
      // The window paints between two looks: it reads the shown image
      // without taking the changed area.
      (void)p.ShownImage();
    }
    if (op(gen) < 20) {
      look();
      if (HasFatalFailure()) return;
    }
  }
}

// Whoever remembers a surface's revision to tell that nothing drew on it
// since must see an assignment of another image as a change, even when the
// other surface was drawn on exactly as often.
TEST(Picture, AnAssignedImageMovesTheRevisionPastBoth) {
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    Picture p(4, 4), other(4, 4);
    p.PSet(0, 0, kRed);
    other.PSet(1, 1, kGreen);
    ASSERT_EQ(p.Revision(), other.Revision());
    const std::uint64_t was = p.Revision();
    if (move) {
      p = std::move(other);
    } else {
      p = other;
    }
    EXPECT_GT(p.Revision(), was);
    EXPECT_EQ(p.Point(1, 1), kGreen);
  }
}

TEST(Picture, ToQImageColourOrder) {
  Picture p(3, 1);
  p.PSet(0, 0, kRed);
  p.PSet(1, 0, kGreen);
  p.PSet(2, 0, Rgb(1, 2, 3));
  const QImage img = p.ToQImage();
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(img.pixel(2, 0), qRgb(1, 2, 3));
}

// ---------------------------------------------------------------- files

TEST(Picture, BmpSavedAndLoadedBackGivesTheSamePixels) {
  TempDir dir;
  Picture p(23, 17);  // odd width: BMP rows carry padding
  p.SetBackColor(Rgb(0, 0, 64));
  p.Line(0, 0, 23, 17, kYellow);
  p.Circle(11, 8, 5, Rgb(12, 34, 56));
  p.PSet(22, 16, Rgb(255, 128, 1));
  const fs::path file = dir / "picture5.bmp";
  p.SavePicture(file);

  std::ifstream f(file, std::ios::binary);
  std::vector<unsigned char> head(30);
  f.read(reinterpret_cast<char*>(head.data()), 30);
  EXPECT_EQ(head[0], 'B');
  EXPECT_EQ(head[1], 'M');
  EXPECT_EQ(head[28] | (head[29] << 8), 24) << "bits per pixel";

  Picture q(23, 17);
  q.PSet(5, 5, kRed);
  q.LoadPicture(file);
  EXPECT_EQ(q.Image().pixels, p.Image().pixels);
  q.Cls();  // the loaded picture is background, not drawing
  EXPECT_EQ(q.Image().pixels, p.Image().pixels);
}

TEST(Picture, SaveFailures) {
  TempDir dir;
  Picture p(2, 2);
  EXPECT_EQ(ErrorOf([&] { p.SavePicture(dir / "no-folder/x.bmp"); }), kErrPathNotFound);
  fs::create_directories(dir / "taken.bmp");
  EXPECT_EQ(ErrorOf([&] { p.SavePicture(dir / "taken.bmp"); }), kErrPathFileAccess);
}

TEST(Picture, LoadKeepsTheSurfaceSize) {
  TempDir dir;
  QImage small(2, 2, QImage::Format_RGB32);
  small.fill(qRgb(10, 20, 30));
  ASSERT_TRUE(small.save(QString::fromStdString((dir / "small.bmp").string()), "BMP"));
  Picture p(4, 3);
  p.SetBackColor(kBlue);
  p.PSet(3, 2, kRed);
  p.LoadPicture(dir / "small.bmp");
  EXPECT_EQ(p.Width(), 4);
  EXPECT_EQ(p.Height(), 3);
  EXPECT_EQ(p.Point(1, 1), Rgb(10, 20, 30));
  EXPECT_EQ(p.Point(3, 2), kBlue);  // drawing wiped, back colour outside the picture
}

TEST(Picture, LoadsJpeg) {
  TempDir dir;
  QImage img(32, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) img.setPixel(x, y, x < 16 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  }
  // Saved under a .bmp name: the content, not the name, tells the format.
  const fs::path file = dir / "map_eu.bmp";
  ASSERT_TRUE(img.save(QString::fromStdString(file.string()), "JPEG", 100));
  Picture p(32, 16);
  p.LoadPicture(file);
  auto closeTo = [](Color c, int r, int g, int b) {
    return std::abs((c & 0xFF) - r) < 24 && std::abs(((c >> 8) & 0xFF) - g) < 24 &&
           std::abs(((c >> 16) & 0xFF) - b) < 24;
  };
  EXPECT_TRUE(closeTo(p.Point(4, 8), 255, 0, 0)) << p.Point(4, 8);
  EXPECT_TRUE(closeTo(p.Point(28, 8), 0, 0, 255)) << p.Point(28, 8);
}

// A GIF file with a 4-colour table. Qt reads GIF but cannot write it, so the
// fixture is encoded here: LZW with a clear code after every two pixels, which
// keeps the code width at 3 bits.
std::vector<unsigned char> MakeGif(int w, int h, const std::vector<int>& indexes,
                                   const std::vector<QRgb>& palette4, int transparentIndex = -1) {
  std::vector<unsigned char> out = {'G', 'I', 'F', '8', '9', 'a'};
  auto u16 = [&](int v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
  };
  u16(w);
  u16(h);
  out.insert(out.end(), {0x91, 0, 0});  // global table of 4 entries
  for (QRgb c : palette4) {
    out.insert(out.end(), {static_cast<unsigned char>(qRed(c)), static_cast<unsigned char>(qGreen(c)),
                           static_cast<unsigned char>(qBlue(c))});
  }
  if (transparentIndex >= 0) {
    out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<unsigned char>(transparentIndex), 0});
  }
  out.push_back(0x2C);
  u16(0);
  u16(0);
  u16(w);
  u16(h);
  out.push_back(0);
  out.push_back(2);  // minimum code size
  std::vector<unsigned char> data;
  unsigned bits = 0, nbits = 0;
  auto putCode = [&](unsigned code) {
    bits |= code << nbits;
    nbits += 3;
    while (nbits >= 8) {
      data.push_back(static_cast<unsigned char>(bits & 0xFF));
      bits >>= 8;
      nbits -= 8;
    }
  };
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (i % 2 == 0) putCode(4);  // clear
    putCode(static_cast<unsigned>(indexes[i]));
  }
  putCode(5);  // end
  if (nbits > 0) data.push_back(static_cast<unsigned char>(bits & 0xFF));
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    out.push_back(static_cast<unsigned char>(n));
    out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

TEST(Picture, LoadsGif) {
  TempDir dir;
  const std::vector<QRgb> pal = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(10, 20, 30)};
  const std::vector<unsigned char> gif = MakeGif(4, 2, {0, 1, 2, 3, 3, 2, 1, 0}, pal);
  {
    std::ofstream f(dir / "icon.gif", std::ios::binary);
    f.write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
  }
  Picture p(4, 2);
  p.LoadPicture(dir / "icon.gif");
  const Raster r = p.Image();
  EXPECT_EQ(r.pixels, (std::vector<Color>{0, kRed, kGreen, Rgb(10, 20, 30),  //
                                          Rgb(10, 20, 30), kGreen, kRed, 0}));

  // A transparent entry shows the back colour.
  const std::vector<unsigned char> clear = MakeGif(2, 1, {1, 2}, pal, 2);
  {
    std::ofstream f(dir / "clear.gif", std::ios::binary);
    f.write(reinterpret_cast<const char*>(clear.data()), static_cast<std::streamsize>(clear.size()));
  }
  Picture q(2, 1);
  q.SetBackColor(kBlue);
  q.LoadPicture(dir / "clear.gif");
  EXPECT_EQ(q.Point(0, 0), kRed);
  EXPECT_EQ(q.Point(1, 0), kBlue);
}

TEST(Picture, LoadFailures) {
  TempDir dir;
  {
    std::ofstream f(dir / "notes.bmp");
    f << "not a picture";
  }
  Picture p(2, 2);
  p.PSet(0, 0, kRed);
  EXPECT_EQ(ErrorOf([&] { p.LoadPicture(dir / "missing.bmp"); }), kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { p.LoadPicture(dir / "notes.bmp"); }), 481);
  EXPECT_EQ(p.Point(0, 0), kRed) << "a failed load leaves the surface alone";
}

// ---------------------------------------------------------------- text

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "picture_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

TEST(PictureText, PrintDrawsInForeColorAndMovesDownOneLine) {
  App();
  if (QFontDatabase::families().isEmpty()) GTEST_SKIP() << "no fonts installed";
  Picture p(120, 40);
  p.SetForeColor(kYellow);
  p.PSet(0, 13, 0);  // the header's way of placing the print position
  p.Print(" V 8.5.31 \x80");
  const PixelSet painted = Painted(p, 0);
  ASSERT_FALSE(painted.empty());
  for (auto [x, y] : painted) {
    if (x == 0 && y == 13) continue;  // the positioning point itself
    EXPECT_GE(y, 13);
    EXPECT_LT(y, 26);
    EXPECT_EQ(p.Image().At(x, y), kYellow);
  }
  EXPECT_EQ(p.CurrentX(), 0);
  EXPECT_EQ(p.CurrentY(), 26);
}

TEST(PictureText, PrintOnTheHistoryScale) {
  App();
  // 24 units across, 180 down on 96 x 360 pixels: a text line is 6.5 units.
  Picture p(96, 360);
  p.Scale(0, 0, 24, 180);
  p.SetCurrentX(3);
  p.Print(" 13/12/2026");
  EXPECT_EQ(p.CurrentX(), 0);
  EXPECT_DOUBLE_EQ(p.CurrentY(), 6.5);
  // With y counting upwards the next line lies lower, at a smaller y.
  Picture up(10, 130);
  up.Scale(0, 100, 10, 0);
  up.SetCurrentY(100);
  up.Print("x");
  EXPECT_DOUBLE_EQ(up.CurrentY(), 90);
}


// ---------------------------------------------------------------- the shown image

// The image a window paints from, against the surface's own pixels.
void ExpectShows(const QImage& shown, const Picture& p, const char* when) {
  ASSERT_EQ(shown.size(), QSize(p.Width(), p.Height())) << when;
  const Raster now = p.Image();
  for (int y = 0; y < now.height; ++y) {
    for (int x = 0; x < now.width; ++x) {
      const Color c = now.At(x, y);
      ASSERT_EQ(shown.pixel(x, y), qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF))
          << when << " at " << x << "," << y;
    }
  }
}

// Once a window has looked at a surface, the image it paints from follows
// every call that changes a pixel, and a save shows the same pixels; a
// surface that no window looks at gives the same image when saved. Calls
// reach over every edge and run in several scales.
TEST(PictureShown, FollowsEveryCallThatChangesAPixel) {
  App();
  TempDir dir;
  QImage file(30, 12, QImage::Format_ARGB32);
  file.fill(qRgba(200, 100, 50, 255));
  file.setPixel(0, 0, qRgba(0, 0, 0, 0));  // transparent: shows BackColor
  ASSERT_TRUE(file.save(QString::fromStdString((dir / "back.png").string()), "PNG"));
  const Raster other{5, 5, std::vector<Color>(25, kGreen)};

  struct Step {
    const char* what;
    std::function<void(Picture&)> run;
  };
  const std::vector<Step> steps = {
      {"a point on each corner", [](Picture& p) {
         for (const auto& [x, y] : {std::pair{0, 0}, {39, 0}, {0, 24}, {39, 24}}) p.PSet(x, y, kRed);
       }},
      {"points off the surface and points of no colour", [](Picture& p) {
         p.PSet(-1, 3, kRed);
         p.PSet(40, 3, kRed);
         p.PSet(5, 5, kNoColor);
       }},
      {"a point at a pixel worked out before", [](Picture& p) { p.PSetAt(p.PixelOfX(7), p.PixelOfY(8), 7, 8, kYellow); }},
      {"lines across and beyond every edge", [](Picture& p) {
         p.Line(-10, -10, 50, 35, kBlue);
         p.Line(39, -5, 39, 30, kGreen);
         p.Line(-5, 24, 45, 24, Rgb(1, 2, 3));
       }},
      {"circles partly off the surface", [](Picture& p) {
         p.Circle(0, 0, 6, kYellow);
         p.Circle(39, 24, 9, Rgb(9, 8, 7));
       }},
      {"text at the right and bottom edges", [](Picture& p) {
         p.SetForeColor(kYellow);
         p.SetCurrentX(30);
         p.SetCurrentY(18);
         p.Print("Wx");
       }},
      {"a clear", [](Picture& p) { p.Cls(); }},
      {"a new back colour", [](Picture& p) { p.SetBackColor(Rgb(0, 0, 64)); }},
      {"another surface's image as background", [&](Picture& p) { p.SetBackground(other); }},
      {"drawing on that background", [](Picture& p) { p.Line(0, 2, 40, 2, kRed); }},
      {"a loaded picture", [&](Picture& p) { p.LoadPicture(dir / "back.png"); }},
      {"a loaded and scaled picture", [&](Picture& p) { p.LoadPictureScaled(dir / "back.png"); }},
      {"drawing in a flipped scale", [](Picture& p) {
         p.Scale(0, 100, 400, 0);
         p.PSet(399, 1, kGreen);
         p.Line(0, 0, 400, 100, kBlue);
         p.Circle(200, 50, 40, kRed);
       }},
      {"drawing in pixels again", [](Picture& p) {
         p.ScalePixels();
         p.PSet(20, 12, kRed);
       }},
  };
  Picture looked(40, 25), unseen(40, 25);
  (void)looked.TakeChangedAreas();  // a window looks: from here on the image is kept
  for (const Step& step : steps) {
    step.run(looked);
    step.run(unseen);
    ExpectShows(looked.ShownImage(), looked, step.what);
    ExpectShows(looked.ToQImage(), looked, step.what);
    ExpectShows(unseen.ToQImage(), unseen, step.what);
    ASSERT_EQ(looked.Image().pixels, unseen.Image().pixels) << step.what;
    if (HasFatalFailure()) return;
  }
  // A surface assigned another's image, that one looked at or not.
  Picture assigned(40, 25);
  (void)assigned.ShownImage();
  assigned = unseen;
  ExpectShows(assigned.ShownImage(), unseen, "assigned an unseen surface");
  assigned.PSet(1, 1, kBlue);
  unseen.PSet(1, 1, kBlue);
  ExpectShows(assigned.ShownImage(), unseen, "drawing after the assignment");
  assigned = looked;
  ExpectShows(assigned.ShownImage(), looked, "assigned a surface a window looked at");
}

// A window copies only the changed area; a surface assigned another's image
// has changed everywhere, whatever area the other one had gathered.
TEST(PictureShown, AnAssignedSurfaceHasChangedAllOver) {
  Picture p(6, 4), other(6, 4);
  (void)p.TakeChangedAreas();
  (void)other.TakeChangedAreas();
  other.PSet(2, 1, kRed);
  p = other;
  using Rects = std::vector<Picture::PixelRect>;
  EXPECT_EQ(p.TakeChangedAreas(), (Rects{{0, 0, 6, 4}}));
  EXPECT_TRUE(p.TakeChangedAreas().empty());
  Picture copy(p);
  EXPECT_EQ(copy.TakeChangedAreas(), (Rects{{0, 0, 6, 4}}));
  // A larger surface assigned to a smaller one: its tiles are the new size's.
  Picture large(100, 70);
  (void)large.TakeChangedAreas();
  p = large;
  EXPECT_EQ(p.TakeChangedAreas(), (Rects{{0, 0, 100, 70}}));
  p.PSet(99, 69, kRed);
  EXPECT_EQ(p.TakeChangedAreas(), (Rects{{96, 64, 4, 6}}));
}

// Scattered changes repaint the tiles they touch: runs of tiles along a
// row, lengthened down over rows where they span the same columns.
TEST(PictureShown, ScatteredChangesAreTheTilesTheyTouch) {
  using Rects = std::vector<Picture::PixelRect>;
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> points;
    Rects areas;
  } cases[] = {
      {"one point", {{40, 5}}, {{32, 0, 32, 32}}},
      {"the far corner, in cut tiles", {{99, 69}}, {{96, 64, 4, 6}}},
      {"a run along a row", {{1, 1}, {40, 5}}, {{0, 0, 64, 32}}},
      {"a column of tiles", {{5, 5}, {5, 40}, {5, 66}}, {{0, 0, 32, 70}}},
      {"spread over the surface",
       {{1, 1}, {40, 5}, {41, 40}, {99, 69}},
       {{0, 0, 64, 32}, {32, 32, 32, 32}, {96, 64, 4, 6}}},
      {"a run that grows below does not merge", {{1, 1}, {1, 40}, {40, 40}}, {{0, 0, 32, 32}, {0, 32, 64, 32}}},
  };
  for (const auto& c : cases) {
    Picture p(100, 70);
    (void)p.TakeChangedAreas();
    for (const auto& [x, y] : c.points) p.PSet(x, y, kRed);
    EXPECT_EQ(p.TakeChangedAreas(), c.areas) << c.what;
    EXPECT_TRUE(p.TakeChangedAreas().empty()) << c.what;
  }
}

}  // namespace
}  // namespace pv
