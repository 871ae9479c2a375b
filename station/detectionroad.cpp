/*
 * Carries a detection through the station's outputs. Local takes one of our own detections and
 * runs each output (log, peers, clock model, location, read-outs, displays) as a separate
 * statement of the tick's Proc, so one failing output is reported alone while the others still
 * run. Remote takes a line from a peer: it shows it, drops it if its time is invalid, traces it,
 * locates it against our own detections, and only then updates the sender's station list entry.
 * Remote returns false when the time is invalid or the sender fields are invalid, and true
 * otherwise.
 */
#include "station/detectionroad.h"

#include <string>

#include "core/datetext.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "platform/checked.h"
#include "platform/vberror.h"
#include "station/detectionhandlers.h"

namespace pv {

namespace {

// Only the value 1 counts as checked; any other value counts as unchecked.
bool Checked(const CheckBox& box) { return box.Value() == 1; }

}  // namespace

// ---- our own detection ---------------------------------------------------------

void DetectionRoad::Local(Proc& p, const LocalDetection& d) {
  // This observer runs outside p, so a failure in it is not caught as a statement and stops the
  // rest of Local.
  if (onLocalDetection) onLocalDetection(d);
  p([&] { LogDetection(d); });
  p([&] { QueueForPeers(d); });
  p([&] { OfferToClockModel(d); });
  // Location gets p itself and splits its own work into statements.
  LocateWithListenedStations(p, d);
  p([&] { ShowDirectionText(d); });
  p([&] { ShowEnergyText(d); });
  ShowOnDisplays(p, d);
}

void DetectionRoad::LogDetection(const LocalDetection& d) {
  FileUpdate(e_.report, d.time, d.direction, d.energyDb, d.sampleClock, d.tickMs);
}

void DetectionRoad::QueueForPeers(const LocalDetection& d) {
  e_.network.QueueDetectionMessage(d.time, d.direction, d.energyDb, d.sampleClock, d.tickMs);
}

void DetectionRoad::OfferToClockModel(const LocalDetection& d) {
  // With no clock model the step fails and p reports it; the other steps still run.
  if (!e_.clockDrift) Raise(kErrObjectNotSet);
  e_.clockDrift->Update(PreciseNow(e_.preciseTime, e_.services.clock), d.sampleClock);
}

void DetectionRoad::LocateWithListenedStations(Proc& p, const LocalDetection& d) {
  e_.location.LocateLocal(p, d);
}

void DetectionRoad::ShowDirectionText(const LocalDetection& d) {
  e_.form.Text3.SetText(Format(d.direction, kDegreePattern, e_.services.locale) + "  " +
                        Format(d.fitError, "0.0 ", e_.services.locale) + "%  N:" + Format(d.fitPoints, "0", e_.services.locale));
}

void DetectionRoad::ShowEnergyText(const LocalDetection& d) {
  e_.form.Text4.SetText(Format(d.energyDb, "00.0 dB", e_.services.locale) + "  " + NumberText(d.sampleClock, e_.services.locale));
}

void DetectionRoad::ShowOnDisplays(Proc& p, const LocalDetection& d) {
  FormControls& f = e_.form;
  const SettingsMirrors& m = e_.settings;
  // With "Display angle corrections" checked the displays show the
  // calibrated bearing (slot 0's calibration table plus the local
  // correction angle); the log, the peers and the location keep the
  // measured one.
  double direction = d.direction;
  // direction starts as the measured bearing, so if the correction fails the displays still draw
  // the measured one.
  p([&] { direction = e_.location.DisplayedDirection(d.direction); });
  // While the remote station is shown, the radar draws only its pulses (see ShowReceived) and our
  // own are left off.
  const bool remoteShow = Checked(f.OptionRemoteShow);
  if (!remoteShow) {
    p([&] {
      RadarUpdate(e_.trail, f.Picture1, f.Picture9, direction, d.energyDb, m.iDisplayAmpMin, m.iDisplayAmpMax,
                  kLocalPulseColour, e_.report);
    });
  }
  // Writing the range boxes runs their editors, which keep the range valid.
  // A box the user is typing into takes the range when the typing ends.
  p([&] { f.txtMindB.Restate(std::to_string(m.iDisplayAmpMin) + " dB"); });
  p([&] { f.txtMaxdB.Restate(std::to_string(m.iDisplayAmpMax) + " dB"); });
  // The mirrored point: a bearing of 30 also plots at 210.
  if (e_.detectorOptions.Mod180 && !remoteShow) {
    p([&] {
      RadarUpdate(e_.trail, f.Picture1, f.Picture9, direction + 180, d.energyDb, m.iDisplayAmpMin,
                  m.iDisplayAmpMax, kLocalPulseColour, e_.report);
    });
  }
  // Only detections whose fit error is under the limit reach the history display.
  if (d.fitError < kHistoryFitErrorLimit) {
    p([&] {
      UpdateDisplay(e_.services.clock.Now(), direction, d.energyDb, m.iDisplayAmpMin, m.iDisplayAmpMax, f.Picture5,
                    e_.colours, e_.report);
    });
  }
}

// ---- a peer's detection ------------------------------------------------------------

bool DetectionRoad::Remote(const Socket& from, int16_t slot, ReceivedDetection& d, const std::string& line) {
  // Runs before the time check, so a line with an invalid time still updates the read-out and the
  // radar.
  ShowReceived(slot, d);
  if (!d.timeValid) return false;
  Trace(slot, d, line);
  LocateWithOwnDetections(from, slot, d);
  // The location has already run by now; only the sender update is skipped.
  if (d.senderFields == ReceivedDetection::Sender::kInvalid) return false;
  UpdateSender(from, slot, d);
  return true;
}

void DetectionRoad::ShowReceived(int16_t slot, ReceivedDetection& d) {
  FormControls& f = e_.form;
  const SettingsMirrors& m = e_.settings;
  // Both the read-out and the bearing turn apply only to the shown slot; the bearings of other
  // slots reach the pairing unturned. With the antenna option checked, a bearing of 30 becomes
  // 150.
  if (slot != m.MapperIndex) return;
  // The peer's clock offset is its time minus ours, read once before formatting.
  const double now = e_.services.clock.Now();
  try {
    const LocaleProfile& locale = e_.services.locale;
    f.txtDateRecv.SetText(JoinText({FormatDate(d.remoteTime, "HH:MM:SS", locale), " ",
                                    DateTimeText(d.remoteTime - now, locale), ", ", Format(d.direction, "000.0", locale),
                                    ", ", Format(d.energy, "000.0", locale)}));
  } catch (const VbError&) {
    // A peer's date far from ours has no text form; the read-out waits for
    // the next line.
  }
  // The shown station's antenna option turns the bearing it sent; the
  // turned bearing is what the pairing takes.
  if (f.OptionRemoteCWCCW.Value() == 1) d.direction = 180 - d.direction;
  if (f.OptionRemoteShow.Value() == 1) {
    RadarUpdate(e_.trail, f.Picture1, f.Picture9, d.direction, d.energy, m.iDisplayAmpMin, m.iDisplayAmpMax,
                kRemotePulseColour, e_.report);
  }
}

void DetectionRoad::Trace(int16_t slot, const ReceivedDetection& d, const std::string& line) {
  if (onRemoteDetection) onRemoteDetection(slot, d, line);
}

void DetectionRoad::LocateWithOwnDetections(const Socket& from, int16_t slot, const ReceivedDetection& d) {
  e_.location.LocateRemote(from.Index, slot, d);
}

void DetectionRoad::UpdateSender(const Socket& from, int16_t slot, const ReceivedDetection& d) {
  // Sender states other than valid and invalid pass Remote with true but change nothing here.
  if (d.senderFields != ReceivedDetection::Sender::kValid) return;
  StationList& list = *e_.stationList;
  const StationAnnouncement& a = d.sender;
  const std::string peer = from.RemoteHostIP();
  // An announcement that does not match the slot's station leaves the list as it is.
  if (!list.IsStation(slot, a.name, peer, a.longitude, a.latitude)) return;
  bool changed = false;
  list.UpdateStation(slot, a.name, peer, a.longitude, a.latitude, changed, from.RemoteHost());
  // Saving is deferred and happens only when the update reported a change.
  if (changed) list.StationListSaveLater();
}

}  // namespace pv
