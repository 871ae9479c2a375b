#pragma once
// The send pump: hands each queued message to every connected server
// socket, one socket per step, in index order; then takes the next message.
#include <cstdint>
#include <string>
#include <vector>

#include "network/fifo.h"

namespace pv {

class Socket;

// The name of a socket state 0..9 ("Closed" ... "Error"); "" for any other.
std::string SocketStateName(int16_t state);

struct SendPumpState {
  std::string current;  // the message being handed out
  // The next server socket to look at; NumServers() means the current
  // message has been offered to every socket.
  int16_t index = 0;
  bool sent = false;  // this step sent to a connected socket that is not backed up
};

// What the pump needs of the server sockets and of its timer.
class PumpPort {
 public:
  virtual ~PumpPort() = default;
  virtual int16_t NumServers() const = 0;
  virtual int16_t ServerState(int16_t i) const = 0;
  virtual void ServerSend(int16_t i, const std::string& message) = 0;
  virtual void SetPumpEnabled(bool on) = 0;
  // True while socket i still holds data it could not hand on: its peer
  // is not reading.
  virtual bool ServerBackedUp(int16_t i) const {
    (void)i;
    return false;
  }
};

// One step: at most one send. While the current message has sockets left
// to offer it to, walks the index to the next connected socket and sends
// there; once every socket has been offered it, takes the next message
// from the queue (sending nothing in that step), or, with the queue empty,
// clears the current message and stops the pump's timer. A socket that is
// backed up still gets the message into its buffer, but does not end the
// step: steps are paced by completed sends, and a peer that does not read
// completes none, so waiting on it would slow delivery to every reader.
void Timer6_Timer(SendPumpState& s, ModFifo& fifo, PumpPort& port);

// True when the socket has received nothing since it was accepted (its
// count is below 1); an index outside the counts reads as 0.
bool ServerCounterZero(const std::vector<int32_t>& counts, int16_t index);

// Closes the socket when its state is not 0 (used at shut-down for every
// server socket).
void CloseSocketIfOpen(Socket& socket);

}  // namespace pv
