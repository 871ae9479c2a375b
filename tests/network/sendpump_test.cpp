/*
 * Tests the ModFifo message ring and Timer6_Timer, the step of the send pump, driven through a
 * PumpPort whose socket states the test sets and which records every send. A step with no message
 * in hand takes the next one from the fifo. Later steps each move the socket index to the next
 * connected socket and send the message there. Once the index has passed the last socket and the
 * fifo is empty, the pump turns itself off with SetPumpEnabled(false). It also checks
 * SocketStateName and ServerCounterZero.
 */
#include "network/sendpump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "network/fifo.h"

namespace pv {
namespace {

// Server sockets whose states a test sets, recording every send.
class FakeServers : public PumpPort {
 public:
  // Every socket starts in state 0, which the name table below gives as "Closed".
  explicit FakeServers(int16_t n) : states(static_cast<size_t>(n), 0) {}
  int16_t NumServers() const override { return static_cast<int16_t>(states.size()); }
  int16_t ServerState(int16_t i) const override {
    // Flags any index the pump asks about outside the sockets, and at() then throws as well.
    EXPECT_GE(i, 0);
    EXPECT_LT(i, NumServers());
    return states.at(static_cast<size_t>(i));
  }
  void ServerSend(int16_t i, const std::string& message) override {
    sends.emplace_back(i, message);
  }
  void SetPumpEnabled(bool on) override { enabled = on; }
  // Sockets whose peer does not read.
  bool ServerBackedUp(int16_t i) const override { return backedUp.contains(i); }

