#include "station/startup.h"

#include <cmath>
#include <memory>
#include <ostream>

#include "core/colours.h"
#include "core/datafile.h"
#include "core/editors.h"
#include "core/mathutil.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "core/validation.h"
#include "platform/checked.h"
#include "platform/proc.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr int kErrInvalidPropertyValue = 380;
// The client sockets of the window; never more than the sync pictures.
// Capacity of the list of stations heard online: 49 entries and a spare.
constexpr int16_t kOnlineCapacity = 50;
// Sub-threshold amplitudes the detector's noise window keeps.
constexpr int kNoiseWindow = 27;
// How much of a refused stored text the event log quotes.
constexpr std::size_t kQuotedSettingLength = 40;

template <class T>
T& Obj(const std::unique_ptr<T>& p) {
  if (!p) Raise(kErrObjectNotSet);
  return *p;
}

}  // namespace

int CheckValueOf(std::string_view stored) {
  const int n = CInt(ValDot(stored));
  if (n < 0 || n > 2) Raise(kErrInvalidPropertyValue);
  return n;
}

LifeCycle::LifeCycle(Station& s) : s_(s) {
  s_.window.form.Drive1.Click = [this] { Drive1_Change(); };
  s_.window.form.Dir1.Change = [this] { Dir1_Change(); };
}

std::string LifeCycle::Read(std::string_view section, std::string_view key) {
  return ReadSetting(s_.store, s_.window.form, section, key);
}

void LifeCycle::LoadEditor(TextBox& box, const std::string& value) {
  // A box that already shows the stored text would not run its editor, and
  // the mirror would keep its initial value instead of the box's.
  if (box.Text() == value && box.Change) {
    box.Change();
  } else {
    box.SetText(value);
  }
}

void LifeCycle::LoadOption(CheckBox& box, std::string_view key) {
  box.SetValue(CheckValueOf(Read("setting", key)));
}

std::string LifeCycle::ReadChecked(std::string_view key, std::optional<std::string>* refused) {
  const std::string stored = Read("Setting", key);
  const NumberRule* rule = StoredNumberRule(key);
  if (rule == nullptr || StoredNumberAccepted(stored, *rule)) return stored;
  if (refused) *refused = stored;
  const SettingKey* row = FindSettingKey("Setting", key);
  return row ? DefaultText(*row, s_.window.form) : std::string();
}

bool LifeCycle::LoadChecked(TextBox& box, std::string_view key,
                            const std::function<void(const std::string&)>& load) {
  std::optional<std::string> refused;
  const std::string text = ReadChecked(key, &refused);
  load(text);
  if (!refused) return true;
  // Shown as it was found, without running the box's editor, which would
  // take a text without a number as 0.
  box.SetDesignText(*refused);
  MarkBox(box, false);
  LogLine(s_.log, "Stored setting " + std::string(key) + " \"" + refused->substr(0, kQuotedSettingLength) +
                      "\" refused: kept " + text);
  // The default's editor may have stored the default; the file keeps what
  // was found there, to be mended by hand or from the box.
  s_.store.SaveSetting(kAppName, "Setting", key, *refused);
  return false;
}

void LifeCycle::KeepIfDamaged(std::string_view file, const FileRead& read) {
  s_.KeepIfDamaged("FrmPeltrovan.Form_Initialize", file, read);
}

void LifeCycle::Drive1_Change() { s_.window.form.Dir1.SetText(s_.window.form.Drive1.Text()); }

void LifeCycle::Dir1_Change() {
  FormControls& f = s_.window.form;
  const std::string folder = f.Dir1.Text();
  f.Dir1.Clear();
  f.Dir1.AddItem(folder);
  f.File1.Path = folder;
  f.File1.Clear();
  for (std::string& name : s_.files.ListFiles(folder, f.File1.Pattern)) f.File1.AddItem(std::move(name));
}

