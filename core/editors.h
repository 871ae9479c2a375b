#pragma once
// The settings editors of the main window: the handlers of the text boxes
// and check boxes that hold a setting. Each one sets the variable that
// mirrors its setting and saves the setting the moment its control changes.
//
// Wire() puts the handlers on the controls: text boxes that react to every
// change get Change, the others KeyUp (a key release, or a call by start-up
// with key code 0), check boxes Click. Setting a control's text or value
// from code therefore runs a Change or Click editor, but never a KeyUp one.
//
// The handlers have no error handling of their own: a failure goes to the
// caller, so start-up skips the statement that loaded the value. A failure
// of a handler that the window runs for the user has no caller to go to; it
// is recorded as the pending error and written to the event log, and the
// program goes on.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/errorlog.h"
#include "core/form.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "core/validation.h"
#include "platform/settings.h"

namespace pv {

struct EditorEnv {
  FormControls& form;
  SettingsMirrors& m;
  // The detector's options and thresholds: the one copy the detector reads.
  DetectorSettings& det;
  SettingsStore& store;
  const Services& services;  // the log; its locale is the number form of the editors
  // Sets the fixed detection threshold from the threshold quotient and
  // gives the new threshold; empty while no detector is attached.
  std::function<int32_t()> updateThreshold = {};

  // The alarm takes a new rate (strikes a minute) and distance (km); empty
  // while there is no alarm.
  std::function<void(int16_t rate, int16_t distance)> initAlarm = {};
  // The shown station's correlator takes a new clock pre-drift.
  std::function<void(double)> setPreDrift = {};

  // What the editors start elsewhere in the station; each is skipped while
  // it is empty.
  // A full redraw of the map picture (after a setting that changes where
  // strikes lie or which are shown).
  std::function<void()> redrawMap = {};
  // A new map picture (slot 0 takes it, the shown station and the map are
  // drawn), and the direction display taking a new background.
  std::function<void()> mapPictureChosen = {};
  std::function<void()> radarBackgroundChosen = {};
  // Draws the header of a display picture, taking the band's right part
  // from its clean copy.
  std::function<void(PictureBox& picture, PictureBox& clean)> drawPictureHeader = {};
  // Slot 0 takes the station's name as peers get it.
  std::function<void(const std::string& name)> setOwnName = {};
  // The shown station's slot takes its correction angle.
  std::function<void(double degrees)> setShownCorrectionAngle = {};
  // A correction angle changed: the correction curve follows.
  std::function<void()> correctionChanged = {};
  // The shown station takes a new address, and its client socket is closed
  // so that the supervision connects to the new address.
  std::function<void(const std::string& address)> setShownAddress = {};
};

// The shared checks of the validated numeric boxes. Both turn the box red
// (RGB 255, 0, 0) first and white (RGB 255, 255, 255) only when they accept;
// both read the box's number with "," or "." as decimal point, and neither
// ever fails: a text that cannot be read counts as not acceptable.
inline constexpr uint32_t kBoxInvalidColour = 0x0000FF;  // red
inline constexpr uint32_t kBoxValidColour = 0xFFFFFF;    // white
// The text on a red box is white: thin black strokes on pure red blend into
// a dark red that can hardly be read. On a white box it is black.
inline constexpr uint32_t kBoxInvalidTextColour = 0xFFFFFF;
inline constexpr uint32_t kBoxValidTextColour = 0x000000;

// Colours a box as holding a valid value or not (background and text).
void MarkBox(TextBox& box, bool valid);

// Whether the box's text is a number that the pattern ("0", "0.0",
// "0.00000") shows without rounding, and not a lone "-". `value` receives
// the number read (an empty text or letters read as 0 and pass).
bool CheckFormat(TextBox& box, double& value, std::string_view pattern);
// Whether the box's number lies within minimum..maximum, both included.
bool CheckRange(TextBox& box, double minimum, double maximum);
// A validated box's check: CheckFormat with the rule's pattern, then, only
// when that accepts, CheckRange with its range. `value` receives the
// number read.
bool CheckNumber(TextBox& box, const NumberRule& rule, double& value);

class Editors {
 public:
  explicit Editors(EditorEnv env) : e_(env) {}

