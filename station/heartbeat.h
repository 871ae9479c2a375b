#pragma once
// The station's heartbeat: one timer, once a second, and every sixtieth
// second the minute's work besides. Each duty is one named step, taken in
// this order; each step hands the work to the subsystem that owns it
// (detection, location, the network, publishing and the map). The order
// of the second is the network's (NetworkHandlers::HeartbeatSecond), which
// takes the station's own duties at their places, so that the network's
// tests take its steps as the station does. The whole second is one
// procedure, "Timer3_Timer", whose failing statements are skipped: one
// duty that fails costs only itself.
//
//   every second: the directions to the shown station, the ping round, the
//   station list's pending save, [the minute], the marker file of a changed
//   address (which ends the second), the silent peers, the server round,
//   the shown client's state, the held sockets, the reconnects, [the
//   station colours, on the minute's second], listening, the day change;
//
//   the minute: this station's clock figure, the clock read-out, the noise
//   log, the threshold range, the strike repaint, publishing, the clock
//   scan of the shown station, the idle clients, this station on the online
//   list, the online list shown and relayed, the reload of files changed
//   outside the program, and every fifth minute the site learning.
#include <cstdint>
#include <memory>

#include "core/publish.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "core/stopwatch.h"
#include "location/map.h"
#include "network/network.h"
#include "platform/proc.h"
#include "platform/timer.h"
#include "station/locationhandlers.h"
#include "station/maphandlers.h"
#include "station/stationstate.h"

namespace pv {

struct HeartbeatEnv {
  const Services& services;  // the pending error, the clock, the folder, the locale
  const SettingsMirrors& settings;
  DetectionState& detection;  // the sample-clock model and the thresholds
  LocationState& location;    // the station list and this station's slot
  const CheckBox& OptionScan;
  NetworkHandlers& network;
  LocationHandlers& locationHandlers;
  MapRedraw& map;
  MapHandlers& mapHandlers;
  Publisher& publisher;
};

class Heartbeat {
 public:
  explicit Heartbeat(HeartbeatEnv env);
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

  // Once a second.
  void Timer3_Timer();

  Timer Timer3;  // enabled at start-up, every 1000 ms
  std::unique_ptr<CStopWatchMM> StopWatchTimer3;  // made at start-up

 private:
  // ---- every second, besides the network's steps ----
  void ShowStationDirections(Proc& p);
  void SaveStationList(Proc& p);
  // The minute's second: true once every 60 calls.
  bool MinuteTurned();
  // The minute's work before the network's minute steps, and after them.
  void MinuteFirst(Proc& p);
  void MinuteLast(Proc& p);
  void ColourStations(Proc& p);
  void DayChange(Proc& p);

  // ---- the minute, besides the network's steps ----
  void ShowOwnClockFigure(Proc& p);
  void ShowClockDrift(Proc& p);
  void WriteNoiseLog(Proc& p);
  void ResetThresholdRange();
  void RepaintStrikes(Proc& p);
  void Publish(Proc& p);
  void ScanShownStation(Proc& p);
  void ReloadChangedFiles();
  // Every fifth minute, while LearnSiteError is on.
  void LearnSiteErrors(Proc& p);

  HeartbeatEnv e_;
  int16_t minuteCounter_ = 0;  // the minute's work runs when it turns 0
  int16_t learnMinutes_ = 0;   // the site learning runs when it turns 0
  HeartbeatDuties duties_;     // its own steps, for the network's order
  // The station list's save failed the last time it was tried: it is tried
  // again each second, but its failure is logged once until it succeeds.
  bool stationListSaveFailing_ = false;
};

}  // namespace pv
