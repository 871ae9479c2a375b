/*
 * Connects the location subsystem to the form and settings. Start-up and shut-down attach
 * correlators, load and save the pair ring and calibration tables, and make the strike alarm.
 * LocateLocal and LocateRemote pass a detection to MapUpdate with a fresh Settings snapshot and
 * the client's View, then send any result to the link, the onLocated hook and the alarm. The
 * heartbeat methods fill the direction and clock read-outs, repaint strikes, step the drift scan
 * and reload changed files. The synchronisation-page handlers act on the picture and read-outs of
 * the client that ClientIndex selects.
 */
#include "station/locationhandlers.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/globe.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "location/alarm.h"
#include "location/builtinmap.h"
#include "location/calibration.h"
#include "location/histogram.h"
#include "location/pairring.h"
#include "location/stationlist.h"
#include "network/linkline.h"
#include "platform/checked.h"
#include "platform/vberror.h"

namespace pv {

namespace {

// The calibration tables are saved this far apart at shut-down.
constexpr int kCalibrationSavePauseMs = 10;

}  // namespace

LocationHandlers::LocationHandlers(LocationHandlersEnv env) : e_(std::move(env)) {}

// ---- start-up and shut-down ---------------------------------------------------------

void LocationHandlers::AttachCorrelators(Proc& p) {
  MapperArray& mappers = e_.location.Mappers;
  // The shown socket is not chosen yet: every slot prepares the first
  // picture.
  PictureBox& first = e_.form.PicSync.at(0);
  // Empty slots are skipped. Attach and InitPicSync are separate statements, so a failed attach
  // still lets the picture be prepared.
  for (auto& m : mappers) {
    if (!m) continue;
    p([&] { m->Corr->Attach(e_.corr); });
    p([&] { InitPicSync(first); });
  }
}

FileRead LocationHandlers::LoadPairRing() { return LoadpMA(e_.location.ring, e_.services.files, e_.services.clock); }

std::vector<std::pair<std::string, FileRead>> LocationHandlers::LoadCalibrationTables() {
  return pv::LoadCalibrationTables(e_.location.Mappers, e_.services.files);
}

void LocationHandlers::MakeAlarm() {
  auto& alarm = e_.location.cStrikeAlarm;
  // Assigning the new alarm releases any earlier one. Its rate and distance come from the settings
  // at this call.
  alarm = std::make_unique<ClassAlarm>(AlarmEnv{e_.services, e_.launcher});
  alarm->Init(e_.settings.AlarmRate, e_.settings.AlarmDistance);
}

void LocationHandlers::SaveCalibrationTables(Proc& p) {
  for (auto& m : e_.location.Mappers) {
    if (!m) continue;
    p([&] { m->Save(e_.services.files, e_.services.locale); });
    // The pause runs only when a sleep function was supplied.
    if (e_.sleep) e_.sleep(kCalibrationSavePauseMs);
  }
}

void LocationHandlers::SavePairRing() { SavepMA(e_.location.ring, e_.services.files, e_.services.locale); }

// ---- the detection road -----------------------------------------------------------------

LocatorSettings LocationHandlers::Settings() const {
  const SettingsMirrors& m = e_.settings;
  const FormControls& f = e_.form;
  // Built anew on each detection, so form options changed since the last detection take effect at
  // once.
  LocatorSettings s;
  s.MinStrength = e_.detection.detector.opt.MinStrength;
  s.optFocus = static_cast<int16_t>(f.optFocus.Value());
  s.LocalCorrectionAngle = m.LocalCorrectionAngle;
  s.OptionClockDriftCompensation = static_cast<int16_t>(f.OptionClockDriftCompensation.Value());
  s.Longitude = m.Longitude;
  s.Latitude = m.Latitude;
  s.AngularSeparation = m.AngularSeparation;
  s.Age = m.Age;
  s.FocusWindow = m.FocusWindow;
  s.TOAFilter = m.TOAFilter;
  // Only a checkbox value of exactly 1 turns this on.
  s.OptionLogLocalRemote = f.OptionLogLocalRemote.Value() == 1;
  s.HomeX = e_.location.HomeX;
  s.HomeY = e_.location.HomeY;
  return s;
}

MapUpdateView LocationHandlers::View(int16_t client) {
  FormControls& f = e_.form;
  const auto k = static_cast<std::size_t>(client);
  // The two map pictures are shared. The sync picture and labels come from the client's own array
  // entries, and at() throws for a client outside those arrays.
  return MapUpdateView{f.Picture4,
                       f.Picture8,
                       f.PicSync.at(k),
                       &f.lblAvgDiffTime.at(k),
                       &f.lblPrevAvgDiffTime.at(k),
                       &f.lblRemoteSampleCountCorrelated.at(k),
                       &f.lblRemoteSampleCount.at(k),
                       &f.txtLocal,
                       &f.txtRemote,
                       &f.lblStrikeCount4,
                       &e_.location.bearings};
}

void LocationHandlers::LocateLocal(Proc& p, const LocalDetection& d) {
  NetworkState& n = e_.net;
  // Every strike this detection located, one per client socket at most,
  // in socket order: each goes to the alarm once every slot has taken the
  // detection, so that a slot that pairs nothing after one that located
  // does not hide that strike.
  std::vector<LocatedStrike> strikes;
  const LocatorSettings s = Settings();
  // With "RTClock" the pairing runs on the tick's milliseconds, which the
  // peers send too; otherwise on the sample clock.
  const double time = e_.settings.RTClock ? d.tickMs / 10.0 : d.sampleClock;
  for (int16_t k = 0; k < n.NumClients; ++k) {
    const Socket& socket = *n.sckClient.at(static_cast<std::size_t>(k));
    // A socket without a tag is tied to no station, so it takes no part in pairing.
    if (socket.Tag.empty()) continue;
    ClassMapper* slot = nullptr;
    // The tag is read as a number that chooses the slot. If this statement fails, slot stays null
    // and the socket is skipped.
    p([&] { slot = &Slot(e_.location.Mappers, CInt(ValDot(socket.Tag))); });
    if (slot == nullptr) continue;
    LocatedStrike located;
    p([&] {
      located = e_.mapView.MapUpdate(*slot, {s.HomeX, s.HomeY, d.direction, d.energyDb, time, true, d.fitError}, s,
                                     View(k));
    });
    if (located.located() && onLocated) onLocated(*slot, located);
    const ClassCorrelator& c = *slot->Corr;
    p([&] {
      const auto at = static_cast<std::size_t>(k);
      // The formatter list grows as needed, so each client keeps its own three formatters.
      if (diffTimeTexts_.size() <= at) diffTimeTexts_.resize(at + 1);
      auto& texts = diffTimeTexts_[at];
      const LocaleProfile& locale = e_.services.locale;
      // For example, lmY 12.7, dPreDrift -3.2 and a variance mean of 41.26 give "12 D -4 V 41.3",
      // because floor rounds -3.2 down to -4.
      e_.form.txtDiffTime.at(at).SetCaption(JoinText({texts[0].Text(std::floor(c.lmY), "", locale), " D ",
                                                      texts[1].Text(std::floor(c.dPreDrift), "", locale), " V ",
                                                      texts[2].Text(c.Median.VarianceMean(), "0.0", locale)}));
    });
    // The scan has found the drift once the shown station locates with a
    // steady window.
    if (located.located() && slot->MapperIndex == e_.settings.MapperIndex &&
        c.Median.VarianceMean() < ClassCorrelator::kSteadyLimit)
      p([&] { e_.form.OptionScan.SetValue(0); });
    // The link is updated for every tagged socket, whether or not a strike was located.
    p([&] { UpdateLink(located); });
    if (located.located()) strikes.push_back(located);
  }
  // Each alarm update is its own statement, so one that fails does not stop the rest.
  for (const LocatedStrike& strike : strikes) p([&] { Alarm(strike); });
}

void LocationHandlers::LocateRemote(int16_t client, int16_t slot, const ReceivedDetection& d) {
  ClassMapper& m = Slot(e_.location.Mappers, slot);
  // A peer's detection is placed at the slot's remote position with a fit error of 0. With no Proc
  // here, any failure passes to the caller.
  LocatedStrike located = e_.mapView.MapUpdate(m, {m.RemoteX, m.RemoteY, d.direction, d.energy, d.time, false, 0.0},
                                               Settings(), View(client));
  if (located.located() && onLocated) onLocated(m, located);
  UpdateLink(located);
  if (located.located()) Alarm(located);
}

void LocationHandlers::UpdateLink(LocatedStrike& l) {
  // The last field is -1 for a rejected strike and 0 otherwise.
  pv::UpdateLink(e_.net.sckLink, PreciseNow(e_.preciseTime, e_.services.clock), e_.settings.Longitude,
                 e_.settings.Latitude, l.StrikeLongitude, l.StrikeLatitude, l.rejected() ? -1 : 0,
                 e_.services.locale);
}

void LocationHandlers::Alarm(const LocatedStrike& l) {
  // The alarm exists only after MakeAlarm; before that, the error is raised.
  if (!e_.location.cStrikeAlarm) Raise(kErrObjectNotSet);
  e_.location.cStrikeAlarm->Update(e_.settings.AlarmLatitude, e_.settings.AlarmLongitude, l.StrikeLatitude,
                                   l.StrikeLongitude);
}

double LocationHandlers::DisplayedDirection(double measured) {
  // Only a value of exactly 1 applies the correction.
  if (e_.form.OptionAngleCorrectionInRadar.Value() != 1) return measured;
  const ClassMapper& home = Slot(e_.location.Mappers, 0);
  // The home slot's table maps the measured bearing, then the local correction angle is added.
  // WrapToRange takes the sum with 360.
  return WrapToRange(home.DestinToSource(CSng(measured)) + e_.settings.LocalCorrectionAngle, 360.0);
}

// ---- the heartbeat ---------------------------------------------------------------------

void LocationHandlers::ShowStationDirections() {
  FormControls& f = e_.form;
  const LocationState& loc = e_.location;
  const LocaleProfile& locale = e_.services.locale;
  const ClassMapper& shown = Slot(loc.Mappers, e_.settings.MapperIndex);
  // Without a remote station there is no direction to show.
  if (!shown.MapperActive()) {
    f.txtAngleClientServer.SetText("");
    f.txtAngleServerClient.SetText("");
    return;
  }
  const double dx = shown.RemoteX - loc.HomeX;
  const double dy = shown.RemoteY - loc.HomeY;
  // With dx zero, the map-based angle is left blank.
  if (dx == 0) {
    f.txtAngleClientServer.SetText("");
  } else {
    double a = Atan2Full(dy, dx) * 180 / kPi;
    // The angle is folded into 0 to 180; for example, 250 becomes 70.
    if (a > 180) a -= 180;
    f.txtAngleClientServer.SetText(Format(a, "0.0", locale));
  }
  const ClassMapper& home = *loc.Mappers[0];
  // When the home map has a nonzero longitude and latitude, the great-circle angles replace the
  // map-based one and fill both boxes.
  if (home.MapLongitude != 0 && home.MapLatitude != 0) {
    double a1 = 0, a2 = 0;
    GreatCircleAngles(e_.settings.Latitude, e_.settings.Longitude, shown.Latitude, shown.Longitude, a1, a2);
    f.txtAngleClientServer.SetText(Format(a1, "0.0", locale));
    f.txtAngleServerClient.SetText(Format(a2, "0.0", locale));
  }
}

void LocationHandlers::DisplayClockDrift() {
  if (!e_.detection.cClockDrift) Raise(kErrObjectNotSet);
  double rate = 0.0;
  // The coarse rate is shown next to the shown station's clock figure.
  e_.detection.cClockDrift->GetCoarse(rate);
  const ClassMapper& shown = Slot(e_.location.Mappers, e_.settings.MapperIndex);
  FormControls& f = e_.form;
  pv::DisplayClockDrift(rate, shown.dClock, f.txtLocalClockDrift, f.txtRemoteClockDrift, f.txtDiffLocalRemote,
                        e_.services.locale);
}

void LocationHandlers::RepaintStrikes() {
  FormControls& f = e_.form;
  // The zeros give no new strike, so the call repaints the existing strikes for the current time
  // and Age.
  e_.location.plot.MapUpdatePlot(f.Picture4, f.Picture8, 0, 0, 0, e_.services.clock.Now(), e_.settings.Age);
}

void LocationHandlers::ScanStep() {
  ClassCorrelator& c = *Slot(e_.location.Mappers, e_.settings.MapperIndex).Corr;
  double& scanStep = e_.location.dScanStep;
  // The scan direction turns at ±900000. Between those bounds it keeps the earlier direction, so
  // each step moves dPreDrift by ±100000.
  if (c.dPreDrift > 900000) scanStep = -1000;
  if (c.dPreDrift < -900000) scanStep = 1000;
  // A variance mean of 5000 or more ends the scan instead of stepping.
  if (c.Median.VarianceMean() < 5000) {
    double step = 100 * scanStep;
    c.UpdatePreDrift(step);
    e_.form.txtClockDrift.Restate(NumberText(std::floor(c.dPreDrift), e_.services.locale));
  } else {
    e_.form.OptionScan.SetValue(0);
  }
}

void LocationHandlers::ReloadChangedFiles(const std::function<void()>& redrawMap) {
  Files& files = e_.services.files;
  Proc::run(e_.services.log.err, {.name = "Timer3_Timer", .mode = Mode::Quiet}, [&](Proc&) {
    bool redrawn = false;
    for (const std::string& name : files.ListFiles(".", "StationList.dat;MAP*.dat;MAP*.bmp")) {
      // Only files whose archive flag is set are handled in this pass.
      if (!files.ArchiveFlag(name)) continue;
      const std::string upper = Upper1252(name);
      if (upper == "STATIONLIST.DAT") {
        // The read keeps a damaged list aside, and clears the flag as of
        // the moment it read: an edit that lands after it is read next
        // minute, not taken as read.
        e_.location.stationList->StationListGet();
        e_.location.stationList->StationListTo(e_.form.cmbRemoteHost);
        // The map is redrawn at most once per pass, however many files changed.
        if (!redrawn && redrawMap) redrawMap();
        redrawn = true;
        // Skips ClearArchive, because the read has already cleared the flag as of its own moment.
        continue;
      }
      // A matching MAP file other than the home slot's picture has only its flag cleared, with no
      // redraw.
      if (upper.starts_with("MAP") && upper == Upper1252(e_.location.Mappers[0]->MapFilenamePicture4) && !redrawn) {
        if (redrawMap) redrawMap();
        redrawn = true;
      }
      files.ClearArchive(name);
    }
  });
}

// ---- the synchronisation page -----------------------------------------------------------------

void LocationHandlers::SetPreDrift(double value) {
  // Sets the pre-drift on the shown station's correlator only.
  Slot(e_.location.Mappers, e_.settings.MapperIndex).Corr->SetPreDrift(value);
}

SyncReadouts LocationHandlers::Readouts(int16_t client) {
  FormControls& f = e_.form;
  const auto k = static_cast<std::size_t>(client);
  // Indexed with at(), so a client outside the label arrays throws.
  return {&f.lblAvgDiffTime.at(k), &f.lblPrevAvgDiffTime.at(k), &f.txtDiffTime.at(k),
          &f.lblRemoteSampleCountCorrelated.at(k), &f.lblRemoteSampleCount.at(k)};
}

void LocationHandlers::cmdClearPicSync_Click() {
  // Acts on the picture of the client that ClientIndex currently selects.
  pv::cmdClearPicSync_Click(e_.form.PicSync.at(static_cast<std::size_t>(e_.net.ClientIndex)));
}

void LocationHandlers::cmdLeft_Click() {
  pv::cmdLeft_Click(e_.form.PicSync.at(static_cast<std::size_t>(e_.net.ClientIndex)), Readouts(e_.net.ClientIndex));
}

void LocationHandlers::cmdRight_Click() {
  pv::cmdRight_Click(e_.form.PicSync.at(static_cast<std::size_t>(e_.net.ClientIndex)),
                     Readouts(e_.net.ClientIndex));
}

// Uses the clicked picture's own read-outs, while the phase is shared by every picture.
void LocationHandlers::PicSync_Click(int16_t index) { pv::PicSync_Click(e_.location.syncPhase, Readouts(index)); }

}  // namespace pv
