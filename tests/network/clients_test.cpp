// The client side of the network with the handlers of one station in this
// process and no station around them: which client socket serves which
// slot, the idle minutes of a connection, and what the handlers make of
// each block a peer sends.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/settingskeys.h"
#include "network/network.h"
#include "platform/clock.h"
#include "support/networkrig.h"
#include "support/peerlines.h"
#include "support/qtenv.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::Det;
using testing::Greeting;

// Held only so the registration call runs once at static initialization, before any test; nothing
// reads the pointer, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;
using testing::NetworkRig;
using testing::TempDir;

// Loopback address for the home network, distinct from the .21 and .22 used by Alpha and Bravo.
constexpr char kHome[] = "127.0.0.20";

// A started network at kHome whose first client socket serves slot 1 (the
// shown slot) and whose second is free; Alpha in slot 1 and Bravo in slot 2.
std::unique_ptr<NetworkRig> StartRig(const fs::path& root) {
  // tag0 "1" ties the first client socket to slot 1, and the empty tag1 marks the second socket as
  // free.
  auto rig = std::make_unique<NetworkRig>(root, testing::NetworkSetup{.bindAddress = kHome,
                                                                      .name = "Home Station",
                                                                      .latitude = 50.93272,
                                                                      .longitude = 4.43579,
                                                                      .tag0 = "1",
                                                                      .tag1 = "",
                                                                      .startTime = MakeDate(2026, 12, 13, 11, 53, 41)});
  rig->stations.Put(1, "Alpha", "127.0.0.21", 51.0, 4.5);
  rig->stations.Put(2, "Bravo", "127.0.0.22", 50.0, 5.5);
  rig->settings.MapperIndex = 1;
  // Stations and settings are filled before Start, so whatever Start reads from them is already in
  // place.
  rig->Start();
  return rig;
}

// ------------------------------------------------- which socket serves --

TEST(ClientSockets, FreeClientIndexAndClientIndexOfMapper) {
  TempDir dir;
  const auto rig = StartRig(dir.path());
  NetworkRig& s = *rig;
  // The cases set the tags of sckClient[0] and [1], so exactly two client sockets are needed.
  ASSERT_EQ(s.net.NumClients, 2);
  struct Case {
    const char* tag0;
    const char* tag1;
    int16_t clientIndex;
    int16_t slot;
    int16_t freeIndex;  // FreeClientIndex
    bool saved;         // ... and whether it stored its answer
    int16_t ofMapper;   // ClientIndexOfMapper
  };
  // Read across the rows, FreeClientIndex prefers a socket with an empty tag, then one whose tag
  // equals the slot, and both of those answers are stored; otherwise it returns the socket after
  // ClientIndex, wrapping (1 gives 0), and stores nothing. "3.0" matching slot 3 shows tags are
  // compared as numbers, and "x" matches nothing. ClientIndexOfMapper gives the socket tagged with
  // the slot, else ClientIndex itself.
  const Case cases[] = {
      // An empty tag wins even over the slot's own socket.
      {"3", "", 0, 3, 1, true, 0},
      {"3", "", 0, 7, 1, true, 0},
      {"3", "5", 0, 3, 0, true, 0},
      {"3", "5", 0, 5, 1, true, 1},
      // Neither: the next socket after the shown one, not stored.
      {"3", "5", 0, 7, 1, false, 0},
      {"3", "5", 1, 7, 0, false, 1},
      {"3.0", "5", 1, 3, 0, true, 0},
      {"x", "5", 1, 7, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("tags '") + c.tag0 + "','" + c.tag1 + "' slot " + std::to_string(c.slot) +
                 " ClientIndex " + std::to_string(c.clientIndex));
    s.net.sckClient[0]->Tag = c.tag0;
    s.net.sckClient[1]->Tag = c.tag1;
    s.net.ClientIndex = c.clientIndex;
    // "-" is never a valid index, so a stored answer always replaces it and an unchanged "-"
    // proves nothing was saved.
    s.store.SaveSetting(kAppName, "Setting", "ClientIndex", "-");
    EXPECT_EQ(s.network.FreeClientIndex(c.slot), c.freeIndex);
    EXPECT_EQ(s.store.GetSetting(kAppName, "Setting", "ClientIndex", ""),
              c.saved ? std::to_string(c.freeIndex) : "-");
    EXPECT_EQ(s.network.ClientIndexOfMapper(c.slot), c.ofMapper);
  }
}

