// The map's geometry file (its name and its lines) and the sector tint of
// the listened stations.
#include "location/map.h"

#include <gtest/gtest.h>

#include <vector>

#include "location/mapper.h"
#include "platform/picture.h"

namespace pv {
namespace {

TEST(MapGeometryFileName, ReplacesTheLastThreeCharacters) {
  struct Case {
    const char* picture;
    const char* geometry;
  };
  const Case cases[] = {
      {"MAP_EU.BMP", "MAP_EU.dat"},
      {"MAP.JPEG", "MAP.Jdat"},  // the last three characters, not the extension
      {"abc", "dat"},
      {"", "dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapGeometryFileName(c.picture), c.geometry) << c.picture;
}

TEST(ReadMapGeometry, ReadsRadiusLongitudeAndLatitudeLines) {
  struct Case {
    const char* name;
    const char* text;
    MapGeometry want;
  };
  const MapGeometry start{2000, 4.5, 50.9};
  const Case cases[] = {
      {"all three, comma or dot", "Radius: 1500\r\nLongitude: 10,25\r\nLatitude:45.5\r\n", {1500, 10.25, 45.5}},
      {"a later line wins", "Ra: 100\nRa: 700\n", {700, 4.5, 50.9}},
      {"unset values stay", "Latitude: 40\n", {2000, 4.5, 40}},
      {"a key without a colon is no line for it", "Radius 300\nLo:7\n", {2000, 7, 50.9}},
      {"empty file", "", {2000, 4.5, 50.9}},
      // A radius of 0 is read as written; the redraw that uses it ends
      // quietly (the projection raises on it).
      {"radius 0", "Ra: 0\n", {0, 4.5, 50.9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapGeometry g = start;
    ReadMapGeometry(c.text, g);
    EXPECT_DOUBLE_EQ(g.radiusKm, c.want.radiusKm);
    EXPECT_DOUBLE_EQ(g.longitude, c.want.longitude);
    EXPECT_DOUBLE_EQ(g.latitude, c.want.latitude);
  }
}

class SectorTintTest : public ::testing::Test {
 protected:
  SectorTintTest() { CreateMappers(mappers, "", ""); }
  void Place(int slot, double x, double y) {
    mappers[static_cast<std::size_t>(slot)]->RemoteX = x;
    mappers[static_cast<std::size_t>(slot)]->RemoteY = y;
  }
  SectorTint Tint(std::vector<int16_t> listened) {
    return SectorTint::Compute(map, mappers, listened, 100, 100, [this] { ++ticks; });
  }
  Picture map{201, 201};
  MapperArray mappers;
  int ticks = 0;
};

constexpr Color kRed32 = 32;           // a quarter of RGB(128, 0, 0)
constexpr Color kGreen32 = 32 * 256;   // a quarter of RGB(0, 128, 0)

TEST_F(SectorTintTest, EachPixelTakesTheStationOfTheBestCrossing) {
  // Slot 1 east of this station, slot 2 north of it: a point north-east
  // far off crosses both well; a point straight east lies on the line to
  // slot 1 (no crossing), so slot 2 wins there, and the other way round.
  Place(1, 180, 100);
  Place(2, 100, 180);
  const SectorTint t = Tint({1, 2});
  const auto at = [&](int x, int y) { return t.At(x, 201 - y); };  // y upwards
  EXPECT_EQ(at(150, 101), kGreen32);  // on the line to slot 1
  EXPECT_EQ(at(101, 150), kRed32);    // on the line to slot 2
  // The detection tick goes on during the loop: every tenth column.
  EXPECT_EQ(ticks, 21);
  // Applied, the tint adds to the map's colour as one number.
  map.SetBackColor(Rgb(10, 20, 30));
  t.Apply(map);
  EXPECT_EQ(map.Point(150, 201 - 101), Rgb(10, 20 + 32, 30));
}

TEST_F(SectorTintTest, SlotsThatCountForNothing) {
  Place(0, 60, 60);
  Place(1, 180, 100);
  struct Case {
    const char* name;
    std::vector<int16_t> listened;
  };
  const Case cases[] = {
      {"no listened station", {}},
      {"slot numbers outside the listened", {-1, 101, 32000}},
      {"an inactive slot", {3}},
      // This station may be listened to as slot 0: it tints nothing.
      {"slot 0", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SectorTint t = Tint(c.listened);
    int tinted = 0;
    for (int y = 0; y < 201; ++y)
      for (int x = 0; x < 201; ++x) tinted += t.At(x, y) != 0;
    EXPECT_EQ(tinted, 0);
  }
  // Outside the picture there is no tint.
  EXPECT_EQ(Tint({1}).At(-1, 5), 0);
  EXPECT_EQ(Tint({1}).At(5, 500), 0);
}

}  // namespace
}  // namespace pv
