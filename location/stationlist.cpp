#include "location/stationlist.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/datafile.h"
#include "core/datetext.h"
#include "core/numbertext.h"
#include "core/stationcheck.h"
#include "core/text.h"
#include "location/calibration.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr int kColumns = 12;
constexpr size_t kMaxAlignedColumn = kMaxStationName;
constexpr double kMinutesPerDay = 1440.0;
constexpr double kSecondsPerDay = 86400.0;
// Turns of a save whose file another program changes while it is written.
constexpr int kSaveTries = 3;
constexpr char kDefaultMap[] = "MAP_2000.BMP";

// An address a slot can be reached at, as opposed to none or the
// placeholder the reader gives inactive slots.
bool HasAddress(std::string_view sIP) {
  const std::string_view t = TrimBlanks(sIP);
  return !t.empty() && t != "0.0.0.0";
}

// A number column of the file: anything that does not read as a number,
// too large ones included, counts as 0.
double ColumnNumber(std::string_view text) {
  try {
    return ValDot(text);
  } catch (const VbError&) {
    return 0.0;
  }
}

// Runs one step of a procedure whose failing steps are skipped.
template <typename F>
void Skipping(F&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// A position as the file keeps it (five decimals) passes the station
// checks: one that would be written as 0, or as a limit, would be read
// back as a free slot.
bool ListablePosition(double lon, double lat) {
  const auto kept = [](double v) { return std::round(v * 1e5) / 1e5; };
  return IsValidLongitude(kept(lon)) && IsValidLatitude(kept(lat));
}

// The log lines of a slot update: out of the line of the update, which
// runs for every detection a peer sends and rarely writes one.
[[gnu::cold, gnu::noinline]] void LogRefused(LogEnv& log, std::string_view who, int16_t slot, std::string_view name,
                                             std::string_view address) {
  LogLine(log, JoinText({who, ": refused ", IntegerText(slot), " ", name, " ", address}));
}

[[gnu::cold, gnu::noinline]] void LogSlotUpdate(LogEnv& log, const LocaleProfile& locale, int16_t slot,
                                                std::string_view name, std::string_view address, double lon,
                                                double lat, const std::string* remoteIP) {
  const std::string lonText = NumberText(lon, locale);
  const std::string latText = NumberText(lat, locale);
  std::string line =
      JoinText({"UpdateStation: ", IntegerText(slot), " ", name, " ", address, " ", lonText, " ", latText});
  if (remoteIP != nullptr) line.append(" ").append(*remoteIP);
  LogLine(log, line);
}

std::string SlotLabel(int i) {
  return (i < 10 ? "Station 0" : "Station ") + std::to_string(i);
}

}  // namespace

StationList::StationList(StationListEnv env) : env_(std::move(env)) {}

ClassMapper* StationList::At(int i) const {
  if (!StationListIndexValid(i)) return nullptr;
  return env_.mappers[static_cast<size_t>(i)].get();
}

PictureBox* StationList::Icon(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= env_.icons.size()) return nullptr;
  return &env_.icons[static_cast<size_t>(i)];
}

bool StationList::StationListIndexValid(int i) { return i >= 1 && i <= kNumberOfMappers; }

// ------------------------------------------------------------- the file --

