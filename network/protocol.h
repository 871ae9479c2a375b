#pragma once
// The station protocol: capability tokens, the lines this station writes to
// its peers, and the small readers its socket handlers share.
//
// Lines end with CR; the greeting ends with LF then CR. Numbers on the wire
// always use "." as decimal point and dates the fixed "YYYY/MM/DD HH:MM:SS"
// form, whatever the locale profile says.
//
// The line builders format with the program's pattern formatter: a NaN or
// infinite number raises 6 (VbError) like every other formatting call, and
// the caller's error handling decides what happens to the line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale.h"

namespace pv {

// ------------------------------------------------------------ capabilities --

// The peer reads the seven-field relay record; announced by the token "#O".
inline constexpr uint32_t kCapRelay = 1;

// True when every bit of `flag` is set in `caps`.
bool HasCapability(uint32_t caps, uint32_t flag);
void AddCapability(uint32_t& caps, uint32_t flag);

// Removes the leading "#"+letter tokens from the message and adds the
// capabilities they announce ("#O" only; other letters are skipped).
// A lone "#" at the end is removed as well.
void StripMessagePrefixes(std::string& message, uint32_t& caps);

// ----------------------------------------------------------------- numbers --

// The leading number of a text with only "." as decimal point: a ","
// ends the number ("12,5" reads 12). Otherwise read exactly like ValDot
// (blanks skipped, exponent with E or D, no number gives 0, a number too
// large for a double raises 6).
double Val(std::string_view text);

// A number a peer sent, read like ValDot, that never raises: false when the
// text holds a number too large for a double (the value is then 0).
bool TryValDot(std::string_view text, double& value);

// ------------------------------------------------------------ line writers --

// The server's greeting, sent right after it accepts a connection:
// "#O" + date + " Connected to Peltrovan, " + name + ", " + longitude
// ("000.00000") + ", " + latitude ("000.00000") + ", " + version + ", " +
// clock ("0") + LF + CR.
std::string GreetingLine(double now, std::string_view stationName, double longitude,
                         double latitude, std::string_view appVersion, double clock,
                         const LocaleProfile& locale);

// The client's hello, sent once when its connection is made:
// date,0.0.0.0,latitude,longitude,name,announcement,#O + CR; the first ","
// of name and announcement becomes a blank.
std::string HelloLine(double now, double latitude, double longitude,
                      std::string_view stationName, std::string_view announcement,
                      const LocaleProfile& locale);

// One relayed online entry in the hello layout, for peers that read it.
// The position texts are read with ValDot (so this raises 6 for a text
// holding a number too large for a double).
std::string OnlineStationRecordLine(double entryTime, std::string_view address,
                                    std::string_view latitudeText,
                                    std::string_view longitudeText, std::string_view name,
                                    std::string_view announcement,
                                    const LocaleProfile& locale);

// The six-field record for peers without the relay capability: the time of
// the last local pulse, this station's listening address and position, the
// relayed name unchanged and the announcement.
std::string OldHelloLine(double lastPulseTime, std::string_view listenerAddress,
                         double latitude, double longitude, std::string_view name,
                         std::string_view announcement, const LocaleProfile& locale);

// One local detection: date,direction "000.00",sample clock "0000000000",
// energy "000.0",ms "000000000",latitude "00.00000",longitude "00.00000",
// name + CR.
std::string DetectionMessageLine(double time, double direction, double sampleClock,
                                 double energy, int32_t ms, double latitude, double longitude,
                                 std::string_view name, const LocaleProfile& locale);

// ------------------------------------------------------------ line readers --

// The first line of a received block as the server side uses it: the text
// before the first CR when that CR is not the first character; a block
// without CR, or one that starts with CR, is returned whole.
std::string FirstLine(std::string_view block);

// What a station announces about itself in its greeting (and, in part, in
// the last fields of each detection message).
struct StationAnnouncement {
  std::string name;
  double longitude = 0, latitude = 0;
  std::string version;
  double clock = 0;
};

// Checks the fields of a greeting split with "*,*,*,*,*,*" (1 name,
// 2 longitude, 3 latitude, 4 version, 5 clock): the latitude and longitude
// must be valid positions and the name at least 2 characters long. A number
// that cannot be read (too large for a double) makes the record invalid.
// `rec` is written only when the record is valid.
bool ParseStationRecord(StationAnnouncement& rec, const std::vector<std::string>& fields);

// The same checks on the last four fields of a detection message split with
// "*,*,*,*" (1 latitude, 2 longitude, 3 name); version and clock are left
// as they are.
bool ParseStationRecord2(const std::vector<std::string>& fields, StationAnnouncement& rec);

}  // namespace pv
