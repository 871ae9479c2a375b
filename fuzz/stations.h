#pragma once
// A station list with all it touches, in the process's working folder:
// slots 1 and 2 listed (one by address, one by host name), the others free.
// The readers that register a peer write into it.
//
// Making the 101 slots costs more than most inputs, so a target keeps one
// for the process (Shared()) and resets it before each input.
#include <memory>
#include <string>

#include "core/controls.h"
#include "fuzz/fuzzenv.h"
#include "location/mapper.h"
#include "location/stationlist.h"

namespace pv::fuzz {

struct ListedStations {
  // The process's list, reset to the state above.
  static ListedStations& Shared();

  ListedStations();
  // Every slot back to free, slots 1 and 2 listed again, and a new list
  // object (nothing pending).
  void Reset();
  ListedStations(const ListedStations&) = delete;
  ListedStations& operator=(const ListedStations&) = delete;

  ReportingEnv env;
  MapperArray mappers;
  CheckBox optUpdate;
  ListControl cmbRemoteHost;
  std::unique_ptr<StationList> list;
};

}  // namespace pv::fuzz
