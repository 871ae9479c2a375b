// A relayed online record (seven fields: date, address, latitude,
// longitude, name, announcement, token) or an old hello (six fields) as
// this station's server receives them: the first line of the block, split,
// and the address that a record asks this station to ping held to the
// canonical dotted form. The record's name, address and position texts
// then go through the online list (both decimal separators) and back out
// in the two relay layouts.
//
// The server's handler itself, and the check of which addresses may be
// pinged, are not driven here; only what they call to read the line.
#include <string>
#include <string_view>
#include <vector>

#include "core/controls.h"
#include "core/text.h"
#include "fuzz/fuzzenv.h"
#include "location/stationlist.h"
#include "network/online.h"
#include "network/protocol.h"
#include "platform/ipv4.h"
#include "platform/vberror.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  const std::string line = FirstLine(fuzz::AsText(data, size));
  std::vector<std::string> f;
  int n = 0;
  if (MatchPattern(line, "*,*,*,*,*,*,*", f, n)) {
    if (f[1] != "0.0.0.0") (void)ParseCanonicalIpv4(f[1]);
  } else if (!MatchPattern(line, "*,*,*,*,*,*", f, n)) {
    return 0;
  }
  const double now = MakeDate(2026, 12, 13, 11, 55, 2);
  for (const LocaleProfile& locale : {LocaleProfile::Dot(), LocaleProfile::Comma()}) {
    ClassOnline online;
    online.Init(50);
    const std::string name = CleanStationName(f[4]);
    online.Update(name, f[1], f[3], f[2], now, locale);
    online.Update(name + "2", f[1] + "2", f[3] + "2", f[2] + "2", now, locale);
    ListControl shown;
    online.Display(shown, locale);
    OnlineEntry e;
    while (online.From(e)) {
      try {
        (void)OnlineStationRecordLine(e.time, e.address, e.latitude, e.longitude, e.name, f[5], locale);
      } catch (const VbError&) {
        // a position text too large for a double: the relay's caller
        // skips the record
      }
      (void)OldHelloLine(now, "192.0.2.1", 50.93272, 4.43579, e.name, f[5], locale);
    }
  }
  return 0;
}
