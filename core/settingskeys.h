#pragma once
// The program's settings: every section and key it keeps in the per-user
// settings store, the default each one takes when it is missing, and the
// variables that mirror the settings for the processing to read.
//
// Sections compare without regard to case: "Setting" holds values and
// "setting" the check boxes, and both name one section. Besides the keys of
// the table below the store holds, per map picture M (the shown station's
// map file), the icon positions "X" and "Y" in the sections "Home" + M (the
// own station), "Remote" + slot + M (slots 1 to 100) and "Remote" + M
// (slot 0); they are read and written by the map's icon code.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pv {

class SettingsStore;
struct FormControls;

// The application name of every call on the store.
inline constexpr const char* kAppName = "Peltrovan";

// Where a missing key's default comes from.
enum class DefaultFrom {
  Text,       // the literal text of the row
  Control,    // the named control's current text (text box, list) or value
              // (check box); at start-up that is its design value
  NeverRead,  // written, but the program never reads it back
};

struct SettingKey {
  const char* section;
  const char* key;
  DefaultFrom from;
  // The literal default (DefaultFrom::Text) or the control's name
  // (DefaultFrom::Control).
  const char* def;
  // What reads the value, and what follows.
  const char* target;
};

// Every key, section by section, in the order of the settings table.
std::span<const SettingKey> SettingKeys();

// The row of a key (sections compare without regard to case, keys too);
// nullptr when the program keeps no such key.
const SettingKey* FindSettingKey(std::string_view section, std::string_view key);

// The default of a row as the store is given it: the literal, or the named
// control's current text or value. Empty for a key that is never read.
std::string DefaultText(const SettingKey& row, FormControls& form);

// Reads a key of the table with its default. Raises 5 for a key that is not
// in the table, and what the store raises.
std::string ReadSetting(const SettingsStore& store, FormControls& form, std::string_view section,
                        std::string_view key);

// The variables that mirror the settings. The processing reads these, never
// the store. Options not listed here are read from their check boxes.
struct SettingsMirrors {
  std::string StationName;
  double Latitude = 0.0;
  double Longitude = 0.0;
  int16_t Age = 0;          // minutes of strikes shown on the map
  int16_t FocusWindow = 0;  // degrees, 0 = no focus averaging
  double AngularSeparation = 0.0;
  double LocalCorrectionAngle = 0.0;
  double CorrectionAngle = 0.0;
  std::string Announcement;
  int16_t AlarmRate = 0;      // strikes per minute
  int16_t AlarmDistance = 0;  // km
  double AlarmLatitude = 0.0;
  double AlarmLongitude = 0.0;
  int16_t iDisplayAmpMin = 0;  // dB range of the displays
  int16_t iDisplayAmpMax = 0;
  int16_t MapperIndex = 0;  // the station slot shown in the window
  std::string MapFilenamePicture1;
  std::string MapFilenamePicture4;
  std::string strPrevDate;
  // Processing options. The antenna and filter options and the thresholds
  // are in DetectorSettings, which the station's detector holds.
  bool NoiseLog = false;
  bool RTClock = false;
  bool TOAFilter = false;
  // Learn the site errors of this station and the two it listens to every
  // 5 minutes of running, once enough strikes are stored ("0" or "1").
  bool LearnSiteError = false;
};

// The settings the pulse detector reads: the antenna and filter options and
// the thresholds. The station keeps exactly one copy, inside its detector;
// the settings editors write straight into it.
struct DetectorSettings {
  bool CwCcw = false;                // the left (north-south) sample is negated
  bool Add90 = false;                // (x, y) -> (y, -x)
  bool Sub90 = false;                // (x, y) -> (-y, x)
  bool Mod180 = false;               // read by the displays of a detection, not the detector
  bool HighPass = true;              // both channels through their high-pass
  bool Inhibit = false;              // "Inhibit 200 mS": dead time after every pulse
  bool AutoDetectionWindow = false;  // the automatic threshold is the detection threshold
  int16_t TresholdQuotient = 80;     // manual threshold, dB below full scale (1..100)
  int32_t TresholdOffset = 0;        // dB added to the automatic threshold (-5..5)
  int16_t MinAuto = 99;              // floor of the automatic threshold, dB (0..120)
  int16_t MinStrength = 80;          // energy limit of the strike locator, dB
};

}  // namespace pv
