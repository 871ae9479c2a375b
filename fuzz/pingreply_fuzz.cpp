// A pinged station's answer as the ping socket's reader takes it: all the
// station sent before the ping was read, one text, a greeting or anything
// else. The same answer comes from four stations in turn: one not listed,
// the station listed at its address (slot 1), the station listed by host
// name (slot 2, answering from another address) and one on the ignore
// list. A greeting registers its station through the station's slots (the
// station list, the map's icon, the online list, the capabilities); other
// answers mark a listed station heard.
//
// Then what the station does next with the result: the online list's
// oldest entry is relayed as the minute's step does. (That the station
// list keeps a registration through its writing and reading is the
// greeting target's check: the same registration, without the station
// around it, at a fraction of the cost.)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzenv.h"
#include "fuzz/stationbench.h"
#include "location/mapper.h"

namespace {

struct Answering {
  const char* peer;    // the address the answer came from
  const char* pinged;  // the host the ping connected to
};
constexpr Answering kAnswering[] = {
    {"203.0.113.5", "203.0.113.5"},
    {"192.0.2.7", "192.0.2.7"},
    {"203.0.113.6", "lakeside.example"},
    {pv::fuzz::kIgnoredPeer, pv::fuzz::kIgnoredPeer},
};

}  // namespace

// The station is made before the first input: making it is not the
// reader's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)pv::fuzz::StationBench::Shared();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  const std::string text(fuzz::AsText(data, size));
  fuzz::StationBench& bench = fuzz::StationBench::Shared();
  Station& s = bench.station;
  for (const Answering& a : kAnswering) {
    s.net.PendingPingIp = a.pinged;
    s.network.PingReply(text, a.peer, a.pinged, "127.0.0.1");
    bench.ExpectNoError("a ping's answer");
    if (!s.net.PendingPingIp.empty()) {
      std::fprintf(stderr, "fuzz: the ping of %s is still pending after its answer\n", a.pinged);
      std::abort();
    }
  }
  for (int i = 1; i <= kNumberOfMappers; ++i) {
    const ClassMapper& m = *s.location.Mappers[static_cast<std::size_t>(i)];
    if (m.MapperActive() && (m.sIP == fuzz::kIgnoredPeer || m.sRemoteIP == fuzz::kIgnoredPeer)) {
      std::fprintf(stderr, "fuzz: the ignored station was registered in slot %d\n", i);
      std::abort();
    }
  }

  s.network.RelayOnlineStation();
  bench.ExpectNoError("relaying the online list");
  return 0;
}
