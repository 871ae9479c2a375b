/*
 * Builds the fixed three-station setup that the locator targets drive, and routes each detection,
 * the fixed pair set and the redraw's re-location into the strike locator. Reset rebuilds slots 0
 * to 2, empties the ring and plot, and restores the settings. It then places slots 1 and 2 on the
 * map from slot 0's geometry, and only after that makes the locator and the map view over these
 * members. Locate, StoreFixedPairs and Relocate all go through st.mapView, so they need a station
 * that has been reset.
 */
#include "fuzz/locate.h"

#include <memory>
#include <string>

#include "core/globe.h"
#include "location/builtinmap.h"

namespace pv::fuzz {

namespace {

struct Place {
  double lon, lat;
};
// Written longitude first, as Place declares its fields; kListened[0] is slot 1 and kListened[1]
// is slot 2.
constexpr Place kHome{4.43579, 50.93272};
constexpr Place kListened[] = {{11.58, 48.15}, {9.19, 45.46}};

}  // namespace

LocatorStation& LocatorStation::Shared() {
  static LocatorStation station;
  station.Reset();
  return station;
}

LocatorStation::LocatorStation() { Reset(); }

void LocatorStation::Reset() {
  env.err = ErrState{};
  precise = PreciseTimeState{};
  // Only the slots the station uses: the locator and the re-location pass
  // over a slot that is not there.
  for (int i = 0; i <= 2; ++i) {
    auto m = std::make_unique<ClassMapper>();
    m->MapperIndex = static_cast<int16_t>(i);
    m->sLocalName = "Station " + std::to_string(i + 1);
    m->Corr->Attach(corrEnv);
    Mappers[static_cast<std::size_t>(i)] = std::move(m);
  }
  ring.Clear();
  plot = MapPlot();
  bRelocating = false;
  // The pictures keep what earlier inputs drew on them: clearing them
  // costs more than an input, and nothing the locator decides reads them.
  strike = LocatedStrike{};
  settings = LocatorSettings{};
  settings.Longitude = kHome.lon;
  settings.Latitude = kHome.lat;
  settings.Age = 30;
  settings.HomeX = 278.5;
  settings.HomeY = 278.5;
  settings.AngularSeparation = 10;
  ClassMapper& home = *Mappers[0];
  home.Longitude = kHome.lon;
  home.Latitude = kHome.lat;
  home.MapRadius = C_DEFAULTMAP.radiusKm;
  home.MapLongitude = C_DEFAULTMAP.longitude;
  home.MapLatitude = C_DEFAULTMAP.latitude;
  for (int i = 1; i <= 2; ++i) {
    ClassMapper& m = *Mappers[static_cast<std::size_t>(i)];
    m.Longitude = kListened[i - 1].lon;
    m.Latitude = kListened[i - 1].lat;
    m.sRemoteName = i == 1 ? "Ridge Top" : "Lakeside";
    m.sIP = i == 1 ? "192.0.2.7" : "198.51.100.20";
    // The remote positions are worked out from slot 0's map fields, so those fields must be set
    // before this loop.
    GlobeToMapXY(home.MapLongitude, home.MapLatitude, home.MapRadius, m.Longitude, m.Latitude, m.RemoteX,
                 m.RemoteY);
  }
  // The old view is dropped before the locator it was built over is replaced.
  mapView.reset();
  locator = std::make_unique<StrikeLocator>(LocatorEnv{Mappers, ring, corrEnv, bRelocating, {}});
  mapView = std::make_unique<MapView>(*locator, plot, corrEnv);
}

bool Locate(LocatorStation& st, int slot, double direction, double energy, double time, bool local) {
  ClassMapper& m = *st.Mappers[static_cast<std::size_t>(slot)];
  // A local detection sits at the home point from the settings; a remote one sits at the sending
  // slot's map position.
  const MapUpdateInput in{local ? st.settings.HomeX : m.RemoteX,
                          local ? st.settings.HomeY : m.RemoteY,
                          direction,
                          energy,
                          time,
                          local,
                          0.0};
  const MapUpdateView view{st.Picture4, st.Picture8, st.PicSync};
  st.strike = st.mapView->MapUpdate(m, in, st.settings, view);
  return st.strike.located();
}

void StoreFixedPairs(LocatorStation& st) {
  const double now = st.env.clock.Now();
  // Pair k has local bearing 4.5·k and remote bearing 180 − 3.7·k, and belongs to slot 1 when k is
  // even and slot 2 when it is odd; for example, k = 10 gives 45 and 143 in slot 1. Each pair is
  // stamped k/1440 before now.
  for (int k = 0; k < 40; ++k) {
    const double local = 4.5 * k;
    double remote = 180.0 - 3.7 * k;
    if (remote < 0) remote += 180.0;
    st.ring.Store(now - k / 1440.0, local, static_cast<int16_t>(1 + k % 2), remote);
  }
}

void Relocate(LocatorStation& st) { st.mapView->RelocateStrikes(st.Picture4, st.settings); }

}  // namespace pv::fuzz
