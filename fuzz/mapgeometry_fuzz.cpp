// A map picture's geometry file ("MAP_X.dat"): read over the built-in
// map's geometry, then used as the map's geometry by the re-location of a
// fixed set of stored pairs and by the placing of the station icons.
// A value too large for a number ends the reading, and a geometry that
// cannot place a station ends the redraw, as the map's redraw ends quietly
// on them.
#include "core/globe.h"
#include "fuzz/fuzzenv.h"
#include "fuzz/locate.h"
#include "location/builtinmap.h"
#include "location/map.h"
#include "platform/vberror.h"

// The station is made before the first input: making it is not the
// reader's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)pv::fuzz::LocatorStation::Shared();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  MapGeometry g = C_DEFAULTMAP;
  try {
    ReadMapGeometry(fuzz::AsText(data, size), g);
  } catch (const VbError&) {
    return 0;
  }
  fuzz::LocatorStation& st = fuzz::LocatorStation::Shared();
  ClassMapper& home = *st.Mappers[0];
  home.MapRadius = g.radiusKm;
  home.MapLongitude = g.longitude;
  home.MapLatitude = g.latitude;
  try {
    // A map without a radius keeps the icons where the user put them.
    if (g.radiusKm != 0.0) {
      GlobeToMapXY(g.longitude, g.latitude, g.radiusKm, home.Longitude, home.Latitude, st.settings.HomeX,
                   st.settings.HomeY);
      for (int i = 1; i <= 2; ++i) {
        ClassMapper& m = *st.Mappers[static_cast<std::size_t>(i)];
        double x = 0, y = 0;
        GlobeToMapXY(g.longitude, g.latitude, g.radiusKm, m.Longitude, m.Latitude, x, y);
        if (x != 0.0) {
          m.RemoteX = x;
          m.RemoteY = y;
        }
      }
    }
    fuzz::StoreFixedPairs(st);
    fuzz::Relocate(st);
  } catch (const VbError&) {
  }
  return 0;
}
