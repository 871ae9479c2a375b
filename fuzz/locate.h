#pragma once
// The strike locator as the fuzz targets drive it. This is the one place
// that calls the locator: when its interface changes, only this file does.
//
// The station is fixed: this station (slot 0) at 50.93272 N, 4.43579 E, the
// built-in map's centre and geometry (2000 km around it); slot 1 at
// 48.15 N, 11.58 E and slot 2 at 45.46 N, 9.19 E, both listened to. The
// other slots are not there.
#include <cstdint>
#include <memory>

#include "core/stopwatch.h"
#include "fuzz/fuzzenv.h"
#include "location/correlatorenv.h"
#include "location/locator.h"
#include "location/mapper.h"
#include "location/mapplot.h"
#include "location/mapview.h"
#include "location/pairring.h"
#include "platform/picture.h"

namespace pv::fuzz {

// Making the pictures costs more than most inputs, so a target keeps one
// station for the process (Shared()) and resets it before each input.
struct LocatorStation {
  // The process's station, reset to the state above.
  static LocatorStation& Shared();

  LocatorStation();
  // Fresh slots, an empty ring and plot, clean pictures, the settings above.
  void Reset();
  LocatorStation(const LocatorStation&) = delete;
  LocatorStation& operator=(const LocatorStation&) = delete;

  ReportingEnv env;
  PreciseTimeState precise;
  bool rtClock = false;
  int16_t shownSlot = 1;
  CorrelatorEnv corrEnv{env.log, env.end, precise, rtClock, shownSlot, {}};
  MapperArray Mappers;
  PairRing ring;
  MapPlot plot;
  bool bRelocating = false;
  Picture Picture4{557, 557};
  Picture Picture8{557, 557};
  Picture PicSync{400, 120};
  LocatorSettings settings;
  LocatedStrike strike;
  std::unique_ptr<StrikeLocator> locator;
  std::unique_ptr<MapView> mapView;
};

// Hands one detection to the locator: this station's own (`local`), or one
// that slot `slot`'s station sent. `time` is the sample count the pairing
// takes. True when a strike was located.
bool Locate(LocatorStation& st, int slot, double direction, double energy, double time, bool local);

// Stores 40 pairs of slots 1 and 2 of the last half hour in st.ring: raw
// bearings all round the half circle.
void StoreFixedPairs(LocatorStation& st);

// The full redraw's re-location of the stored pairs in st.ring, with the
// map's geometry as slot 0 holds it.
void Relocate(LocatorStation& st);

}  // namespace pv::fuzz
