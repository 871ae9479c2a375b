#include "location/builtinmap.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/globe.h"
#include "core/mathutil.h"
#include "platform/checked.h"
#include "platform/picture.h"
#include "platform/vberror.h"
#include "support/errors.h"
#include "support/tempdir.h"

namespace pv {
namespace {

constexpr int kSize = static_cast<int>(kMapPixels);

struct PixelPos {
  int x;
  int y;  // row, counted downwards
};

// The pixel a strike at (lon, lat) is plotted on: GlobeToMapXY in the given
// geometry, its upward y turned into a row.
PixelPos PixelOf(double lon, double lat, const MapGeometry& g = C_DEFAULTMAP) {
  double x = 0, y = 0;
  GlobeToMapXY(g.longitude, g.latitude, g.radiusKm, lon, lat, x, y);
  return {static_cast<int>(RoundHalfEven(x)), static_cast<int>(RoundHalfEven(kMapPixels - y))};
}

std::string ColourName(Color c) {
  if (c == kMapSeaColor) return "sea";
  if (c == kMapLandColor) return "land";
  if (c == kMapBorderColor) return "border";
  return "colour " + std::to_string(c);
}

// Sum of the differences of the three channels.
int ColourDistance(Color a, Color b) {
  return std::abs(RedOf(a) - RedOf(b)) + std::abs(GreenOf(a) - GreenOf(b)) +
         std::abs(BlueOf(a) - BlueOf(b));
}

// Whether a pixel of colour c lies within `reach` pixels of p.
bool ColourNear(const Raster& image, PixelPos p, int reach, Color c) {
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      if (image.At(p.x + dx, p.y + dy) == c) return true;
    }
  }
  return false;
}

int CountColour(const Raster& image, int x0, int y0, int x1, int y1, Color c) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += image.At(x, y) == c;
  }
  return n;
}

// The built-in map as the map view shows it, drawn once for all tests.
class BuiltinMapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    picture_ = new Picture(kSize, kSize);
    picture_->PSet(10, 10, Rgb(255, 255, 255));  // a strike the new map wipes
    DrawBuiltinMap(*picture_);
  }
  static void TearDownTestSuite() {
    delete picture_;
    picture_ = nullptr;
  }
  static Picture* picture_;
};

Picture* BuiltinMapTest::picture_ = nullptr;

struct Place {
  const char* name;
  double lon;
  double lat;
};

TEST_F(BuiltinMapTest, KnownPlacesHaveTheirLandOrSeaColour) {
  const std::pair<Place, Color> places[] = {
      {{"North Sea", 3.0, 56.0}, kMapSeaColor},
      {{"Bay of Biscay", -5.0, 45.5}, kMapSeaColor},
      {{"Baltic Sea south of Gotland", 19.0, 56.0}, kMapSeaColor},
      {{"Western Mediterranean", 5.0, 40.0}, kMapSeaColor},
      {{"Atlantic west of Ireland", -14.0, 53.0}, kMapSeaColor},
      {{"Adriatic", 15.0, 43.0}, kMapSeaColor},
      {{"English Channel", -2.0, 50.0}, kMapSeaColor},
      {{"Paris", 2.352, 48.857}, kMapLandColor},
      {{"Alps", 9.0, 46.5}, kMapLandColor},
      {{"Brussels, the map centre", 4.43579, 50.93272}, kMapLandColor},
      {{"Madrid", -3.70, 40.42}, kMapLandColor},
      {{"central Ireland", -8.0, 53.4}, kMapLandColor},
      {{"Corsica", 9.1, 42.15}, kMapLandColor},
      {{"southern Sweden", 14.5, 57.0}, kMapLandColor},
      {{"Warsaw", 21.0, 52.23}, kMapLandColor},
      {{"Belarus near the east edge", 27.5, 53.9}, kMapLandColor},
      {{"Algeria near the south edge", 3.0, 34.5}, kMapLandColor},
  };
  for (const auto& [p, colour] : places) {
    const PixelPos px = PixelOf(p.lon, p.lat);
    ASSERT_GE(px.x, 0) << p.name;
    ASSERT_LT(px.x, kSize) << p.name;
    ASSERT_GE(px.y, 0) << p.name;
    ASSERT_LT(px.y, kSize) << p.name;
    EXPECT_EQ(ColourName(picture_->Point(px.x, px.y)), ColourName(colour))
        << p.name << " at pixel " << px.x << ", " << px.y;
  }
}