void LifeCycle::Form_Initialize() {
  Proc::run(s_.err, {.name = "FrmPeltrovan.Form_Initialize", .mode = Mode::Skip}, [&](Proc& p) {
    StartDetector(p);
    SetStartValues(p);
    MakeStopWatches(p);
    LoadWindow(p);
    ReadShownStation(p);
    CheckStationIcons(p);
    CreateSlots(p);
    p([&] { KeepIfDamaged(kPairRingFile, s_.locationHandlers.LoadPairRing()); });
    LoadRadarBackground(p);
    ReadStationList(p);
    ReadOwnPosition(p);
    p([&] {
      for (const auto& [file, read] : s_.locationHandlers.LoadCalibrationTables()) KeepIfDamaged(file, read);
    });
    ReadCorrections(p);
    LoadStoredSettings(p);
    ShowDirectionDisplay(p);
    MakeSockets(p);
    DrawHeaders(p);
    s_.window.bInitialising = false;
    // The one full map load: the redraws the settings asked for meanwhile
    // were skipped.
    p([&] { s_.map.UpdateMapPicture(); });
    ChooseShownClient(p);
    p([&] { s_.splash.ZOrder(); });
    ChooseTabPages(p);
    ReadAlarm(p);
    MakeClockModel(p);
    p([&] { s_.stationChooser.ShowMapper(s_.settings.MapperIndex, s_.net.ClientIndex); });
    StartTimers(p);
    HideDeveloperButtons(p);
  });
}

void LifeCycle::StartDetector(Proc& p) {
  // The detector's high-pass filters and noise window start afresh.
  DetectorState& d = s_.detection.detector;
  p([&] { d.cNotchX = ClassNotchFilter(); });
  p([&] { d.cNotchY = ClassNotchFilter(); });
  p([&] { d.cNoiseMedian = ClassMedian(); });
  p([&] { d.cNoiseMedian.Start(kNoiseWindow); });
  d.PulseFrames = 0;
}

void LifeCycle::SetStartValues(Proc& p) {
  Station& s = s_;
  SettingsMirrors& m = s.settings;
  s.location.dScanStep = -1000.0;
  m.FocusWindow = 3;
  s.window.bInitialising = true;
  p([&] { s.net.cOnline.Init(kOnlineCapacity); });
  s.net.LastServerLine = "-";
  p([&] { s.detection.detector.cLineFit = ClassLKK(); });
  m.RTClock = false;
  m.NoiseLog = false;
}

void LifeCycle::MakeStopWatches(Proc& p) {
  Station& s = s_;
  for (std::unique_ptr<CStopWatchMM>* w : {&s.detection.StopWatchTimer1, &s.detection.StopWatchTimer2,
                                           &s.heartbeat.StopWatchTimer3, &s.net.StopWatchTimer6})
    p([&] { *w = std::make_unique<CStopWatchMM>(s.clock); });
}

void LifeCycle::LoadWindow(Proc& p) {
  // The first touch of a control loads the window.
  p([&] { Form_Load(); });
  p([&] { s_.window.form.txtRAMDrive.SetText(Read("RAMDrive", "Path")); });
}

void LifeCycle::ReadShownStation(Proc& p) {
  SettingsMirrors& m = s_.settings;
  p([&] { m.MapFilenamePicture4 = Read("Setting", "MapFilenamePicture4"); });
  p([&] { m.MapperIndex = CInt(ValDot(Read("Setting", "MapperIndex"))); });
  s_.window.map.SelectedStation = m.MapperIndex;
}

void LifeCycle::CheckStationIcons(Proc& p) {
  std::array<PictureBox, kStationSlots>& icons = s_.window.form.Picture7;
  if (icons.size() < 100)
    p([&] { LogLine(s_.log, "Number of Picture7 elements is is smaller than C_NUMBEROFMAPPERS"); });
  // The icons of the other stations start hidden; the station list shows
  // those of the stations it holds.
  for (std::size_t i = 1; i < icons.size(); ++i) p([&] { icons[i].SetVisible(false); });
}

void LifeCycle::CreateSlots(Proc& p) {
  // The 101 station slots; the window finds each slot's controls by the
  // slot's index. Their correlators take the station's environment before
  // the station list sets their pre-drift.
  p([&] {
    CreateMappers(s_.location.Mappers, s_.window.form.txtRemoteHost.Text(), s_.settings.MapFilenamePicture4);
  });
  s_.locationHandlers.AttachCorrelators(p);
  // A station's icon shows once the station list makes its slot active.
  // Slot 0 is this station, whose icon is Picture6: its own Picture7 stays
  // hidden.
  for (PictureBox& icon : s_.window.form.Picture7) icon.SetVisible(false);
}

