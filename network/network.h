#pragma once
// The station's side of the network: the server sockets on which peers
// connect to port 4711, the client sockets with which this station listens
// to its peers, the ping and link sockets, the outgoing queue with its send
// pump, and the handlers of their events, with the network's own steps of
// the station's once-a-second and once-a-minute heartbeat, whose order the
// heartbeat holds (station/heartbeat.h).
//
// Where they live: network/wiring.cpp makes and wires them,
// serversockets.cpp holds the server side, clientsockets.cpp the client
// side, sendqueue.cpp the outgoing queue and the pump's timer, and
// supervision.cpp the heartbeat's steps, the ping, the link and the relay.
//
// The handlers work on the network's state, on the few controls they show
// and read (NetworkControls), and on the station list only through
// StationDirectory, so that a test runs them without a station.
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

#include "core/controls.h"
#include "core/form.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "core/stopwatch.h"
#include "network/detectionline.h"
#include "network/fifo.h"
#include "network/ignorelist.h"
#include "network/online.h"
#include "network/sendpump.h"
#include "network/stationdirectory.h"
#include "platform/clipboard.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/proc.h"
#include "platform/settings.h"
#include "platform/socket.h"
#include "platform/timer.h"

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
// The listed stations: slots 1 to kListedStations (slot 0 is this one).
inline constexpr int16_t kListedStations = kStationSlots - 1;
// The send pump's pace: a step every this many milliseconds.
inline constexpr uint32_t kPumpStepMs = 10;

// What the upkeep keeps between seconds.
struct NetworkSupervision {
  int16_t serverRound = 0;  // the server socket this second looks at
  int16_t pingCalls = 0;    // the ping round acts on every fifth call
  int16_t pingSlot = 0;     // the slot the ping round looked at last
  // Per client socket, when its last hanging connection attempt was cut off.
  std::array<double, 11> LastConnectTry{};
};

// The station network: sockets, the outgoing queue, and what the handlers
// keep between events.
struct NetworkState {
  // The address every socket binds to (empty: all), and the pending
  // connection requests.
  SocketHub hub;
  std::vector<std::unique_ptr<Socket>> sckServer;  // 0 listens; 1 to 19 accepted
  std::vector<std::unique_ptr<Socket>> sckClient;  // one per listened station
  Socket sckPing{hub};
  Socket sckLink{hub};
  int16_t NumServers = 0;
  int16_t ListenIndex = 0;
  int16_t NumClients = 0;
  int16_t ClientIndex = 0;  // client socket and sync picture of the shown station
  std::vector<int32_t> ServerMsgCount;  // blocks received per server socket
  // A served peer that has sent nothing this long after its accept is let
  // go, and so is one that leaves more than unsentLimit bytes unread, so
  // that silent or non-reading connections cannot keep real peers out nor
  // slow them (settings "SilentPeerSeconds", "UnsentLimitKiB").
  int64_t silentPeerMs = 10000;
  int64_t unsentLimit = 256 * 1024;
  std::string LastServerLine;  // last line received on a server socket
  bool bServerRequestBusy = false;
  ModFifo Fifo;  // detection messages waiting for the send pump
  SendPumpState pump;
  std::vector<int16_t> IdleCounters;  // silent minutes per client socket
  bool bClientDataSeen = false;
  bool bDataArrivalBusy = false;
  // Per client socket: the start of a line whose rest has not arrived yet.
  std::vector<std::string> clientPartial;
  std::string PendingPingIp;  // the ping in progress
  std::string BadPingIp;      // the last ping left unanswered
  std::unique_ptr<CStopWatchMM> StopWatchPing;
  int16_t pingCounter = 0;       // chooses the ping's local port (24711 + counter), 0 to 9
  double lastRequestedPing = 0;  // when a peer last had a ping started
  ClassOnline cOnline;           // stations heard online
  IgnoreList ignoreList;
  NetworkSupervision supervision;
  std::unique_ptr<CStopWatchMM> StopWatchTimer6;
  Timer Timer6;  // the send pump, every 10 ms while messages wait
  // While no served peer is connected the pump's steps send nothing, so its
  // timer sleeps rather than wake the station every 10 ms. The steps it
  // would have taken, every 10 ms of the clock's tick count from `since`,
  // are taken when something could tell them apart: a line queued, a peer
  // accepted, a step run directly. Asleep, the pump runs though Timer6 is
  // off.
  struct PumpSleep {
    bool on = false;
    uint32_t since = 0;  // the tick count where the sleeping rhythm began
    uint32_t taken = 0;  // steps taken since then
  } pumpSleep;
};

// The controls the network shows its state in and reads its options from.
struct NetworkControls {
  const CheckBox& optionHoldServer;  // refuse and close served peers
  const CheckBox& OptionHoldClient;  // close the client connections
  // This station's position as typed: greetings and detection lines carry it.
  const TextBox& txtLongitude;
  const TextBox& txtLatitude;
  ListControl& lstOnline;
  TextBox& txtStateServer;
  TextBox& txtStateClient;
  TextBox& txtLastPing;
  TextBox& txtBadPing;
  ListControl& CmbStateServer;
  // The stations' icons by slot: a client socket caught in a state it
  // should not be in clears its station's colour.
  std::array<PictureBox, kStationSlots>& icons;

  static NetworkControls Of(FormControls& f);
};

