#pragma once
// A strike locator in a fresh working folder: the correlator rig's
// reporting fixture and clock, 101 slots whose correlators report through
// it, the ring of stored pairs, the map's plot history, the map picture
// with its clean copy, a synchronisation picture and the read-outs.
//
// Slot 0 is station A (50.93272 N, 4.43579 E, the built-in map's centre),
// slot 1 station B (48.15 N, 11.58 E); the map is the built-in geometry,
// 2000 km around A, so strikes are crossed on the globe. Slot 1 is the
// shown slot.
#include <cmath>
#include <cstdint>
#include <functional>

#include "core/globe.h"
#include "location/locator.h"
#include "location/mapview.h"
#include "support/correlatorrig.h"

namespace pv::testing {

inline constexpr double kALon = 4.43579;
inline constexpr double kALat = 50.93272;
inline constexpr double kBLon = 11.58;
inline constexpr double kBLat = 48.15;

// The bearing from a station to a point, degrees 0 to 360.
inline double BearingTo(double lat, double lon, double toLat, double toLon) {
  double there = 0.0;
  double back = 0.0;
  GreatCircleAngles(lat, lon, toLat, toLon, there, back);
  return there < 0.0 ? there + 360.0 : there;
}

// One discharge as the two stations report it.
struct Discharge {
  double localDir = 0.0;  // bearings, degrees
  double remoteDir = 0.0;
  double localEnergy = -20.0;  // dB
  double remoteEnergy = -20.0;
  // Local minus remote sample count: 5300 ms of clock offset.
  double offsetSamples = 22.0 * 5300.0;
  double localFitError = 0.0;
  bool localLast = false;  // the local detection completes the pair
};

struct LocatorRig : CorrelatorRig {
  MapperArray Mappers;
  PairRing ring;
  MapPlot plot;
  bool bRelocating = false;
  int ticks = 0;
  int ticksWhileRelocating = 0;
  Picture Picture4{557, 557};
  Picture Picture8{557, 557};
  Picture PicSync{400, 120};
  Label lblAvgDiffTime, lblPrevAvgDiffTime, lblRemoteSampleCountCorrelated, lblRemoteSampleCount,
      lblStrikeCount4;
  TextBox txtLocal, txtRemote;
  LocatorSettings settings;
  // What the last detection handed in gave.
  LocatedStrike strike;
  // The bearings the bearing boxes keep.
  PairBearings bearings;
  // Runs inside each detection tick that the re-location asks for.
  std::function<void()> onTick;
  StrikeLocator locator{LocatorEnv{Mappers, ring, corrEnv, bRelocating, [this] {
                                     ++ticks;
                                     if (bRelocating) ++ticksWhileRelocating;
                                     if (onTick) onTick();
                                   }}};
  MapView mapView{locator, plot, corrEnv};
  // The next local detection's sample count; each discharge comes 2 s
  // after the one before.
  double nextLocalTime = 1000000.0;

  LocatorRig() {
    CreateMappers(Mappers, "", "");
    for (auto& m : Mappers) m->Corr->Attach(corrEnv);
    shownSlot = 1;
    settings.Longitude = kALon;
    settings.Latitude = kALat;
    settings.Age = 30;
    settings.HomeX = 278.5;
    settings.HomeY = 278.5;
    ClassMapper& a = *Mappers[0];
    a.Longitude = kALon;
    a.Latitude = kALat;
    a.MapRadius = 2000.0;
    a.MapLongitude = kALon;
    a.MapLatitude = kALat;
    ClassMapper& b = *Mappers[1];
    b.Longitude = kBLon;
    b.Latitude = kBLat;
    GlobeToMapXY(kALon, kALat, 2000.0, kBLon, kBLat, b.RemoteX, b.RemoteY);
  }

  ClassMapper& Slot1() { return *Mappers[1]; }

  MapUpdateView View() {
    return MapUpdateView{Picture4,
                         Picture8,
                         PicSync,
                         &lblAvgDiffTime,
                         &lblPrevAvgDiffTime,
                         &lblRemoteSampleCountCorrelated,
                         &lblRemoteSampleCount,
                         &txtLocal,
                         &txtRemote,
                         &lblStrikeCount4,
                         &bearings};
  }

  bool Detect(int slot, const MapUpdateInput& in) {
    strike = mapView.MapUpdate(*Mappers[static_cast<std::size_t>(slot)], in, settings, View());
    return strike.located();
  }

  // Hands both detections of a discharge to the slot, 2 s after the last
  // discharge, and returns the result of the call that completes the pair.
  bool Strike(const Discharge& d, int slot = 1) {
    AdvanceSeconds(2.0);
    const double local = nextLocalTime;
    nextLocalTime += 2.0 * 22050.0;
    const ClassMapper& m = *Mappers[static_cast<std::size_t>(slot)];
    const MapUpdateInput l{settings.HomeX, settings.HomeY, d.localDir,     d.localEnergy,
                           local,          true,           d.localFitError};
    const MapUpdateInput r{
        m.RemoteX, m.RemoteY, d.remoteDir, d.remoteEnergy, local - d.offsetSamples, false, 0.0};
    if (d.localLast) {
      Detect(slot, r);
      return Detect(slot, l);
    }
    Detect(slot, l);
    return Detect(slot, r);
  }

  // A discharge at a place on the globe, seen without bearing error.
  Discharge At(double lat, double lon, int slot = 1) const {
    const ClassMapper& m = *Mappers[static_cast<std::size_t>(slot)];
    Discharge d;
    d.localDir = BearingTo(settings.Latitude, settings.Longitude, lat, lon);
    d.remoteDir = BearingTo(m.Latitude, m.Longitude, lat, lon);
    return d;
  }

  // Repeats a discharge until the slot's correlator accepts three pairs in a
  // row; returns how many discharges it took, or -1 when 20 were not enough.
  int LockOn(const Discharge& d, int slot = 1) {
    const ClassCorrelator& c = *Mappers[static_cast<std::size_t>(slot)]->Corr;
    int run = 0;
    for (int n = 1; n <= 20; ++n) {
      const int32_t before = c.lCorrelatedCount;
      Strike(d, slot);
      run = c.lCorrelatedCount > before ? run + 1 : 0;
      if (run == 3) return n;
    }
    return -1;
  }
};

}  // namespace pv::testing
