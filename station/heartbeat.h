#pragma once
// The station's heartbeat: one timer, once a second, and every sixtieth
// second the minute's work besides. The whole order of the second and of
// the minute stands here, in Second and Minute: each duty is one named
// step, taken in that order; each step hands the work to the subsystem
// that owns it (detection, location, the network, publishing and the map).
// The network's steps are NetworkHandlers' (network/supervision.cpp); the
// heartbeat decides when they run. The whole second is one procedure,
// "Timer3_Timer", whose failing statements are skipped: one duty that
// fails costs only itself.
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
#include "station/stationchooser.h"
#include "station/calibrationhandlers.h"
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
  StationChooser& stationChooser;
  CalibrationHandlers& calibration;
  Publisher& publisher;
};

class Heartbeat {
 public:
  explicit Heartbeat(HeartbeatEnv env);
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

  // Once a second: Second with this heartbeat's own steps and the
  // network's, as the procedure "Timer3_Timer".
  void Timer3_Timer();

  // The order of one second, each step a statement of the procedure `p`:
  // the station's own steps are `own`'s, the network's `net`'s. The
  // heartbeat takes it with itself and its network handlers; a test may
  // take it with steps that only note their names.
  template <class Own, class Net>
  static void Second(Proc& p, Own& own, Net& net);

  Timer Timer3;  // enabled at start-up, every 1000 ms
  std::unique_ptr<CStopWatchMM> StopWatchTimer3;  // made at start-up

 private:
  // The minute's work, in its order (Second takes it on the minute's second).
  template <class Own, class Net>
  static void Minute(Proc& p, Own& own, Net& net);

  // ---- every second, besides the network's steps ----
  void ShowStationDirections(Proc& p);
  void SaveStationList(Proc& p);
  // Counts the second: true once every 60 calls, on the minute's second.
  bool MinuteTurned();
  void ColourStations(Proc& p);
  void DayChange(Proc& p);

  // ---- the minute, besides the network's steps ----
  void ShowOwnClockFigure(Proc& p);
  void ShowClockDrift(Proc& p);
  // While the noise log is on.
  void WriteNoiseLog(Proc& p);
  void ResetThresholdRange();
  void RepaintStrikes(Proc& p);
  void Publish(Proc& p);
  void ScanShownStation(Proc& p);
  // A procedure of its own, which leaves at its first failure.
  void ReloadChangedFiles();
  // Every fifth minute, while LearnSiteError is on.
  void LearnSiteErrors(Proc& p);

  HeartbeatEnv e_;
  int16_t minuteCounter_ = 0;  // the minute's work runs when it turns 0
  int16_t learnMinutes_ = 0;   // the site learning runs when it turns 0
  // The station list's save failed the last time it was tried: it is tried
  // again each second, but its failure is logged once until it succeeds.
  bool stationListSaveFailing_ = false;
};

template <class Own, class Net>
void Heartbeat::Second(Proc& p, Own& own, Net& net) {
  own.ShowStationDirections(p);
  net.PingRound(p);
  own.SaveStationList(p);
  const bool minute = own.MinuteTurned();
  if (minute) Minute(p, own, net);
  if (net.AddressChanged(p)) return;  // every connection starts again next second
  net.DropSilentPeers(p);
  auto& server = net.ServerRound(p);
  net.ShowClientState(p);
  net.CloseHeldSockets(p, server);
  net.Reconnect(p);
  if (minute) own.ColourStations(p);
  net.Listen(p);
  own.DayChange(p);
}

template <class Own, class Net>
void Heartbeat::Minute(Proc& p, Own& own, Net& net) {
  own.ShowOwnClockFigure(p);
  own.ShowClockDrift(p);
  own.WriteNoiseLog(p);
  own.ResetThresholdRange();
  own.RepaintStrikes(p);
  own.Publish(p);
  own.ScanShownStation(p);
  net.WatchClientSockets(p);
  net.ListOwnStationOnline(p);
  net.ShowOnlineList(p);
  net.RelayOnlineStation(p);
  own.ReloadChangedFiles();
  own.LearnSiteErrors(p);
}

}  // namespace pv