struct NetworkEnv {
  NetworkState& net;
  StationDirectory& stations;
  NetworkControls controls;
  const SettingsMirrors& settings;
  // The clock, the working folder (ignore list, marker file), the locale,
  // the logs with the pending error, and the version the greeting carries.
  const Services& services;
  SettingsStore& store;
  Launcher& launcher;
  Clipboard* clipboard;  // none in tests that do not need it
  Terminator& terminator;
  PreciseTimeState& preciseTime;
  // When this station's last pulse began: the old hello carries it.
  const double& lastPulseTime;
  // Hands on a detection line a peer sent on client socket `from`; false
  // when the rest of the block is dropped.
  std::function<bool(const Socket& from, int16_t slot, ReceivedDetection&, const std::string& line)>
      handOnReceived;
  // Blocks the thread for the given milliseconds; may be empty.
  std::function<void(int)> sleep = {};
};

// A dotted IPv4 address of one host that a peer may have this station ping:
// not 0.0.0.0 (or any 0.x), not broadcast, multicast or reserved.
bool IsPingableAddress(std::string_view address);

class NetworkHandlers final : public PumpPort {
 public:
  explicit NetworkHandlers(NetworkEnv env);
  NetworkHandlers(const NetworkHandlers&) = delete;
  NetworkHandlers& operator=(const NetworkHandlers&) = delete;

  // Makes the server and client sockets as the window has them (20 server
  // sockets, two client sockets, each event handled with its element
  // number) and wires them, the ping, the link and the pump's timer to
  // their handlers.
  void Wire();

  // ---- start-up and shut-down ----------------------------------------------
  // Gives the server sockets (the listener first) their ports and sizes
  // their counters.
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
  // One step of the send pump, after the steps a sleeping pump owes.
  void Timer6_Timer();
  // True while the pump has messages to hand out, awake or asleep.
  bool PumpRunning() const { return e_.net.Timer6.Enabled() || e_.net.pumpSleep.on; }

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
  // The first client socket that listens to `slot` (see ListensTo); -1
  // when none does.
  int16_t ClientListeningTo(int16_t slot) const;
  void ResetSocketIdle(const Socket& socket);
  void IncSocketIdle(const Socket& socket);
  bool SocketIdleExpired(const Socket& socket);
  // How many connected client sockets listen to `slot` (their tag read as
  // the minute's upkeep reads it).
  int ConnectedClientsOf(int16_t slot) const;

  // ---- ping, relay and link ------------------------------------------------------------
  void PingNextStation();
  void ShowPingTarget(const std::string& address);
  // Starts a ping of `host` on port 4711 (a ping still open is closed
  // first) and finds the host's slot (-1 for none), which the ping read-out
  // then names. Each step that fails is skipped.
  void PingUpdate(const std::string& host, int16_t& slot);
  // A ping asked for by a peer (a relayed record or an old hello): only a
  // plain unicast IPv4 address that is not ignored, and not more often
  // than once a second; a ping still open is left to finish.
  void RequestPing(const std::string& address);
  // Reads the pinged station's answer off the ping socket, closes the
  // ping and hands the answer to PingReply.
  void sckPing_DataArrival(int32_t bytes);
  // A pinged station's answer: everything it sent before the ping was
  // read. `peer` is its numeric address, `pinged` the host the ping
  // connected to, `local` this station's address on the ping. A greeting
  // registers the station it announces; anything else marks the listed
  // station at `peer` heard. Either way the ping is over.
  void PingReply(const std::string& text, const std::string& peer, const std::string& pinged,
                 const std::string& local);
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

  // ---- the network's steps of the station's heartbeat --------------------------------
  // Each is one named step of the heartbeat, which holds their order
  // (station/heartbeat.h); its statements are statements of the heartbeat's
  // procedure `p`.
  // Every second, in the heartbeat's order: every fifth second, the ping of
  // a station not heard for long.
  void PingRound(Proc& p);
  // When the marker file says this computer's address changed, every
  // connection starts again and the rest of the second is skipped: true then.
  bool AddressChanged(Proc& p);
  void DropSilentPeers(Proc& p);
  // One server socket a second: its state on the read-out, stations online.
  Socket& ServerRound(Proc& p);
  void ShowClientState(Proc& p);
  // Closes what the hold options, a closing peer or the ignore list ask to.
  void CloseHeldSockets(Proc& p, Socket& server);
  void Reconnect(Proc& p);
  // Listening on the station port and the link port.
  void Listen(Proc& p);
  // Once a minute, in the heartbeat's order: the idle clients, this station
  // on the online list, the list shown, its oldest entry relayed.
  void WatchClientSockets(Proc& p);
  void ListOwnStationOnline(Proc& p);
  void ShowOnlineList(Proc& p);
  void RelayOnlineStation(Proc& p);

  // The slot a client socket's tag names (its tag read as a number, whole,
  // half to even); -1 for a tag that names no slot.
  static int16_t TagSlot(const Socket& socket);
  // Whether a client socket is bound to `slot`: its tag names that slot. An
  // empty tag binds it to none, although it reads as slot 0.
  static bool ListensTo(const Socket& socket, int16_t slot);

 private:
  // A line of a detection, taken apart and handed on. False when the line
  // ends the block.
  bool DetectionLine(int16_t index, int16_t slot, const std::string& line);
  void GreetingReceived(int16_t index, int16_t slot, const std::string& line);
  // The sleeping pump (NetworkState::PumpSleep): the step its timer takes,
  // whether a served peer could receive, and its catching up, going to
  // sleep and waking.
  void PumpTimerStep();
  bool AnyServedPeer() const;
  void CatchUpPump();
  void SleepPumpIfAlone();
  void WakePumpIfServing();

  bool KnownStation(std::string_view address) const { return e_.stations.StationGet(address) != 0; }
  bool Listed(int16_t slot) const { return slot >= 1 && slot <= kListedStations; }

  NetworkEnv e_;
};

}  // namespace pv