void LifeCycle::LoadRadarBackground(Proc& p) {
  FormControls& f = s_.window.form;
  SettingsMirrors& m = s_.settings;
  p([&] { m.MapFilenamePicture1 = Read("Setting", "MapFilenamePicture1"); });
  p([&] { LoadRadarMap(s_.detection.trail, f.Picture1, f.Picture9, s_.files, m.MapFilenamePicture1); });
}

void LifeCycle::ReadStationList(Proc& p) {
  // The list keeps a damaged file aside itself, as at every read.
  p([&] { s_.location.stationList->StationListGet(); });
  p([&] { s_.location.stationList->StationListTo(s_.window.form.cmbRemoteHost); });
}

void LifeCycle::ReadOwnPosition(Proc& p) {
  FormControls& f = s_.window.form;
  SettingsMirrors& m = s_.settings;
  MapperArray& mappers = s_.location.Mappers;
  // A position the box would refuse is not taken, so not passed on to the
  // slot and the peers, nor written back.
  auto position = [&](TextBox& box, const char* key, double& mirror) {
    return p.value(
        [&] {
          return LoadChecked(box, key, [&](const std::string& t) {
            p([&] { mirror = ValDot(t); });
            p([&] { box.SetText(FormatDot(mirror, "0.00000")); });
          });
        },
        true);
  };
  const bool latitudeTaken = position(f.txtLatitude, "Latitude", m.Latitude);
  const bool longitudeTaken = position(f.txtLongitude, "Longitude", m.Longitude);
  if (latitudeTaken) p([&] { s_.editors.txtLatitude_KeyUp(0, 0); });
  if (longitudeTaken) p([&] { s_.editors.txtLongitude_KeyUp(0, 0); });
  p([&] { mappers.at(0)->Longitude = m.Longitude; });
  p([&] { mappers.at(0)->Latitude = m.Latitude; });
}

void LifeCycle::ReadCorrections(Proc& p) {
  SettingsMirrors& m = s_.settings;
  LocationState& loc = s_.location;
  MapperArray& mappers = loc.Mappers;
  // The shown station's address and correction angle come from its slot.
  p([&] { s_.window.form.txtRemoteHost.SetText(Slot(mappers, m.MapperIndex).sIP); });
  p([&] { loc.CurrentBalance = Slot(mappers, m.MapperIndex).dBalance; });
  p([&] { m.CorrectionAngle = Slot(mappers, m.MapperIndex).dCorrectionAngle; });
  loc.LocalBalance = 1.0;
  p([&] { Slot(mappers, 0).dBalance = loc.LocalBalance; });
  p([&] {
    LoadChecked(s_.window.form.txtLocalCorrectionAngle, "LocalCorrectionAngle",
                [&](const std::string& t) { m.LocalCorrectionAngle = ValDot(t); });
  });
  p([&] { Slot(mappers, 0).dCorrectionAngle = m.LocalCorrectionAngle; });
}