bool StationList::ReadLine(int slot, ClassMapper& m, std::string_view line) {
  m.dCorrectionAngle = 0.0;
  m.dBalance = 1.0;

  std::string rest(line);
  std::vector<std::string> fields;
  int count = 0;
  // The line reads whole when it has every column and its numbers read as
  // numbers; what it holds is taken either way.
  int columns = 0;
  bool numbers = true;
  for (int col = 1; col <= kColumns; ++col) {
    // An empty field is not a column: separators in a row (";;") fold into
    // one, so the later columns move left. Dropping the whole run at once
    // keeps a line of nothing but separators cheap to read.
    const char sep = rest.find(';') != std::string::npos ? ';' : ',';
    rest.erase(0, std::min(rest.find_first_not_of(sep), rest.size()));
    if (sep == ';' && rest.find(';') == std::string::npos) {
      rest.erase(0, std::min(rest.find_first_not_of(','), rest.size()));
    }
    std::string column;
    bool last = false;
    if (MatchPattern(rest, "*;*", fields, count) || MatchPattern(rest, "*,*", fields, count)) {
      column = std::move(fields[0]);
      rest = std::move(fields[1]);
    } else {
      column = std::move(rest);
      last = true;
    }
    std::string value(TrimBlanks(column));
    columns = col;
    if ((col == 2 || col == 3 || col == 8 || col == 10) && !ReadsAsNumber(value)) numbers = false;
    switch (col) {
      case 1:
        m.sLocalName = value;
        break;
      case 2:
        m.Longitude = ColumnNumber(value);
        m.RemoteX = m.Longitude;
        break;
      case 3:
        m.Latitude = ColumnNumber(value);
        break;
      case 4:
        m.MapFilenamePicture4 = value;
        break;
      case 5:
        m.pSDdat = value;
        break;
      case 6:
        m.sIP = value;
        break;
      case 7:
        m.sRemoteName = value;
        if (value == "0" || !IsValidLongitude(m.Longitude) || !IsValidLatitude(m.Latitude)) {
          m.RemoteX = 0.0;
        }
        if (m.RemoteX == 0.0) {
          m.sIP = "0.0.0.0";
          m.sRemoteName.clear();
        }
        break;
      case 8:
        m.dCorrectionAngle = ColumnNumber(value);
        break;
      case 9:
        break;  // the balance is not used; every read sets it to 1
      case 10:
        m.Corr->SetPreDrift(ColumnNumber(value));
        m.Corr->TOAMedian.Start(ClassCorrelator::kTOAMedianWindow);
        break;
      case 11:
        m.dLastHeared = ParseDateText(value, env_.services.locale);
        break;
      case 12:
        m.sRemoteIP = value;
        break;
      default:
        break;
    }
    if (last) break;
  }

  // A station never heard counts as heard half an hour ago, so the ping
  // round reaches it soon but not at once.
  if (m.dLastHeared == 0.0) m.dLastHeared = env_.services.clock.Now() - 30.0 / kMinutesPerDay;
  if (PictureBox* icon = Icon(slot)) icon->SetVisible(m.MapperActive());
  return columns == kColumns && numbers;
}

FileRead StationList::StationListGet() {
  Files& files = env_.services.files;
  // Taken before the read: a change made while it reads shows as a change
  // the next time it is looked at.
  const std::optional<FileStamp> asRead = files.Stamp(kStationListFile);
  if (!asRead) return {};
  const std::string content = files.ReadAll(kStationListFile);
  const auto lines = SplitLines(content, kNumberOfMappers);
  size_t badLine = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    const int slot = static_cast<int>(k) + 1;
    ClassMapper* m = At(slot);
    if (m && !ReadLine(slot, *m, lines[k]) && badLine == 0) badLine = k + 1;
  }
  const FileRead read = TextFileRead(content, kNumberOfMappers, badLine);
  known_ = asRead;
  if (read.damaged()) {
    damagedAt_ = env_.services.clock.Now();
  } else {
    damagedAt_.reset();
  }
  // Kept aside before anything can replace it.
  if (env_.fileRead) env_.fileRead(read);
  files.ClearArchive(kStationListFile, *asRead);
  return read;
}

