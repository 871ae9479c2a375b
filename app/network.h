#pragma once
// The station's side of the network: the server sockets on which peers
// connect to port 4711, the client sockets with which this station listens
// to its peers, the ping and link sockets, the outgoing queue with its send
// pump, and the handlers of their events.
//
// Everything a peer sends is outside input: every reader here takes any
// bytes (NUL, high bytes, megabytes without CR, numbers that overflow)
// without a run-time error, and a bad line costs only what the protocol
// says it costs.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "network/fifo.h"
#include "network/sendpump.h"
#include "platform/socket.h"

namespace pv {

class Station;

// Ports of the station protocol.
inline constexpr int32_t kStationPort = 4711;
inline constexpr int32_t kLinkPort = 4712;
// Server sockets: 0 listens, 1 to 19 carry accepted connections.
inline constexpr int16_t kServerSockets = 20;
// Client sockets, one per station listened to at a time.
inline constexpr int16_t kClientSocketCount = 2;
// A client connection that stays silent this many minutes is closed.
inline constexpr int16_t kIdleMinutes = 6;
// A received line that long without its CR is not a line of the protocol;
// it is dropped instead of being kept for the rest.
inline constexpr std::size_t kMaxLineLength = 4096;

// What the supervision tick keeps between ticks.
struct NetworkSupervision {
  int16_t minuteCounter = 0;  // the once-a-minute block runs when it turns 0
  int16_t serverRound = 0;    // the server socket this tick looks at
  int16_t pingCalls = 0;      // the ping round acts on every fifth call
  int16_t pingSlot = 0;       // the slot the ping round looked at last
  // Per client socket, when its last hanging connection attempt was cut off.
  std::array<double, 11> LastConnectTry{};
};

// A detection of a peer as its line gives it, before pairing.
struct RemoteDetection {
  int16_t slot = 0;
  double remoteTime = 0;  // the peer's wall clock at the pulse
  double direction = 0;   // degrees, after the display options of the shown slot
  double energy = 0;      // dB
  double time = 0;        // the peer's sample clock (or its ms / 10 with "RTClock")
};

// A dotted IPv4 address of one host that a peer may have this station ping:
// not 0.0.0.0 (or any 0.x), not broadcast, multicast or reserved.
bool IsPingableAddress(std::string_view address);

class NetworkHandlers final : public PumpPort {
 public:
  explicit NetworkHandlers(Station& s);
  NetworkHandlers(const NetworkHandlers&) = delete;
  NetworkHandlers& operator=(const NetworkHandlers&) = delete;

  // ---- start-up and shut-down ----------------------------------------------
  // Makes the server sockets (the listener first), gives them their ports
  // and sizes their counters.
  void InitServerSockets();
  // Gives each client socket its stored tag and points it at its slot's
  // station; sizes the idle counters.
  void LoadClientSockets();
  void ConfigureClientSocket(Socket& socket);
  void SaveClientSockets();
  void SetLocalPort4712();
  // Closes every server socket (at shut-down).
  void CloseServerSockets();

  // ---- the server side ---------------------------------------------------------
  void sckServer_ConnectionRequest(int16_t index, int32_t requestId);
  void sckServer_DataArrival(int16_t index, int32_t bytes);
  void sckServer_Close(int16_t index);
  void sckServer_Error(int16_t index, int32_t number, const std::string& description);
  void sckServer_Connect(int16_t index);
  void sckServer_SendComplete(int16_t index);

  // One detection of this station, queued for every connected peer.
  void QueueDetectionMessage(double time, double direction, double energy, double sampleClock,
                             int32_t ms);
  // One step of the send pump.
  void Timer6_Timer();

  // ---- the send pump's view of the server sockets --------------------------------
  int16_t NumServers() const override;
  int16_t ServerState(int16_t i) const override;
  void ServerSend(int16_t i, const std::string& message) override;
  void SetPumpEnabled(bool on) override;

  // ---- the client side -------------------------------------------------------------
  void sckClient_Connect(int16_t index);
  void sckClient_DataArrival(int16_t index, int32_t bytes);
  void sckClient_Close(int16_t index);
  void sckClient_Error(int16_t index);
  // One block of text from client socket `index`, whose tag named `slot`.
  void DataArrival(int16_t index, int16_t slot, std::string& text);

  int16_t FreeClientIndex(int16_t slot);
  int16_t ClientIndexOfMapper(int16_t slot) const;
  void ResetSocketIdle(const Socket& socket);
  void IncSocketIdle(const Socket& socket);
  bool SocketIdleExpired(const Socket& socket);

  // ---- supervision, ping, relay and link ---------------------------------------------
  // The supervision tick, once a second.
  void Timer3_Timer();
  void PingNextStation();
  void ShowPingTarget(const std::string& address);
  // A ping asked for by a peer (a relayed record or an old hello): only a
  // plain unicast IPv4 address that is not ignored, and not more often
  // than once a second; a ping still open is left to finish.
  void RequestPing(const std::string& address);
  void sckPing_DataArrival(int32_t bytes);
  void sckLink_ConnectionRequest(int32_t requestId);
  void RelayOnlineStation();
  void MarkStationOnline(const std::string& address, int16_t state);
  void FillServerStateList();
  void CmbStateServer_Click();
  void CmbStateServer_Validate();
  // Closes a ping that has been open for more than 2000 ms (the detection tick).
  void CloseStalePing();
  // A located strike to the link viewer; the strike longitude may be moved
  // into -180..180 in the caller's variable.
  void UpdateLink(double& lon, double& lat, double& strikeLon, double& strikeLat, int16_t& reject);

  // Every detection a peer sends, as it arrives; for tracing and tests.
  std::function<void(const RemoteDetection&, const std::string& line)> onRemoteDetection;

  // The slot a client socket's tag names (its tag read as a number, whole,
  // half to even); -1 for a tag that names no slot.
  static int16_t TagSlot(const Socket& socket);

 private:
  void NoiseLogLine();
  // One step of the clock-drift scan of the shown station.
  void ScanStep();
  // Reloads the station list, and redraws the map, after an outside change.
  void FileChangeCheck();
  // A line of a detection, taken apart and handed to the slot's mapper.
  // False when the line ends the block.
  bool DetectionLine(int16_t index, int16_t slot, std::string& line);
  void GreetingReceived(int16_t index, int16_t slot, const std::string& line);

  Station& s_;
};

}  // namespace pv