void LifeCycle::LoadStoredSettings(Proc& p) {
  Station& s = s_;
  FormControls& f = s.window.form;
  SettingsMirrors& m = s.settings;
  DetectorState& d = s.detection.detector;
  // The stored settings into their editors and mirrors, in this order.
  p([&] { LoadOption(f.OptionCalibLocal, "CalibLocal"); });
  p([&] { LoadOption(f.OptionCalibRemote, "CalibRemote"); });
  p([&] { m.strPrevDate = Read("Setting", "strPrevDate"); });
  // A stored number that its box would refuse is not taken: the key's
  // default is, and the box shows the refused text in red.
  auto keyUpBox = [&](TextBox& box, const char* key, void (Editors::*keyUp)(int, int)) {
    p([&] {
      LoadChecked(box, key, [&](const std::string& t) {
        p([&] { box.SetText(t); });
        p([&] { (s.editors.*keyUp)(0, 0); });
      });
    });
  };
  keyUpBox(f.txtTresholdQuotient, "TresholdQuotient", &Editors::txtTresholdQuotient_KeyUp);
  keyUpBox(f.txtThresholdOffset, "TresholdOffset", &Editors::txtThresholdOffset_KeyUp);
  // The noise level starts where the stored threshold puts it.
  p([&] { d.NoiseLevel = d.DetectionThreshold / 3.0; });
  p([&] { d.NoiseLevel = NoiseFromThreshold(d.DetectionThreshold, d.opt.TresholdOffset); });
  auto changeBox = [&](TextBox& box, const char* key) {
    p([&] { LoadChecked(box, key, [&](const std::string& t) { LoadEditor(box, t); }); });
  };
  changeBox(f.txtMinStrength, "MinStrength");
  p([&] {
    LoadChecked(f.txtAngularSeparation, "AngularSeparation",
                [&](const std::string& t) { m.AngularSeparation = ValDot(t); });
  });
  changeBox(f.txtAge, "Age");
  p([&] { LoadOption(f.OptionLogLocalRemote, "Log"); });
  p([&] { LoadOption(f.OptionAngleCorrectionInRadar, "AngleCorrectionInRadar"); });
  p([&] { LoadOption(f.OptionClockDriftCompensation, "ClockDriftCompensation"); });
  // The high-pass filter is on after every start, whatever was stored.
  p([&] { f.OptionHighPass.SetValue(1); });
  d.opt.HighPass = f.OptionHighPass.Value() > 0;
  p([&] { LoadOption(f.OptionInhibit, "Inhibit"); });
  p([&] { LoadOption(f.OptionRealTime, "RTClock"); });
  p([&] { LoadOption(f.OptionTOAFilter, "TOAFilter"); });
  m.TOAFilter = f.OptionTOAFilter.Value() != 0;
  p([&] { LoadOption(f.optFocus, "Focus"); });
  p([&] { LoadOption(f.optSectors, "MapSector"); });
  p([&] { LoadOption(f.OptionNoiseLog, "NoiseLog"); });
  m.NoiseLog = f.OptionNoiseLog.Value() > 0;
  // On only for "1": anything else leaves the tables as the operator made them.
  p([&] { m.LearnSiteError = ValDot(Read("Setting", "LearnSiteError")) == 1.0; });
  p([&] { f.txtFtpTo.SetText(Read("Setting", "FtpTo")); });
  p([&] { f.txtHomePage.SetText(Read("Setting", "HomePage")); });
  p([&] { f.txtLightningInEurope.SetText(Read("Setting", "LightningInEurope")); });
  p([&] {
    // The announcement loses its first comma whether or not the box's
    // editor runs (it does not when the box already shows the text).
    const std::string stored = Read("Setting", "Announcement");
    m.Announcement = stored;
    f.txtAnnouncement.SetText(stored);
    m.Announcement = ReplaceFirst(stored, ",", " ");
  });
  p([&] { LoadOption(f.OptionAutoDetectionWindow, "AutoDetectionWindow"); });
  keyUpBox(f.txtMinAuto, "MinAuto", &Editors::txtMinAuto_KeyUp);
  p([&] { f.txtAngleAtServer.SetText(NumberText(ValDot(Read("Setting", "AngleAtServer")), s.locale)); });
  // The name box shows the name as stored; peers get it without the
  // commas and semicolons, which their lines use as separators.
  p([&] { m.StationName = Read("Setting", "StationName"); });
  p([&] { f.txtStationName.SetText(m.StationName); });
  p([&] { m.StationName = StationNameOf(m.StationName); });
  p([&] { s.location.Mappers.at(0)->sRemoteName = m.StationName; });
  p([&] {
    LoadChecked(f.txtFocusWindow, "FocusWindow", [&](const std::string& t) {
      p([&] { f.txtFocusWindow.SetText(t); });
      p([&] { m.FocusWindow = CInt(ValDot(f.txtFocusWindow.Text())); });
    });
  });
}

void LifeCycle::ShowDirectionDisplay(Proc& p) {
  FormControls& f = s_.window.form;
  // The direction display is the view at start.
  p([&] { f.Picture4.SetVisible(false); });
  p([&] { f.Picture5.SetVisible(false); });
  p([&] { f.Picture1.SetVisible(true); });
}

