/*
 * Runs the station's sockets. Wire makes the 20 server and 2 client sockets and binds each event
 * to a handler method together with the socket's index. InitServerSockets and LoadClientSockets
 * then size the counters that the handlers index by socket number, so they must follow Wire.
 * Served peers are accepted onto free server sockets and greeted, and their hellos register
 * stations. This station's detections go into Fifo, and the free pump step pv::Timer6_Timer hands
 * them out through the PumpPort overrides here. The pump's timer sleeps while no peer is served,
 * and the steps it owes are caught up later. On the client side, blocks are cut into CR-ended
 * lines, with a cut line kept for its rest, and each line is passed to the greeting or detection
 * handling.
 */
#include "network/network.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/errorlog.h"
#include "core/textutil.h"
#include "network/protocol.h"
#include "platform/checked.h"
#include "platform/proc.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr int32_t kServerPortBase = 14711;  // accepted socket i: 14711 + i
// InitServerSockets gives socket i the port 4712 + i at start-up, so the listener (socket 0)
// starts on 4712.
constexpr int32_t kDesignServerPortBase = 4712;
// LastServerLine is shown in the window caption; a peer's long block is
// cut there.
constexpr std::size_t kShownLineLength = 256;
constexpr uint32_t kPumpStepMs = 10;  // the send pump's pace

// At most n leading bytes; shorter text comes back whole.
std::string Cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

// A positive number from the settings' network section, or the fallback
// when the key is missing or holds anything else.
double PositiveSetting(SettingsStore& store, const char* key, double fallback) {
  double v = 0;
  // The fallback is returned for text that does not parse, for zero, for negatives, for NaN (the
  // !(v > 0) form catches it) and for values above 1e9. For example "abc" and "0" both give the
  // fallback.
  if (!TryValDot(store.GetSetting(kAppName, "Network", key, ""), v) || !(v > 0) || v > 1e9) return fallback;
  return v;
}

}  // namespace

// The result holds references to f's controls, so it must not outlive f. The icons are the form's
// Picture7.
NetworkControls NetworkControls::Of(FormControls& f) {
  return NetworkControls{.optionHoldServer = f.optionHoldServer,
                         .OptionHoldClient = f.OptionHoldClient,
                         .txtLongitude = f.txtLongitude,
                         .txtLatitude = f.txtLatitude,
                         .lstOnline = f.lstOnline,
                         .txtStateServer = f.txtStateServer,
                         .txtStateClient = f.txtStateClient,
                         .txtLastPing = f.txtLastPing,
                         .txtBadPing = f.txtBadPing,
                         .CmbStateServer = f.CmbStateServer,
                         .icons = f.Picture7};
}

NetworkHandlers::NetworkHandlers(NetworkEnv env) : e_(std::move(env)) {}

// Each handler lambda captures this and the socket's index i, so this object must outlive the
// sockets' events. The client error handler throws away the error number and description.
void NetworkHandlers::Wire() {
  NetworkState& n = e_.net;
  for (int16_t i = 0; i < kServerSockets; ++i) {
    auto& socket = n.sckServer.emplace_back(std::make_unique<Socket>(n.hub));
    socket->Index = i;
    socket->OnConnectionRequest = [this, i](int32_t id) { sckServer_ConnectionRequest(i, id); };
    socket->OnDataArrival = [this, i](int32_t bytes) { sckServer_DataArrival(i, bytes); };
    socket->OnClose = [this, i] { sckServer_Close(i); };
    socket->OnError = [this, i](int32_t number, const std::string& d) { sckServer_Error(i, number, d); };
    socket->OnConnect = [this, i] { sckServer_Connect(i); };
    socket->OnSendComplete = [this, i] { sckServer_SendComplete(i); };
  }
  for (int16_t i = 0; i < kClientSocketCount; ++i) {
    auto& socket = n.sckClient.emplace_back(std::make_unique<Socket>(n.hub));
    socket->Index = i;
    socket->OnConnect = [this, i] { sckClient_Connect(i); };
    socket->OnDataArrival = [this, i](int32_t bytes) { sckClient_DataArrival(i, bytes); };
    socket->OnClose = [this, i] { sckClient_Close(i); };
    socket->OnError = [this, i](int32_t, const std::string&) { sckClient_Error(i); };
  }
  n.sckPing.OnDataArrival = [this](int32_t bytes) { sckPing_DataArrival(bytes); };
  n.sckLink.OnConnectionRequest = [this](int32_t id) { sckLink_ConnectionRequest(id); };
  n.Timer6.OnTimer = [this] { PumpTimerStep(); };
  // Only the interval is set here and the timer stays off. QueueDetectionMessage enables it when a
  // line is queued.
  n.Timer6.SetInterval(kPumpStepMs);
}