TEST(ClientSockets, IdleCountersGrowForASocketBeyondThem) {
  TempDir dir;
  const auto rig = StartRig(dir.path());
  NetworkRig& s = *rig;
  // Three counters to begin with, so index 7 lies beyond them.
  ASSERT_EQ(s.net.IdleCounters.size(), 3u);
  Socket extra(s.net.hub);
  extra.Index = 7;
  // Five increments leave the socket unexpired and the sixth expires it. The first call already
  // grows the vector to Index + 1 = 8 entries.
  for (int i = 0; i < 5; ++i) s.network.IncSocketIdle(extra);
  EXPECT_EQ(s.net.IdleCounters.size(), 8u);
  EXPECT_FALSE(s.network.SocketIdleExpired(extra));
  s.network.IncSocketIdle(extra);
  EXPECT_TRUE(s.network.SocketIdleExpired(extra));
  s.network.ResetSocketIdle(extra);
  EXPECT_EQ(s.net.IdleCounters[7], 0);

  Socket further(s.net.hub);
  further.Index = 12;
  // Reset alone also grows the vector, here to 12 + 1 = 13, without any increment first.
  s.network.ResetSocketIdle(further);
  EXPECT_EQ(s.net.IdleCounters.size(), 13u);
  EXPECT_EQ(s.net.IdleCounters[12], 0);
}

// ---------------------------------------------------- blocks of a peer --

TEST(ClientDataArrival, BlocksAsTheyArrive) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    int16_t slot;
    bool rtclock;
    std::vector<std::pair<double, double>> want;  // time, direction
  };
  // Det(n) yields one detection line with time n; every well-formed one is expected back with
  // direction 30.
  const std::string d1 = Det(101), d2 = Det(102), d3 = Det(103);
  // An invalid position stops the block only after its own detection is handed on, while an
  // overflowing number or a bad date separator stops it before. A partial last line is held until
  // a later block brings its CR.
  const Case cases[] = {
      {"two lines in order", {d1 + "\r" + d2 + "\r"}, 1, false, {{101, 30}, {102, 30}}},
      {"rubbish ends the block", {d1 + "\rgarbage\r" + d3 + "\r"}, 1, false, {{101, 30}}},
      {"a block that starts mid-line is lost", {d1.substr(3) + "\r" + d2 + "\r"}, 1, false, {}},
      {"date separators that differ end the block",
       {"2026-12/13" + d1.substr(10) + "\r" + d2 + "\r"}, 1, false, {}},
      {"a short line fails the template", {"2\r" + d2 + "\r"}, 1, false, {}},
      {"a greeting drops the rest of its block", {Greeting("Alpha") + d1 + "\r" + d2 + "\r"}, 1, false, {}},
      {"an invalid position ends the block after its detection",
       {Det(101, "030.00", "95.00000") + "\r" + d2 + "\r"}, 1, false, {{101, 30}}},
      {"a number too large for a double ends the block",
       {Det(101, "9e999") + "\r" + d2 + "\r"}, 1, false, {}},
      {"RTClock takes the ms over ten", {d1 + "\r"}, 1, true, {{12, 30}}},
      {"a line split over two blocks is joined",
       {d1.substr(0, 25), d1.substr(25) + "\r" + d2 + "\r"}, 1, false, {{101, 30}, {102, 30}}},
      {"a last line without CR waits for it", {d1 + "\r" + d2}, 1, false, {{101, 30}}},
      {"and is used when its CR comes", {d1 + "\r" + d2, "\r"}, 1, false, {{101, 30}, {102, 30}}},
  };
  TempDir dir;
  const auto rig = StartRig(dir.path());
  NetworkRig& s = *rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.handedOn.clear();
    // Closing socket 0 clears any partial line left over, such as the unfinished line from "a last
    // line without CR waits for it", so it cannot join the next case's first block.
    s.network.sckClient_Close(0);  // nothing left over from the case before
    s.settings.RTClock = c.rtclock;
    for (const std::string& block : c.blocks) {
      std::string text = block;
      // Each block goes in as its own call, in order, on client 0, so split lines must be rejoined
      // across calls.
      s.network.DataArrival(0, c.slot, text);
    }
    const std::vector<testing::HandedOn>& got = s.handedOn;
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].client, 0);
      EXPECT_EQ(got[i].slot, c.slot);
      EXPECT_DOUBLE_EQ(got[i].detection.time, c.want[i].first);
      EXPECT_DOUBLE_EQ(got[i].detection.direction, c.want[i].second);
    }
    // The busy flag is cleared after every case, including those whose block ended early on bad
    // input.
    EXPECT_FALSE(s.net.bDataArrivalBusy);
  }
  // None of the rejected blocks shows a message box; they are dropped silently.
  EXPECT_TRUE(rig->services.box.shown.empty());
}

}  // namespace
}  // namespace pv