void LifeCycle::MakeSockets(Proc& p) {
  Station& s = s_;
  NetworkState& n = s.net;
  const FormControls& f = s.window.form;
  // Every socket binds to the configured local address (all when empty),
  // so that several stations can share one machine.
  p([&] { n.hub.SetBindAddress(s.store.GetSetting(kAppName, "Network", "BindAddress", "")); });
  p([&] { s.network.InitServerSockets(); });
  n.NumClients = static_cast<int16_t>(n.sckClient.size());
  if (n.NumClients > static_cast<int>(f.PicSync.size())) {
    n.NumClients = static_cast<int16_t>(f.PicSync.size());
    p([&] { LogLine(s.log, "Increase number of PicSync objects to be the same size of sckClient"); });
  }
  p([&] { s.network.LoadClientSockets(); });
  p([&] { s.network.SetLocalPort4712(); });
}

void LifeCycle::DrawHeaders(Proc& p) {
  FormControls& f = s_.window.form;
  p([&] { s_.publisher.DrawPictureHeader(f.Picture1, f.Picture9); });
  p([&] { s_.publisher.DrawPictureHeader(f.Picture4, f.Picture8); });
  p([&] { s_.publisher.DrawDateHeader(f.Picture5); });
}

void LifeCycle::ChooseShownClient(Proc& p) {
  FormControls& f = s_.window.form;
  p([&] { s_.net.ClientIndex = s_.network.ClientIndexOfMapper(s_.settings.MapperIndex); });
  p([&] { f.lblCalibrationMode.SetVisible(f.SSTab3.Tab() == 1); });
}

void LifeCycle::ChooseTabPages(Proc& p) {
  FormControls& f = s_.window.form;
  p([&] { f.SSTab1.SetTab(0); });
  p([&] { f.SSTab3.SetTab(4); });
  p([&] { f.SSTab5.SetTab(0); });
  // A new station opens on its set-up page (the name compares exactly).
  if (s_.settings.StationName == "New Station") {
    p([&] { f.SSTab1.SetTab(4); });
    p([&] { f.SSTab2.SetTab(0); });
    p([&] { f.SSTab6.SetTab(1); });
  }
}

void LifeCycle::ReadAlarm(Proc& p) {
  FormControls& f = s_.window.form;
  SettingsMirrors& m = s_.settings;
  p([&] { m.AlarmDistance = CInt(ValDot(Read("Setting", "AlarmDistance"))); });
  p([&] { m.AlarmRate = CInt(ValDot(Read("Setting", "AlarmRate"))); });
  p([&] { f.txtAlarmDistance.SetText(std::to_string(m.AlarmDistance)); });
  p([&] { f.txtAlarmRate.SetText(std::to_string(m.AlarmRate)); });
  p([&] { s_.locationHandlers.MakeAlarm(); });
  p([&] { m.AlarmLatitude = ValDot(Read("Setting", "AlarmLatitude")); });
  p([&] { f.txtAlarmLatitude.SetText(FormatDot(m.AlarmLatitude, "0.00000")); });
  p([&] { m.AlarmLongitude = ValDot(Read("Setting", "AlarmLongitude")); });
  p([&] { f.txtAlarmLongitude.SetText(FormatDot(m.AlarmLongitude, "0.00000")); });
}

void LifeCycle::MakeClockModel(Proc& p) {
  std::unique_ptr<ClassClockDrift>& model = s_.detection.cClockDrift;
  p([&] { model = std::make_unique<ClassClockDrift>(); });
  p([&] { KeepIfDamaged(kClockDriftFile, Obj(model).Load(s_.files)); });
}

void LifeCycle::StartTimers(Proc& p) {
  p([&] { s_.detection.Timer1.SetInterval(100); });
  p([&] { s_.detection.Timer1.SetEnabled(true); });
  p([&] { s_.detection.Timer2.SetInterval(1000); });
  p([&] { s_.detection.Timer2.SetEnabled(true); });
  p([&] { s_.heartbeat.Timer3.SetInterval(1000); });
  p([&] { s_.heartbeat.Timer3.SetEnabled(true); });
}

void LifeCycle::HideDeveloperButtons(Proc& p) {
  FormControls& f = s_.window.form;
  // The developer buttons show only on the machine whose address the
  // setting names.
  if (p.value([&] { return s_.net.sckServer.at(0)->LocalIP() != Read("Setting", "DeveloperAddress"); })) {
    p([&] { f.cmdTestLineNumber.SetVisible(false); });
    p([&] { f.cmdTestCalc.SetVisible(false); });
  }
}

