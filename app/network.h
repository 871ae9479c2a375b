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
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/stationstate.h"
#include "core/errorlog.h"
#include "core/form.h"
#include "core/settingskeys.h"
#include "core/stopwatch.h"
#include "network/detectionline.h"
#include "network/fifo.h"
#include "network/sendpump.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/locale.h"
#include "platform/msgbox.h"
#include "platform/proc.h"
#include "platform/settings.h"
#include "platform/socket.h"

namespace pv {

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

// What the network's handlers work on. Besides its own state the network
// reads and registers stations in the slots, and its once-a-minute work
// serves the other subsystems (the sample-clock figure, the noise log, the
// clock-drift scan, the reload of changed files).
struct NetworkEnv {
  NetworkState& net;
  LocationState& location;
  DetectionState& detection;
  FormControls& form;
  const SettingsMirrors& settings;
  const std::string& appVersion;
  PreciseTimeState& preciseTime;
  Clock& clock;
  Files& files;
  SettingsStore& store;
  Launcher& launcher;
  Clipboard* clipboard;  // none in tests that do not need it
  const LocaleProfile& locale;
  LogEnv& log;  // its err is the pending error, its state the error context
  Terminator& terminator;
  // Hands on a detection line a peer sent on client socket `from`; false
  // when the rest of the block is dropped.
  std::function<bool(const Socket& from, int16_t slot, ReceivedDetection&, const std::string& line)>
      handOnReceived;
  // The map's side, each may be empty: places the icon of a station that
  // announced itself, colours the icons by the connection states, redraws
  // the map after an outside change of its files, and repaints the strikes
  // once a minute so that their colours age.
  std::function<void(int16_t slot)> drawStationOnMap = {};
  std::function<void()> updateStationColors = {};
  std::function<void()> redrawMap = {};
  // The minute's work for strike location: the clock read-out, and the
  // repaint of the map's strikes so that their age colours move on.
  std::function<void()> displayClockDrift = {};
  std::function<void()> repaintStrikes = {};
  // Once a minute: publishing, which acts every tenth call.
  std::function<void()> publishPictures = {};
  // Every tick that does not restart the connections: the day change of the
  // history picture.
  std::function<void()> dayChange = {};
};

// A dotted IPv4 address of one host that a peer may have this station ping:
// not 0.0.0.0 (or any 0.x), not broadcast, multicast or reserved.
bool IsPingableAddress(std::string_view address);

class NetworkHandlers final : public PumpPort {
 public:
  explicit NetworkHandlers(NetworkEnv env);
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
  bool ServerBackedUp(int16_t i) const override;
  // Closes every served socket whose peer has sent nothing within the
  // silent-peer limit of its accept.
  void DropSilentPeers();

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

  // The slot a client socket's tag names (its tag read as a number, whole,
  // half to even); -1 for a tag that names no slot.
  static int16_t TagSlot(const Socket& socket);

 private:
  // ---- the steps of the supervision tick, in the order it takes them ----
  // The directions between this station and the shown one.
  void ShowStationDirections(Proc& p);
  // Every fifth second, the ping of a station not heard for long.
  void PingRound(Proc& p);
  // Once a minute: the sample-clock figure, the noise log, the idle clients,
  // the online list and its relay, the reload of changed files.
  void MinuteWork(Proc& p);
  void ShowOwnClockFigure(Proc& p);
  void NoiseLogLine();
  void ResetThresholdRange();
  void WatchClientSockets(Proc& p);
  void ListOwnStationOnline(Proc& p);
  // One step of the clock-drift scan of the shown station.
  void ScanStep();
  // Reloads the station list, and redraws the map, after an outside change.
  void FileChangeCheck();
  // When the marker file says this computer's address changed, every
  // connection starts again and the rest of the tick is skipped: true then.
  bool AddressChanged(Proc& p);
  // One server socket a second: its state on the read-out, stations online.
  Socket& ServerRound(Proc& p);
  void ShowClientState(Proc& p);
  // Closes what the hold options, a closing peer or the ignore list ask to.
  void CloseHeldSockets(Proc& p, Socket& server);
  void Reconnect(Proc& p);
  // Listening on the station port and the link port.
  void Listen(Proc& p);

  // A line of a detection, taken apart and handed on. False when the line
  // ends the block.
  bool DetectionLine(int16_t index, int16_t slot, const std::string& line);
  void GreetingReceived(int16_t index, int16_t slot, const std::string& line);

  NetworkEnv e_;
};

}  // namespace pv