TEST_F(BuiltinMapTest, BordersRunThroughBorderTownsAndNotAlongCoastsOrInland) {
  // Border towns lie on a river or line that is the border; two pixels
  // (about 14 km) allow for the simplified line.
  const std::pair<Place, bool> places[] = {
      {{"Frankfurt (Oder) on the German-Polish border", 14.55, 52.34}, true},
      {{"Strasbourg on the Rhine, the French-German border", 7.80, 48.57}, true},
      {{"Irun on the French-Spanish border", -1.79, 43.34}, true},
      {{"Geneva", 6.14, 46.20}, true},
      {{"Paris", 2.352, 48.857}, false},
      {{"Madrid", -3.70, 40.42}, false},
      {{"Brest, on a coast without a border", -4.49, 48.39}, false},
      {{"Bergen, on a coast without a border", 5.32, 60.39}, false},
  };
  const Raster image = picture_->Image();
  for (const auto& [p, border] : places) {
    EXPECT_EQ(ColourNear(image, PixelOf(p.lon, p.lat), 2, kMapBorderColor), border) << p.name;
  }
}

TEST_F(BuiltinMapTest, HoldsOnlyTheMapColoursAndReplacesTheDrawing) {
  const Raster image = picture_->Image();
  int sea = 0, land = 0, border = 0;
  for (Color c : image.pixels) {
    sea += c == kMapSeaColor;
    land += c == kMapLandColor;
    border += c == kMapBorderColor;
  }
  EXPECT_EQ(sea + land + border, kSize * kSize);
  // Europe around Brussels is about half land; the borders are thin.
  EXPECT_GT(land, kSize * kSize / 3);
  EXPECT_GT(sea, kSize * kSize / 4);
  EXPECT_GT(border, 1000);
  EXPECT_LT(border, kSize * kSize / 20);
  EXPECT_NE(picture_->Point(10, 10), Rgb(255, 255, 255));
}

TEST_F(BuiltinMapTest, ColoursLeaveStrikesAndStationIconsReadable) {
  // A strike is painted in the brighter, channel by channel, of its age
  // colour and the map beneath it. Until the last quarter of the age window
  // it must still differ clearly from the bare map, on land and at sea.
  const int16_t age = 30;
  for (Color ground : {kMapSeaColor, kMapLandColor, kMapBorderColor}) {
    for (double minutes : {0.0, 10.0, 20.0, 24.0}) {
      const Color strike = AgeColor(minutes / 1440.0, age);
      const Color painted =
          RGB(std::max(RedOf(strike), RedOf(ground)), std::max(GreenOf(strike), GreenOf(ground)),
              std::max(BlueOf(strike), BlueOf(ground)));
      EXPECT_GE(ColourDistance(painted, ground), 60)
          << ColourName(ground) << " after " << minutes << " minutes";
    }
  }
  // The darkest station icon, dark grey, differs from land and sea.
  const Color icon = Rgb(64, 64, 64);
  for (Color ground : {kMapSeaColor, kMapLandColor}) {
    EXPECT_GE(ColourDistance(icon, ground), 30) << ColourName(ground);
  }
}

TEST_F(BuiltinMapTest, SavesAsPicture) {
  testing::TempDir dir;
  const std::filesystem::path png = dir / "builtinmap.png";
  ASSERT_TRUE(picture_->ToQImage().save(QString::fromStdString(png.string())));
  const QImage back(QString::fromStdString(png.string()));
  EXPECT_EQ(back.width(), kSize);
  EXPECT_EQ(back.height(), kSize);
  // A copy to look at: PELTROVAN_MAP_PREVIEW names where to put it.
  if (const char* preview = std::getenv("PELTROVAN_MAP_PREVIEW")) {
    EXPECT_TRUE(back.save(QString::fromLocal8Bit(preview)));
  }
}