void LifeCycle::Form_Load() {
  Proc::run(s_.err, {.name = "FrmPeltrovan.Form_Load", .mode = Mode::Skip}, [&](Proc& p) {
    ShowSplash(p);
    MakeDataFolders(p);
    RestoreHistoryPicture(p);
    ReadLogFolders(p);
    ReadRemoteHost(p);
    p([&] { DrawRadarCircle(s_.window.form.Picture1); });
    SetRecorderFolder(p);
    ColourLabels(p);
    LoadAntennaOptions(p);
    ReadDisplayRange(p);
    BuildColourTables(p);
    RestoreTrail(p);
  });
}

void LifeCycle::ShowSplash(Proc& p) {
  // Loading the splash window makes the ping's stopwatch and writes the
  // release notes. It paints once before the long start-up goes on.
  p([&] { s_.splash.Show(); });
  p([&] {
    if (s_.doEvents) s_.doEvents();
  });
}

void LifeCycle::MakeDataFolders(Proc& p) {
  Files& files = s_.files;
  if (!p.value([&] { return files.DirExists(".\\Data"); })) p([&] { files.MkDir("Data"); });
  if (!p.value([&] { return files.DirExists(".\\pSD"); })) p([&] { files.MkDir("pSD"); });
  // What saves cut short by a kill left behind (a picture's is as large as
  // the picture). A converter still at work from the last run loses only
  // its own PNG: its rename then fails, and that picture has no PNG until
  // the next publishing.
  p([&] { files.RemoveLeftoverTemporaries("."); });
  p([&] { files.RemoveLeftoverTemporaries(".\\pSD"); });
}

void LifeCycle::RestoreHistoryPicture(Proc& p) {
  // The history picture saved at the last shut-down; without it the
  // picture starts empty.
  p([&] { s_.window.form.Picture5.LoadPicture(s_.files.Resolve("picture5.bmp")); });
}

void LifeCycle::ReadLogFolders(Proc& p) {
  // The stored drive has nothing to choose from here: the drive list
  // keeps its one root.
  p([&] { (void)Read("Setting", "Drive"); });
  p([&] { s_.window.form.Dir1.SetText(Read("Setting", "Path")); });
  p([&] { Dir1_Change(); });
}

void LifeCycle::ReadRemoteHost(Proc& p) {
  p([&] { s_.window.form.txtRemoteHost.SetText(Read("Setting", "RemoteHost")); });
}

void LifeCycle::SetRecorderFolder(Proc& p) {
  FormControls& f = s_.window.form;
  std::string& audioFile = s_.detection.AudioFile;
  p([&] { f.txtRAMDrive.SetText(Read("RAMDrive", "Path")); });
  audioFile = f.txtRAMDrive.Text() + "audio.dat";
  // Samples left by an earlier run are stale.
  if (p.value([&] { return s_.files.FileExists(audioFile); })) p([&] { s_.files.Kill(audioFile); });
}

void LifeCycle::ColourLabels(Proc& p) {
  FormControls& f = s_.window.form;
  p([&] {
    f.Label2.SetBackColor(static_cast<uint32_t>(f.Picture1.BackColor()));
    f.Label2.SetForeColor(static_cast<uint32_t>(f.Picture1.ForeColor()));
  });
  p([&] {
    f.Text2.SetBackColor(static_cast<uint32_t>(f.Picture1.BackColor()));
    f.Text2.SetForeColor(static_cast<uint32_t>(f.Picture1.ForeColor()));
  });
  for (Label* l : {&f.Label5, &f.Label6}) {
    l->SetBackColor(f.Form.BackColor);
    l->SetForeColor(f.Form.ForeColor);
  }
  for (CheckBox* c : {&f.Check1, &f.Check2, &f.Check3, &f.Check4, &f.Check5, &f.Check6}) {
    c->SetBackColor(f.Form.BackColor);
    c->SetForeColor(f.Form.ForeColor);
  }
}

