// What the network makes of a pinged station's answer, with the handlers of
// one station in this process and a station list that is a table of the
// test: a greeting registers its station, anything else marks a listed
// station heard, and either way the ping is over.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/network.h"
#include "network/protocol.h"
#include "platform/clock.h"
#include "support/filebytes.h"
#include "support/networkrig.h"
#include "support/peerlines.h"
#include "support/qtenv.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

using testing::Greeting;
using testing::NetworkRig;
using testing::TempDir;

constexpr char kAlpha[] = "127.0.0.61";
constexpr char kStranger[] = "127.0.0.62";
constexpr char kIgnored[] = "127.0.0.63";

TEST(PingReply, RegistersTheAnnouncedStationOrMarksTheListedOneHeard) {
  struct Case {
    const char* what;
    std::string answer;
    const char* peer;
    int16_t registered;  // the slot the answer registered, or 0
    int16_t heard;       // the slot marked heard, or 0
    double clock;        // the heard slot's clock figure afterwards
  };
  const Case cases[] = {
      {"a greeting registers its station with its clock and capabilities", Greeting("Far Hill", "012.50000",
                                                                                     "047.25000", "7.5"),
       kStranger, 2, 2, 7.5},
      {"a listed station's greeting updates its slot", Greeting("Alpha", "004.50000", "051.00000", "12"), kAlpha, 1,
       1, 12},
      {"a greeting whose latitude is no latitude registers nothing", Greeting("Far Hill", "012.5", "095.0"),
       kStranger, 0, 0, 0},
      {"an ignored station's greeting registers nothing", Greeting("Far Hill"), kIgnored, 0, 0, 0},
      {"any other answer marks the listed station at that address heard", "HTTP/1.0 400 Bad Request\r\n", kAlpha, 0,
       1, 0},
      {"and nobody for an address the list does not hold", "HTTP/1.0 400 Bad Request\r\n", kStranger, 0, 0, 0},
      {"a nearly empty answer is not a greeting", "#", kAlpha, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    NetworkRig rig(dir.path(), {.bindAddress = "127.0.0.60", .startTime = MakeDate(2026, 12, 13, 11, 55, 2)});
    rig.Start();
    testing::WriteFile(rig.work() / "IgnoreList.txt", std::string(kIgnored) + "\r\n");
    rig.stations.Put(1, "Alpha", kAlpha, 51.0, 4.5);
    rig.net.PendingPingIp = c.peer;
    rig.form.txtLastPing.SetBackColor(0xFF0000);

    rig.network.PingReply(c.answer, c.peer, c.peer, "127.0.0.60");

    const double now = rig.clock.Now();
    EXPECT_EQ(rig.services.err.number, 0);
    EXPECT_TRUE(rig.net.PendingPingIp.empty());
    EXPECT_EQ(rig.form.txtLastPing.BackColor(), 0xFFFFFFu);
    for (int16_t slot = 1; slot <= 3; ++slot) {
      const StationSlotView& s = rig.stations.table[static_cast<std::size_t>(slot)];
      EXPECT_EQ(s.lastHeard, slot == c.heard ? now : 0.0) << "slot " << slot;
      if (slot == c.heard) {
        EXPECT_EQ(s.clock, c.clock);
      }
    }
    EXPECT_EQ(rig.stations.placed, c.registered != 0 ? std::vector<int16_t>{c.registered} : std::vector<int16_t>{});
    EXPECT_EQ(rig.net.cOnline.Count(), c.registered != 0 ? 1 : 0);
    if (c.registered != 0) {
      EXPECT_TRUE(HasCapability(rig.stations.table[static_cast<std::size_t>(c.registered)].capabilities, kCapRelay));
      EXPECT_EQ(rig.stations.table[static_cast<std::size_t>(c.registered)].address,
                c.registered == 1 ? kAlpha : kStranger);
    }
    EXPECT_FALSE(rig.stations.table[3].active);
  }
}

}  // namespace
}  // namespace pv