std::string StationList::FileText() {
  // Widths of the text columns 4 to 7, before the map-name default applies.
  size_t wMap = 0, wCal = 0, wIP = 0, wName = 0;
  for (int i = 1; i <= kNumberOfMappers; ++i) {
    const ClassMapper& m = *At(i);
    wMap = std::max(wMap, m.MapFilenamePicture4.size());
    wCal = std::max(wCal, m.pSDdat.size());
    wIP = std::max(wIP, m.sIP.size());
    wName = std::max(wName, m.sRemoteName.size());
  }
  // Columns are aligned up to kMaxAlignedColumn characters: a longer entry
  // (a hand-edited name of thousands) is written whole on its own line but
  // does not widen every other line, which made each write of the list a
  // hundred times that long.
  const auto width = [](size_t w) { return static_cast<int>(std::min(w, kMaxAlignedColumn)); };

  const LocaleProfile& loc = env_.services.locale;
  std::string out;
  for (int i = 1; i <= kNumberOfMappers; ++i) {
    ClassMapper& m = *At(i);
    const bool active = m.MapperActive();
    const double lon = active ? m.Longitude : 0.0;
    const double lat = active ? m.Latitude : 0.0;
    if (TrimBlanks(m.MapFilenamePicture4).empty()) m.MapFilenamePicture4 = kDefaultMap;
    if (StartsWithDigit(m.sIP)) m.sRemoteIP.clear();

    std::string line = SlotLabel(i);
    line += "; " + FormatColumn(lon, " 000.00000", loc);
    line += "; " + FormatColumn(lat, " 00.00000", loc);
    line += "; " + PadRight(m.MapFilenamePicture4, width(wMap));
    line += "; " + PadRight(m.pSDdat, width(wCal));
    line += "; " + PadRight(m.sIP, width(wIP));
    line += "; " + PadRight(m.sRemoteName, width(wName));
    line += "; " + FormatColumn(m.dCorrectionAngle, " 00.00", loc);
    line += "; " + FormatColumn(m.dBalance, " 0.00", loc);
    line += "; " + FormatColumn(std::floor(m.Corr->dPreDrift), " 0000000", loc);
    line += "; " + FormatDate(m.dLastHeared, "yyyy/mm/dd hh:mm:ss", loc);
    line += "; " + PadRight(m.sRemoteIP, 15);
    line += "\r\n";
    out += line;
  }
  return out;
}

bool StationList::ReadIfChangedOutside() {
  const std::optional<FileStamp> now = env_.services.files.Stamp(kStationListFile);
  if (!now || now == known_) return false;
  StationListGet();
  StationListTo(env_.cmbRemoteHost);
  return true;
}

void StationList::StationListSave() { Save(false); }

bool StationList::Save(bool mayWait) {
  for (int i = 1; i <= kNumberOfMappers; ++i) {
    if (!At(i)) Raise(kErrObjectNotSet, "Object variable or With block variable not set");
  }
  Files& files = env_.services.files;
  for (int attempt = 0; attempt < kSaveTries; ++attempt) {
    // What another program made of the file since the list last read or
    // wrote it is read first: the user's edit wins, as the minute's check
    // would have made it win, instead of being written over unseen.
    ReadIfChangedOutside();
    const std::optional<FileStamp> expected = files.Stamp(kStationListFile) ? known_ : std::nullopt;
    if (mayWait && damagedAt_ && env_.services.clock.Now() - *damagedAt_ < kSettleSeconds / kSecondsPerDay)
      return false;
    // Replaced only while it is still as read: an edit that lands while
    // the new file is written is read in the next turn.
    if (files.ReplaceUnchanged(kStationListFile, FileText(), expected)) {
      known_ = files.Stamp(kStationListFile);
      damagedAt_.reset();
      savePending_ = false;
      return true;
    }
  }
  Raise(kErrPathFileAccess, StandardDescription(kErrPathFileAccess) + ": " + kStationListFile +
                                " (changed by another program each time it was to be replaced)");
}

void StationList::StationListSaveLater(bool reload) {
  savePending_ = true;
  reloadPending_ = reloadPending_ || reload;
}

bool StationList::StationListSavePending() {
  if (!savePending_) return false;
  const bool reload = reloadPending_;
  reloadPending_ = false;
  bool wrote = false;
  try {
    wrote = Save(true);
  } catch (...) {
    reloadPending_ = reload;
    throw;
  }
  if (!wrote) {
    reloadPending_ = reload;
    return false;
  }
  if (reload) {
    StationListGet();
    StationListTo(env_.cmbRemoteHost);
  }
  return true;
}

void StationList::StationListTo(ListControl& list) {
  list.Clear();
  for (int i = 1; i <= kNumberOfMappers; ++i) {
    const ClassMapper* m = At(i);
    list.AddItem(m ? m->sRemoteName : std::string());
    list.SetItemData(list.ListCount() - 1, i);
  }
}

