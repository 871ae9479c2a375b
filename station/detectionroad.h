#pragma once
// The road of every detection: the one place that lists, in order, where a
// detection of this station and a detection of a peer are handed on.
//
// Our own detection leaves the detector at a pulse end (LocalDetection) and
// goes, each hand-off one statement of the detection tick (reported once per
// error number; Retry runs that hand-off again, Ignore goes on with the
// next):
//   1. the daily detection log;
//   2. the queue to the peers connected to us;
//   3. the sample-clock rate model;
//   4. strike location with every listened station (see Local());
//   5. the direction and energy read-outs;
//   6. the direction display, the displayed range, the opposite direction
//      with "Mod 180", and the 24-hour history for a good line fit; with
//      "Display angle corrections" checked they show the calibrated
//      bearing, while the log, the peers and the location take the measured
//      one.
//
// A peer's detection comes as a line that network/ has taken apart
// (ReceivedDetection); the whole road of one line is one statement of the
// data handler, as the line is. It goes:
//   1. the read-out and the direction display when it is the shown station's;
//   2. the received-detection trace;
//   3. strike location with this station's detections (see Remote());
//   4. the sending station's position and name in the station list.
// A line whose time cannot be read stops after step 1, one whose sender
// fields are bad after step 3; either ends the rest of its block.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/form.h"
#include "core/mathutil.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "core/stopwatch.h"
#include "detection/clockdrift.h"
#include "detection/detectionlog.h"
#include "detection/detector.h"
#include "detection/displays.h"
#include "location/stationlist.h"
#include "network/detectionline.h"
#include "network/network.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/proc.h"
#include "platform/socket.h"
#include "station/locationhandlers.h"

namespace pv {

// A fit error below this percentage puts the detection on the history.
inline constexpr double kHistoryFitErrorLimit = 10.0;

struct DetectionRoadEnv {
  FormControls& form;
  const SettingsMirrors& settings;
  const DetectorSettings& detectorOptions;  // "Mod 180"
  RadarTrail& trail;
  const ColourTables& colours;
  ReportEnv& report;
  const Services& services;  // the clock and the locale of the read-outs
  PreciseTimeState& preciseTime;
  // Made at start-up; a detection before that raises 91 in its hand-off.
  std::unique_ptr<ClassClockDrift>& clockDrift;
  std::unique_ptr<StationList>& stationList;
  // Queues the detection for the peers connected to us.
  NetworkHandlers& network;
  // Strike location with every listened station, each step a statement of
  // the tick, and of a peer's detection on the slot its socket's tag
  // names; a located strike goes to the link viewer and the alarm. And the
  // bearing the displays show for a measured one.
  LocationHandlers& location;
};

class DetectionRoad {
 public:
  explicit DetectionRoad(DetectionRoadEnv env) : e_(std::move(env)) {}

  // Hands our own detection on; each hand-off is a statement of `p`.
  void Local(Proc& p, const LocalDetection& d);

  // Hands on a peer's detection received on client socket `from`, whose tag
  // names `slot`; `line` is the line as it came. False when the rest of the
  // block is dropped.
  bool Remote(const Socket& from, int16_t slot, ReceivedDetection& d, const std::string& line);

  // Every detection of this station, as it is handed on; for tracing and
  // tests.
  std::function<void(const LocalDetection&)> onLocalDetection;
  // Every detection a peer sends, as it arrives; for tracing and tests.
  std::function<void(int16_t slot, const ReceivedDetection&, const std::string& line)> onRemoteDetection;

 private:
  // ---- our own detection ----
  void LogDetection(const LocalDetection& d);
  void QueueForPeers(const LocalDetection& d);
  void OfferToClockModel(const LocalDetection& d);
  // Strike location with every listened station: for each client socket
  // that carries a station tag, the slot's mapper takes the detection as
  // the local side of a pair, shows the slot's time difference, switches
  // "Scan" off once the shown station pairs steadily and sends a located
  // strike to the link viewer; then a located strike goes to the alarm.
  void LocateWithListenedStations(Proc& p, const LocalDetection& d);
  void ShowDirectionText(const LocalDetection& d);
  void ShowEnergyText(const LocalDetection& d);
  void ShowOnDisplays(Proc& p, const LocalDetection& d);

  // ---- a peer's detection ----
  void ShowReceived(int16_t slot, ReceivedDetection& d);
  void Trace(int16_t slot, const ReceivedDetection& d, const std::string& line);
  // Strike location: the slot's mapper takes the detection as the remote
  // side of a pair, and a located strike goes to the link viewer and the
  // alarm.
  void LocateWithOwnDetections(const Socket& from, int16_t slot, const ReceivedDetection& d);
  void UpdateSender(const Socket& from, int16_t slot, const ReceivedDetection& d);

  DetectionRoadEnv e_;
};

}  // namespace pv
