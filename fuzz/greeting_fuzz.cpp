// The greeting a peer's server sends when this station connects, and the
// hello a connecting peer sends this station's server: each taken apart,
// checked, and registered in the station list as the socket handlers do,
// then the list written and read back, as the next second of the station
// does. The greeting is also read as the answer to a ping of a station
// listed by host name.
//
// The handlers themselves (which line of a block counts, the ignore list,
// the map icon) are not driven here; only what they call to read the
// lines and register the peer.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "fuzz/fuzzenv.h"
#include "fuzz/stations.h"
#include "network/protocol.h"

namespace {

constexpr const char* kOwnAddress = "192.0.2.1";

// The greeting on a client socket (or a ping's answer): the text up to the
// first CR when it starts with "#". The slot registered, or -1.
int16_t Greeting(pv::fuzz::ListedStations& st, std::string_view block, const std::string& from,
                 const std::string& connectedTo) {
  using namespace pv;
  const std::string line(block.substr(0, block.find('\r')));
  if (line.empty() || line[0] != '#') return -1;
  std::vector<std::string> fields;
  int n = 0;
  StationAnnouncement a;
  int16_t slot = -1;
  if (MatchPattern(line, "*,*,*,*,*,*", fields, n) && ParseStationRecord(a, fields))
    st.list->StationListUpdateRemote(fields, from, connectedTo, kOwnAddress, slot);
  std::string copy = line;
  uint32_t caps = 0;
  StripMessagePrefixes(copy, caps);
  return slot;
}

// The hello on a served socket: its first line, seven fields with the
// placeholder address. The slot registered, or -1.
int16_t Hello(pv::fuzz::ListedStations& st, std::string_view block) {
  using namespace pv;
  const std::string line = FirstLine(block);
  std::vector<std::string> f;
  int n = 0;
  if (!MatchPattern(line, "*,*,*,*,*,*,*", f, n) || f[1] != "0.0.0.0") return -1;
  double lat = 0, lon = 0;
  if (!TryValDot(f[2], lat) || !TryValDot(f[3], lon)) return -1;
  const std::vector<std::string> fields = {"", f[4], f[3], f[2]};
  int16_t slot = -1;
  st.list->StationListUpdateRemote(fields, "203.0.113.9", "", kOwnAddress, slot);
  return slot;
}

}  // namespace

// The station is made before the first input: making it is not the
// reader's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)pv::fuzz::ListedStations::Shared();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  const std::string_view input = fuzz::AsText(data, size);
  fuzz::ListedStations& st = fuzz::ListedStations::Shared();
  const int16_t registered[] = {
      Greeting(st, input, "203.0.113.5", ""),
      Greeting(st, input, "192.0.2.7", ""),                     // a listed station's own address
      Greeting(st, input, "203.0.113.6", "lakeside.example"),  // the station listed by host name
      Hello(st, input),
  };
  // The list written and read back keeps what the registrations put in the
  // slots they made active.
  struct Kept {
    int16_t slot;
    std::string name, address;
  };
  std::vector<Kept> kept;
  for (const int16_t slot : registered) {
    if (!StationList::StationListIndexValid(slot)) continue;
    const ClassMapper& m = *st.mappers[static_cast<std::size_t>(slot)];
    if (m.MapperActive()) kept.push_back({slot, m.sRemoteName, m.sIP});
  }
  st.list->StationListSavePending();
  for (const Kept& k : kept) {
    const ClassMapper& m = *st.mappers[static_cast<std::size_t>(k.slot)];
    if (m.sRemoteName != k.name || m.sIP != k.address) {
      std::fprintf(stderr, "fuzz: slot %d read back as \"%s\" at \"%s\", saved as \"%s\" at \"%s\"\n", k.slot,
                   m.sRemoteName.c_str(), m.sIP.c_str(), k.name.c_str(), k.address.c_str());
      std::abort();
    }
  }
  return 0;
}