// ---- start-up and shut-down ----------------------------------------------------

void NetworkHandlers::InitServerSockets() {
  // NumServers follows the number of sockets Wire made (20), so Wire must run first.
  e_.net.NumServers = static_cast<int16_t>(e_.net.sckServer.size());
  for (int16_t i = 0; i < e_.net.NumServers; ++i) e_.net.sckServer[i]->SetLocalPort(kDesignServerPortBase + i);
  // One counter per server socket plus one, indexed by socket number.
  e_.net.ServerMsgCount.assign(static_cast<std::size_t>(e_.net.NumServers) + 1, 0);
  // Peers send their hello right after the greeting, and a ping reads the
  // greeting and closes within 2 s: 10 s of silence is no peer of ours.
  // 256 KiB unsent is about a minute of lines in a storm of 100 detections
  // a second, beyond what the system's own buffer already holds.
  e_.net.silentPeerMs = static_cast<int64_t>(PositiveSetting(e_.store, "SilentPeerSeconds", 10) * 1000);
  // The default of 256 KiB gives 262144 bytes.
  e_.net.unsentLimit = static_cast<int64_t>(PositiveSetting(e_.store, "UnsentLimitKiB", 256) * 1024);
}

void NetworkHandlers::ConfigureClientSocket(Socket& socket) {
  // The tag is read as a number and made whole by CInt to pick a slot. The socket will connect to
  // that slot's stored address on the station port.
  const int16_t slot = CInt(ValDot(socket.Tag));
  socket.SetRemoteHost(e_.stations.Slot(slot).address);
  socket.SetRemotePort(kStationPort);
}

void NetworkHandlers::LoadClientSockets() {
  for (std::size_t i = 0; i < e_.net.sckClient.size(); ++i) {
    Socket& socket = *e_.net.sckClient[i];
    Proc::run(e_.services.log.err, {.name = "LoadClientSockets", .mode = Mode::Skip}, [&](Proc& p) {
      p([&] {
        // The default tag is the socket's own index, so client socket 1 with no stored tag points
        // at slot 1.
        socket.Tag = e_.store.GetSetting(kAppName, "ClientSocket", "Tag " + std::to_string(i),
                                        std::to_string(i));
      });
      p([&] { ConfigureClientSocket(socket); });
    });
  }
  // Every idle counter starts at 0, and every client socket's pending line start starts empty.
  e_.net.IdleCounters.assign(e_.net.sckClient.size() + 1, 0);
  e_.net.clientPartial.assign(e_.net.sckClient.size(), {});
}

void NetworkHandlers::SaveClientSockets() {
  for (std::size_t i = 0; i < e_.net.sckClient.size(); ++i) {
    Socket& socket = *e_.net.sckClient[i];
    Proc::run(e_.services.log.err, {.name = "SaveClientSockets", .mode = Mode::Skip}, [&](Proc& p) {
      p([&] { e_.store.SaveSetting(kAppName, "ClientSocket", "Tag " + std::to_string(i), socket.Tag); });
      // The socket is closed only after its tag has been saved, and only when it is not closed
      // already.
      if (socket.State() != kSckClosed) socket.Close();
    });
  }
}

// The link viewer connects on kLinkPort (4712).
void NetworkHandlers::SetLocalPort4712() { e_.net.sckLink.SetLocalPort(kLinkPort); }

void NetworkHandlers::CloseServerSockets() {
  for (int16_t i = 0; i < e_.net.NumServers; ++i) CloseSocketIfOpen(*e_.net.sckServer[i]);
}

// ---- the server side ----------------------------------------------------------------

