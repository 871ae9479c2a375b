#pragma once
// Every control of the main window as a thin control, without any widget.
// The handlers read and write these; the window (app/frmpeltrovan.h) builds a
// widget for each one and binds them both ways. Without a window, a test or
// a headless run works on the same members.
//
// The controls are listed once, in the tables below, so that the members,
// their names and the walk over all of them cannot drift apart. Each table
// row is X(type, name); control arrays are separate members (std::array)
// whose elements carry the array's name and their Index.
//
// Sizes are pixels. The three views (direction display, map, history) and
// their hidden clean copies are 557 x 557; the window is 792 x 573.
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "core/controls.h"

namespace pv {

// Placeholders for the addresses a new installation starts with; they name
// no real service and are meant to be replaced by the user.
inline constexpr const char* kDesignRemoteHost = "station.example.org";
inline constexpr const char* kDesignHomePage = "http://www.example.org/";
inline constexpr const char* kDesignLightningInEurope = "http://map.example.org/";

// Pixel sizes of the pictures.
inline constexpr int kViewSize = 557;          // Picture1, 4, 5, 8, 9
inline constexpr int kIconSize = 9;            // Picture6 and Picture7(i)
inline constexpr int kStationSlots = 101;      // Picture7(0) .. Picture7(100)
inline constexpr int kSyncPictures = 2;        // one per client socket
inline constexpr int kSyncWidth = 346;         // 1730 histogram bins, 5 per pixel
inline constexpr int kSyncHeight = 240;
inline constexpr int kAmplitudeScopeWidth = 101;  // Picture2: one pixel per ring slot
inline constexpr int kAmplitudeScopeHeight = 100;
inline constexpr int kXYScopeSize = 100;          // Picture3
inline constexpr int kCurveWidth = 190;           // PicpSD
inline constexpr int kCurveHeight = 90;
inline constexpr int kAboutPictureSize = 32;      // Picture10

// Text boxes. Text2 is a label (it has a caption); Text3 to Text5 are boxes.
#define PV_FORM_TEXTBOXES(X)                                                           \
  X(TextBox, txtLatitude) X(TextBox, txtLongitude) X(TextBox, txtLatDeg)              \
  X(TextBox, txtLatMin) X(TextBox, txtLatSec) X(TextBox, txtLongDeg)                  \
  X(TextBox, txtLongMin) X(TextBox, txtLongSec) X(TextBox, txtStationName)            \
  X(TextBox, txtAngleClientServer) X(TextBox, txtAngleServerClient)                   \
  X(TextBox, txtAngleAtServer) X(TextBox, txtAge) X(TextBox, txtAngularSeparation)    \
  X(TextBox, txtMinStrength) X(TextBox, txtFocusWindow) X(TextBox, txtTresholdQuotient) \
  X(TextBox, txtThresholdOffset) X(TextBox, txtMinAuto) X(TextBox, txtSigmaNoise)     \
  X(TextBox, txtlThreshold) X(TextBox, txtQ) X(TextBox, txtMindB) X(TextBox, txtMaxdB) \
  X(TextBox, txtSamplesInPrevFile) X(TextBox, txtRAMDrive) X(TextBox, txtAlarmRate)   \
  X(TextBox, txtAlarmDistance) X(TextBox, txtAlarmLatitude) X(TextBox, txtAlarmLongitude) \
  X(TextBox, txtLocalCorrectionAngle) X(TextBox, txtCorrectionAngle)                  \
  X(TextBox, txtLocalDx) X(TextBox, txtLocaldY) X(TextBox, txtLocaldA)                \
  X(TextBox, txtRemotedX) X(TextBox, txtRemotedY) X(TextBox, txtRemotedA)             \
  X(TextBox, txtRemoteHost) X(TextBox, txtStateServer) X(TextBox, txtStateClient)     \
  X(TextBox, txtLastPing) X(TextBox, txtBadPing) X(TextBox, txtDateRecv)              \
  X(TextBox, txtLocal) X(TextBox, txtRemote) X(TextBox, txtClockDrift)                \
  X(TextBox, txtLocalClockDrift) X(TextBox, txtRemoteClockDrift)                      \
  X(TextBox, txtDiffLocalRemote) X(TextBox, txtAnnouncement) X(TextBox, txtFtpTo)     \
  X(TextBox, txtHomePage) X(TextBox, txtLightningInEurope) X(TextBox, txtMapFilename) \
  X(TextBox, txtMapFilename2) X(TextBox, Text3) X(TextBox, Text4) X(TextBox, Text5)

#define PV_FORM_LABELS(X)                                                              \
  X(Label, Text2) X(Label, Label2) X(Label, Label4) X(Label, Label5) X(Label, Label6)  \
  X(Label, Label22) X(Label, lblAge) X(Label, lblCalibrationMode)                     \
  X(Label, lblStrikeCount4) X(Label, LblpSD) X(Label, lblWhoIs) X(Label, LblStationName) \
  X(Label, lblStationIp) X(Label, lblStationHostName) X(Label, LblStationLastHeared)  \
  X(Label, LblStationClock) X(Label, lblLearn) X(Label, lblEditStationList)

#define PV_FORM_CHECKBOXES(X)                                                          \
  X(CheckBox, Check1) X(CheckBox, Check2) X(CheckBox, Check3) X(CheckBox, Check4)      \
  X(CheckBox, Check5) X(CheckBox, Check6) X(CheckBox, OptionHighPass)                  \
  X(CheckBox, OptionInhibit) X(CheckBox, OptionAutoDetectionWindow)                    \
  X(CheckBox, OptionNoiseLog) X(CheckBox, OptionRealTime) X(CheckBox, OptionTOAFilter) \
  X(CheckBox, OptionAngleCorrectionInRadar) X(CheckBox, OptionClockDriftCompensation)  \
  X(CheckBox, OptionCalibLocal) X(CheckBox, OptionCalibRemote)                         \
  X(CheckBox, OptionLogLocalRemote) X(CheckBox, optFocus) X(CheckBox, optSectors)      \
  X(CheckBox, optStationListUpdate) X(CheckBox, OptionRemoteShow)                      \
  X(CheckBox, OptionRemoteCWCCW) X(CheckBox, optionHoldServer)                         \
  X(CheckBox, OptionHoldClient) X(CheckBox, OptionScan)

#define PV_FORM_OPTIONBUTTONS(X) \
  X(OptionButton, OptionCalibrateAngle) X(OptionButton, OptionCalibrateNonLinAngle)

#define PV_FORM_BUTTONS(X)                                                              \
  X(CommandButton, cmdClearPicture1) X(CommandButton, cmdCancel2)                      \
  X(CommandButton, cmdClearPicture4) X(CommandButton, cmdReset) X(CommandButton, cmdCancel) \
  X(CommandButton, cmdClearpSD) X(CommandButton, cmdUndopSD) X(CommandButton, cmdLearnpSD) \
  X(CommandButton, cmdEditStationList) X(CommandButton, cmdExplorer)                   \
  X(CommandButton, cmdHomePage) X(CommandButton, cmdTestFtp) X(CommandButton, cmdTestCalc) \
  X(CommandButton, cmdTestLineNumber) X(CommandButton, cmdAsLocal)                     \
  X(CommandButton, cmdLeft) X(CommandButton, cmdRight) X(CommandButton, Command1)

// The station icons' pop-up menu, in menu order.
#define PV_FORM_MENU(X)                                                                 \
  X(PopupMenu, mnuPopUp) X(MenuItem, cmdSelect) X(MenuItem, cmdConnect)                 \
  X(MenuItem, cmdDisconnect) X(MenuItem, cmdWhoIs) X(MenuItem, cmdDelete)               \
  X(MenuItem, cmdResetCnt) X(MenuItem, cmdClearPicSync) X(MenuItem, cmdResetCorr)

#define PV_FORM_LISTS(X)                                                                \
  X(ListControl, cmbRemoteHost) X(ListControl, CmbStateServer) X(ListControl, lstOnline) \
  X(ListControl, Drive1) X(ListControl, Dir1) X(FileList, File1) X(FileList, File2)     \
  X(FileList, File3) X(FileList, FileArchive)

#define PV_FORM_TABS(X)                                                                 \
  X(TabControl, SSTab1) X(TabControl, SSTab2) X(TabControl, SSTab3)                     \
  X(TabControl, SSTab4) X(TabControl, SSTab5) X(TabControl, SSTab6)

#define PV_FORM_FRAMES(X)                                                               \
  X(Frame, Frame2) X(Frame, Frame3) X(Shape, ShapeCircle) X(Shape, ShapeMapperIndex)     \
  X(Shape, shpSphere) X(Shape, shp2D) X(Line, LineUbound) X(Line, LineLBound)

// Pictures with their pixel size: X(type, name, width, height).
#define PV_FORM_PICTURES(X)                                                             \
  X(PictureBox, Picture1, kViewSize, kViewSize)                                          \
  X(PictureBox, Picture2, kAmplitudeScopeWidth, kAmplitudeScopeHeight)                   \
  X(PictureBox, Picture3, kXYScopeSize, kXYScopeSize)                                    \
  X(PictureBox, Picture4, kViewSize, kViewSize)                                          \
  X(PictureBox, Picture5, kViewSize, kViewSize)                                          \
  X(PictureBox, Picture6, kIconSize, kIconSize)                                          \
  X(PictureBox, Picture8, kViewSize, kViewSize)                                          \
  X(PictureBox, Picture9, kViewSize, kViewSize)                                          \
  X(PictureBox, Picture10, kAboutPictureSize, kAboutPictureSize)                         \
  X(PictureBox, PicpSD, kCurveWidth, kCurveHeight)

// Every single (non-array) control without a size argument.
#define PV_FORM_SINGLE_CONTROLS(X)                                                      \
  PV_FORM_TEXTBOXES(X) PV_FORM_LABELS(X) PV_FORM_CHECKBOXES(X) PV_FORM_OPTIONBUTTONS(X) \
  PV_FORM_BUTTONS(X) PV_FORM_MENU(X) PV_FORM_LISTS(X) PV_FORM_TABS(X) PV_FORM_FRAMES(X)

namespace detail {
template <class T, std::size_t N, class... Args>
std::array<T, N> MakeControlArray(const Args&... args) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<T, N>{((void)I, T(args...))...};
  }(std::make_index_sequence<N>{});
}
}  // namespace detail

