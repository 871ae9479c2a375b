#pragma once
// The window's duties with pictures and outside programs: publishing the
// display pictures every tenth minute, the day change of the history
// picture, the headers drawn over the pictures, and the buttons that start
// a text editor on the station list and a browser on the two stored web
// addresses.
//
// Outside programs get the command lines the station has always used
// (".\publish.bat", ".\Bmp2Png.exe picture5.bmp", "ftp -s:publish.cmd
// <address>", "notepad StationList.dat", "explorer <address>") with their
// window styles; the program starter finds each one's counterpart on this
// system (platform/launcher.h). Text the user typed reaches the started
// program as one argument, never as a command line to be split.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/errorlog.h"
#include "core/form.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/picture.h"
#include "platform/settings.h"

namespace pv {

// The files publishing writes and reads, in the working folder.
inline constexpr const char* kPublishScript = ".\\publish.bat";
inline constexpr const char* kPictureConverter = ".\\Bmp2Png.exe";
inline constexpr const char* kFtpScript = ".\\publish.cmd";
inline constexpr const char* kYesterdayPicture = "picture5yesterday.bmp";
inline constexpr const char* kHistoryBackground = "picture5m.bmp";

// What "Edit StationList" says when no text editor is found: the user's
// editor is the one VISUAL or else EDITOR names, else the desktop's opener.
inline constexpr const char* kNoEditorText =
    "No text editor found for StationList.dat: name one in the environment variable "
    "VISUAL or EDITOR (e.g. VISUAL=mousepad) and start the station again.";

// The attribute bit that marks a file changed outside the program.
inline constexpr int kArchiveAttribute = 32;

// Clears the given attribute bits of a file; only the archive bit is kept
// by this system. A missing file raises 53.
void ClearFileAttribute(const Files& files, std::string_view path, int bits);

// What the header of a picture shows besides the time.
struct HeaderText {
  std::string version;   // "8.5.31"
  std::string hostName;  // the machine's name
  int16_t age = 0;       // minutes of strikes on the map
  std::string announcement;
};

// The header of the direction display or the map, in pixels: a dark red
// band with the date and time, the version and the machine's name; on the
// map also the key of the strikes' age colours and the announcement, whose
// place is first wiped with the clean copy's pixels. The header's texts are
// printed at the largest font size (up to the picture's own) at which any
// time of the day fits in the band.
void DrawPictureHeader(Picture& picture, const Picture& clean, bool isMap, double now,
                       const LocaleProfile& locale, const HeaderText& text);
// The header of the history picture (24 hours across, 180 degrees down):
// a short dark red band and the date in white.
void DrawDateHeader(Picture& picture, double now, const LocaleProfile& locale);

struct PublishEnv {
  FormControls& form;
  SettingsMirrors& m;          // Age and the day of the last day change
  const int16_t& clientIndex;  // whose synchronisation picture is published
  // The folder, the clock, the locale, the logs (pending error, error box)
  // and the version the headers carry.
  const Services& services;
  Launcher& launcher;
  SettingsStore& store;
  Terminator& terminator;
  // The machine's name, as the listening server socket has it.
  std::function<std::string()> hostName = {};
  // Writes "StationList.dat" from the station slots.
  std::function<void()> saveStationList = {};
  // Blocks the thread for the given milliseconds.
  std::function<void(int)> sleep = {};
};

class Publisher {
 public:
  explicit Publisher(PublishEnv env);

  // Acts on every tenth call (the heartbeat calls it once a
  // minute): draws the headers, saves the four pictures as BMP, deletes
  // the old PNG files and starts the converter or the user's script, then
  // the FTP transfer. A failing statement is skipped.
  void PublishPictures();
  // Calls of PublishPictures since the last publication.
  int16_t Calls() const { return calls_; }

  void DrawPictureHeader(PictureBox& picture, const PictureBox& clean);
  void DrawDateHeader(PictureBox& picture);

  // The day change, once a second: at the first call on a new day the
  // history picture is saved as yesterday's and cleared. Failures are
  // reported.
  void Timer5_Timer();

  // ---- buttons ----
  // Opens "StationList.dat" in the user's text editor. When none is found
  // the window says so, and how to name one, beside the button.
  void cmdEditStationList_Click();
  void cmdExplorer_Click();
  void cmdHomePage_Click();
  // Publishes at once: ten calls of PublishPictures.
  void cmdTestFtp_Click();

 private:
  HeaderText Header() const;
  void OpenAddress(const char* handler, const std::string& address);

  PublishEnv e_;
  int16_t calls_ = 0;
  std::string sToday_;
};

}  // namespace pv
