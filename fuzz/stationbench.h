#pragma once
// A whole station without its window and without a connection, for the
// targets that drive the network's handlers as the station wires them: a
// peer's answer to a ping goes through the station's slots into the station
// list, the online list and the map's icons; a client socket's block goes
// through the road of a peer's detection into the read-outs, the strike
// locator and the station list.
//
// The station is made once per process and only the parts of a start-up
// that these handlers rely on are run: the slots and their correlators,
// the station list read from a fixed "StationList.dat", the built-in map's
// geometry with the listed stations' icons placed on it, the sockets with
// their tags, the alarm. Nothing listens and nothing connects; the client
// sockets' peer address reads as empty.
//
//   slot 1  "Ridge Top" at 192.0.2.7, the shown station, client socket 0
//   slot 2  "Lakeside" at the host name lakeside.example, client socket 1
//   203.0.113.66 is on the ignore list.
#include <string>

#include "fuzz/fuzzenv.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "station/station.h"

namespace pv::fuzz {

inline constexpr const char* kIgnoredPeer = "203.0.113.66";

struct StationBench {
  // The process's station, reset to the state above.
  static StationBench& Shared();

  StationBench();
  // Fresh slots read from the fixed list, fresh correlators, an empty
  // ring, plot and online list, the sockets' tags and nothing waiting on
  // them, no pending error, the options of the road off.
  void Reset();
  StationBench(const StationBench&) = delete;
  StationBench& operator=(const StationBench&) = delete;

  // Stops the process when the station holds a pending error: a handler
  // that must not fail on what a peer sends left one quietly.
  void ExpectNoError(const char* after) const;

  ManualClock clock;
  NoReportBox box;
  RecordingTerminator end;
  RecordingLauncher launcher;
  Files files{WorkFolder()};
  SettingsStore store;
  Station station;
};

}  // namespace pv::fuzz
