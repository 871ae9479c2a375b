#include "app/startup.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "core/mathutil.h"
#include "core/textutil.h"
#include "platform/checked.h"
#include "platform/proc.h"

namespace pv {

namespace {

constexpr int kErrObjectNotSet = 91;
constexpr int kErrInvalidPropertyValue = 380;
// The client sockets of the window; never more than the sync pictures.
// Capacity of the list of stations heard online: 49 entries and a spare.
constexpr int16_t kOnlineCapacity = 50;
// Sub-threshold amplitudes the detector's noise window keeps.
constexpr int kNoiseWindow = 27;
constexpr Color kBlack = 0;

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
  s_.form.Drive1.Click = [this] { Drive1_Change(); };
  s_.form.Dir1.Change = [this] { Dir1_Change(); };
}

std::string LifeCycle::Read(std::string_view section, std::string_view key) {
  return ReadSetting(s_.store, s_.form, section, key);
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

void LifeCycle::Drive1_Change() { s_.form.Dir1.SetText(s_.form.Drive1.Text()); }

void LifeCycle::Dir1_Change() {
  FormControls& f = s_.form;
  const std::string folder = f.Dir1.Text();
  f.Dir1.Clear();
  f.Dir1.AddItem(folder);
  f.File1.Path = folder;
  f.File1.Clear();
  for (std::string& name : s_.files.ListFiles(folder, f.File1.Pattern)) f.File1.AddItem(std::move(name));
}

void LifeCycle::Form_Initialize() {
  Station& s = s_;
  FormControls& f = s.form;
  SettingsMirrors& m = s.settings;
  Proc::run(s.err, {.name = "FrmPeltrovan.Form_Initialize", .mode = Mode::Skip}, [&](Proc& p) {
    // The detector's high-pass filters and noise window start afresh.
    DetectorState& d = s.detector;
    p([&] { d.cNotchX = ClassNotchFilter(); });
    p([&] { d.cNotchY = ClassNotchFilter(); });
    p([&] { d.cNoiseMedian = ClassMedian(); });
    p([&] { d.cNoiseMedian.Start(kNoiseWindow); });
    s.dScanStep = -1000.0;
    m.FocusWindow = 3;
    s.bInitialising = true;
    p([&] { s.cOnline.Init(kOnlineCapacity); });
    p([&] { s.AppVersion = MakeAppVersion(kVersionMajor, kVersionMinor, kVersionRevision); });
    s.LastServerLine = "-";
    p([&] { d.cLineFit = ClassLKK(); });
    m.RTClock = false;
    m.NoiseLog = false;
    for (std::unique_ptr<CStopWatchMM>* w :
         {&s.StopWatchTimer1, &s.StopWatchTimer2, &s.StopWatchTimer3, &s.StopWatchPublish,
          &s.StopWatchDayChange, &s.StopWatchTimer6})
      p([&] { *w = std::make_unique<CStopWatchMM>(s.clock); });
    s.Ln10 = static_cast<float>(std::numbers::ln10);
    d.PulseFrames = 0;

    // The first touch of a control loads the window.
    p([&] { Form_Load(); });
    p([&] { f.txtRAMDrive.SetText(Read("RAMDrive", "Path")); });
    p([&] { m.MapFilenamePicture4 = Read("Setting", "MapFilenamePicture4"); });
    p([&] { m.MapperIndex = CInt(ValDot(Read("Setting", "MapperIndex"))); });
    s.SelectedStation = m.MapperIndex;
    if (f.Picture7.size() < 100)
      p([&] { LogLine(s.log, "Number of Picture7 elements is is smaller than C_NUMBEROFMAPPERS"); });

    // The 101 station slots, each with the window's controls it writes to.
    // Their sync pictures, and the matched-pair ring "pMA.dat", are made
    // here once they exist.
    p([&] { CreateMappers(s.Mappers, f.txtRemoteHost.Text(), m.MapFilenamePicture4); });
    for (int i = 0; i <= kNumberOfMappers; ++i) {
      p([&] {
        ClassMapper& mapper = *s.Mappers.at(static_cast<std::size_t>(i));
        mapper.txtLocal = &f.txtLocal;
        mapper.txtRemote = &f.txtRemote;
        mapper.lblStrikeCount4 = &f.lblStrikeCount4;
        mapper.OptionLogLocalRemote = &f.OptionLogLocalRemote;
        mapper.Picture7 = &f.Picture7.at(static_cast<std::size_t>(i));
      });
    }
    p([&] { m.MapFilenamePicture1 = Read("Setting", "MapFilenamePicture1"); });
    p([&] { LoadRadarMap(s.trail, f.Picture1, f.Picture9, s.files, m.MapFilenamePicture1); });
    p([&] { s.stationList->StationListGet(); });
    p([&] { s.stationList->StationListTo(f.cmbRemoteHost); });

    p([&] { m.Latitude = ValDot(Read("Setting", "Latitude")); });
    p([&] { f.txtLatitude.SetText(FormatDot(m.Latitude, "0.00000")); });
    p([&] { m.Longitude = ValDot(Read("Setting", "Longitude")); });
    p([&] { f.txtLongitude.SetText(FormatDot(m.Longitude, "0.00000")); });
    p([&] { s.editors.txtLatitude_KeyUp(0, 0); });
    p([&] { s.editors.txtLongitude_KeyUp(0, 0); });
    p([&] { s.Mappers.at(0)->Longitude = m.Longitude; });
    p([&] { s.Mappers.at(0)->Latitude = m.Latitude; });
    // Every slot reads its calibration table here once the tables exist,
    // and the shown station's address, balance and correction angle come
    // from its slot (txtRemoteHost keeps the stored text until then).
    s.LocalBalance = 1.0;
    p([&] { m.LocalCorrectionAngle = ValDot(Read("Setting", "LocalCorrectionAngle")); });

    // The stored settings into their editors and mirrors, in this order.
    p([&] { LoadOption(f.OptionCalibLocal, "CalibLocal"); });
    p([&] { LoadOption(f.OptionCalibRemote, "CalibRemote"); });
    p([&] { m.strPrevDate = Read("Setting", "strPrevDate"); });
    p([&] { f.txtTresholdQuotient.SetText(Read("Setting", "TresholdQuotient")); });
    p([&] { s.editors.txtTresholdQuotient_KeyUp(0, 0); });
    p([&] { f.txtThresholdOffset.SetText(Read("Setting", "TresholdOffset")); });
    p([&] { s.editors.txtThresholdOffset_KeyUp(0, 0); });
    // The noise level starts where the stored threshold puts it.
    p([&] { d.NoiseLevel = d.DetectionThreshold / 3.0; });
    p([&] { d.NoiseLevel = NoiseFromThreshold(d.DetectionThreshold, d.opt.TresholdOffset); });
    p([&] { LoadEditor(f.txtMinStrength, Read("Setting", "MinStrength")); });
    p([&] { m.AngularSeparation = ValDot(Read("Setting", "AngularSeparation")); });
    p([&] { LoadEditor(f.txtAge, Read("Setting", "Age")); });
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
    p([&] { f.txtMinAuto.SetText(Read("Setting", "MinAuto")); });
    p([&] { s.editors.txtMinAuto_KeyUp(0, 0); });
    p([&] { f.txtAngleAtServer.SetText(NumberText(ValDot(Read("Setting", "AngleAtServer")), s.locale)); });
    // The name box shows the name as stored; peers get it without the first
    // comma and the first semicolon, which their lines use as separators.
    p([&] { m.StationName = Read("Setting", "StationName"); });
    p([&] { f.txtStationName.SetText(m.StationName); });
    p([&] { m.StationName = StationNameOf(m.StationName); });
    p([&] { s.Mappers.at(0)->sRemoteName = m.StationName; });
    p([&] { f.txtFocusWindow.SetText(Read("Setting", "FocusWindow")); });
    p([&] { m.FocusWindow = CInt(ValDot(f.txtFocusWindow.Text())); });

    // The direction display is the view at start.
    p([&] { f.Picture4.SetVisible(false); });
    p([&] { f.Picture5.SetVisible(false); });
    p([&] { f.Picture1.SetVisible(true); });

    // Every socket binds to the configured local address (all when empty),
    // so that several stations can share one machine.
    p([&] { s.hub.SetBindAddress(s.store.GetSetting(kAppName, "Network", "BindAddress", "")); });
    p([&] { s.network.InitServerSockets(); });
    s.NumClients = static_cast<int16_t>(s.sckClient.size());
    if (s.NumClients > static_cast<int>(f.PicSync.size())) {
      s.NumClients = static_cast<int16_t>(f.PicSync.size());
      p([&] { LogLine(s.log, "Increase number of PicSync objects to be the same size of sckClient"); });
    }
    p([&] { s.network.LoadClientSockets(); });
    p([&] { s.network.SetLocalPort4712(); });
    // The picture headers are drawn here once they exist.
    s.bInitialising = false;
    // The one full map load runs here once the map exists.
    p([&] { s.ClientIndex = s.network.ClientIndexOfMapper(m.MapperIndex); });
    p([&] { f.lblCalibrationMode.SetVisible(f.SSTab3.Tab() == 1); });
    // The splash window gets its one further call here once it exists.

    p([&] { f.SSTab1.SetTab(0); });
    p([&] { f.SSTab3.SetTab(4); });
    p([&] { f.SSTab5.SetTab(0); });
    // A new station opens on its set-up page (the name compares exactly).
    if (m.StationName == "New Station") {
      p([&] { f.SSTab1.SetTab(4); });
      p([&] { f.SSTab2.SetTab(0); });
      p([&] { f.SSTab6.SetTab(1); });
    }

    p([&] { m.AlarmDistance = CInt(ValDot(Read("Setting", "AlarmDistance"))); });
    p([&] { m.AlarmRate = CInt(ValDot(Read("Setting", "AlarmRate"))); });
    p([&] { f.txtAlarmDistance.SetText(std::to_string(m.AlarmDistance)); });
    p([&] { f.txtAlarmRate.SetText(std::to_string(m.AlarmRate)); });
    // The strike alarm is made here with that rate and distance once it exists.
    p([&] { m.AlarmLatitude = ValDot(Read("Setting", "AlarmLatitude")); });
    p([&] { f.txtAlarmLatitude.SetText(FormatDot(m.AlarmLatitude, "0.00000")); });
    p([&] { m.AlarmLongitude = ValDot(Read("Setting", "AlarmLongitude")); });
    p([&] { f.txtAlarmLongitude.SetText(FormatDot(m.AlarmLongitude, "0.00000")); });
    p([&] { s.cClockDrift = std::make_unique<ClassClockDrift>(); });
    p([&] { Obj(s.cClockDrift).Load(s.files); });
    // The shown station is placed on the map here once the map exists.

    p([&] { s.Timer1.SetInterval(100); });
    p([&] { s.Timer1.SetEnabled(true); });
    p([&] { s.Timer2.SetInterval(1000); });
    p([&] { s.Timer2.SetEnabled(true); });
    p([&] { s.Timer3.SetInterval(1000); });
    p([&] { s.Timer3.SetEnabled(true); });

    // The developer buttons show only on the machine whose address the
    // setting names.
    if (p.value([&] { return s.sckServer.at(0)->LocalIP() != Read("Setting", "DeveloperAddress"); })) {
      p([&] { f.cmdTestLineNumber.SetVisible(false); });
      p([&] { f.cmdTestCalc.SetVisible(false); });
    }
  });
}

void LifeCycle::Form_Load() {
  Station& s = s_;
  FormControls& f = s.form;
  SettingsMirrors& m = s.settings;
  Proc::run(s.err, {.name = "FrmPeltrovan.Form_Load", .mode = Mode::Skip}, [&](Proc& p) {
    // The splash window is shown here, and painted once, once it exists.
    // Showing it makes the ping's stopwatch.
    p([&] { s.StopWatchPing = std::make_unique<CStopWatchMM>(s.clock); });
    s.Pi = 4.0 * std::atan(1.0);
    s.DegToRad = s.Pi / 180.0;
    s.RadToDeg = 180.0 / s.Pi;
    if (!p.value([&] { return s.files.DirExists(".\\Data"); })) p([&] { s.files.MkDir("Data"); });
    if (!p.value([&] { return s.files.DirExists(".\\pSD"); })) p([&] { s.files.MkDir("pSD"); });
    // The history picture saved at the last shut-down; without it the
    // picture starts empty.
    p([&] { f.Picture5.LoadPicture(s.files.Resolve("picture5.bmp")); });

    // The stored drive has nothing to choose from here: the drive list
    // keeps its one root.
    p([&] { (void)Read("Setting", "Drive"); });
    p([&] { f.Dir1.SetText(Read("Setting", "Path")); });
    p([&] { Dir1_Change(); });

    p([&] { f.txtRemoteHost.SetText(Read("Setting", "RemoteHost")); });
    p([&] { DrawRadarCircle(f.Picture1); });

    p([&] { f.txtRAMDrive.SetText(Read("RAMDrive", "Path")); });
    s.AudioFile = f.txtRAMDrive.Text() + "audio.dat";
    // Samples left by an earlier run are stale.
    if (p.value([&] { return s.files.FileExists(s.AudioFile); }))
      p([&] { s.files.Kill(s.AudioFile); });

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

    p([&] { LoadOption(f.optStationListUpdate, "StationListUpdate"); });
    p([&] { LoadOption(f.Check1, "Cw-Ccw"); });
    p([&] { LoadOption(f.Check2, "Add90"); });
    p([&] { LoadOption(f.Check3, "Sub90"); });
    p([&] { LoadOption(f.Check4, "Mod180"); });
    p([&] { LoadOption(f.Check5, "LeftChannel"); });
    p([&] { LoadOption(f.Check6, "RightChannel"); });

    p([&] { m.Latitude = ValDot(Read("Setting", "Latitude")); });
    p([&] { m.Longitude = ValDot(Read("Setting", "Longitude")); });
    p([&] { m.iDisplayAmpMax = CInt(ValDot(Read("Setting", "iDisplayAmpMax"))); });
    p([&] { m.iDisplayAmpMin = CInt(ValDot(Read("Setting", "iDisplayAmpMin"))); });
    p([&] { m.Age = CInt(ValDot(Read("Setting", "Age"))); });
    p([&] { f.txtMindB.SetText(std::to_string(m.iDisplayAmpMin)); });
    p([&] { f.txtMaxdB.SetText(std::to_string(m.iDisplayAmpMax)); });

    p([&] { f.Picture5.SetBackColor(kBlack); });
    p([&] { InitMarkerColors(s.colours); });
    p([&] { BuildRampPalette(s.colours); });
    p([&] { BuildGaussPalette(s.colours); });
    p([&] { LoadpXY(s.trail, s.files); });
  });
}

void LifeCycle::Form_Unload() {
  Station& s = s_;
  FormControls& f = s.form;
  // Each save is skipped when it fails, so that one unwritable file does
  // not cost the others, and closing always goes on.
  Proc::run(s.err, {.name = "FrmPeltrovan.Form_Unload", .mode = Mode::Skip}, [&](Proc& p) {
    // Every changed calibration table (slots 0 to 100, 10 ms apart) is
    // saved here once the tables exist.
    p([&] { s.stationList->StationListSave(); });
    p([&] { f.PicSync.at(static_cast<std::size_t>(s.ClientIndex)).SavePicture(s.files.Resolve("PicSync.bmp")); });
    p([&] { f.Picture5.SavePicture(s.files.Resolve("picture5.bmp")); });
    p([&] { SavepXY(s.trail, s.files); });
    // The matched-pair ring "pMA.dat" is saved here once it exists.
    p([&] { s.network.CloseServerSockets(); });
    p([&] { s.network.SaveClientSockets(); });
    for (std::size_t i = 1; i < s.Mappers.size(); ++i) s.Mappers[i].reset();
    // The sample-clock rate model goes last and saves "ClockDrift.dat" as it
    // goes; a failed save does not keep it.
    p([&] {
      if (s.cClockDrift) s.cClockDrift->Save(s.files, s.locale);
    });
    s.cClockDrift.reset();
  });
}

void LifeCycle::Form_Terminate() {
  for (auto& slot : s_.Mappers) slot.reset();
  // No event of the program runs any more, even where the process does not
  // end here (a station in a test).
  for (Timer* t : {&s_.Timer1, &s_.Timer2, &s_.Timer3, &s_.Timer6, &s_.TimerDelay}) t->SetEnabled(false);
  s_.sckPing.Close();
  s_.sckLink.Close();
  if (s_.endProcess) s_.endProcess();
}

}  // namespace pv
