/*
 * Builds the comma-separated lines this station sends to peers and reads the fields it receives.
 * Every writer starts with WireDate, which formats the day count with the fixed pattern and
 * normalizes its separators, and then writes numbers with FormatDot patterns; the hello and the
 * relayed station record share SevenFieldLine. On the reading side, StripMessagePrefixes collects
 * capability tokens and FirstLine cuts a block at its first CR. Both record parsers run
 * CheckAnnouncement, which reads through TryValDot, so a ValDot error becomes a false result.
 */
#include "network/protocol.h"

#include <algorithm>
#include <cmath>

#include "core/datetext.h"
#include "core/numbertext.h"
#include "core/stationcheck.h"
#include "core/text.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr std::string_view kWireDate = "YYYY/MM/DD HH:MM:SS";

// The date in the wire's fixed form, whatever separators the profile has.
std::string WireDate(double dayCount, const LocaleProfile& locale) {
  std::string text = FormatDate(dayCount, kWireDate, locale);
  FixDateSeparators(text);
  return text;
}

// Names and announcements travel in comma-separated lines: their first ","
// becomes a blank so that at least the usual single comma does not shift
// the fields behind it.
std::string FirstCommaToBlank(std::string_view text) { return ReplaceFirst(text, ",", " "); }

const std::string& FieldAt(const std::vector<std::string>& fields, size_t i) {
  // Static so the returned reference stays valid; a field index past the end reads as an empty
  // string, which then fails the number or name checks.
  static const std::string kEmpty;
  return i < fields.size() ? fields[i] : kEmpty;
}

// The three checks every announced station must pass, in their fixed order.
bool CheckAnnouncement(std::string_view latText, std::string_view lonText,
                       const std::string& name, double& latitude, double& longitude) {
  // Latitude is checked first, and the output values are written as parsing goes, so callers copy
  // them only after the whole check passes.
  if (!TryValDot(latText, latitude) || !IsValidLatitude(latitude)) return false;
  if (!TryValDot(lonText, longitude) || !IsValidLongitude(longitude)) return false;
  return name.size() >= 2;
}

}  // namespace

bool HasCapability(uint32_t caps, uint32_t flag) { return (caps & flag) == flag; }

void AddCapability(uint32_t& caps, uint32_t flag) { caps |= flag; }

void StripMessagePrefixes(std::string& message, uint32_t& caps) {
  size_t pos = 0;
  // Each step consumes two characters: "#O#Xhi" sets kCapRelay at the first token, skips "#X", and
  // erases four characters, leaving "hi".
  while (pos < message.size() && message[pos] == '#') {
    if (pos + 1 < message.size() && message[pos + 1] == 'O') AddCapability(caps, kCapRelay);
    pos += 2;
  }
  // pos passes the end by one when the text ends in a lone "#", so it is clamped before erasing.
  message.erase(0, std::min(pos, message.size()));
}

double Val(std::string_view text) {
  // ValDot takes "," as a decimal point; here it ends the number, so only
  // the text before it is read.
  return ValDot(text.substr(0, text.find(',')));
}

bool TryValDot(std::string_view text, double& value) {
  // Reset first, so any false result leaves value at 0.
  value = 0.0;
  try {
    const double v = ValDot(text);
    // A non-finite result is treated like the raised overflow error.
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
  } catch (const VbError&) {
    return false;
  }
}

std::string GreetingLine(double now, std::string_view stationName, double longitude,
                         double latitude, std::string_view appVersion, double clock,
                         const LocaleProfile& locale) {
  std::string line = "#O";
  line += WireDate(now, locale);
  line += " Connected to Peltrovan, ";
  line += stationName;
  line += ", ";
  // The greeting puts longitude before latitude and pads latitude to three integer digits, unlike
  // the seven-field form.
  line += FormatDot(longitude, "000.00000", locale);
  line += ", ";
  line += FormatDot(latitude, "000.00000", locale);
  line += ", ";
  line += appVersion;
  line += ", ";
  line += FormatDot(clock, "0", locale);
  // LF then CR, not CR alone like the other writers.
  line += "\n\r";
  return line;
}