  std::vector<int16_t> states;
  std::set<int16_t> backedUp;
  std::vector<std::pair<int16_t, std::string>> sends;
  bool enabled = true;
};

// ------------------------------------------------------------------- ring --

TEST(Fifo, KeepsOrderAndHoldsAtMost99) {
  // The ring holds at most 99 messages. Getting from an empty ring returns false and leaves the
  // output as it was.
  ModFifo fifo;
  std::string m = "unchanged";
  EXPECT_FALSE(fifo.FifoGet(m));
  EXPECT_EQ(m, "unchanged");
  for (int i = 0; i < 100; ++i) fifo.FifoPut("m" + std::to_string(i));
  EXPECT_EQ(fifo.Count(), 99);
  // A put into a full ring drops the new message and counts it in lost.
  EXPECT_EQ(fifo.lost, 1u) << "the 100th message is lost";
  for (int i = 0; i < 99; ++i) {
    ASSERT_TRUE(fifo.FifoGet(m));
    EXPECT_EQ(m, "m" + std::to_string(i));
  }
  EXPECT_FALSE(fifo.FifoGet(m));
  EXPECT_EQ(fifo.Count(), 0);
}

TEST(Fifo, WrapsAroundTheRing) {
  ModFifo fifo;
  std::string m;
  // 500 puts go through a 99-place ring, so the positions wrap around more than once.
  for (int round = 0; round < 250; ++round) {
    fifo.FifoPut("a" + std::to_string(round));
    fifo.FifoPut("b" + std::to_string(round));
    ASSERT_TRUE(fifo.FifoGet(m));
    EXPECT_EQ(m, "a" + std::to_string(round));
    ASSERT_TRUE(fifo.FifoGet(m));
    EXPECT_EQ(m, "b" + std::to_string(round));
  }
  EXPECT_EQ(fifo.Count(), 0);
  EXPECT_EQ(fifo.lost, 0u);
}

// ------------------------------------------------------------------- pump --

// Steps the pump until it stops itself (with a bound on the steps).
int RunUntilIdle(SendPumpState& s, ModFifo& fifo, FakeServers& port) {
  // The flag is set first so the loop runs at all. The bound of 1000 steps ends a pump that never
  // turns itself off.
  port.enabled = true;
  int steps = 0;
  while (port.enabled && steps < 1000) {
    Timer6_Timer(s, fifo, port);
    ++steps;
  }
  EXPECT_FALSE(port.enabled);
  return steps;
}

TEST(SendPump, EachMessageGoesToEveryConnectedSocketInIndexOrder) {
  FakeServers port(20);
  // State 7 is "Connected" in the name table below, and only those sockets get messages.
  port.states[3] = port.states[7] = port.states[19] = 7;
  port.states[0] = 2;  // the listener
  port.states[5] = 8;  // closing: not connected
  ModFifo fifo;
  SendPumpState s;
  // An index equal to the socket count means no walk is under way.
  s.index = port.NumServers();  // idle
  fifo.FifoPut("one\r");
  fifo.FifoPut("two\r");

  // The first step only takes the message.
  Timer6_Timer(s, fifo, port);  // takes "one", sends nothing
  EXPECT_TRUE(port.sends.empty());
  EXPECT_EQ(s.current, "one\r");
  for (int16_t expected : {3, 7, 19}) {
    Timer6_Timer(s, fifo, port);
    ASSERT_FALSE(port.sends.empty());
    EXPECT_EQ(port.sends.back().first, expected) << "one send per step";
    EXPECT_TRUE(s.sent);
  }
  RunUntilIdle(s, fifo, port);

  const std::vector<std::pair<int16_t, std::string>> want = {
      {3, "one\r"}, {7, "one\r"}, {19, "one\r"}, {3, "two\r"}, {7, "two\r"}, {19, "two\r"}};
  EXPECT_EQ(port.sends, want);
  // A finished pump leaves no message in hand and the index at the socket count.
  EXPECT_EQ(s.current, "");
  EXPECT_EQ(s.index, port.NumServers());
}

TEST(SendPump, PeersThatDoNotReadCostTheReadersNoStep) {
  // Steps are paced by completed sends, and a peer that does not read
  // completes none. Such sockets still get every message, but the messages
  // reach the one reader in as many steps as with no such peers at all.
  const auto stepsFor50 = [](FakeServers& port) {
    ModFifo fifo;
    SendPumpState s;
    s.index = port.NumServers();
    for (int i = 0; i < 50; ++i) fifo.FifoPut("m" + std::to_string(i));
    return RunUntilIdle(s, fifo, port);
  };
  FakeServers alone(20), crowd(20);
  // Socket 0 stays in state 0 in both ports.
  alone.states[4] = 7;  // socket 4 is the reader
  for (int16_t i = 1; i < 20; ++i) {
    crowd.states[static_cast<size_t>(i)] = 7;
    if (i != 4) crowd.backedUp.insert(i);
  }
  EXPECT_EQ(stepsFor50(crowd), stepsFor50(alone)) << "18 peers that do not read slow the reader down";
  // 19 connected sockets times 50 messages.
  EXPECT_EQ(crowd.sends.size(), 50u * 19) << "each socket is offered every message";
  EXPECT_EQ(std::count_if(crowd.sends.begin(), crowd.sends.end(), [](const auto& x) { return x.first == 4; }), 50);
}

TEST(SendPump, WithoutConnectedSocketsAMessageTakesTwoSteps) {
  FakeServers port(20);
  ModFifo fifo;
  SendPumpState s;
  s.index = 20;
  fifo.FifoPut("x");
  Timer6_Timer(s, fifo, port);  // takes it
  // On a walk that finds no socket, sent stays false and the pump keeps running.
  Timer6_Timer(s, fifo, port);  // walks every socket, finds none
  EXPECT_FALSE(s.sent);
  EXPECT_EQ(s.index, 20);
  EXPECT_TRUE(port.enabled);
  Timer6_Timer(s, fifo, port);  // queue empty: stop
  EXPECT_FALSE(port.enabled);
  EXPECT_TRUE(port.sends.empty());
}

TEST(SendPump, FirstStepsAfterStartWalkWithAnEmptyMessage) {
  FakeServers port(4);
  port.states[2] = 7;
  ModFifo fifo;
  // Index 0 with no message in hand: the first step walks the sockets before anything is taken.
  SendPumpState s;  // index 0, nothing current
  fifo.FifoPut("m");
  Timer6_Timer(s, fifo, port);
  EXPECT_TRUE(s.sent) << "socket 2 is found connected";
  EXPECT_TRUE(port.sends.empty()) << "but an empty message is not sent";
  RunUntilIdle(s, fifo, port);
  ASSERT_EQ(port.sends.size(), 1u);
  EXPECT_EQ(port.sends[0], std::make_pair(int16_t{2}, std::string("m")));
}

TEST(SendPump, AFullQueueLosesTheNewMessageButSendsTheQueuedOnes) {
  FakeServers port(3);
  port.states[1] = 7;
  ModFifo fifo;
  SendPumpState s;
  s.index = 3;
  // The 100th put finds the ring full, so "99" is lost while "0" to "98" go out in order.
  for (int i = 0; i < 100; ++i) fifo.FifoPut(std::to_string(i));
  RunUntilIdle(s, fifo, port);
  ASSERT_EQ(port.sends.size(), 99u);
  EXPECT_EQ(port.sends.front().second, "0");
  EXPECT_EQ(port.sends.back().second, "98");
  EXPECT_EQ(fifo.lost, 1u);
}

TEST(SendPump, AFailingSendDoesNotStickToItsSocket) {
  struct Throwing : FakeServers {
    using FakeServers::FakeServers;
    void ServerSend(int16_t i, const std::string& m) override {
      if (i == 1) throw std::runtime_error("send failed");
      FakeServers::ServerSend(i, m);
    }
  } port(3);
  port.states[1] = port.states[2] = 7;
  ModFifo fifo;
  SendPumpState s;
  s.index = 3;
  fifo.FifoPut("m");
  Timer6_Timer(s, fifo, port);
  // The throw comes out of the step that sends to socket 1.
  EXPECT_THROW(Timer6_Timer(s, fifo, port), std::runtime_error);
  // The next step moves on to socket 2 instead of retrying socket 1, which never gets the message.
  Timer6_Timer(s, fifo, port);
  ASSERT_EQ(port.sends.size(), 1u);
  EXPECT_EQ(port.sends[0].first, 2);
}

// ---------------------------------------------------------------- helpers --

TEST(SocketStateNames, TableAndOutside) {
  const std::vector<std::string> names = {"Closed",
                                          "Open",
                                          "Listening",
                                          "Connection pending",
                                          "Resolving host",
                                          "Host resolved",
                                          "Connecting",
                                          "Connected",
                                          "Peer is closing the connection",
                                          "Error"};
  for (int16_t i = 0; i < 10; ++i) EXPECT_EQ(SocketStateName(i), names[static_cast<size_t>(i)]);
  // Any value outside 0 to 9 gives an empty name.
  for (int16_t i : {-1, 10, 12, 32767, -32768}) EXPECT_EQ(SocketStateName(i), "") << i;
}

TEST(ServerCounter, ZeroBelowOneAndOutsideTheCounts) {
  const std::vector<int32_t> counts = {0, 1, -3, 5};
  // A count below 1 is zero, so -3 counts as zero too, and an index outside the counts, even in an
  // empty list, is taken as zero.
  EXPECT_TRUE(ServerCounterZero(counts, 0));
  EXPECT_FALSE(ServerCounterZero(counts, 1));
  EXPECT_TRUE(ServerCounterZero(counts, 2));
  EXPECT_FALSE(ServerCounterZero(counts, 3));
  EXPECT_TRUE(ServerCounterZero(counts, 4));
  EXPECT_TRUE(ServerCounterZero(counts, -1));
  EXPECT_TRUE(ServerCounterZero({}, 0));
}

}  // namespace
}  // namespace pv