TEST(BuiltinMapData, IsCompactAndReadsAsLandAndBorders) {
  const std::string_view data = BuiltinMapData();
  // Tens of kilobytes: detailed enough for coasts at a pixel, small enough
  // to keep in the repository and the program.
  EXPECT_GT(data.size(), 10u * 1024u);
  EXPECT_LT(data.size(), 100u * 1024u);
  const MapShapes shapes = ParseMapData(data);
  EXPECT_GT(shapes.land.size(), 50u);
  EXPECT_GT(shapes.borders.size(), 30u);
  // Everything lies within a quarter of the globe of the centre, cut to the
  // map's square with a margin.
  for (const auto* group : {&shapes.land, &shapes.borders}) {
    for (const auto& shape : *group) {
      for (const GeoPoint& p : shape) {
        const double km =
            GreatCircleDistance(C_DEFAULTMAP.latitude, C_DEFAULTMAP.longitude, p.lat, p.lon);
        ASSERT_LT(km, 2000.0 * 1.5 * 1.4143) << p.lon << ", " << p.lat;
      }
    }
  }
}

TEST(ParseMapData, ReadsRecordsOfStepsAcrossLinesAndComments) {
  const MapShapes s = ParseMapData(
      "# a comment line, also with L 3 numbers\r\n"
      "L 3 100 -200 50\n"
      "  0 -50 25\n"
      "# between records\n"
      "B 2 -18000 9000 36000 -18000");
  ASSERT_EQ(s.land.size(), 1u);
  ASSERT_EQ(s.land[0].size(), 3u);
  EXPECT_DOUBLE_EQ(s.land[0][0].lon, 1.0);
  EXPECT_DOUBLE_EQ(s.land[0][0].lat, -2.0);
  EXPECT_DOUBLE_EQ(s.land[0][1].lon, 1.5);
  EXPECT_DOUBLE_EQ(s.land[0][1].lat, -2.0);
  EXPECT_DOUBLE_EQ(s.land[0][2].lon, 1.0);
  EXPECT_DOUBLE_EQ(s.land[0][2].lat, -1.75);
  ASSERT_EQ(s.borders.size(), 1u);
  EXPECT_DOUBLE_EQ(s.borders[0][1].lon, 180.0);
  EXPECT_DOUBLE_EQ(s.borders[0][1].lat, -90.0);
  EXPECT_TRUE(ParseMapData("# nothing but a comment\n").land.empty());
}

TEST(ParseMapData, RejectsMalformedDataAsAnInvalidPicture) {
  const char* cases[] = {
      "L 3 0 0 1 1",                     // ends inside a record
      "X 2 0 0 1 1",                     // unknown kind
      "L 2 0 0 1 1",                     // a ring needs three points
      "B 1 0 0",                         // a line needs two
      "B -2 0 0 1 1",                    // negative count
      "B 4000000000 0 0 1 1",            // a count the data cannot hold
      "B 2 0 0 1x 1",                    // not a number
      "B 2 0 0 99999999999999999999 1",  // beyond 64 bits
      "B 2 17999 0 2 0",                 // longitude past 180
      "B 2 0 9000 0 1",                  // latitude past 90
      "B 2 0 0 9223372036854775807 0",   // a step that would overflow the sum
      "B 2 0 0 1 1 # a comment only at a line start",
  };
  for (const char* text : cases) {
    EXPECT_EQ(testing::ErrorOf([&] { ParseMapData(text); }), 481) << text;
  }
}

// ---- drawing shapes of our own ------------------------------------------------

// A closed ring around a longitude/latitude box, with a point every degree
// so that its sides follow the parallels and meridians.
std::vector<GeoPoint> Box(double west, double south, double east, double north) {
  std::vector<GeoPoint> ring;
  for (double lon = west; lon < east; lon += 1.0) ring.push_back({lon, south});
  for (double lat = south; lat < north; lat += 1.0) ring.push_back({east, lat});
  for (double lon = east; lon > west; lon -= 1.0) ring.push_back({lon, north});
  for (double lat = north; lat > south; lat -= 1.0) ring.push_back({west, lat});
  return ring;
}

