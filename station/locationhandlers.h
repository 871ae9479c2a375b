#pragma once
// The station's side of strike location: what ties the station slots, their
// correlators, the ring of stored pairs, the map's plot history and the
// alarm to the detection road, the heartbeat, start-up and shut-down
// and the synchronisation page.
//
// Every detection of this station goes to the slot of every client socket
// that carries a station tag (connected or not), each socket's slot with
// that socket's synchronisation picture and read-outs; a detection a peer
// sends goes to the slot of the socket it came on. A located strike goes to
// the link viewer and, when close strikes come fast enough, to the alarm.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/errorlog.h"
#include "core/fileread.h"
#include "core/form.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "core/stopwatch.h"
#include "detection/detector.h"
#include "location/correlatorenv.h"
#include "location/locator.h"
#include "location/mapview.h"
#include "network/detectionline.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/locale.h"
#include "platform/proc.h"
#include "station/stationstate.h"

namespace pv {

struct LocationHandlersEnv {
  LocationState& location;
  // The client sockets and their tags, the shown station's socket and the
  // link socket.
  NetworkState& net;
  // The sample-clock rate model (the clock read-out) and the detector's
  // energy limit (MinStrength).
  DetectionState& detection;
  FormControls& form;
  // Set while start-up runs: the map load waits for its one run at the end.
  const bool& bInitialising;
  const SettingsMirrors& settings;
  CorrelatorEnv& corr;
  // Locates each detection and shows it.
  MapView& mapView;
  // The clock, the working folder, the locale and the pending error.
  const Services& services;
  PreciseTimeState& preciseTime;
  Launcher& launcher;
  // Blocks the thread for the given milliseconds; may be empty.
  std::function<void(int)> sleep;
};

class LocationHandlers {
 public:
  explicit LocationHandlers(LocationHandlersEnv env);
  LocationHandlers(const LocationHandlers&) = delete;
  LocationHandlers& operator=(const LocationHandlers&) = delete;

  // ---- start-up, in this order --------------------------------------------
  // Every slot's correlator takes the station's environment, and prepares
  // the first synchronisation picture.
  void AttachCorrelators(Proc& p);
  // The ring of stored pairs from "pMA.dat"; whether it read whole.
  FileRead LoadPairRing();
  // Every slot's calibration table (after the station list and the own
  // position are read); the damaged files among them.
  std::vector<std::pair<std::string, FileRead>> LoadCalibrationTables();
  // The alarm, with the rate and distance read from the settings.
  void MakeAlarm();

  // ---- shut-down -------------------------------------------------------------
  // Every changed calibration table, slots 0 to 100, 10 ms apart; a table
  // that cannot be written costs only itself.
  void SaveCalibrationTables(Proc& p);
  void SavePairRing();

  // ---- the detection road --------------------------------------------------------
  // Our own detection with every listened station, each step a statement of
  // `p`: the slot locates; the socket's time-difference read-out; "Scan"
  // switched off once the shown station locates with steady pairing; the
  // link viewer. Then every strike located with any of them goes to the
  // alarm, in socket order.
  void LocateLocal(Proc& p, const LocalDetection& d);
  // A peer's detection on client socket `client`, whose tag names `slot`:
  // the slot locates, the link viewer, the alarm.
  void LocateRemote(int16_t client, int16_t slot, const ReceivedDetection& d);
  // The bearing the displays show for a measured one: with "Display angle
  // corrections" checked, the calibrated bearing of this station (slot 0's
  // table and the local correction angle), else the measured one.
  double DisplayedDirection(double measured);

  // ---- the heartbeat --------------------------------------------------------------
  // Every second: the directions between this station and the shown one.
  void ShowStationDirections();
  // Once a minute: the clock read-out (this station's sample-clock rate,
  // the shown station's clock figure and their difference).
  void DisplayClockDrift();
  // Once a minute: repaints the strike history so that the age colours
  // move on.
  void RepaintStrikes();
  // Once a minute, while "Scan" is checked: one step of the clock-drift
  // scan of the shown station.
  void ScanStep();
  // Once a minute: reloads the station list after an outside change, and
  // has the map redrawn (`redrawMap`) after a change of the list or of the
  // map picture's files.
  void ReloadChangedFiles(const std::function<void()>& redrawMap);

  // ---- the synchronisation page ----------------------------------------------------
  // The pre-drift box: the shown station's correlator takes the value.
  void SetPreDrift(double value);
  void cmdClearPicSync_Click();
  void cmdLeft_Click();
  void cmdRight_Click();
  // A click on synchronisation picture `index` or, with the shown socket's
  // index, on one of the read-outs.
  void PicSync_Click(int16_t index);

  // Every strike located, with the slot that located it, as it goes to
  // the link viewer; for tracing and tests.
  std::function<void(const ClassMapper& slot, const LocatedStrike&)> onLocated;

  // What the locator reads of the settings.
  LocatorSettings Settings() const;
  // What the locator draws on for client socket `client`.
  MapUpdateView View(int16_t client);

 private:
  // A located strike to the link viewer (a longitude beyond 180 is brought
  // into -180 to 180 in `strike`).
  void UpdateLink(LocatedStrike& strike);
  // A located strike to the alarm.
  void Alarm(const LocatedStrike& strike);
  SyncReadouts Readouts(int16_t client);

  LocationHandlersEnv e_;
  // The last texts of each client socket's txtDiffTime: the estimate, the
  // pre-drift and the window's variance mostly stay from one detection to
  // the next.
  std::vector<std::array<FormattedNumber, 3>> diffTimeTexts_;
};

}  // namespace pv