void NetworkHandlers::sckServer_ConnectionRequest(int16_t index, int32_t requestId) {
  LogEnv& log = e_.services.log;
  SetErrorContext(log.state.ctx, "sckServer_ConnectionRequest");
  // A request that arrives while another is being handled is dropped without catching up the pump.
  // The flag is cleared again after Proc::run returns.
  if (e_.net.bServerRequestBusy) return;
  // What the pump did before this peer came it did for the others only.
  CatchUpPump();
  e_.net.bServerRequestBusy = true;
  Proc::run(log.err,
            {.name = "sckServer_ConnectionRequest",
             .mode = Mode::Report,
             .reporter = [&] { return RuntimeError(log); },
             .terminator = &e_.terminator},
            [&](Proc& p) {
              Socket& listener = *At(e_.net.sckServer, index);
              const std::string peer = listener.RemoteHostIP();
              // Any of these three returns leaves the request unaccepted: the hold option is set,
              // the peer's address is ignored, or the request came on a socket other than the
              // current listener.
              if (e_.controls.optionHoldServer.Value() != 0) return;
              if (e_.net.ignoreList.IsIgnored(e_.services.files, peer)) return;
              if (index != e_.net.ListenIndex) return;
              int16_t free = 0;
              // The search starts at 1, so the listener is never handed a peer. free stays 0 when
              // sockets 1 to 19 are all in use, and the request is then dropped.
              for (int16_t i = 1; i < e_.net.NumServers; ++i) {
                if (e_.net.sckServer[i]->State() == kSckClosed) {
                  free = i;
                  break;
                }
              }
              if (free == 0) return;
              Socket& socket = *e_.net.sckServer[free];
              // Later requests are again expected on socket 0.
              e_.net.ListenIndex = 0;
              // The socket's port is set before Accept; socket 1 gets 14712.
              p([&] { socket.SetLocalPort(kServerPortBase + free); });
              p([&] { socket.Accept(requestId); });
              // A counter of 0 marks the peer as not heard yet, which is what DropSilentPeers
              // checks.
              p([&] { At(e_.net.ServerMsgCount, free) = 0; });
              p([&] {
                // The greeting carries this station's name, its typed position, the version and
                // slot 0's clock.
                socket.SendData(GreetingLine(e_.services.clock.Now(), e_.settings.StationName,
                                             ValDot(e_.controls.txtLongitude.Text()),
                                             ValDot(e_.controls.txtLatitude.Text()), e_.services.AppVersion(),
                                             e_.stations.Slot(0).clock, e_.services.locale));
              });
              p([&] { LogLine(log, "-->sckServer(" + std::to_string(index) + ").ConnectionRequest:" + peer); });
            });
  e_.net.bServerRequestBusy = false;
  // If a served peer is connected now, a sleeping pump's timer resumes in the rhythm it kept.
  WakePumpIfServing();
}

