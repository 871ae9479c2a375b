// The send queue: this station's detections queued for every served peer,
// and the send pump's timer that hands them out, awake while a served peer
// is connected and asleep while none is; with the pump's view of the server
// sockets.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/errorlog.h"
#include "core/numbertext.h"
#include "network/network.h"
#include "network/protocol.h"
#include "platform/proc.h"
#include "platform/vberror.h"

namespace pv {

void NetworkHandlers::QueueDetectionMessage(double time, double direction, double energy,
                                            double sampleClock, int32_t ms) {
  Proc::run(e_.services.log.err, {.name = "QueueDetectionMessage", .mode = Mode::Quiet}, [&](Proc& p) {
    if (!e_.net.bClientDataSeen) p([&] { RelayOnlineStation(); });
    std::string line;
    p([&] {
      line = DetectionMessageLine(time, direction, sampleClock, energy, ms,
                                  ValDot(e_.controls.txtLatitude.Text()), ValDot(e_.controls.txtLongitude.Text()),
                                  e_.settings.StationName, e_.services.locale);
    });
    CatchUpPump();
    e_.net.Fifo.FifoPut(std::move(line));
    if (!PumpRunning()) {
      e_.net.Timer6.SetEnabled(true);
      SleepPumpIfAlone();
    }
  });
}

void NetworkHandlers::Timer6_Timer() {
  CatchUpPump();
  pv::Timer6_Timer(e_.net.pump, e_.net.Fifo, *this);
}

void NetworkHandlers::PumpTimerStep() {
  Timer6_Timer();
  SleepPumpIfAlone();
}

bool NetworkHandlers::AnyServedPeer() const {
  for (int16_t i = 0; i < NumServers(); ++i)
    if (ServerState(i) == kSckConnected) return true;
  return false;
}

void NetworkHandlers::CatchUpPump() {
  NetworkState::PumpSleep& z = e_.net.pumpSleep;
  if (!z.on) return;
  // No served peer has been connected since the pump fell asleep (an
  // accept catches up first), so these steps find none, as the timer's would
  // have. They end once the queue is empty, at the latest two steps a message.
  const uint32_t due = (e_.services.clock.TickCount() - z.since) / kPumpStepMs;
  while (z.on && z.taken < due) {
    ++z.taken;
    pv::Timer6_Timer(e_.net.pump, e_.net.Fifo, *this);
  }
}

void NetworkHandlers::SleepPumpIfAlone() {
  NetworkState& n = e_.net;
  if (!n.Timer6.Enabled() || AnyServedPeer()) return;
  n.Timer6.SetEnabled(false);
  n.pumpSleep = {.on = true, .since = e_.services.clock.TickCount(), .taken = 0};
}

void NetworkHandlers::WakePumpIfServing() {
  NetworkState::PumpSleep& z = e_.net.pumpSleep;
  if (!z.on || !AnyServedPeer()) return;
  z.on = false;
  // The timer goes on in the rhythm the sleeping pump kept.
  const uint32_t next = z.since + (z.taken + 1) * kPumpStepMs;
  const auto left = static_cast<int32_t>(next - e_.services.clock.TickCount());
  e_.net.Timer6.EnableAfter(std::max<int32_t>(left, 0));
}

int16_t NetworkHandlers::NumServers() const { return e_.net.NumServers; }

int16_t NetworkHandlers::ServerState(int16_t i) const {
  return i >= 0 && i < static_cast<int16_t>(e_.net.sckServer.size()) ? e_.net.sckServer[i]->State()
                                                                   : int16_t{kSckClosed};
}

void NetworkHandlers::ServerSend(int16_t i, const std::string& message) {
  // A send that fails (the peer just left) costs only this peer the line.
  try {
    Socket& socket = *e_.net.sckServer.at(static_cast<std::size_t>(i));
    socket.SendData(message);
    if (socket.BytesToWrite() > e_.net.unsentLimit) {
      // The peer does not read what it is sent: what waits for it would
      // only grow, so it is let go.
      LogLine(e_.services.log, "-->sckServer(" + std::to_string(i) + ").NotReading:" + socket.RemoteHostIP());
      socket.Close();
      socket.SetLocalPort(0);
    }
  } catch (const VbError&) {
  }
}

bool NetworkHandlers::ServerBackedUp(int16_t i) const {
  return i >= 0 && i < static_cast<int16_t>(e_.net.sckServer.size()) && e_.net.sckServer[i]->BytesToWrite() > 0;
}

void NetworkHandlers::SetPumpEnabled(bool on) {
  if (!on) e_.net.pumpSleep.on = false;
  e_.net.Timer6.SetEnabled(on);
}

}  // namespace pv
