/*
 * Holds the fixed table of every settings key the program keeps, and answers lookups on it.
 * FindSettingKey scans the table in order, comparing section and key without regard to case.
 * DefaultText turns a row into the default text the store is given, and ReadSetting joins the
 * lookup, the default and a store read. A default is the row's literal, the current state of a
 * named control found by walking the form's controls, or empty for keys never read back. The table
 * has static storage and never changes, so pointers to its rows stay valid for the whole run.
 */
#include "core/settingskeys.h"

#include <array>
#include <string>

#include "core/form.h"
#include "platform/settings.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr DefaultFrom kText = DefaultFrom::Text;
constexpr DefaultFrom kControl = DefaultFrom::Control;
constexpr DefaultFrom kNever = DefaultFrom::NeverRead;

// Lookups return the first row that matches, so each section and key pair appears once. The
// "Setting" and "setting" rows share one section because sections compare without regard to case.
// "Path" can occur twice only because its sections, "Setting" and "RAMDrive", differ. In a
// kControl row def names a control, in a kText row it is the literal default, and in a kNever row
// it is empty and never consulted.
constexpr std::array kKeys = {
    // ---- values ----------------------------------------------------------
    SettingKey{"Setting", "RemoteHost", kControl, "txtRemoteHost",
               "txtRemoteHost; start-up later shows the shown station's address there"},
    SettingKey{"Setting", "MapFilenamePicture4", kText, "",
               "MapFilenamePicture4, copied into every station slot"},
    SettingKey{"Setting", "MapFilenamePicture1", kText, "",
               "MapFilenamePicture1; the direction display's background is then loaded"},
    SettingKey{"Setting", "MapperIndex", kText, "1", "MapperIndex"},
    SettingKey{"Setting", "Latitude", kControl, "txtLatitude",
               "Latitude; txtLatitude rewritten with five decimals"},
    SettingKey{"Setting", "Longitude", kControl, "txtLongitude",
               "Longitude; txtLongitude rewritten with five decimals"},
    SettingKey{"Setting", "LocalCorrectionAngle", kText, "0",
               "LocalCorrectionAngle and slot 0's correction angle"},
    SettingKey{"Setting", "CorrectionAngle", kNever, "",
               "none: each station's angle comes from the station list"},
    SettingKey{"Setting", "strPrevDate", kText, "", "strPrevDate"},
    SettingKey{"Setting", "TresholdQuotient", kText, "80",
               "txtTresholdQuotient, then its key-release editor"},
    SettingKey{"Setting", "TresholdOffset", kControl, "txtThresholdOffset",
               "txtThresholdOffset, then its key-release editor"},
    SettingKey{"Setting", "MinStrength", kText, "80", "txtMinStrength (its change sets MinStrength)"},
    SettingKey{"Setting", "AngularSeparation", kText, "10",
               "AngularSeparation; the box keeps its design text"},
    SettingKey{"Setting", "Age", kText, "30", "Age and txtAge"},
    SettingKey{"Setting", "FtpTo", kText, "", "txtFtpTo"},
    SettingKey{"Setting", "HomePage", kControl, "txtHomePage", "txtHomePage"},
    SettingKey{"Setting", "LightningInEurope", kControl, "txtLightningInEurope",
               "txtLightningInEurope"},
    SettingKey{"Setting", "Announcement", kControl, "txtAnnouncement",
               "Announcement and txtAnnouncement"},
    SettingKey{"Setting", "MinAuto", kControl, "txtMinAuto", "txtMinAuto, then its key-release editor"},
    SettingKey{"Setting", "AngleAtServer", kControl, "txtAngleAtServer",
               "txtAngleAtServer, as the text of the number read"},
    SettingKey{"Setting", "StationName", kText, "New Station",
               "StationName, txtStationName and slot 0's name"},
    SettingKey{"Setting", "FocusWindow", kControl, "txtFocusWindow", "txtFocusWindow and FocusWindow"},
    SettingKey{"Setting", "AlarmDistance", kControl, "txtAlarmDistance", "AlarmDistance and the box"},
    SettingKey{"Setting", "AlarmRate", kControl, "txtAlarmRate", "AlarmRate and the box"},
    SettingKey{"Setting", "AlarmLatitude", kControl, "txtAlarmLatitude",
               "AlarmLatitude; the box rewritten with five decimals"},
    SettingKey{"Setting", "AlarmLongitude", kControl, "txtAlarmLongitude",
               "AlarmLongitude; the box rewritten with five decimals"},
    SettingKey{"Setting", "iDisplayAmpMax", kText, "0", "iDisplayAmpMax; txtMaxdB shows it"},
    SettingKey{"Setting", "iDisplayAmpMin", kText, "-100", "iDisplayAmpMin; txtMindB shows it"},
    SettingKey{"Setting", "ClientIndex", kNever, "", "none"},
    SettingKey{"Setting", "Drive", kControl, "Drive1", "the drive list Drive1"},
    SettingKey{"Setting", "Path", kControl, "Dir1", "the folder list Dir1, which File1 follows"},
    SettingKey{"Setting", "DeveloperAddress", kText, "",
               "compared with the machine's own address: the developer buttons"},
    SettingKey{"Setting", "LearnSiteError", kText, "0",
               "LearnSiteError: 1 learns the site errors every 5 minutes of running"},

    // ---- check boxes: "0" or "1" --------------------------------------------
    SettingKey{"setting", "Cw-Ccw", kText, "0", "Check1"},
    SettingKey{"setting", "Add90", kText, "0", "Check2"},
    SettingKey{"setting", "Sub90", kText, "0", "Check3"},
    SettingKey{"setting", "Mod180", kText, "0", "Check4"},
    SettingKey{"setting", "LeftChannel", kText, "0", "Check5"},
    SettingKey{"setting", "RightChannel", kText, "0", "Check6"},
    SettingKey{"setting", "StationListUpdate", kText, "1", "optStationListUpdate"},
    SettingKey{"setting", "CalibLocal", kControl, "OptionCalibLocal", "OptionCalibLocal"},
    SettingKey{"setting", "CalibRemote", kControl, "OptionCalibRemote", "OptionCalibRemote"},
    SettingKey{"setting", "Log", kControl, "OptionLogLocalRemote", "OptionLogLocalRemote"},
    SettingKey{"setting", "AngleCorrectionInRadar", kControl, "OptionAngleCorrectionInRadar",
               "OptionAngleCorrectionInRadar"},
    SettingKey{"setting", "ClockDriftCompensation", kControl, "OptionClockDriftCompensation",
               "OptionClockDriftCompensation"},
    SettingKey{"setting", "Inhibit", kControl, "OptionInhibit", "OptionInhibit"},
    SettingKey{"setting", "RTClock", kControl, "OptionRealTime", "OptionRealTime (sets RTClock)"},
    SettingKey{"setting", "TOAFilter", kControl, "OptionTOAFilter", "OptionTOAFilter and TOAFilter"},
    SettingKey{"setting", "Focus", kControl, "optFocus", "optFocus"},
    SettingKey{"setting", "MapSector", kControl, "optSectors", "optSectors"},
    SettingKey{"setting", "NoiseLog", kControl, "OptionNoiseLog", "OptionNoiseLog and NoiseLog"},
    SettingKey{"setting", "AutoDetectionWindow", kControl, "OptionAutoDetectionWindow",
               "OptionAutoDetectionWindow"},
    SettingKey{"setting", "HighPass", kNever, "",
               "none: start-up checks OptionHighPass every time"},

    // ---- the recorder folder ---------------------------------------------------
    SettingKey{"RAMDrive", "Path", kText, "", "txtRAMDrive; AudioFile is that folder + audio.dat"},

    // ---- the station slot of each client socket ---------------------------------
    SettingKey{"ClientSocket", "Tag 0", kText, "0", "the tag of client socket 0"},
    SettingKey{"ClientSocket", "Tag 1", kText, "1", "the tag of client socket 1"},
};