namespace {

// The seven-field form shared by the hello and the relayed station record:
// date, address, latitude, longitude, name and announcement (each without
// its first comma), and the relay token.
std::string SevenFieldLine(double date, std::string_view address, double latitude, double longitude,
                           std::string_view name, std::string_view announcement,
                           const LocaleProfile& locale) {
  std::string line = WireDate(date, locale);
  line += ',';
  line += address;
  line += ',';
  line += FormatDot(latitude, "00.00000", locale);
  line += ',';
  line += FormatDot(longitude, "000.00000", locale);
  line += ',';
  line += FirstCommaToBlank(name);
  line += ',';
  line += FirstCommaToBlank(announcement);
  // The seventh field is the relay token, and CR ends the line.
  line += ",#O\r";
  return line;
}

}  // namespace

std::string HelloLine(double now, double latitude, double longitude,
                      std::string_view stationName, std::string_view announcement,
                      const LocaleProfile& locale) {
  return SevenFieldLine(now, "0.0.0.0", latitude, longitude, stationName, announcement, locale);
}

std::string OnlineStationRecordLine(double entryTime, std::string_view address,
                                    std::string_view latitudeText,
                                    std::string_view longitudeText, std::string_view name,
                                    std::string_view announcement,
                                    const LocaleProfile& locale) {
  // The stored texts are read with ValDot again so they are re-formatted with the wire patterns; a
  // ValDot error reaches the caller.
  return SevenFieldLine(entryTime, address, ValDot(latitudeText), ValDot(longitudeText), name,
                        announcement, locale);
}

std::string OldHelloLine(double lastPulseTime, std::string_view listenerAddress,
                         double latitude, double longitude, std::string_view name,
                         std::string_view announcement, const LocaleProfile& locale) {
  std::string line = WireDate(lastPulseTime, locale);
  line += ',';
  line += listenerAddress;
  line += ',';
  line += FormatDot(latitude, "00.00000", locale);
  line += ',';
  line += FormatDot(longitude, "000.00000", locale);
  line += ',';
  // Unlike SevenFieldLine, the name is copied with its commas, and no relay token is appended.
  line += name;
  line += ',';
  line += FirstCommaToBlank(announcement);
  line += '\r';
  return line;
}

std::string DetectionMessageLine(double time, double direction, double sampleClock,
                                 double energy, int32_t ms, double latitude, double longitude,
                                 std::string_view name, const LocaleProfile& locale) {
  std::string line = WireDate(time, locale);
  line += ',';
  line += FormatDot(direction, "000.00", locale);
  line += ',';
  line += FormatDot(sampleClock, "0000000000", locale);
  line += ',';
  line += FormatDot(energy, "000.0", locale);
  line += ',';
  line += FormatDot(static_cast<double>(ms), "000000000", locale);
  line += ',';
  line += FormatDot(latitude, "00.00000", locale);
  line += ',';
  line += FormatDot(longitude, "00.00000", locale);
  line += ',';
  line += name;
  line += '\r';
  return line;
}

std::string FirstLine(std::string_view block) {
  const size_t cr = block.find('\r');
  // A CR at index 0 would give an empty first line, so the block is returned whole instead:
  // "abc\rdef" gives "abc", but "\rabc" is returned unchanged.
  if (cr == std::string_view::npos || cr == 0) return std::string(block);
  return std::string(block.substr(0, cr));
}

bool ParseStationRecord(StationAnnouncement& rec, const std::vector<std::string>& fields) {
  double latitude = 0, longitude = 0, clock = 0;
  const std::string& name = FieldAt(fields, 1);
  // CheckAnnouncement takes latitude first, so field 3 is passed before field 2.
  if (!CheckAnnouncement(FieldAt(fields, 3), FieldAt(fields, 2), name, latitude, longitude))
    return false;
  // The clock is read only after the position and name pass; no field of rec changes until every
  // read succeeds.
  if (!TryValDot(FieldAt(fields, 5), clock)) return false;
  rec.latitude = latitude;
  rec.longitude = longitude;
  rec.name = name;
  rec.version = FieldAt(fields, 4);
  rec.clock = clock;
  return true;
}

bool ParseStationRecord2(const std::vector<std::string>& fields, StationAnnouncement& rec) {
  double latitude = 0, longitude = 0;
  const std::string& name = FieldAt(fields, 3);
  // Here latitude is field 1 and longitude field 2, and the parameters come in the opposite order
  // to ParseStationRecord.
  if (!CheckAnnouncement(FieldAt(fields, 1), FieldAt(fields, 2), name, latitude, longitude))
    return false;
  rec.latitude = latitude;
  rec.longitude = longitude;
  rec.name = name;
  return true;
}

}  // namespace pv