  // Sets the handlers of every settings editor on the form's controls.
  void Wire();

  // ---- numeric boxes, on text change -----------------------------------
  void txtAge_Change();
  void txtFocusWindow_Change();
  void txtMinStrength_Change();
  void txtMindB_Change();
  void txtMaxdB_Change();

  // ---- numeric boxes, on key release -------------------------------------
  void txtMinAuto_KeyUp(int keyCode, int shift);
  // The detection threshold's editors: dB below full scale (1 to 100) and
  // the offset of the automatic threshold (-5 to 5). Only a valid whole
  // number is taken; either one sets the fixed threshold again.
  void txtTresholdQuotient_KeyUp(int keyCode, int shift);
  void txtThresholdOffset_KeyUp(int keyCode, int shift);
  void txtAngularSeparation_KeyUp(int keyCode, int shift);
  void txtCorrectionAngle_KeyUp(int keyCode, int shift);
  void txtLocalCorrectionAngle_KeyUp(int keyCode, int shift);
  void txtLatitude_KeyUp(int keyCode, int shift);
  void txtLongitude_KeyUp(int keyCode, int shift);
  // The editors of the degree, minute and second boxes of each coordinate.
  void txtLatDeg_KeyUp(int keyCode, int shift);
  void txtLongDeg_KeyUp(int keyCode, int shift);
  void txtAlarmRate_KeyUp(int keyCode, int shift);
  void txtAlarmDistance_KeyUp(int keyCode, int shift);
  void txtAlarmLatitude_KeyUp(int keyCode, int shift);
  void txtAlarmLongitude_KeyUp(int keyCode, int shift);
  // Centres the alarm on the station.
  void cmdAsLocal_Click();
  // The shown station's clock pre-drift: a whole number within plus and
  // minus 90 million; anything else leaves the pre-drift as it was. Nothing
  // is saved.
  void txtClockDrift_KeyUp(int keyCode, int shift);

  // ---- text boxes -----------------------------------------------------------
  void txtStationName_KeyUp(int keyCode, int shift);
  void txtRemoteHost_KeyUp(int keyCode, int shift);
  void txtRAMDrive_KeyUp(int keyCode, int shift);
  void txtAnnouncement_Change();
  void txtFtpTo_Change();
  void txtHomePage_Change();
  void txtLightningInEurope_Change();
  // Enter in the file name boxes of the two background choosers.
  void txtMapFilename_KeyDown(int keyCode, int shift);
  void txtMapFilename2_KeyDown(int keyCode, int shift);
  void ApplyMapFilenamePicture1();
  void ApplyMapFilenamePicture4();

  // ---- check boxes ------------------------------------------------------------
  // The click of any option check box: saves "0" or "1" under "setting" and
  // sets the box's flag where it has one. Clearing the automatic threshold
  // sets the fixed threshold again at once.
  void OptionClick(CheckBox& box);

 private:
  void Save(std::string_view section, std::string_view key, std::string_view value);
  void ApplyDecimalPosition(TextBox& box, const NumberRule& rule, double& mirror, const char* key,
                            TextBox& deg, TextBox& min, TextBox& sec);
  void RedrawMap();
  // The headers of the direction display and the map.
  void DrawBothHeaders();
  // Runs a handler for the window: a failure is logged, not thrown.
  template <class F>
  auto Edge(const char* handler, F f);

  EditorEnv e_;
};

// The station name as it is sent and shown: every "," and ";" of the
// typed name replaced by a blank.
std::string StationNameOf(std::string_view typed);

// The recorder folder as it is stored: "\" appended unless the text is
// empty or already ends in a folder separator.
std::string RecorderFolderOf(std::string_view typed);

}  // namespace pv