// Only ASCII A to Z are folded to lower case, so any other byte must match exactly, and texts of
// different length never match; "Cw-Ccw" matches "CW-CCW", and "Setting" matches "setting".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The span views the static table itself, in table order, so the rows outlive any caller.
std::span<const SettingKey> SettingKeys() { return kKeys; }

// A linear scan of every row: the first row matching both section and key wins, and nullptr tells
// the caller the program keeps no such key.
const SettingKey* FindSettingKey(std::string_view section, std::string_view key) {
  for (const SettingKey& row : kKeys) {
    if (SameName(row.section, section) && SameName(row.key, key)) return &row;
  }
  return nullptr;
}

std::string DefaultText(const SettingKey& row, FormControls& form) {
  // A Text row returns its literal and a NeverRead row an empty string; only a Control row falls
  // through to the search of the form.
  switch (row.from) {
    case DefaultFrom::Text:
      return row.def;
    case DefaultFrom::NeverRead:
      return {};
    case DefaultFrom::Control:
      break;
  }
  std::string out;
  bool found = false;
  // Takes the first control whose Name equals def and whose Index is negative; controls with an
  // Index of 0 or more are passed over, and found keeps a later match from overwriting out.
  ForEachControl(form, [&](Control& c) {
    if (found || c.Name != row.def || c.Index >= 0) return;
    // A text box and a list give their Text, and a check box gives its Value as decimal digits, so
    // a checked box with Value 1 gives "1". A control of any other type with that name is skipped
    // and the walk goes on.
    if (auto* t = dynamic_cast<TextBox*>(&c)) {
      out = t->Text();
    } else if (auto* b = dynamic_cast<CheckBox*>(&c)) {
      out = std::to_string(b->Value());
    } else if (auto* l = dynamic_cast<ListControl*>(&c)) {
      out = l->Text();
    } else {
      return;
    }
    found = true;
  });
  // A table row naming a control the window does not have is a fault of
  // the table, not of the user's settings.
  if (!found) Raise(kErrInvalidCall, std::string("No control ") + row.def, "DefaultText");
  return out;
}

std::string ReadSetting(const SettingsStore& store, FormControls& form, std::string_view section,
                        std::string_view key) {
  // The row is looked up first, so an unknown key raises before the store is touched.
  const SettingKey* row = FindSettingKey(section, key);
  if (!row) Raise(kErrInvalidCall, "Unknown setting " + std::string(key), "ReadSetting");
  // The default is computed before every read, even when the store holds the key, so a Control row
  // needs its control on the form at every read. The section goes to the store as the caller
  // spelled it, not as the row spells it.
  return store.GetSetting(kAppName, section, key, DefaultText(*row, form));
}

}  // namespace pv
