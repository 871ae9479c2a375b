#include "core/editors.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "core/globe.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "platform/checked.h"
#include "platform/proc.h"

namespace pv {

namespace {

constexpr int kKeyEnter = 13;

// How an option's flag follows its box.
enum class FlagRule { None, Checked, OneOrMore, NotZero };

struct OptionRow {
  CheckBox FormControls::*box;
  const char* key;
  // The flag the box sets: a settings mirror, or an option of the detector
  // (at most one of the two).
  bool SettingsMirrors::*flag;
  bool DetectorSettings::*detFlag;
  FlagRule rule;
  const char* handler;
  bool redraws = false;  // the box changes what the map shows: full redraw
};

constexpr bool SettingsMirrors::*kNoMirror = nullptr;
constexpr bool DetectorSettings::*kNoOption = nullptr;

// Every option check box with the key it saves under "setting".
const std::array kOptions = {
    OptionRow{&FormControls::Check1, "Cw-Ccw", kNoMirror, &DetectorSettings::CwCcw,
              FlagRule::Checked, "Check1_Click"},
    OptionRow{&FormControls::Check2, "Add90", kNoMirror, &DetectorSettings::Add90,
              FlagRule::Checked, "Check2_Click"},
    OptionRow{&FormControls::Check3, "Sub90", kNoMirror, &DetectorSettings::Sub90,
              FlagRule::Checked, "Check3_Click"},
    OptionRow{&FormControls::Check4, "Mod180", kNoMirror, &DetectorSettings::Mod180,
              FlagRule::Checked, "Check4_Click"},
    // The two channel boxes only keep their state across restarts.
    OptionRow{&FormControls::Check5, "LeftChannel", kNoMirror, kNoOption, FlagRule::None,
              "Check5_Click"},
    OptionRow{&FormControls::Check6, "RightChannel", kNoMirror, kNoOption, FlagRule::None,
              "Check6_Click"},
    OptionRow{&FormControls::OptionHighPass, "HighPass", kNoMirror, &DetectorSettings::HighPass,
              FlagRule::OneOrMore, "OptionHighPass_Click"},
    OptionRow{&FormControls::OptionNoiseLog, "NoiseLog", &SettingsMirrors::NoiseLog, kNoOption,
              FlagRule::OneOrMore, "OptionNoiseLog_Click"},
    OptionRow{&FormControls::OptionRealTime, "RTClock", &SettingsMirrors::RTClock, kNoOption,
              FlagRule::OneOrMore, "OptionRealTime_Click"},
    OptionRow{&FormControls::OptionTOAFilter, "TOAFilter", &SettingsMirrors::TOAFilter, kNoOption,
              FlagRule::NotZero, "OptionTOAFilter_Click"},
    // The dead time and the automatic threshold follow their boxes' value 1
    // (checked).
    OptionRow{&FormControls::OptionInhibit, "Inhibit", kNoMirror, &DetectorSettings::Inhibit,
              FlagRule::Checked, "OptionInhibit_Click"},
    OptionRow{&FormControls::OptionAutoDetectionWindow, "AutoDetectionWindow", kNoMirror,
              &DetectorSettings::AutoDetectionWindow, FlagRule::Checked,
              "OptionAutoDetectionWindow_Click"},
    // The following boxes are read where they are needed.
    OptionRow{&FormControls::OptionAngleCorrectionInRadar, "AngleCorrectionInRadar", kNoMirror,
              kNoOption, FlagRule::None, "OptionAngleCorrectionInRadar_Click"},
    OptionRow{&FormControls::OptionClockDriftCompensation, "ClockDriftCompensation", kNoMirror,
              kNoOption, FlagRule::None, "OptionClockDriftCompensation_Click"},
    OptionRow{&FormControls::OptionCalibLocal, "CalibLocal", kNoMirror, kNoOption, FlagRule::None,
              "OptionCalibLocal_Click"},
    OptionRow{&FormControls::OptionCalibRemote, "CalibRemote", kNoMirror, kNoOption,
              FlagRule::None, "OptionCalibRemote_Click"},
    OptionRow{&FormControls::OptionLogLocalRemote, "Log", kNoMirror, kNoOption, FlagRule::None,
              "OptionLogLocalRemote_Click"},
    // optFocus and optSectors also redraw the map.
    OptionRow{&FormControls::optFocus, "Focus", kNoMirror, kNoOption, FlagRule::None,
              "optFocus_Click", true},
    OptionRow{&FormControls::optSectors, "MapSector", kNoMirror, kNoOption, FlagRule::None,
              "optSectors_Click", true},
    OptionRow{&FormControls::optStationListUpdate, "StationListUpdate", kNoMirror, kNoOption,
              FlagRule::None, "optStationListUpdate_Click"},
};

const OptionRow* RowOf(FormControls& f, const CheckBox& box) {
  for (const OptionRow& r : kOptions) {
    if (&(f.*r.box) == &box) return &r;
  }
  return nullptr;
}

std::string Left(const std::string& text, std::size_t n) { return text.substr(0, std::min(n, text.size())); }

// The first four characters of a dB box as a whole number, kept inside the
// range the box clamps to anyway, so that no text can overflow the mirror.
// The clock pre-drift box's limit either way.
constexpr double kMaxPreDrift = 90000000.0;

int DbBoxValue(const std::string& text) {
  const double v = std::clamp(ValDot(Left(text, 4)), -121.0, 1.0);
  return CInt(v);
}

}  // namespace

void MarkBox(TextBox& box, bool valid) {
  box.SetBackColor(valid ? kBoxValidColour : kBoxInvalidColour);
  box.SetForeColor(valid ? kBoxValidTextColour : kBoxInvalidTextColour);
}

bool CheckFormat(TextBox& box, double& value, std::string_view pattern) {
  MarkBox(box, false);
  // Any failure (a number too large for a double, a pattern the formatter
  // refuses) leaves the box red.
  try {
    const std::string text = box.Text();
    const double v = ValDot(text);
    value = v;
    if (text == "-") return false;
    if (ValDot(FormatDot(v, pattern)) != v) return false;
  } catch (const std::exception&) {
    return false;
  }
  MarkBox(box, true);
  return true;
}

bool CheckNumber(TextBox& box, const NumberRule& rule, double& value) {
  return CheckFormat(box, value, rule.pattern) && CheckRange(box, rule.minimum, rule.maximum);
}

bool CheckRange(TextBox& box, double minimum, double maximum) {
  MarkBox(box, false);
  try {
    const double v = ValDot(box.Text());
    if (!(minimum <= v && v <= maximum)) return false;
  } catch (const std::exception&) {
    return false;
  }
  MarkBox(box, true);
  return true;
}

std::string StationNameOf(std::string_view typed) {
  // Peers split this station's lines at "," (and their station lists at
  // ";"): every one of them in the name becomes a blank, since a second
  // "," moved the fields after the name in the greeting and cut the name
  // in the hello.
  std::string name(typed);
  std::replace_if(name.begin(), name.end(), [](char c) { return c == ',' || c == ';'; }, ' ');
  return name;
}

std::string RecorderFolderOf(std::string_view typed) {
  std::string folder(typed);
  // "/" separates folders on this system as well as "\".
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

template <class F>
auto Editors::Edge(const char* handler, F f) {
  return [this, handler, f](auto... args) { RunAtEdge(e_.services.log, handler, [&] { (this->*f)(args...); }); };
}

void Editors::Save(std::string_view section, std::string_view key, std::string_view value) {
  e_.store.SaveSetting(kAppName, section, key, value);
}

void Editors::RedrawMap() {
  if (e_.redrawMap) e_.redrawMap();
}

void Editors::Wire() {
  FormControls& f = e_.form;
  f.txtAge.Change = Edge("txtAge_Change", &Editors::txtAge_Change);
  f.txtFocusWindow.Change = Edge("txtFocusWindow_Change", &Editors::txtFocusWindow_Change);
  f.txtMinStrength.Change = Edge("txtMinStrength_Change", &Editors::txtMinStrength_Change);
  f.txtMindB.Change = Edge("txtMindB_Change", &Editors::txtMindB_Change);
  f.txtMaxdB.Change = Edge("txtMaxdB_Change", &Editors::txtMaxdB_Change);

  f.txtMinAuto.KeyUp = Edge("txtMinAuto_KeyUp", &Editors::txtMinAuto_KeyUp);
  f.txtTresholdQuotient.KeyUp =
      Edge("txtTresholdQuotient_KeyUp", &Editors::txtTresholdQuotient_KeyUp);
  f.txtThresholdOffset.KeyUp = Edge("txtThresholdOffset_KeyUp", &Editors::txtThresholdOffset_KeyUp);
  f.txtAngularSeparation.KeyUp =
      Edge("txtAngularSeparation_KeyUp", &Editors::txtAngularSeparation_KeyUp);
  f.txtCorrectionAngle.KeyUp = Edge("txtCorrectionAngle_KeyUp", &Editors::txtCorrectionAngle_KeyUp);
  f.txtLocalCorrectionAngle.KeyUp =
      Edge("txtLocalCorrectionAngle_KeyUp", &Editors::txtLocalCorrectionAngle_KeyUp);
  f.txtLatitude.KeyUp = Edge("txtLatitude_KeyUp", &Editors::txtLatitude_KeyUp);
  f.txtLongitude.KeyUp = Edge("txtLongitude_KeyUp", &Editors::txtLongitude_KeyUp);
  for (TextBox* t : {&f.txtLatDeg, &f.txtLatMin, &f.txtLatSec})
    t->KeyUp = Edge("txtLatDeg_KeyUp", &Editors::txtLatDeg_KeyUp);
  for (TextBox* t : {&f.txtLongDeg, &f.txtLongMin, &f.txtLongSec})
    t->KeyUp = Edge("txtLongDeg_KeyUp", &Editors::txtLongDeg_KeyUp);
  f.txtAlarmRate.KeyUp = Edge("txtAlarmRate_KeyUp", &Editors::txtAlarmRate_KeyUp);
  f.txtAlarmDistance.KeyUp = Edge("txtAlarmDistance_KeyUp", &Editors::txtAlarmDistance_KeyUp);
  f.txtAlarmLatitude.KeyUp = Edge("txtAlarmLatitude_KeyUp", &Editors::txtAlarmLatitude_KeyUp);
  f.txtAlarmLongitude.KeyUp = Edge("txtAlarmLongitude_KeyUp", &Editors::txtAlarmLongitude_KeyUp);
  f.cmdAsLocal.Click = Edge("cmdAsLocal_Click", &Editors::cmdAsLocal_Click);
  f.txtClockDrift.KeyUp = Edge("txtClockDrift_KeyUp", &Editors::txtClockDrift_KeyUp);

  f.txtStationName.KeyUp = Edge("txtStationName_KeyUp", &Editors::txtStationName_KeyUp);
  f.txtRemoteHost.KeyUp = Edge("txtRemoteHost_KeyUp", &Editors::txtRemoteHost_KeyUp);
  f.txtRAMDrive.KeyUp = Edge("txtRAMDrive_KeyUp", &Editors::txtRAMDrive_KeyUp);
  f.txtAnnouncement.Change = Edge("txtAnnouncement_Change", &Editors::txtAnnouncement_Change);
  f.txtFtpTo.Change = Edge("txtFtpTo_Change", &Editors::txtFtpTo_Change);
  f.txtHomePage.Change = Edge("txtHomePage_Change", &Editors::txtHomePage_Change);
  f.txtLightningInEurope.Change =
      Edge("txtLightningInEurope_Change", &Editors::txtLightningInEurope_Change);
  f.txtMapFilename.KeyDown = Edge("txtMapFilename_KeyDown", &Editors::txtMapFilename_KeyDown);
  f.txtMapFilename2.KeyDown = Edge("txtMapFilename2_KeyDown", &Editors::txtMapFilename2_KeyDown);

  for (const OptionRow& r : kOptions) {
    CheckBox& box = f.*r.box;
    box.Click = [this, &box, handler = r.handler] {
      Edge(handler, &Editors::OptionClick)(std::ref(box));
    };
  }
}

// ---- numeric boxes ------------------------------------------------------------
// A validated box takes nothing while its text is not acceptable: it stays
// red, and its mirror, its setting and what depends on them keep the last
// accepted value. An editor that rewrites its box in the value's own form
// restates it: a box the user is typing into keeps what was typed.

void Editors::DrawBothHeaders() {
  if (!e_.drawPictureHeader) return;
  e_.drawPictureHeader(e_.form.Picture1, e_.form.Picture9);
  e_.drawPictureHeader(e_.form.Picture4, e_.form.Picture8);
}

void Editors::txtAge_Change() {
  TextBox& box = e_.form.txtAge;
  double v = 0;
  if (!CheckNumber(box, kAgeRule, v)) return;
  e_.m.Age = CInt(v);
  Save("Setting", "Age", std::to_string(e_.m.Age));
  // A rewrite that changes the text runs this editor once more, which then
  // finds the text unchanged.
  box.Restate(std::to_string(e_.m.Age));
  RedrawMap();
  DrawBothHeaders();
}

void Editors::txtFocusWindow_Change() {
  TextBox& box = e_.form.txtFocusWindow;
  double v = 0;
  if (!CheckNumber(box, kFocusWindowRule, v)) return;
  e_.m.FocusWindow = CInt(v);
  // The value taken, not the text typed: the rewrite that would store it
  // waits while the user types.
  Save("Setting", "FocusWindow", std::to_string(e_.m.FocusWindow));
  box.Restate(std::to_string(e_.m.FocusWindow));
  RedrawMap();
  DrawBothHeaders();
}

void Editors::txtMinStrength_Change() {
  TextBox& box = e_.form.txtMinStrength;
  double v = 0;
  if (!CheckNumber(box, kMinStrengthRule, v)) return;
  e_.det.MinStrength = CInt(v);
  Save("Setting", "MinStrength", std::to_string(e_.det.MinStrength));
  box.Restate(std::to_string(e_.det.MinStrength));
}

void Editors::txtMindB_Change() {
  int n = DbBoxValue(e_.form.txtMindB.Text());
  n = std::clamp(n, -120, 0);
  if (n >= e_.m.iDisplayAmpMax) n = e_.m.iDisplayAmpMax - 5;
  e_.m.iDisplayAmpMin = CInt(n);
  Save("Setting", "iDisplayAmpMin", std::to_string(e_.m.iDisplayAmpMin));
}

void Editors::txtMaxdB_Change() {
  int n = DbBoxValue(e_.form.txtMaxdB.Text());
  if (n < -120) n = -120;
  if (n <= e_.m.iDisplayAmpMin) n = e_.m.iDisplayAmpMin + 5;
  if (n > 0) n = 0;
  e_.m.iDisplayAmpMax = CInt(n);
  Save("Setting", "iDisplayAmpMax", std::to_string(e_.m.iDisplayAmpMax));
}

void Editors::txtMinAuto_KeyUp(int, int) {
  TextBox& box = e_.form.txtMinAuto;
  double v = 0;
  if (!CheckNumber(box, kMinAutoRule, v)) return;
  e_.det.MinAuto = CInt(v);
  Save("Setting", "MinAuto", std::to_string(e_.det.MinAuto));
  box.Restate(std::to_string(e_.det.MinAuto));
}

void Editors::txtTresholdQuotient_KeyUp(int, int) {
  TextBox& box = e_.form.txtTresholdQuotient;
  double v = 0;
  if (!CheckNumber(box, kTresholdQuotientRule, v)) return;
  e_.det.TresholdQuotient = CInt(v);
  box.Restate(std::to_string(e_.det.TresholdQuotient));
  if (e_.updateThreshold) {
    const int32_t threshold = e_.updateThreshold();
    e_.form.txtlThreshold.SetText(std::to_string(threshold));
  }
  Save("Setting", "TresholdQuotient", std::to_string(e_.det.TresholdQuotient));
}

void Editors::txtThresholdOffset_KeyUp(int, int) {
  TextBox& box = e_.form.txtThresholdOffset;
  double v = 0;
  if (!CheckNumber(box, kThresholdOffsetRule, v)) return;
  e_.det.TresholdOffset = CLng(v);
  box.Restate(std::to_string(e_.det.TresholdOffset));
  // Even an offset sets the fixed threshold; with the automatic threshold
  // on, the next noise step replaces it.
  if (e_.updateThreshold) e_.updateThreshold();
  Save("Setting", "TresholdOffset", std::to_string(e_.det.TresholdOffset));
}

void Editors::txtAngularSeparation_KeyUp(int, int) {
  // This editor leaves quietly at its first failure.
  Proc::run(e_.services.log.err, {.name = "txtAngularSeparation_KeyUp", .mode = Mode::Quiet}, [&](Proc& p) {
    TextBox& box = e_.form.txtAngularSeparation;
    double v = 0;
    if (!CheckNumber(box, kAngularSeparationRule, v)) return;
    const std::string text = p.value([&] { return Format(v, "0.0", e_.services.log.locale); });
    e_.m.AngularSeparation = v;
    p([&] { Save("Setting", "AngularSeparation", text); });
    box.Restate(text);
    p([&] { RedrawMap(); });
  });
}

void Editors::txtCorrectionAngle_KeyUp(int, int) {
  TextBox& box = e_.form.txtCorrectionAngle;
  double v = 0;
  if (!CheckNumber(box, kCorrectionAngleRule, v)) return;
  e_.m.CorrectionAngle = v;
  if (e_.setShownCorrectionAngle) e_.setShownCorrectionAngle(v);
  if (e_.correctionChanged) e_.correctionChanged();
  Save("Setting", "CorrectionAngle", box.Text());
  box.Restate(Format(v, "0.0", e_.services.log.locale));
  RedrawMap();
}

void Editors::txtLocalCorrectionAngle_KeyUp(int, int) {
  TextBox& box = e_.form.txtLocalCorrectionAngle;
  double v = 0;
  if (!CheckNumber(box, kCorrectionAngleRule, v)) return;
  e_.m.LocalCorrectionAngle = v;
  if (e_.correctionChanged) e_.correctionChanged();
  Save("Setting", "LocalCorrectionAngle", box.Text());
  box.Restate(Format(v, "0.0", e_.services.log.locale));
  RedrawMap();
}

// The decimal position boxes: the mirror, the stored text as typed, and the
// degree, minute and second boxes filled from the value.
void Editors::ApplyDecimalPosition(TextBox& box, const NumberRule& rule, double& mirror,
                                   const char* key, TextBox& deg, TextBox& min, TextBox& sec) {
  double v = 0;
  if (!CheckNumber(box, rule, v)) return;
  mirror = v;
  Save("Setting", key, box.Text());
  std::string d, m, s;
  ShowDegMinSec(mirror, d, m, s);
  deg.SetText(d);
  min.SetText(m);
  sec.SetText(s);
  RedrawMap();
}

void Editors::txtLatitude_KeyUp(int, int) {
  FormControls& f = e_.form;
  ApplyDecimalPosition(f.txtLatitude, kLatitudeRule, e_.m.Latitude, "Latitude", f.txtLatDeg,
                       f.txtLatMin, f.txtLatSec);
}

void Editors::txtLongitude_KeyUp(int, int) {
  FormControls& f = e_.form;
  ApplyDecimalPosition(f.txtLongitude, kLongitudeRule, e_.m.Longitude, "Longitude", f.txtLongDeg,
                       f.txtLongMin, f.txtLongSec);
}

namespace {

// The degree, minute and second boxes of one coordinate, checked in that
// order: whole degrees within +-limit, minutes and seconds 0 to 59. The sum
// is not limited; three huge numbers can add up to infinity, which is
// refused (overflow).
bool DegMinSecValue(TextBox& deg, TextBox& min, TextBox& sec, double limit, double& value) {
  if (!CheckRange(deg, -limit, limit)) return false;
  if (!CheckRange(min, 0, 59)) return false;
  if (!CheckRange(sec, 0, 59)) return false;
  value = Finite(ValDot(deg.Text()) + ValDot(min.Text()) / 60.0 + ValDot(sec.Text()) / 3600.0);
  return true;
}

}  // namespace

void Editors::txtLatDeg_KeyUp(int, int) {
  FormControls& f = e_.form;
  double v = 0;
  if (!DegMinSecValue(f.txtLatDeg, f.txtLatMin, f.txtLatSec, 90, v)) return;
  e_.m.Latitude = v;
  f.txtLatitude.SetText(FormatDot(e_.m.Latitude, "0.00000"));
  Save("Setting", "Latitude", f.txtLatitude.Text());
}

void Editors::txtLongDeg_KeyUp(int, int) {
  FormControls& f = e_.form;
  double v = 0;
  if (!DegMinSecValue(f.txtLongDeg, f.txtLongMin, f.txtLongSec, 180, v)) return;
  e_.m.Longitude = v;
  f.txtLongitude.SetText(FormatDot(e_.m.Longitude, "0.00000"));
  Save("Setting", "Longitude", f.txtLongitude.Text());
}

// The alarm boxes are not checked: their text is taken as its number. A
// number beyond the 16-bit range raises overflow and leaves the mirror.

void Editors::txtAlarmRate_KeyUp(int, int) {
  e_.m.AlarmRate = CInt(ValDot(e_.form.txtAlarmRate.Text()));
  Save("Setting", "AlarmRate", std::to_string(e_.m.AlarmRate));
  if (e_.initAlarm) e_.initAlarm(e_.m.AlarmRate, e_.m.AlarmDistance);
}

void Editors::txtAlarmDistance_KeyUp(int, int) {
  e_.m.AlarmDistance = CInt(ValDot(e_.form.txtAlarmDistance.Text()));
  Save("Setting", "AlarmDistance", std::to_string(e_.m.AlarmDistance));
  if (e_.initAlarm) e_.initAlarm(e_.m.AlarmRate, e_.m.AlarmDistance);
}

void Editors::txtAlarmLatitude_KeyUp(int, int) {
  e_.m.AlarmLatitude = ValDot(e_.form.txtAlarmLatitude.Text());
  Save("Setting", "AlarmLatitude", NumberText(e_.m.AlarmLatitude, e_.services.log.locale));
}

void Editors::txtAlarmLongitude_KeyUp(int, int) {
  e_.m.AlarmLongitude = ValDot(e_.form.txtAlarmLongitude.Text());
  Save("Setting", "AlarmLongitude", NumberText(e_.m.AlarmLongitude, e_.services.log.locale));
}

void Editors::txtClockDrift_KeyUp(int, int) {
  TextBox& box = e_.form.txtClockDrift;
  double v = 0;
  if (!CheckFormat(box, v, "0") || !CheckRange(box, -kMaxPreDrift, kMaxPreDrift)) return;
  if (e_.setPreDrift) e_.setPreDrift(v);
}

void Editors::cmdAsLocal_Click() {
  FormControls& f = e_.form;
  f.txtAlarmLongitude.SetText(f.txtLongitude.Text());
  f.txtAlarmLatitude.SetText(f.txtLatitude.Text());
  txtAlarmLongitude_KeyUp(0, 0);
  txtAlarmLatitude_KeyUp(0, 0);
}

// ---- text boxes ------------------------------------------------------------------

void Editors::txtStationName_KeyUp(int, int) {
  e_.m.StationName = StationNameOf(e_.form.txtStationName.Text());
  Save("Setting", "StationName", e_.m.StationName);
  if (e_.setOwnName) e_.setOwnName(e_.m.StationName);
}

void Editors::txtRemoteHost_KeyUp(int, int) {
  Save("Setting", "RemoteHost", e_.form.txtRemoteHost.Text());
  if (e_.setShownAddress) e_.setShownAddress(e_.form.txtRemoteHost.Text());
}

void Editors::txtRAMDrive_KeyUp(int, int) {
  // The sample file in use changes only at the next start.
  Save("RAMDrive", "Path", RecorderFolderOf(e_.form.txtRAMDrive.Text()));
}

void Editors::txtAnnouncement_Change() {
  e_.m.Announcement = ReplaceFirst(e_.form.txtAnnouncement.Text(), ",", " ");
  // The map's header prints the announcement.
  if (e_.drawPictureHeader) e_.drawPictureHeader(e_.form.Picture4, e_.form.Picture8);
  Save("Setting", "Announcement", e_.m.Announcement);
}

void Editors::txtFtpTo_Change() { Save("Setting", "FtpTo", e_.form.txtFtpTo.Text()); }

void Editors::txtHomePage_Change() { Save("Setting", "HomePage", e_.form.txtHomePage.Text()); }

void Editors::txtLightningInEurope_Change() {
  Save("Setting", "LightningInEurope", e_.form.txtLightningInEurope.Text());
}

void Editors::txtMapFilename_KeyDown(int keyCode, int) {
  if (keyCode == kKeyEnter) ApplyMapFilenamePicture4();
}

void Editors::txtMapFilename2_KeyDown(int keyCode, int) {
  if (keyCode == kKeyEnter) ApplyMapFilenamePicture1();
}

void Editors::ApplyMapFilenamePicture1() {
  const std::string name = e_.form.txtMapFilename2.Text();
  Save("Setting", "MapFilenamePicture1", name);
  e_.m.MapFilenamePicture1 = name;
  if (e_.radarBackgroundChosen) e_.radarBackgroundChosen();
}

void Editors::ApplyMapFilenamePicture4() {
  const std::string name = e_.form.txtMapFilename.Text();
  Save("Setting", "MapFilenamePicture4", name);
  e_.m.MapFilenamePicture4 = name;
  if (e_.mapPictureChosen) e_.mapPictureChosen();
}

// ---- check boxes -------------------------------------------------------------------

void Editors::OptionClick(CheckBox& box) {
  const OptionRow* row = RowOf(e_.form, box);
  if (!row) return;
  const int v = box.Value();
  Save("setting", row->key, std::to_string(v));
  if (row->redraws) RedrawMap();
  bool on = false;
  switch (row->rule) {
    case FlagRule::Checked: on = v == 1; break;
    case FlagRule::OneOrMore: on = v >= 1; break;
    case FlagRule::NotZero: on = v != 0; break;
    case FlagRule::None: return;
  }
  if (row->flag) e_.m.*row->flag = on;
  if (row->detFlag) e_.det.*row->detFlag = on;
  // Without the automatic threshold the fixed one applies at once; checking
  // the box changes nothing until the next noise step.
  if (row->detFlag == &DetectorSettings::AutoDetectionWindow && v == 0 && e_.updateThreshold)
    e_.updateThreshold();
}

}  // namespace pv