// ------------------------------------------------------------- matching --

bool StationList::IsStation(int16_t i, std::string_view name, std::string_view address,
                            double lon, double lat) const {
  const ClassMapper* m = At(i);
  if (!m || !m->MapperActive()) return false;
  if (EqualIgnoringCase1252(TrimBlanks(m->sRemoteName), TrimBlanks(name))) return true;
  const std::string_view a = TrimBlanks(address);
  if (a == m->sIP || a == m->sRemoteIP) return true;
  return m->Longitude == lon && m->Latitude == lat;
}

int16_t StationList::FindStation(std::string_view name, std::string_view address, double lon,
                                 double lat) const {
  for (int16_t i = 1; i <= kNumberOfMappers; ++i) {
    bool found = false;
    Skipping([&] { found = IsStation(i, name, address, lon, lat); });
    if (found) return i;
  }
  return -1;
}

bool StationList::KnownIP(int16_t i, std::string_view address) const {
  const ClassMapper* m = At(i);
  if (!m) return false;
  const std::string_view a = TrimBlanks(address);
  return a == TrimBlanks(m->sIP) || a == TrimBlanks(m->sRemoteIP);
}

bool StationList::KnownStation(std::string_view address) const {
  return StationGet(address) != 0;
}

int16_t StationList::StationGet(std::string_view address) const {
  for (int16_t i = 1; i <= kNumberOfMappers; ++i) {
    if (KnownIP(i, address)) return i;
  }
  return 0;
}

// The peer proves to be slot m's station: it speaks from the slot's
// address, or this station connected to the slot's address and got it.
bool StationList::AddressMatch(const ClassMapper& m, std::string_view address,
                               std::string_view connectedTo) const {
  const std::string_view a = TrimBlanks(address);
  if (!a.empty() && (a == TrimBlanks(m.sIP) || a == TrimBlanks(m.sRemoteIP))) return true;
  const std::string_view c = TrimBlanks(connectedTo);
  return !c.empty() && EqualIgnoringCase1252(c, TrimBlanks(m.sIP));
}

void StationList::UpdateStation(int16_t i, std::string_view name, std::string_view address,
                                double lon, double lat, bool& changed,
                                std::string_view connectedTo) {
  changed = false;
  ClassMapper* m = At(i);
  if (!m) return;
  const std::string cleanName = CleanStationName(name);
  const bool proven = AddressMatch(*m, address, connectedTo);
  if (m->MapperActive() && HasAddress(m->sIP) && !proven) {
    LogRefused(env_.services.log, "UpdateStation", i, cleanName, address);
    return;
  }

  const std::string oldIP = m->sIP;
  const std::string oldRemoteIP = m->sRemoteIP;
  const std::string oldName = m->sRemoteName;
  const double oldLon = m->Longitude;
  const double oldLat = m->Latitude;

  if (address != m->sIP) {
    if (StartsWithDigit(m->sIP)) {
      m->sIP = std::string(address);
      m->sRemoteIP.clear();
      changed = true;
    } else if (address != m->sRemoteIP && !TrimBlanks(connectedTo).empty() &&
               EqualIgnoringCase1252(TrimBlanks(connectedTo), TrimBlanks(m->sIP))) {
      // A host name keeps its slot; only the address it resolved to moves,
      // and only when this station itself connected to that name.
      m->sRemoteIP = std::string(address);
      changed = true;
    }
  }
  // A name "0" would make the file's reader free the slot: the name stays.
  if (cleanName != "0" && !EqualIgnoringCase1252(TrimBlanks(m->sRemoteName), cleanName)) {
    m->sRemoteName = cleanName;
    changed = true;
  }
  // A move to a position the file cannot keep would free the slot at the
  // next reading: the station keeps its position then.
  if (!ListablePosition(lon, lat)) {
    lon = m->Longitude;
    lat = m->Latitude;
  }
  const bool moved = m->Longitude != lon || m->Latitude != lat;
  if (m->Longitude != lon) {
    m->Longitude = lon;
    changed = true;
  }
  if (m->Latitude != lat) {
    m->Latitude = lat;
    changed = true;
  }
  // A table belongs to a position: a station that moved reads the one of
  // its new place, or takes its current table there when that place has
  // none yet, as at start-up. Once for the new position as a whole: a load
  // after each coordinate would first take the table to a place that is
  // neither the old nor the new one (and copy it there).
  if (moved) {
    LoadCalibrationTable(*m, env_.services.files);
    if (env_.tableRead) env_.tableRead();
  }
  if (changed) {
    m->RemoteX = m->Longitude;
    const LocaleProfile& loc = env_.services.locale;
    LogSlotUpdate(env_.services.log, loc, i, oldName, oldIP, oldLon, oldLat, &oldRemoteIP);
    LogSlotUpdate(env_.services.log, loc, i, cleanName, address, lon, lat, nullptr);
  }
  m->dLastHeared = env_.services.clock.Now();
}

