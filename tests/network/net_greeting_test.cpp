// The greeting of a peer this station connected to, with the handlers of
// one station's network in this process and no station around them: the
// peer's record registers it, its clock figure and capabilities are taken,
// and what follows the greeting in its block is dropped. The peer is a raw
// Qt listener on Alpha's loopback address.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "network/network.h"
#include "network/protocol.h"
#include "platform/clock.h"
#include "support/networkrig.h"
#include "support/peerlines.h"
#include "support/qtenv.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::Det;
using testing::Greeting;

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

using testing::NetworkRig;
using testing::TempDir;
using testing::WaitUntil;

constexpr char kHome[] = "127.0.0.20";
constexpr char kAlpha[] = "127.0.0.21";
constexpr int kWaitMs = 5000;

// A network at kHome whose client socket 0 (listening to slot 1, Alpha) is
// connected to a fake peer on Alpha's address.
class ConnectedNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.listen(QHostAddress(QString(kAlpha)), kStationPort)) << "port 4711 on " << kAlpha;
    rig_ = std::make_unique<NetworkRig>(dir_.path(), testing::NetworkSetup{.bindAddress = kHome,
                                                                           .name = "Home Station",
                                                                           .latitude = 50.93272,
                                                                           .longitude = 4.43579,
                                                                           .tag0 = "1"});
    rig_->stations.Put(1, "Alpha", kAlpha, 51.0, 4.5);
    rig_->stations.Put(2, "Bravo", "127.0.0.22", 50.0, 5.5);
    rig_->Start();
    // The upkeep connects every tagged socket whose slot is active.
    rig_->Second();
    ASSERT_TRUE(WaitUntil([&] { return peer_.hasPendingConnections(); }, kWaitMs));
    peer_.nextPendingConnection();
    ASSERT_TRUE(WaitUntil([&] { return rig_->net.sckClient[0]->State() == kSckConnected; }, kWaitMs));
  }
  void TearDown() override { rig_.reset(); }

  // A block handed to the handler as if it had just arrived on socket 0.
  void Arrive(const std::string& block, int16_t slot = 1) {
    std::string text = block;
    rig_->network.DataArrival(0, slot, text);
  }
  const StationSlotView& slot(int i) const { return rig_->stations.table.at(static_cast<std::size_t>(i)); }

  TempDir dir_;
  QTcpServer peer_;
  std::unique_ptr<NetworkRig> rig_;
};

TEST_F(ConnectedNetwork, GreetingWithDetectionsInOneBlockRegistersAndDropsThem) {
  Arrive(Greeting("Alpha Prime", "004.50000", "051.00000", "77") + Det(101) + "\r" + Det(102) + "\r");
  EXPECT_TRUE(rig_->handedOn.empty());
  EXPECT_EQ(slot(1).name, "Alpha Prime");
  EXPECT_DOUBLE_EQ(slot(1).clock, 77);
  EXPECT_EQ(slot(1).capabilities, kCapRelay);
}

TEST_F(ConnectedNetwork, GreetingWithAnInvalidLatitudeStillSetsTheCapability) {
  Arrive(Greeting("Alpha Prime", "004.50000", "095.00000"));
  EXPECT_EQ(slot(1).name, "Alpha");
  EXPECT_DOUBLE_EQ(slot(1).clock, 0);
  EXPECT_EQ(slot(1).capabilities, kCapRelay);
}

TEST_F(ConnectedNetwork, GreetingWithoutTheTokenSetsNoCapability) {
  std::string g = Greeting("Alpha");
  g.erase(0, 2);  // no "#O": a greeting still starts with "#"
  g.insert(0, "#X");
  Arrive(g);
  EXPECT_DOUBLE_EQ(slot(1).clock, 1234);
  EXPECT_EQ(slot(1).capabilities, 0u);
}

TEST_F(ConnectedNetwork, SocketServingAnotherSlotIsRetaggedToTheGreetersSlot) {
  // The user connected this socket by hand while it served slot 7.
  NetworkRig& s = *rig_;
  s.net.sckClient[0]->Tag = "7";
  Arrive(Greeting("Alpha"), 7);
  EXPECT_EQ(s.net.sckClient[0]->Tag, "1");
  EXPECT_DOUBLE_EQ(slot(1).clock, 1234);
  EXPECT_FALSE(slot(7).active);
}

}  // namespace
}  // namespace pv