struct FormControls {
  FormControls() = default;
  FormControls(const FormControls&) = delete;
  FormControls& operator=(const FormControls&) = delete;

  // The window itself (caption, colours, visibility).
  FormWindow Form;

#define PV_DECLARE_CONTROL(type, name) type name;
  PV_FORM_SINGLE_CONTROLS(PV_DECLARE_CONTROL)
#undef PV_DECLARE_CONTROL

#define PV_DECLARE_PICTURE(type, name, w, h) type name{w, h};
  PV_FORM_PICTURES(PV_DECLARE_PICTURE)
#undef PV_DECLARE_PICTURE

  // Control arrays. The synchronisation pictures and their five read-outs
  // share the index of the client socket they serve; txtDiffTime is one of
  // those read-outs, a label despite its prefix.
  std::array<PictureBox, kSyncPictures> PicSync =
      detail::MakeControlArray<PictureBox, kSyncPictures>(kSyncWidth, kSyncHeight);
  std::array<Label, kSyncPictures> lblAvgDiffTime;
  std::array<Label, kSyncPictures> lblPrevAvgDiffTime;
  std::array<Label, kSyncPictures> txtDiffTime;
  std::array<Label, kSyncPictures> lblRemoteSampleCountCorrelated;
  std::array<Label, kSyncPictures> lblRemoteSampleCount;
  // The station icons on the map, one per station slot.
  std::array<PictureBox, kStationSlots> Picture7 =
      detail::MakeControlArray<PictureBox, kStationSlots>(kIconSize, kIconSize);
};

// Calls fn(control) for every control of the form, the window itself first,
// then the single controls in table order, then each array element.
void ForEachControl(FormControls& f, const std::function<void(Control&)>& fn);

// Puts every control's design state in place: names and array indexes,
// texts, values, captions, tool tips, colours, scales, visibility and the
// positions of the controls that sit on a picture. No handler runs.
void SetDesignValues(FormControls& f);

}  // namespace pv