void StationList::StationListUpdateRemote(const std::vector<std::string>& fields,
                                          const std::string& address,
                                          const std::string& connectedTo,
                                          const std::string& ownAddress, int16_t& slot) {
  slot = -1;
  const auto field = [&](size_t k) -> std::string_view {
    return k < fields.size() ? std::string_view(fields[k]) : std::string_view();
  };
  const double lon = ValDot(field(2));
  const double lat = ValDot(field(3));
  const std::string name = CleanStationName(field(1));

  if (EqualIgnoringCase1252(name, "New Station")) return;
  // The list's reader takes a station named "0" for a free slot.
  if (name == "0") return;
  // A position the list's reader would not take back (a hello's is only
  // known to be a number) would hold a slot until the next reading of the
  // file drops it.
  if (!ListablePosition(lon, lat)) return;
  if (address == ownAddress) return;
  if (!IsIPAddress(address)) return;

  int16_t firstFree = -1;
  int16_t firstMatch = -1;
  int16_t provenMatch = -1;
  for (int16_t i = 1; i <= kNumberOfMappers; ++i) {
    const ClassMapper* m = At(i);
    if (!m) continue;
    if (!m->MapperActive()) {
      if (firstFree < 0) firstFree = i;
      continue;
    }
    if (!IsStation(i, name, address, lon, lat)) continue;
    if (firstMatch < 0) firstMatch = i;
    // A slot the sender proves by its address wins over one it only
    // resembles by name or position.
    if (AddressMatch(*m, address, connectedTo)) {
      provenMatch = i;
      break;
    }
  }

  bool changed = false;
  bool isNew = false;
  const int16_t match = provenMatch >= 0 ? provenMatch : firstMatch;
  if (match >= 0) {
    const ClassMapper& m = *At(match);
    if (provenMatch < 0 && HasAddress(m.sIP)) {
      LogRefused(env_.services.log, "StationListUpdateRemote", match, name, address);
      return;
    }
    UpdateStation(match, name, address, lon, lat, changed, connectedTo);
    slot = match;
  } else if (firstFree >= 0) {
    slot = firstFree;
    UpdateStation(firstFree, name, address, lon, lat, changed, connectedTo);
    At(firstFree)->RemoteX = lon;
    isNew = true;
  } else {
    return;
  }

  if (env_.optStationListUpdate.Value() != 0 && (changed || isNew)) {
    const LocaleProfile& loc = env_.services.locale;
    LogLine(env_.services.log, "StationListUpdateRemote: " + std::to_string(slot) + " " + name + " " +
                          address + " " + NumberText(lon, loc) + " " + NumberText(lat, loc) + " " +
                          (changed ? "True" : "False"));
    StationListSaveLater(true);
  }
}

// -------------------------------------------------------------- display --

void StationList::DisplayStationConnectionState() {
  for (int i = 1; i <= kNumberOfMappers; ++i) {
    ClassMapper* m = At(i);
    if (!m) continue;
    if (PictureBox* icon = Icon(i)) {
      if (m->bOnline) {
        icon->SetBorderStyle(1);
        icon->ZOrder();
      } else {
        icon->SetBorderStyle(0);
      }
    }
    m->bOnline = false;
  }
}

}  // namespace pv
