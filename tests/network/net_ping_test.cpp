// The ping socket of the network, with the handlers of one station's
// network in this process and a station list that is a table of the test:
// each ping takes the next local port, closes one still open first, and
// names the listed station it reaches.
#include <QHostAddress>
#include <QTcpServer>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/network.h"
#include "support/networkrig.h"
#include "support/qtenv.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

using testing::NetworkRig;
using testing::TempDir;

TEST(NetworkPing, StartsThePingAndNamesTheSlotTheListFinds) {
  TempDir dir;
  NetworkRig st(dir.path(), {});
  st.Start();
  QTcpServer server;
  const bool listening = server.listen(QHostAddress("127.0.0.57"), 4711);

  int16_t slot = 0;
  st.network.PingUpdate("127.0.0.57", slot);
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(st.net.PendingPingIp, "127.0.0.57");
  EXPECT_EQ(st.net.pingCounter, 1);
  EXPECT_EQ(st.net.sckPing.LocalPort(), 24712);
  EXPECT_EQ(st.net.sckPing.RemotePort(), 4711);
  EXPECT_NE(st.net.sckPing.State(), kSckClosed);
  EXPECT_TRUE(st.sleeps.empty());
  if (listening) {
    EXPECT_TRUE(pv::testing::WaitUntil([&] { return st.net.sckPing.State() == kSckConnected; }, 5000));
  }

  // The next ping closes the open one first and finds the known station.
  st.stations.Put(9, "India", "127.0.0.57", 49, 9);
  st.network.PingUpdate("127.0.0.57", slot);
  EXPECT_EQ(st.sleeps, std::vector<int>{100});
  EXPECT_EQ(st.net.pingCounter, 2);
  EXPECT_EQ(st.net.sckPing.LocalPort(), 24713);
  EXPECT_EQ(slot, 9);
  EXPECT_EQ(st.net.PendingPingIp, "9 India");
  EXPECT_EQ(st.form.txtLastPing.Text(), "9 India");
  st.net.sckPing.Close();
}

TEST(NetworkPing, CounterWrapsAndBadHostsDoNotEscape) {
  TempDir dir;
  NetworkRig st(dir.path(), {});
  int16_t slot = 0;
  for (int k = 1; k <= 10; ++k) {
    EXPECT_NO_THROW(st.network.PingUpdate(k % 2 ? "" : "no such host .invalid", slot));
    EXPECT_EQ(slot, -1);
  }
  EXPECT_EQ(st.net.pingCounter, 0);
  st.net.sckPing.Close();
  // The slot the list finds for the host is named, whatever the host.
  st.stations.Put(4, "", "192.0.2.4", 44, 4);
  st.network.PingUpdate("127.0.0.58", slot);
  EXPECT_EQ(slot, 4);
  EXPECT_EQ(st.net.PendingPingIp, "4 ");
  st.net.sckPing.Close();
}

}  // namespace
}  // namespace pv
