#pragma once
// The built-in map: the picture the map view shows when the user chose no
// map picture of their own. Land, sea and country borders of the area
// 2000 km around the built-in map centre, drawn at start-up in the map's own
// projection (GlobeToMapXY) from data compiled into the program
// (location/data/builtinmap.txt, written by tools/mapgen).
//
// The colours are dark and quiet on purpose: strikes are painted in the
// brighter of their age colour (white, yellow, red, fading to black) and the
// map colour beneath them, and the station icons are red, yellow, silver and
// dark grey RGB(64, 64, 64); all of them must stand out against land and sea.
#include <string_view>
#include <vector>

#include "platform/picture.h"

namespace pv {

// The geometry that ties a map picture to the globe.
struct MapGeometry {
  double radiusKm;   // radius of the area shown around the centre
  double longitude;  // centre, degrees east
  double latitude;   // centre, degrees north
};

// The geometry of the built-in map picture.
inline constexpr MapGeometry C_DEFAULTMAP{2000.0, 4.43579, 50.93272};

inline constexpr Color kMapSeaColor = Rgb(26, 36, 54);     // dark slate blue
inline constexpr Color kMapLandColor = Rgb(46, 54, 42);    // dark grey-green
inline constexpr Color kMapBorderColor = Rgb(92, 104, 86);  // lighter grey-green

struct GeoPoint {
  double lon;  // degrees east
  double lat;  // degrees north
};

// Shapes of a map in geographic coordinates.
struct MapShapes {
  std::vector<std::vector<GeoPoint>> land;     // rings; each closes back to its first point
  std::vector<std::vector<GeoPoint>> borders;  // open lines
};

// The built-in map's data as compiled into the program.
std::string_view BuiltinMapData();

// Reads map data: '#' starts a comment line; each record is "L" (a land
// ring of at least 3 points) or "B" (a border line of at least 2), the point
// count, the first point as longitude and latitude in hundredths of a
// degree, then the steps to each further point; records may span lines.
// Malformed data raises run-time error 481 (invalid picture).
MapShapes ParseMapData(std::string_view text);

// Draws shapes into a kMapPixels square image in the projection of
// `geometry`: sea, land filled by the even-odd rule, borders as one-pixel
// lines. Shapes are cut to the part of the globe around the centre that the
// projection can show before they are projected, so points far away (where
// GlobeToMapXY has no position) change nothing. A radius of 0 raises 11, as
// in GlobeToMapXY.
Raster RenderMap(const MapShapes& shapes, const MapGeometry& geometry);

// The built-in map picture: the compiled-in data in C_DEFAULTMAP.
Raster BuiltinMapImage();

// Makes the built-in map the background picture of `picture`, as loading a
// picture file would: the drawing on it is wiped.
void DrawBuiltinMap(Picture& picture);

}  // namespace pv
