#pragma once
// The station's life cycle, carried by the main window's events:
// Form_Initialize builds and restores everything and starts the timers
// (running Form_Load nested, at its first touch of a control), Form_Unload
// saves what the next start restores, and Form_Terminate ends the program.
//
// Start-up never stops and never reports: a statement that fails is
// skipped and the next one runs, so a missing or broken file or setting
// leaves its state at the default. Each duty of start-up is a step of its
// own, taken in order; every statement of a step is one statement of the
// handler's procedure.
//
// The life cycle builds, restores and saves every subsystem, so it alone
// works on the whole station.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/fileread.h"
#include "platform/proc.h"
#include "station/station.h"

namespace pv {

class LifeCycle {
 public:
  // Wires the handlers of the folder and file lists.
  explicit LifeCycle(Station& s);

  void Form_Initialize();
  void Form_Load();
  // The cancel flag of closing is never set: closing always goes on.
  void Form_Unload();
  void Form_Terminate();

  // The log folder lists follow each other.
  void Drive1_Change();
  void Dir1_Change();

 private:
  // A setting of the settings table with its default.
  std::string Read(std::string_view section, std::string_view key);
  // A stored text into a box whose change editor sets a mirror; the editor
  // runs even when the box already shows the text.
  void LoadEditor(TextBox& box, const std::string& value);
  // A stored check box value as the box takes it.
  void LoadOption(CheckBox& box, std::string_view key);
  // The stored text of a validated box's key (section "Setting"), or the
  // key's default when the box would refuse the stored text, which is then
  // given in `refused`.
  std::string ReadChecked(std::string_view key, std::optional<std::string>* refused = nullptr);
  // Runs `load` with the stored text of a validated box's key. A stored
  // text the box would refuse is not taken: `load` gets the key's default,
  // then the box shows the refused text in red and the event log names the
  // key. True when the stored text was taken.
  bool LoadChecked(TextBox& box, std::string_view key, const std::function<void(const std::string&)>& load);
  // A data file that did not read to its end is kept aside and said once
  // in the error log and on the terminal (core/datafile.h).
  void KeepIfDamaged(std::string_view file, const FileRead& read);

  // ---- the steps of Form_Initialize, in order ----
  void StartDetector(Proc& p);
  void SetStartValues(Proc& p);
  void MakeStopWatches(Proc& p);
  void LoadWindow(Proc& p);
  void ReadShownStation(Proc& p);
  void CheckStationIcons(Proc& p);
  void CreateSlots(Proc& p);
  void LoadRadarBackground(Proc& p);
  void ReadStationList(Proc& p);
  void ReadOwnPosition(Proc& p);
  void ReadCorrections(Proc& p);
  void LoadStoredSettings(Proc& p);
  void ShowDirectionDisplay(Proc& p);
  void MakeSockets(Proc& p);
  void DrawHeaders(Proc& p);
  void ChooseShownClient(Proc& p);
  void ChooseTabPages(Proc& p);
  void ReadAlarm(Proc& p);
  void MakeClockModel(Proc& p);
  void StartTimers(Proc& p);
  void HideDeveloperButtons(Proc& p);

  // ---- the steps of Form_Load, in order ----
  void ShowSplash(Proc& p);
  void MakeDataFolders(Proc& p);
  void RestoreHistoryPicture(Proc& p);
  void ReadLogFolders(Proc& p);
  void ReadRemoteHost(Proc& p);
  void SetRecorderFolder(Proc& p);
  void ColourLabels(Proc& p);
  void LoadAntennaOptions(Proc& p);
  void ReadDisplayRange(Proc& p);
  void BuildColourTables(Proc& p);
  void RestoreTrail(Proc& p);

  Station& s_;
};

// A stored check box value: the text read as a whole number, 0 to 2;
// anything else raises 380 (invalid property value).
int CheckValueOf(std::string_view stored);

}  // namespace pv
