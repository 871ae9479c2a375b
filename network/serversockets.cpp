// The server sockets: peers connect to port 4711, are accepted on a socket
// of their own and greeted, and send hellos and records of other stations
// (which this station pings); their start-up, shut-down, closes and errors,
// and the silent peers let go.
#include <cstdint>
#include <string>
#include <vector>

#include "core/errorlog.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "network/network.h"
#include "network/protocol.h"
#include "platform/checked.h"
#include "platform/proc.h"

namespace pv {

namespace {

constexpr int32_t kServerPortBase = 14711;  // accepted socket i: 14711 + i
constexpr int32_t kDesignServerPortBase = 4712;
// LastServerLine is shown in the window caption; a peer's long block is
// cut there.
constexpr std::size_t kShownLineLength = 256;

std::string Cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

// A positive number from the settings' network section, or the fallback
// when the key is missing or holds anything else.
double PositiveSetting(SettingsStore& store, const char* key, double fallback) {
  double v = 0;
  if (!TryValDot(store.GetSetting(kAppName, "Network", key, ""), v) || !(v > 0) || v > 1e9) return fallback;
  return v;
}

}  // namespace

// ---- start-up and shut-down ----------------------------------------------------

void NetworkHandlers::InitServerSockets() {
  e_.net.NumServers = static_cast<int16_t>(e_.net.sckServer.size());
  for (int16_t i = 0; i < e_.net.NumServers; ++i) e_.net.sckServer[i]->SetLocalPort(kDesignServerPortBase + i);
  e_.net.ServerMsgCount.assign(static_cast<std::size_t>(e_.net.NumServers) + 1, 0);
  // Peers send their hello right after the greeting, and a ping reads the
  // greeting and closes within 2 s: 10 s of silence is no peer of ours.
  // 256 KiB unsent is about a minute of lines in a storm of 100 detections
  // a second, beyond what the system's own buffer already holds.
  e_.net.silentPeerMs = static_cast<int64_t>(PositiveSetting(e_.store, "SilentPeerSeconds", 10) * 1000);
  e_.net.unsentLimit = static_cast<int64_t>(PositiveSetting(e_.store, "UnsentLimitKiB", 256) * 1024);
}

void NetworkHandlers::CloseServerSockets() {
  for (int16_t i = 0; i < e_.net.NumServers; ++i) CloseSocketIfOpen(*e_.net.sckServer[i]);
}

// ---- the server side ----------------------------------------------------------------

void NetworkHandlers::sckServer_ConnectionRequest(int16_t index, int32_t requestId) {
  LogEnv& log = e_.services.log;
  SetErrorContext(log.state.ctx, "sckServer_ConnectionRequest");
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
              if (e_.controls.optionHoldServer.Value() != 0) return;
              if (e_.net.ignoreList.IsIgnored(e_.services.files, peer)) return;
              if (index != e_.net.ListenIndex) return;
              int16_t free = 0;
              for (int16_t i = 1; i < e_.net.NumServers; ++i) {
                if (e_.net.sckServer[i]->State() == kSckClosed) {
                  free = i;
                  break;
                }
              }
              if (free == 0) return;
              Socket& socket = *e_.net.sckServer[free];
              e_.net.ListenIndex = 0;
              p([&] { socket.SetLocalPort(kServerPortBase + free); });
              p([&] { socket.Accept(requestId); });
              p([&] { At(e_.net.ServerMsgCount, free) = 0; });
              p([&] {
                socket.SendData(GreetingLine(e_.services.clock.Now(), e_.settings.StationName,
                                             ValDot(e_.controls.txtLongitude.Text()),
                                             ValDot(e_.controls.txtLatitude.Text()), e_.services.AppVersion(),
                                             e_.stations.Slot(0).clock, e_.services.locale));
              });
              p([&] { LogLine(log, "-->sckServer(" + std::to_string(index) + ").ConnectionRequest:" + peer); });
            });
  e_.net.bServerRequestBusy = false;
  WakePumpIfServing();
}

void NetworkHandlers::sckServer_DataArrival(int16_t index, int32_t bytes) {
  LogEnv& log = e_.services.log;
  SetErrorContext(log.state.ctx, "sckServer_DataArrival");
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
              if (bytes <= 0) return;
              std::string data;
              socket.GetData(data);
              line = FirstLine(data);
              data.clear();
              e_.net.LastServerLine = Cut(line, kShownLineLength);
              int32_t& count = At(e_.net.ServerMsgCount, index);
              if (count < INT32_MAX) ++count;

              const std::string peer = socket.RemoteHostIP();
              std::vector<std::string> f;
              int n = 0;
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
                  const std::vector<std::string> fields = {"", f[4], f[3], f[2]};
                  p([&] { slot = e_.stations.Register(fields, f[1], "", socket.LocalIP()); });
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
  if (socket.State() != kSckClosed) socket.Close();
}

void NetworkHandlers::sckServer_Connect(int16_t index) {
  (void)index;
  e_.stations.ColourIcons();
}

void NetworkHandlers::sckServer_SendComplete(int16_t index) {
  (void)index;
  Timer6_Timer();
}

void NetworkHandlers::DropSilentPeers() {
  NetworkState& n = e_.net;
  for (int16_t i = 1; i < n.NumServers; ++i) {
    Socket& socket = *n.sckServer[i];
    if (socket.State() != kSckConnected || !ServerCounterZero(n.ServerMsgCount, i)) continue;
    if (socket.ConnectedMs() <= n.silentPeerMs) continue;
    // It has not said who it is: its socket is freed for a real peer.
    LogLine(e_.services.log, "-->sckServer(" + std::to_string(i) + ").Silent:" + socket.RemoteHostIP());
    socket.Close();
    socket.SetLocalPort(0);
  }
}

}  // namespace pv