void NetworkHandlers::sckServer_DataArrival(int16_t index, int32_t bytes) {
  LogEnv& log = e_.services.log;
  SetErrorContext(log.state.ctx, "sckServer_DataArrival");
  // line is declared outside the procedure so that the error reporter can show it, cut to 256
  // bytes.
  std::string line;
  Proc::run(log.err,
            {.name = "sckServer_DataArrival",
             .mode = Mode::Report,
             .reporter =
                 [&] {
                   return ErrorReport(log, "sckServer_DataArrival",
                                      "Runtime Error (" + Cut(line, kShownLineLength) + ")", "Init",
                                      kAbortRetryIgnore);
                 },
             .terminator = &e_.terminator},
            [&](Proc& p) {
              Socket& socket = *At(e_.net.sckServer, index);
              // A count of zero or less reads nothing, and no counter moves.
              if (bytes <= 0) return;
              std::string data;
              socket.GetData(data);
              // Only what FirstLine takes from the block is read; the rest of the block is
              // cleared.
              line = FirstLine(data);
              data.clear();
              e_.net.LastServerLine = Cut(line, kShownLineLength);
              int32_t& count = At(e_.net.ServerMsgCount, index);
              // The cap at INT32_MAX keeps a flood of blocks from overflowing the count. Only zero
              // versus non-zero matters to the silent-peer check.
              if (count < INT32_MAX) ++count;

              const std::string peer = socket.RemoteHostIP();
              std::vector<std::string> f;
              int n = 0;
              // With seven fields, field 4 is the sender's station name and field 1 its address. A
              // line naming this station, or this socket's local address, is dropped.
              if (MatchPattern(line, "*,*,*,*,*,*,*", f, n)) {
                if (f[4] == e_.settings.StationName || f[1] == socket.LocalIP()) return;
                e_.net.LastServerLine = Cut(f[1] + "," + f[4] + "," + f[5] + "," + f[6], kShownLineLength);
                if (f[1] == "0.0.0.0") {
                  // A hello: the peer announces itself. A position too
                  // large for a double is no position: the hello is
                  // dropped, as a line that does not fit, instead of
                  // raising an overflow at the peer's word.
                  double lat = 0, lon = 0;
                  if (!TryValDot(f[2], lat) || !TryValDot(f[3], lon)) return;
                  f[1] = peer;
                  e_.net.LastServerLine = Cut(f[1] + "," + f[4] + "," + f[5] + "," + f[6], kShownLineLength);
                  int16_t slot = -1;
                  if (e_.net.ignoreList.IsIgnored(e_.services.files, peer)) return;
                  // Register gets an empty first entry, then the name, then f[3] (read above as
                  // the longitude) and f[2] (read above as the latitude). The order is reversed
                  // from the hello's.
                  const std::vector<std::string> fields = {"", f[4], f[3], f[2]};
                  p([&] { slot = e_.stations.Register(fields, f[1], "", socket.LocalIP()); });
                  // Only slots 1 to kListedStations are marked heard and get an icon; -1 or slot 0
                  // does not.
                  if (Listed(slot)) {
                    e_.stations.MarkHeard(slot, e_.services.clock.Now(), std::nullopt);
                    e_.stations.PlaceIcon(slot);
                  }
                } else {
                  // A record about another station: ping it.
                  RequestPing(f[1]);
                }
              } else if (MatchPattern(line, "*,*,*,*,*,*", f, n)) {
                // An old hello: its sender is pinged.
                f[1] = peer;
                e_.net.LastServerLine = Cut(f[1] + "," + f[4] + "," + f[5] + ",", kShownLineLength);
                RequestPing(peer);
              }
            });
}

void NetworkHandlers::sckServer_Close(int16_t index) {
  Socket& socket = *At(e_.net.sckServer, index);
  LogLine(e_.services.log, "-->sckServer(" + std::to_string(index) + ").Close:" + socket.RemoteHostIP());
  // The local port goes back to 0 along with the close, so a later accept on this socket sets its
  // own port.
  if (socket.State() != kSckClosed) {
    socket.Close();
    socket.SetLocalPort(0);
  }
  e_.stations.ColourIcons();
}

void NetworkHandlers::sckServer_Error(int16_t index, int32_t number, const std::string& description) {
  (void)number;
  Socket& socket = *At(e_.net.sckServer, index);
  LogLine(e_.services.log, "-->sckServer(" + std::to_string(index) + ").Error, " + description);
  // The error number is not used; only the description reaches the log.
  if (socket.State() != kSckClosed) socket.Close();
}

void NetworkHandlers::sckServer_Connect(int16_t index) {
  (void)index;
  e_.stations.ColourIcons();
}

void NetworkHandlers::sckServer_SendComplete(int16_t index) {
  (void)index;
  // A finished send runs a pump step at once, after any steps a sleeping pump owes, so the next
  // queued line need not wait for the 10 ms tick.
  Timer6_Timer();
}

void NetworkHandlers::QueueDetectionMessage(double time, double direction, double energy,
                                            double sampleClock, int32_t ms) {
  Proc::run(e_.services.log.err, {.name = "QueueDetectionMessage", .mode = Mode::Quiet}, [&](Proc& p) {
    // Until any client socket has delivered data, every detection also relays an online station.
    if (!e_.net.bClientDataSeen) p([&] { RelayOnlineStation(); });
    std::string line;
    p([&] {
      line = DetectionMessageLine(time, direction, sampleClock, energy, ms,
                                  ValDot(e_.controls.txtLatitude.Text()), ValDot(e_.controls.txtLongitude.Text()),
                                  e_.settings.StationName, e_.services.locale);
    });
    // The steps a sleeping pump owes run before the new line is queued, so they cannot hand it out
    // at times before it existed.
    CatchUpPump();
    e_.net.Fifo.FifoPut(std::move(line));
    // An idle pump is started. If no served peer is connected, it falls asleep at once, with its
    // rhythm starting now.
    if (!PumpRunning()) {
      e_.net.Timer6.SetEnabled(true);
      SleepPumpIfAlone();
    }
  });
}

