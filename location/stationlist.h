#pragma once
// The station list: slots 1 to 100 of the mapper array, kept in the text
// file "StationList.dat" in the working folder, and the rules by which an
// announcing or pinged peer is matched to a slot and registered.
//
// File: 100 lines ended by CR LF, 12 columns joined by "; ": slot label,
// longitude, latitude, map file, calibration file, address, station name,
// correction angle, balance, clock pre-drift, last-heard time, numeric
// address. Numbers carry the locale's decimal separator; the reader takes
// "," or ".". The text columns are padded to their longest entry, at most
// 64 characters.
//
// A peer proves who it is only by its address: the address it speaks from,
// or the address this station itself connected to. A listed station's
// address is never moved to a sender that merely claims its name or
// position, and names from the network are cleaned before they reach the
// file.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/controls.h"
#include "core/fileread.h"
#include "core/errorlog.h"
#include "core/services.h"
#include "core/stationcheck.h"
#include "location/mapper.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"

namespace pv {

inline constexpr char kStationListFile[] = "StationList.dat";

struct StationListEnv {
  MapperArray& mappers;
  const Services& services;  // the folder, the clock, the locale, the event log
  CheckBox& optStationListUpdate;
  ListControl& cmbRemoteHost;
  // The stations' icons on the map, by slot index; empty without them.
  std::span<PictureBox> icons;
  // A station that moved has read the calibration table of its new place
  // into its slot; empty when nobody shows the tables.
  std::function<void()> tableRead = {};
  // Given every read of the file (StationListGet, wherever it runs): to
  // keep a damaged one aside and say so (core/datafile.h), and to show what
  // the read changed; may be empty.
  std::function<void(const FileRead&)> fileRead = {};
};

class StationList {
 public:
  explicit StationList(StationListEnv env);

  // Reads "StationList.dat" into slots 1 to 100. A missing file changes
  // nothing; a short file leaves the later slots as they are; lines beyond
  // the 100th are ignored. Any content is survived: a column that does not
  // parse as a number reads 0. File errors (open, read) reach the caller.
  // Says whether the file read whole: a line with fewer than 12 columns or
  // a number column that is no number, fewer than 100 lines, or a file
  // that ends inside a line is damage (core/datafile.h), which goes to the
  // environment's fileRead before anything else happens.
  FileRead StationListGet();
  // Writes slots 1 to 100 to "StationList.dat" (whole, through a side file).
  // A file that changed outside the program since the list last read or
  // wrote it (a user's edit) is read first, as the minute's check would
  // have read it, so that the edit wins over what the slots held; so too
  // when it changes while it is written. File errors reach the caller, and
  // so does 70 while the file is held (Files::Hold).
  void StationListSave();
  // Reads the file (StationListGet, then StationListTo the station choice)
  // when another program changed it since the list last read or wrote it;
  // true when it read. A change of the slots that is to go into the file
  // reads it first, so that it is made on the user's edit.
  bool ReadIfChangedOutside();
  // Asks for the list to be written by the next StationListSavePending():
  // a peer can change a slot many times a second, and each change need not
  // cost a write of the whole file. `reload` also reads the file back and
  // refills the station choice after the write, as a registration does.
  void StationListSaveLater(bool reload = false);
  // Writes the list, with its latest content, when a write was asked for
  // since the last one (the heartbeat calls it once a second).
  // True when it wrote. File errors reach the caller; the write is asked
  // for again then. A file that read damaged is left as it is until it has
  // stayed so for kSettleSeconds: an editor that writes it in place may be
  // between two of its steps, and a file put in its place would take the
  // editor's further writes with the old one.
  bool StationListSavePending();
  static constexpr double kSettleSeconds = 5;
  // Fills the list with the names of slots 1 to 100; item k carries slot k+1.
  void StationListTo(ListControl& list);
  static bool StationListIndexValid(int i);

  // Registers a peer from its announcement: fields[1] name, fields[2]
  // longitude, fields[3] latitude (fields[0] is not read); `address` is the
  // peer's numeric address, `connectedTo` the host this station connected to
  // when it opened the connection (empty for an incoming one). `slot`
  // receives the slot updated or taken, -1 for none or a refused claim. A
  // position that fails the station checks as the file keeps it (five
  // decimals), and the name "0" (which the file's reader takes for a free
  // slot), are refused.
  void StationListUpdateRemote(const std::vector<std::string>& fields, const std::string& address,
                               const std::string& connectedTo, const std::string& ownAddress,
                               int16_t& slot);

  // Slot i (1..100) is active and matches by name, address or position.
  // False for an index outside 1..100.
  bool IsStation(int16_t i, std::string_view name, std::string_view address, double lon,
                 double lat) const;
  // The first slot 1..100 that IsStation finds; -1 for none. A slot whose
  // check fails is passed over.
  int16_t FindStation(std::string_view name, std::string_view address, double lon, double lat) const;
  // Brings slot i (1..100) up to date and marks it heard now. A station
  // whose position changes loads the calibration table of its new position
  // (see LoadCalibrationTable). A listed slot that has an address is left
  // untouched unless the peer proves it by its address (see the file
  // comment); `changed` then stays false. The name "0" does not replace
  // the slot's name, nor a position the file would keep as one that fails
  // the station checks (0.000001 is written 0) the slot's position.
  void UpdateStation(int16_t i, std::string_view name, std::string_view address, double lon,
                     double lat, bool& changed, std::string_view connectedTo = {});
  // The trimmed address equals slot i's trimmed sIP or sRemoteIP.
  bool KnownIP(int16_t i, std::string_view address) const;
  bool KnownStation(std::string_view address) const;
  // First slot 1..100 that knows the address, else 0.
  int16_t StationGet(std::string_view address) const;
  // Frames the icons of the stations heard since the last call, then clears
  // their online flags.
  void DisplayStationConnectionState();

 private:
  ClassMapper* At(int i) const;
  // Slot i's icon on the map; null when there is none.
  PictureBox* Icon(int i) const;
  bool AddressMatch(const ClassMapper& m, std::string_view address,
                    std::string_view connectedTo) const;
  // False when the line does not read whole (see StationListGet).
  bool ReadLine(int slot, ClassMapper& m, std::string_view line);
  // StationListSave; with `mayWait`, false (nothing written) while a file
  // that read damaged settles.
  bool Save(bool mayWait);
  std::string FileText();

  StationListEnv env_;
  bool savePending_ = false;
  bool reloadPending_ = false;
  // The file as the list last read or wrote it; none before the first.
  std::optional<FileStamp> known_;
  // When the file last read damaged (day count); none since it read whole.
  std::optional<double> damagedAt_;
};

}  // namespace pv