void LifeCycle::LoadAntennaOptions(Proc& p) {
  FormControls& f = s_.window.form;
  p([&] { LoadOption(f.optStationListUpdate, "StationListUpdate"); });
  p([&] { LoadOption(f.Check1, "Cw-Ccw"); });
  p([&] { LoadOption(f.Check2, "Add90"); });
  p([&] { LoadOption(f.Check3, "Sub90"); });
  p([&] { LoadOption(f.Check4, "Mod180"); });
  p([&] { LoadOption(f.Check5, "LeftChannel"); });
  p([&] { LoadOption(f.Check6, "RightChannel"); });
}

void LifeCycle::ReadDisplayRange(Proc& p) {
  FormControls& f = s_.window.form;
  SettingsMirrors& m = s_.settings;
  // Values their boxes would refuse are not taken; start-up shows them
  // when it loads the boxes.
  p([&] { m.Latitude = ValDot(ReadChecked("Latitude")); });
  p([&] { m.Longitude = ValDot(ReadChecked("Longitude")); });
  p([&] { m.iDisplayAmpMax = CInt(ValDot(Read("Setting", "iDisplayAmpMax"))); });
  p([&] { m.iDisplayAmpMin = CInt(ValDot(Read("Setting", "iDisplayAmpMin"))); });
  p([&] { m.Age = CInt(ValDot(ReadChecked("Age"))); });
  p([&] { f.txtMindB.SetText(std::to_string(m.iDisplayAmpMin)); });
  p([&] { f.txtMaxdB.SetText(std::to_string(m.iDisplayAmpMax)); });
}

void LifeCycle::BuildColourTables(Proc& p) {
  ColourTables& colours = s_.window.colours;
  p([&] { s_.window.form.Picture5.SetBackColor(kBlack); });
  p([&] { InitMarkerColors(colours); });
  p([&] { BuildRampPalette(colours); });
  p([&] { BuildGaussPalette(colours); });
}

void LifeCycle::RestoreTrail(Proc& p) {
  p([&] { KeepIfDamaged(kTrailFile, LoadpXY(s_.detection.trail, s_.files)); });
}

void LifeCycle::Form_Unload() {
  Station& s = s_;
  FormControls& f = s.window.form;
  // Each save is skipped when it fails, so that one unwritable file does
  // not cost the others, and closing always goes on.
  Proc::run(s.err, {.name = "FrmPeltrovan.Form_Unload", .mode = Mode::Skip}, [&](Proc& p) {
    // A save that fails is still said in the error log.
    s.locationHandlers.SaveCalibrationTables(p);
    SaveOrLog(p, s.log, [&] { s.location.stationList->StationListSave(); });
    SaveOrLog(p, s.log, [&] {
      f.PicSync.at(static_cast<std::size_t>(s.net.ClientIndex)).SavePicture(s.files.Resolve("PicSync.bmp"));
    });
    SaveOrLog(p, s.log, [&] { f.Picture5.SavePicture(s.files.Resolve("picture5.bmp")); });
    SaveOrLog(p, s.log, [&] { SavepXY(s.detection.trail, s.files); });
    SaveOrLog(p, s.log, [&] { s.locationHandlers.SavePairRing(); });
    p([&] { s.network.CloseServerSockets(); });
    p([&] { s.network.SaveClientSockets(); });
    MapperArray& mappers = s.location.Mappers;
    for (std::size_t i = 1; i < mappers.size(); ++i) mappers[i].reset();
    // The sample-clock rate model goes last and saves "ClockDrift.dat" as it
    // goes; a failed save does not keep it.
    std::unique_ptr<ClassClockDrift>& model = s.detection.cClockDrift;
    SaveOrLog(p, s.log, [&] {
      if (model) model->Save(s.files, s.locale);
    });
    model.reset();
  });
}

void LifeCycle::Form_Terminate() {
  Station& s = s_;
  for (auto& slot : s.location.Mappers) slot.reset();
  // No event of the program runs any more, even where the process does not
  // end here (a station in a test).
  for (Timer* t : {&s.detection.Timer1, &s.detection.Timer2, &s.heartbeat.Timer3, &s.net.Timer6, &s.detection.TimerDelay})
    t->SetEnabled(false);
  // A send pump asleep (no served peer) keeps no timer running: it stops too.
  s.network.SetPumpEnabled(false);
  s.net.sckPing.Close();
  s.net.sckLink.Close();
  if (s.endProcess) s.endProcess();
}

}  // namespace pv