void NetworkHandlers::Timer6_Timer() {
  CatchUpPump();
  // The qualified call reaches the free pump step in pv, not this member, with this object as its
  // PumpPort.
  pv::Timer6_Timer(e_.net.pump, e_.net.Fifo, *this);
}

void NetworkHandlers::PumpTimerStep() {
  Timer6_Timer();
  // After the timer's own step the pump sleeps if no served peer is left.
  SleepPumpIfAlone();
}

bool NetworkHandlers::AnyServedPeer() const {
  // The listener, socket 0, is included; only the connected state counts.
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
  // z.on is checked on every pass because a step can stop the pump through SetPumpEnabled(false),
  // which clears it.
  while (z.on && z.taken < due) {
    ++z.taken;
    pv::Timer6_Timer(e_.net.pump, e_.net.Fifo, *this);
  }
}

void NetworkHandlers::SleepPumpIfAlone() {
  NetworkState& n = e_.net;
  // Nothing happens when the timer is already off (the pump is idle or asleep) or when some peer
  // could receive.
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
  // An index out of range reads as closed instead of failing.
  return i >= 0 && i < static_cast<int16_t>(e_.net.sckServer.size()) ? e_.net.sckServer[i]->State()
                                                                   : int16_t{kSckClosed};
}

void NetworkHandlers::ServerSend(int16_t i, const std::string& message) {
  // A send that fails (the peer just left) costs only this peer the line.
  try {
    Socket& socket = *e_.net.sckServer.at(static_cast<std::size_t>(i));
    socket.SendData(message);
    // The check follows every send. With the limit at 262144, 300000 bytes waiting closes the
    // socket and frees its port.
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
  // True while anything sent to socket i is still unwritten; an index out of range gives false.
  return i >= 0 && i < static_cast<int16_t>(e_.net.sckServer.size()) && e_.net.sckServer[i]->BytesToWrite() > 0;
}

void NetworkHandlers::DropSilentPeers() {
  NetworkState& n = e_.net;
  // The loop starts at 1, so the listener is never dropped.
  for (int16_t i = 1; i < n.NumServers; ++i) {
    Socket& socket = *n.sckServer[i];
    if (socket.State() != kSckConnected || !ServerCounterZero(n.ServerMsgCount, i)) continue;
    // With the limit at 10000, a peer still silent after 10001 ms is closed, while one at exactly
    // 10000 ms is kept.
    if (socket.ConnectedMs() <= n.silentPeerMs) continue;
    // It has not said who it is: its socket is freed for a real peer.
    LogLine(e_.services.log, "-->sckServer(" + std::to_string(i) + ").Silent:" + socket.RemoteHostIP());
    socket.Close();
    socket.SetLocalPort(0);
  }
}

void NetworkHandlers::SetPumpEnabled(bool on) {
  // Stopping the pump also ends its sleep, so PumpRunning turns false and the next queued line
  // starts the pump again.
  if (!on) e_.net.pumpSleep.on = false;
  e_.net.Timer6.SetEnabled(on);
}

// ---- the client side ------------------------------------------------------------------

int16_t NetworkHandlers::TagSlot(const Socket& socket) {
  double v = 0;
  // The range is checked before CInt so that a huge or unreadable tag gives -1 instead of an
  // overflow. "3" gives 3 and "99999" gives -1.
  if (!TryValDot(socket.Tag, v) || v < -32768.5 || v > 32767.5) return -1;
  const int16_t slot = CInt(v);
  // Slot 0 passes this check as well.
  return slot >= 0 && slot <= kListedStations ? slot : int16_t{-1};
}

void NetworkHandlers::sckClient_Connect(int16_t index) {
  Proc::run(e_.services.log.err, {.name = "sckClient_Connect", .mode = Mode::Quiet}, [&](Proc&) {
    Socket& socket = *At(e_.net.sckClient, index);
    LogLine(e_.services.log, "-->sckClient(" + std::to_string(index) + ").Connected [" + socket.RemoteHost() +
                                 "] " + socket.RemoteHostIP());
    const SettingsMirrors& m = e_.settings;
    // The hello is built from the settings mirrors, not from the text boxes.
    socket.SendData(HelloLine(e_.services.clock.Now(), m.Latitude, m.Longitude, m.StationName, m.Announcement,
                              e_.services.locale));
    e_.stations.ColourIcons();
  });
}

void NetworkHandlers::sckClient_DataArrival(int16_t index, int32_t bytes) {
  LogEnv& log = e_.services.log;
  SetErrorContext(log.state.ctx, "sckClient_DataArriva");
  Proc::run(log.err,
            {.name = "sckClient_DataArrival",
             .mode = Mode::Report,
             .reporter = [&] { return RuntimeError(log); },
             .terminator = &e_.terminator},
            [&](Proc& p) {
              Socket& socket = *At(e_.net.sckClient, index);
              // Every event resets the idle minutes, even one with no bytes.
              p([&] { ResetSocketIdle(socket); });
              if (bytes <= 0) return;
              // From here on, QueueDetectionMessage no longer relays online stations.
              e_.net.bClientDataSeen = true;
              std::string text;
              socket.GetData(text);
              // The slot comes from the tag as it stands now. A greeting in this block may retag
              // the socket but does not change this slot.
              const int16_t slot = CInt(ValDot(socket.Tag));
              p([&] { DataArrival(index, slot, text); });
            });
}

void NetworkHandlers::sckClient_Close(int16_t index) {
  Socket& socket = *At(e_.net.sckClient, index);
  LogLine(e_.services.log, "-->sckClient(" + std::to_string(index) + ").Close [" + socket.RemoteHost() + "] " +
                               socket.RemoteHostIP());
  socket.Close();
  // The host and port are cleared and any line start still held is dropped, so a reconnect begins
  // with an empty buffer.
  socket.SetRemoteHost("");
  socket.SetRemotePort(0);
  if (static_cast<std::size_t>(index) < e_.net.clientPartial.size()) e_.net.clientPartial[index].clear();
  e_.stations.ColourIcons();
}

void NetworkHandlers::sckClient_Error(int16_t index) { (void)index; }

void NetworkHandlers::DataArrival(int16_t index, int16_t slot, std::string& text) {
  if (e_.net.bDataArrivalBusy) return;  // a block that comes while an error box is open is lost
  e_.net.bDataArrivalBusy = true;
  // With no buffer for this index, a cut line is dropped instead of kept.
  std::string* partial =
      static_cast<std::size_t>(index) < e_.net.clientPartial.size() ? &e_.net.clientPartial[index] : nullptr;
  LogEnv& log = e_.services.log;
  Proc::run(log.err,
            {.name = "DataArrival",
             .mode = Mode::Report,
             .reporter = [&] { return ErrorReport(log, "DataArrival", "Runtime Error", "Init", kAbortRetryIgnore); },
             .terminator = &e_.terminator},
            [&](Proc& p) {
              SetErrorContext(log.state.ctx, "DataArrival");
              // TCP may cut a line between two blocks. Reading each block
              // alone lost that line and, as the cut rest does not read as a
              // detection line, the rest of the next block too; so the start
              // of a cut line waits here for its rest (kMaxLineLength, 4096
              // bytes, at most).
              if (partial != nullptr && !partial->empty()) {
                text.insert(0, *partial);
                partial->clear();
              }
              std::size_t pos = 0;
              // For example, "A\rB\rC" hands on A and B and keeps "C" for the next block. A rest
              // longer than 4096 bytes is dropped, and the buffer stays empty.
              while (pos < text.size()) {
                const std::size_t cr = text.find('\r', pos);
                if (cr == std::string::npos) {
                  if (partial != nullptr && text.size() - pos <= kMaxLineLength) *partial = text.substr(pos);
                  break;
                }
                std::string line = text.substr(pos, cr - pos);
                if (!line.empty() && line[0] == '#') {
                  // A greeting; what follows it in this block is dropped.
                  p([&] { GreetingReceived(index, slot, line); });
                  break;
                }
                // The first line that is not a detection line ends the block; everything after it
                // is dropped, including a cut rest.
                if (!IsDetectionLine(line)) break;
                // pos moves past the CR before the line is handed on.
                pos = cr + 1;
                bool goOn = true;
                p([&] { goOn = DetectionLine(index, slot, line); });
                if (!goOn) break;
              }
            });
  e_.net.bDataArrivalBusy = false;
}

bool NetworkHandlers::DetectionLine(int16_t index, int16_t slot, const std::string& line) {
  ReceivedDetection d;
  // A line that does not parse, or a missing handOnReceived, gives false and ends the block.
  if (!ParseDetectionLine(line, e_.settings.RTClock, e_.services.locale, d)) return false;
  const Socket& from = *At(e_.net.sckClient, index);
  return e_.handOnReceived && e_.handOnReceived(from, slot, d, line);
}

void NetworkHandlers::GreetingReceived(int16_t index, int16_t slot, const std::string& line) {
  Socket& socket = *At(e_.net.sckClient, index);
  std::vector<std::string> fields;
  int n = 0;
  StationAnnouncement a;
  // The station is registered only when the line has six fields, the record parses and the sender
  // is not ignored. The socket's tag then moves to the new slot, so later blocks are read for that
  // slot.
  if (MatchPattern(line, "*,*,*,*,*,*", fields, n) && ParseStationRecord(a, fields) &&
      !e_.net.ignoreList.IsIgnored(e_.services.files, socket.RemoteHostIP())) {
    const int16_t newSlot =
        e_.stations.Register(fields, socket.RemoteHostIP(), socket.RemoteHost(), socket.LocalIP());
    if (Listed(newSlot)) {
      socket.Tag = std::to_string(newSlot);
      e_.stations.MarkHeard(newSlot, e_.services.clock.Now(), a.clock);
      e_.stations.PlaceIcon(newSlot);
      e_.stations.SaveLater();
    }
  }
  // The capabilities use the slot read before this greeting. StripMessagePrefixes works on a copy,
  // so the line itself stays unchanged.
  if (slot >= 0 && slot <= kListedStations) {
    std::string copy = line;
    uint32_t capabilities = e_.stations.Slot(slot).capabilities;
    StripMessagePrefixes(copy, capabilities);
    e_.stations.SetCapabilities(slot, capabilities);
  }
}

// The first choice is a socket with an empty tag, the second one already tagged with slot, and
// that choice is stored in the settings. With neither, the result is the socket after ClientIndex,
// wrapping round, and nothing is stored: ClientIndex 1 of 2 gives 0.
int16_t NetworkHandlers::FreeClientIndex(int16_t slot) {
  const int16_t count = e_.net.NumClients;
  int16_t found = -1;
  for (int16_t i = 0; i < count && found < 0; ++i)
    if (e_.net.sckClient[i]->Tag.empty()) found = i;
  for (int16_t i = 0; i < count && found < 0; ++i) {
    double v = 0;
    if (TryValDot(e_.net.sckClient[i]->Tag, v) && v == slot) found = i;
  }
  if (found < 0) return static_cast<int16_t>((e_.net.ClientIndex + 1) % (count > 0 ? count : 1));
  e_.store.SaveSetting(kAppName, "Setting", "ClientIndex", std::to_string(found));
  return found;
}

int16_t NetworkHandlers::ClientIndexOfMapper(int16_t slot) const {
  for (int16_t i = 0; i < e_.net.NumClients; ++i) {
    double v = 0;
    // The parsed tag is compared exactly, so "2.0" matches slot 2. With no match the shown
    // station's ClientIndex is returned.
    if (TryValDot(e_.net.sckClient[i]->Tag, v) && v == slot) return i;
  }
  return e_.net.ClientIndex;
}

namespace {
int16_t& IdleCounter(std::vector<int16_t>& counters, const Socket& socket) {
  const std::size_t i = static_cast<std::size_t>(socket.Index);
  // The counters grow to reach the socket's Index, so any Index gets a counter.
  if (i >= counters.size()) counters.resize(i + 1, 0);
  return counters[i];
}
}  // namespace

void NetworkHandlers::ResetSocketIdle(const Socket& socket) { IdleCounter(e_.net.IdleCounters, socket) = 0; }

void NetworkHandlers::IncSocketIdle(const Socket& socket) {
  int16_t& c = IdleCounter(e_.net.IdleCounters, socket);
  // The count stops at INT16_MAX instead of wrapping.
  if (c < INT16_MAX) ++c;
}

bool NetworkHandlers::SocketIdleExpired(const Socket& socket) {
  // A counter of 6 (kIdleMinutes) or more counts as expired.
  return IdleCounter(e_.net.IdleCounters, socket) >= kIdleMinutes;
}

}  // namespace pv
