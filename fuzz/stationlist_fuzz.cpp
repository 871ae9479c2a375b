// "StationList.dat" as the user edits it: read into the slots, shown in
// the station choice, matched against a peer's announcement, and written
// and read back three times. What one reading and writing made of the file
// must stay as it is through the next: the station rewrites its list
// whenever a station changes, so a file that changes at every round loses
// what it held. (The first writing may still change: slots the file did
// not reach are written as they were, and read back as every reading
// leaves a slot.)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/controls.h"
#include "core/globe.h"
#include "fuzz/fuzzenv.h"
#include "fuzz/stations.h"
#include "location/builtinmap.h"

// The station is made before the first input: making it is not the
// reader's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)pv::fuzz::ListedStations::Shared();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  fuzz::WriteInput(kStationListFile, fuzz::AsText(data, size));
  fuzz::ListedStations& st = fuzz::ListedStations::Shared();
  st.list->StationListGet();
  ListControl choice;
  st.list->StationListTo(choice);
  // The icons are placed from the positions read.
  for (int i = 1; i <= kNumberOfMappers; ++i) {
    const ClassMapper& m = *st.mappers[static_cast<std::size_t>(i)];
    if (!m.MapperActive()) continue;
    double x = 0, y = 0;
    GlobeToMapXY(C_DEFAULTMAP.longitude, C_DEFAULTMAP.latitude, C_DEFAULTMAP.radiusKm, m.Longitude, m.Latitude,
                 x, y);
  }
  (void)st.list->StationGet("192.0.2.7");
  int16_t slot = -1;
  st.list->StationListUpdateRemote({"", "Ridge Top", "11.58", "48.15"}, "192.0.2.7", "", "192.0.2.1", slot);

  st.list->StationListSave();
  st.list->StationListGet();
  st.list->StationListSave();
  const std::string first = st.env.files.ReadAll(kStationListFile);
  st.list->StationListGet();
  st.list->StationListSave();
  const std::string second = st.env.files.ReadAll(kStationListFile);
  if (first != second) {
    std::size_t at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
    std::fprintf(stderr, "fuzz: the list changed at its second save, byte %zu:\n%.200s\n---\n%.200s\n", at,
                 first.c_str() + (at > 60 ? at - 60 : 0), second.c_str() + (at > 60 ? at - 60 : 0));
    std::abort();
  }
  return 0;
}
