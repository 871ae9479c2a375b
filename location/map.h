#pragma once
// The map view's picture and its full redraw: the map the user chose (or
// the built-in map of Europe), the geometry that ties it to the globe, the
// tint of the station sectors, the station icons and markers, the clean
// copy of the map without strikes, and the strikes re-located from the
// stored pairs with the current calibration.
//
// A map picture "NAME.EXT" may have a geometry file beside it, its name with
// the last three characters replaced by "dat" ("MAP_EU.BMP" ->
// "MAP_EU.dat"): plain text lines, each tried against "Ra*:*" (radius, km),
// "Lo*:*" (centre longitude) and "La*:*" (centre latitude) in that order;
// on a match the text after the ":" is the value ("," or "." as decimal
// point). A later line overwrites an earlier one; a value no line sets
// keeps its value from before. A picture without a geometry file is placed
// like the built-in map, 2000 km around 50.93272 N, 4.43579 E.
//
// A map picture of another size than the map view is scaled to fill it:
// positions on the map are worked out for the view's 557 x 557 pixels.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/controls.h"
#include "core/services.h"
#include "location/builtinmap.h"
#include "location/icons.h"
#include "location/locator.h"
#include "location/mapper.h"
#include "location/mapplot.h"
#include "location/mapview.h"
#include "platform/picture.h"

namespace pv {

class Clock;
class Files;
struct ErrState;

// The geometry file of a map picture: the name with its last three
// characters replaced by "dat" ("MAP.JPEG" gives "MAP.Jdat").
std::string MapGeometryFileName(std::string_view pictureName);

// Reads the lines of a geometry file into `g`; values that no line sets
// keep what `g` held.
void ReadMapGeometry(std::string_view text, MapGeometry& g);

// The sector tint: for every pixel of the map, which of the listened
// stations forms the best crossing of bearings with this station there.
// The score of a station at a pixel is dL * dR / (|sin(c)| + 0.00001), dL
// and dR the pixel's distances from the two stations and c their crossing
// angle folded to 0..90; the lowest score wins (the earlier socket on a
// tie). The first listened station's sector is tinted red by 32, the
// second's green by 32 (palette order), added to the pixel's colour as one
// number.
class SectorTint {
 public:
  // Works out the tint of every pixel of `map` (scale width x height) for
  // the slots of the client sockets, in socket order; only active slots
  // count. `tick` runs before every tenth column, so that the detection
  // tick goes on during the long loop; it may be empty. A slot outside 0 to
  // 100 counts as not listened to.
  static SectorTint Compute(const Picture& map, const MapperArray& mappers,
                            std::span<const int16_t> clientSlots, double homeX, double homeY,
                            const std::function<void()>& tick);
  // Adds the tint to the pixels of `map` as they are now.
  void Apply(Picture& map) const;
  // The number added at a pixel (x, row counted downwards); 0 for none.
  Color At(int x, int row) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Color> add_;  // per pixel, row by row
};

struct MapRedrawEnv {
  MapperArray& Mappers;
  MapPlot& plot;
  // Re-locates the stored pairs into the plot history.
  MapView& mapView;
  StationIcons& icons;
  // The folder, the clock, and the pending error a failing redraw leaves.
  const Services& services;
  PictureBox& Picture4;
  PictureBox& Picture8;  // the clean copy of the map, without strikes
  // The indicators of a map on the globe and on the plane.
  Shape& shpSphere;
  Shape& shp2D;
  const CheckBox& optSectors;
  // While set (start-up), redraws are skipped.
  const bool& bInitialising;
  const int16_t& SelectedStation;
  const int16_t& Age;  // minutes a strike stays on the map
  // The settings of the re-location, read after the icons are placed.
  std::function<LocatorSettings()> locatorSettings;
  // The slots of the client sockets in socket order (the sector tint).
  std::function<std::vector<int16_t>()> clientSlots;
  // One detection tick; may be empty.
  std::function<void()> runDetectionTick = {};
  // Draws the picture header (date, version, age key, announcement) on the
  // map over its clean copy; may be empty.
  std::function<void()> drawPictureHeader = {};
};

class MapRedraw {
 public:
  // Draws the built-in map once, as the design picture of the map view.
  explicit MapRedraw(MapRedrawEnv env);

  // The full redraw: the map picture (the chosen one when it exists, else
  // the picture shown so far), its geometry, the icons, the sector tint,
  // the markers, the clean copy, the strikes re-located from the stored
  // pairs, the picture header, and the frame and labels of the shown and
  // the clicked station. Nothing while start-up runs. Every redraw starts
  // from a clean picture: no strike, marker or tint of an earlier one stays,
  // so that strikes of an old calibration do not linger and the tint is
  // not laid on twice. A failure (a picture that cannot be loaded, an
  // unreadable geometry file) ends the redraw quietly where it happened.
  void UpdateMapPicture();

  // The built-in map picture.
  const Raster& BuiltinMap() const { return builtin_; }

 private:
  void LoadPicture(ClassMapper& home);
  void LoadGeometry(ClassMapper& home);
  void TintSectors();

  MapRedrawEnv env_;
  Raster builtin_;
};

}  // namespace pv
