// The order of the heartbeat's second and minute (Heartbeat::Second),
// taken with steps that only note their names: the station's own steps and
// the network's, each at its place; the minute's work on the minute's
// second; a changed address ending the second after the minute's work;
// and the server round's socket handed to the held sockets' step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/proc.h"
#include "platform/vberror.h"
#include "station/heartbeat.h"

namespace pv {
namespace {

using Order = std::vector<std::string>;

// What the steps noted, in order, and what the two questions answer.
struct Notes {
  Order order;
  bool minute = false;          // MinuteTurned's answer
  bool addressChanged = false;  // AddressChanged's answer
};

// The station's own steps.
struct OwnSteps {
  Notes& n;
  void ShowStationDirections(Proc&) { n.order.push_back("directions"); }
  void SaveStationList(Proc&) { n.order.push_back("station list saved"); }
  bool MinuteTurned() {
    n.order.push_back("minute counted");
    return n.minute;
  }
  void ColourStations(Proc&) { n.order.push_back("station colours"); }
  void DayChange(Proc&) { n.order.push_back("day change"); }
  void ShowOwnClockFigure(Proc&) { n.order.push_back("own clock figure"); }
  void ShowClockDrift(Proc&) { n.order.push_back("clock read-out"); }
  void WriteNoiseLog(Proc&) { n.order.push_back("noise log"); }
  void ResetThresholdRange() { n.order.push_back("threshold range"); }
  void RepaintStrikes(Proc&) { n.order.push_back("strikes repainted"); }
  void Publish(Proc&) { n.order.push_back("published"); }
  void ScanShownStation(Proc&) { n.order.push_back("clock scan"); }
  void ReloadChangedFiles() { n.order.push_back("changed files reloaded"); }
  void LearnSiteErrors(Proc&) { n.order.push_back("site learning"); }
};

// The network's steps. The server round's "socket" is a number, which the
// held sockets' step names.
struct NetSteps {
  Notes& n;
  int server = 7;
  void PingRound(Proc&) { n.order.push_back("ping round"); }
  bool AddressChanged(Proc&) {
    n.order.push_back("marker file");
    return n.addressChanged;
  }
  void DropSilentPeers(Proc&) { n.order.push_back("silent peers"); }
  int& ServerRound(Proc&) {
    n.order.push_back("server round");
    return server;
  }
  void ShowClientState(Proc&) { n.order.push_back("client state"); }
  void CloseHeldSockets(Proc&, int& socket) {
    n.order.push_back("held sockets of " + std::string(&socket == &server ? "the round's socket" : "another"));
  }
  void Reconnect(Proc&) { n.order.push_back("reconnects"); }
  void Listen(Proc&) { n.order.push_back("listening"); }
  void WatchClientSockets(Proc&) { n.order.push_back("idle clients"); }
  void ListOwnStationOnline(Proc&) { n.order.push_back("own station online"); }
  void ShowOnlineList(Proc&) { n.order.push_back("online list shown"); }
  void RelayOnlineStation(Proc&) { n.order.push_back("online station relayed"); }
};

Order Second(Notes& notes) {
  notes.order.clear();
  OwnSteps own{notes};
  NetSteps net{notes};
  ErrState err;
  Proc::run(err, {.name = "Timer3_Timer", .mode = Mode::Skip},
            [&](Proc& p) { Heartbeat::Second(p, own, net); });
  return notes.order;
}

TEST(HeartbeatOrder, AnOrdinarySecondTakesItsStepsInOrder) {
  Notes notes;
  EXPECT_EQ(Second(notes), (Order{"directions", "ping round", "station list saved", "minute counted", "marker file",
                                  "silent peers", "server round", "client state",
                                  "held sockets of the round's socket", "reconnects", "listening", "day change"}));
}

TEST(HeartbeatOrder, TheMinutesSecondTakesTheMinutesWorkAfterTheListsSave) {
  Notes notes;
  notes.minute = true;
  EXPECT_EQ(Second(notes),
            (Order{"directions", "ping round", "station list saved", "minute counted",
                   // the minute
                   "own clock figure", "clock read-out", "noise log", "threshold range", "strikes repainted",
                   "published", "clock scan", "idle clients", "own station online", "online list shown",
                   "online station relayed", "changed files reloaded", "site learning",
                   // the rest of the second, with the station colours
                   "marker file", "silent peers", "server round", "client state",
                   "held sockets of the round's socket", "reconnects", "station colours", "listening",
                   "day change"}));
}

TEST(HeartbeatOrder, AChangedAddressEndsTheSecondAfterTheMinutesWork) {
  Notes notes;
  notes.addressChanged = true;
  EXPECT_EQ(Second(notes), (Order{"directions", "ping round", "station list saved", "minute counted", "marker file"}));
  notes.minute = true;
  EXPECT_EQ(Second(notes),
            (Order{"directions", "ping round", "station list saved", "minute counted", "own clock figure",
                   "clock read-out", "noise log", "threshold range", "strikes repainted", "published", "clock scan",
                   "idle clients", "own station online", "online list shown", "online station relayed",
                   "changed files reloaded", "site learning", "marker file"}));
}

}  // namespace
}  // namespace pv