TEST(RenderMap, FillsARingThatCrossesThePictureEdge) {
  MapShapes shapes;
  // A band across the whole picture and beyond on both sides.
  shapes.land.push_back(Box(-60.0, 49.0, 70.0, 53.0));
  const Raster image = RenderMap(shapes, C_DEFAULTMAP);
  const PixelPos centre = PixelOf(4.43579, 51.0);
  // Parallels bend upwards towards the sides; these lie near the edges.
  const PixelPos west = PixelOf(-20.0, 51.0);
  const PixelPos east = PixelOf(32.0, 51.0);
  ASSERT_LT(west.x, 50);
  ASSERT_GT(east.x, kSize - 50);
  EXPECT_EQ(image.At(0, west.y), kMapLandColor);
  EXPECT_EQ(image.At(kSize - 1, east.y), kMapLandColor);
  EXPECT_EQ(image.At(centre.x, centre.y), kMapLandColor);
  EXPECT_EQ(image.At(centre.x, 0), kMapSeaColor);
  EXPECT_EQ(image.At(centre.x, kSize - 1), kMapSeaColor);
  EXPECT_EQ(image.At(centre.x, PixelOf(4.43579, 48.5).y), kMapSeaColor);
  EXPECT_EQ(image.At(centre.x, PixelOf(4.43579, 53.5).y), kMapSeaColor);
}

TEST(RenderMap, FillsHolesByTheEvenOddRule) {
  MapShapes shapes;
  shapes.land.push_back(Box(0.0, 48.0, 10.0, 54.0));
  shapes.land.push_back(Box(3.0, 50.0, 6.0, 52.0));  // a lake
  const Raster image = RenderMap(shapes, C_DEFAULTMAP);
  const PixelPos lake = PixelOf(4.5, 51.0);
  const PixelPos shore = PixelOf(8.0, 51.0);
  EXPECT_EQ(image.At(lake.x, lake.y), kMapSeaColor);
  EXPECT_EQ(image.At(shore.x, shore.y), kMapLandColor);
}

TEST(RenderMap, PointsBeyondAQuarterOfTheGlobeNeverReachThePicture) {
  // The antipode of the map centre and a ring around it.
  const double antiLon = C_DEFAULTMAP.longitude - 180.0;
  const double antiLat = -C_DEFAULTMAP.latitude;
  double x = 0, y = 0;
  GlobeToMapXY(C_DEFAULTMAP.longitude, C_DEFAULTMAP.latitude, C_DEFAULTMAP.radiusKm, antiLon + 1.0,
               antiLat, x, y);
  ASSERT_EQ(x, -1.0);  // where such points would otherwise land: a corner
  ASSERT_EQ(y, -1.0);

  MapShapes far;
  far.land.push_back(Box(antiLon - 5.0, antiLat - 5.0, antiLon + 5.0, antiLat + 5.0));
  far.borders.push_back({{antiLon - 3.0, antiLat}, {antiLon + 3.0, antiLat + 1.0}});
  const Raster empty = RenderMap(far, C_DEFAULTMAP);
  EXPECT_EQ(CountColour(empty, 0, 0, kSize, kSize, kMapSeaColor), kSize * kSize);

  // A ring and a line that reach from the map centre to Australia. Projected
  // as they are, the far corner would pull a wedge of land and a border line
  // towards the lower left corner of the picture; cut first, they leave the
  // picture towards the east-south-east, where Australia lies.
  MapShapes reaching;
  reaching.land.push_back({{0.0, 45.0}, {10.0, 45.0}, {140.0, -30.0}, {10.0, 55.0}, {0.0, 55.0}});
  reaching.borders.push_back({{5.0, 50.0}, {140.0, -30.0}});
  const Raster image = RenderMap(reaching, C_DEFAULTMAP);
  const PixelPos inside = PixelOf(2.0, 50.0);
  EXPECT_EQ(image.At(inside.x, inside.y), kMapLandColor);
  const PixelPos west = PixelOf(-5.0, 50.0);
  EXPECT_EQ(image.At(west.x, west.y), kMapSeaColor);
  // Nothing in the left half below the ring.
  const int below = PixelOf(0.0, 44.0).y;
  EXPECT_EQ(CountColour(image, 0, below, kSize / 2, kSize, kMapSeaColor), (kSize - below) * (kSize / 2));
  // The line leaves towards the right edge.
  EXPECT_GT(CountColour(image, kSize / 2, 0, kSize, kSize, kMapBorderColor), 100);
}

TEST(RenderMap, ARadiusOfZeroRaisesDivisionByZero) {
  MapShapes shapes;
  shapes.land.push_back(Box(0.0, 48.0, 10.0, 54.0));
  EXPECT_EQ(testing::ErrorOf([&] { RenderMap(shapes, {0.0, 4.43579, 50.93272}); }), kErrDivByZero);
}

}  // namespace
}  // namespace pv
