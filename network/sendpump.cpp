/*
 * The send pump's step and a few socket helpers. Timer6_Timer works only on a SendPumpState, the
 * queue and a PumpPort, so its stepping is kept apart from the sockets themselves. The other
 * functions are small lookups: a state's name, a received-message test and a close-if-open.
 */
#include "network/sendpump.h"

#include <array>
#include <string_view>

#include "platform/socket.h"

namespace pv {

std::string SocketStateName(int16_t state) {
  static constexpr std::array<std::string_view, 10> kNames = {
      "Closed",          "Open",
      "Listening",       "Connection pending",
      "Resolving host",  "Host resolved",
      "Connecting",      "Connected",
      "Peer is closing the connection", "Error"};
  // A negative or too large state gives an empty string instead of reading past the table.
  if (state < 0 || state >= static_cast<int16_t>(kNames.size())) return {};
  return std::string(kNames[static_cast<size_t>(state)]);
}

void Timer6_Timer(SendPumpState& s, ModFifo& fifo, PumpPort& port) {
  s.sent = false;
  const int16_t n = port.NumServers();
  if (s.index != n) {
    do {
      // The index wraps modulo n + 1. With n = 3 it goes 0, 1, 2, 3, and reaching 3 ends both the
      // loop and the offering of this message.
      const int16_t i = s.index;
      // The index moves on before the send, so a send that fails passes its
      // error on without leaving the pump stuck on the same socket.
      s.index = static_cast<int16_t>((i + 1) % (n + 1));
      if (port.ServerState(i) == kSckConnected) {
        // Backed-up is read before this send, so the message just sent doesn't decide whether the
        // step counts as done.
        const bool backedUp = port.ServerBackedUp(i);
        if (!s.current.empty()) port.ServerSend(i, s.current);
        if (!backedUp) s.sent = true;
      }
    } while (!s.sent && s.index != n);
    return;
  }
  std::string next;
  // Taking a new message sends nothing in this step; resetting the index to 0 lets the next step
  // start offering it from socket 0.
  if (fifo.FifoGet(next)) {
    s.current = std::move(next);
    s.index = 0;
  } else {
    s.current.clear();
    port.SetPumpEnabled(false);
  }
}

bool ServerCounterZero(const std::vector<int32_t>& counts, int16_t index) {
  if (index < 0 || static_cast<size_t>(index) >= counts.size()) return true;
  return counts[static_cast<size_t>(index)] < 1;
}

void CloseSocketIfOpen(Socket& socket) {
  if (socket.State() != kSckClosed) socket.Close();
}

}  // namespace pv
