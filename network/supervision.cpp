// The network's upkeep: its steps of the station's heartbeat (whose order
// station/heartbeat.h holds), the ping round and the ping reader, the relay
// of the online list, the link output's listener, and the server-state list
// from which the user copies an address to ignore.
#include <cmath>
#include <string>
#include <vector>

#include "core/colours.h"
#include "core/errorlog.h"
#include "core/numbertext.h"
#include "core/stationcheck.h"
#include "core/text.h"
#include "network/linkline.h"
#include "network/network.h"
#include "network/protocol.h"
#include "platform/checked.h"
#include "platform/ipv4.h"
#include "platform/proc.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr int32_t kPingTimeoutMs = 2000;
constexpr int32_t kLinkViewerPort = 14712;
// The ping socket's local port is 24711 plus pingCounter, which runs 0 to 9, so successive pings
// rotate over ten local ports.
constexpr int32_t kPingLocalPortBase = 24711;
constexpr int kPingCounterModulo = 10;
// Milliseconds to wait after closing a ping that is still open, and only when a sleep function is
// set.
constexpr int kPingCloseWaitMs = 100;
// Seconds between two cut-offs of a hanging connection attempt.
constexpr double kConnectRetrySeconds = 30;
// A station not heard for this many minutes is pinged.
constexpr double kPingAfterMinutes = 25;
// Pings a peer asks for (by relaying records or by an old hello) come at
// most this often, and not while a ping is still open. Without the limit a
// peer could make the station connect to any address as fast as it sends
// lines; and waiting for an open ping to end would block the window thread.
constexpr double kRequestedPingSeconds = 1;

// Runs one step of a procedure whose failing steps are skipped.
template <typename F>
void Skipping(F&& step) {
  // A step that throws a std::exception is skipped, and the following steps still run.
  try {
    step();
  } catch (const std::exception&) {
  }
}

}  // namespace

// A canonical dotted IPv4 address of one host (no leading zeros, so the
// address checked is the address connected to): not 0.0.0.0, not the
// limited broadcast and not multicast or reserved (224 and up).
bool IsPingableAddress(std::string_view text) {
  const std::optional<uint32_t> address = ParseCanonicalIpv4(text);
  if (!address) return false;
  const uint32_t first = *address >> 24;
  if (first == 0) return false;    // "this network", 0.0.0.0 included
  if (first >= 224) return false;  // multicast, reserved, broadcast
  return true;
}

// ---- the heartbeat's steps ---------------------------------------------------------

void NetworkHandlers::PingRound(Proc& p) {
  p([&] { PingNextStation(); });
}

bool NetworkHandlers::AddressChanged(Proc& p) {
  // An outside program tells that this computer's address changed: every
  // connection starts again.
  NetworkState& n = e_.net;
  Files& files = e_.services.files;
  // Only the file's presence is the signal; its content is never read.
  if (!p.value([&] { return files.FileExists("routeripchanged.txt"); })) return false;
  for (int16_t i = 0; i < n.NumServers; ++i) n.sckServer[i]->Close();
  for (int16_t i = 0; i < n.NumClients; ++i) p([&] { sckClient_Close(i); });
  // Deleting the file keeps the next heartbeat from restarting every connection again.
  p([&] { files.Kill("routeripchanged.txt"); });
  return true;
}

void NetworkHandlers::DropSilentPeers(Proc& p) {
  p([&] { DropSilentPeers(); });
}

Socket& NetworkHandlers::ServerRound(Proc& p) {
  NetworkState& n = e_.net;
  NetworkControls& c = e_.controls;
  NetworkSupervision& v = n.supervision;
  // Round robin over the server sockets, one per call. With 4 sockets, a round at 3 moves to 0.
  // With none, the modulus 1 keeps the index at 0.
  v.serverRound = static_cast<int16_t>((v.serverRound + 1) % (n.NumServers > 0 ? n.NumServers : 1));
  const int16_t index = v.serverRound;
  Socket& server = *At(n.sckServer, index);
  p([&] {
    c.txtStateServer.SetBackColor(kWhite);
    if (server.State() == kSckConnected)
      c.txtStateServer.SetText(std::to_string(index) + " " + server.RemoteHostIP());
    else
      c.txtStateServer.SetText(std::to_string(index) + " " + SocketStateName(server.State()));
  });
  // Accepted sockets are checked and shown; the listener's turn, once per round, refreshes the map
  // instead.
  if (index != n.ListenIndex) {
    p([&] { MarkStationOnline(server.RemoteHostIP(), server.State()); });
    if (server.State() == kSckConnected) {
      p([&] {
        // Yellow marks a connected peer whose address is no known station or that has sent nothing
        // yet; either test alone is enough.
        if (!KnownStation(server.RemoteHostIP())) c.txtStateServer.SetBackColor(kYellow);
        if (ServerCounterZero(n.ServerMsgCount, index)) c.txtStateServer.SetBackColor(kYellow);
      });
    }
  } else {
    p([&] { e_.stations.ColourIcons(); });
    p([&] { e_.stations.FrameOnlineIcons(); });
  }
  return server;
}

void NetworkHandlers::ShowClientState(Proc& p) {
  NetworkState& n = e_.net;
  for (int16_t i = 0; i < n.NumClients; ++i) {
    // Only client sockets for which ListensTo holds for MapperIndex are shown; if several match,
    // the last one's state stays.
    if (ListensTo(*n.sckClient[i], e_.settings.MapperIndex))
      p([&] { e_.controls.txtStateClient.SetText(SocketStateName(n.sckClient[i]->State())); });
  }
}

void NetworkHandlers::CloseHeldSockets(Proc& p, Socket& server) {
  NetworkState& n = e_.net;
  const NetworkControls& c = e_.controls;
  // A socket whose peer is closing is closed here, so its index can be accepted on again.
  if (server.State() == kSckClosing) server.Close();
  // Holding the server closes this round's socket whatever it is, the listener included.
  if (c.optionHoldServer.Value() != 0 && server.State() != kSckClosed) server.Close();
  if (c.OptionHoldClient.Value() != 0) {
    for (int16_t i = 0; i < n.NumClients; ++i)
      if (n.sckClient[i]->State() != kSckClosed) p([&] { sckClient_Close(i); });
  }
  // A peer that was put on the ignore list after it connected is dropped on its socket's turn.
  if (server.State() == kSckConnected &&
      p.value([&] { return n.ignoreList.IsIgnored(e_.services.files, server.RemoteHostIP()); }))
    server.Close();
}

void NetworkHandlers::Reconnect(Proc& p) {
  NetworkState& n = e_.net;
  // Holding the client stops all reconnecting.
  if (e_.controls.OptionHoldClient.Value() != 0) return;
  for (int16_t i = 0; i < n.NumClients; ++i) {
    p([&] {
      Socket& socket = *n.sckClient[i];
      // The tag holds the slot number as text.
      const int16_t slot = CInt(ValDot(socket.Tag));
      const StationSlotView m = e_.stations.Slot(slot);
      if (!m.active) return;
      const int16_t state = socket.State();
      if (state == kSckClosed) {
        // A socket with an empty tag belongs to no station and is not connected.
        if (!socket.Tag.empty()) {
          socket.Connect(m.address, kStationPort);
          ResetSocketIdle(socket);
        }
      } else if (state != kSckConnected) {
        if (state == kSckConnecting || state == kSckResolvingHost || state == kSckError) {
          double& last = At(n.supervision.LastConnectTry, i);
          const double now = e_.services.clock.Now();
          // Day counts times 86400 give seconds. A gap of 0.0004 days is 34.56 s, over 30, so the
          // hanging attempt is cut and the time stored per client index.
          if ((now - last) * 86400 > kConnectRetrySeconds) {
            last = now;
            sckClient_Close(i);
          }
        } else {
          // Any other unconnected state (open, listening, pending, resolved, closing) is closed at
          // once, and the slot's icon background is reset.
          sckClient_Close(i);
          At(e_.controls.icons, slot).SetBackColor(0);
        }
      }
    });
  }
}

void NetworkHandlers::Listen(Proc& p) {
  NetworkState& n = e_.net;
  LogEnv& log = e_.services.log;
  if (e_.controls.optionHoldServer.Value() == 0) {
    // Only the socket at ListenIndex listens; sckServer_ConnectionRequest accepts only on that
    // index.
    Socket& listener = *At(n.sckServer, n.ListenIndex);
    if (listener.State() == kSckClosed) {
      p([&] { listener.SetLocalPort(kStationPort); });
      p([&] {
        listener.Listen();
        LogLine(log, "-->sckServer(" + std::to_string(n.ListenIndex) + ").Listen " +
                         std::to_string(listener.LocalPort()));
      });
    }
  }
  if (n.sckLink.State() == kSckClosed) {
    p([&] { n.sckLink.SetLocalPort(kLinkPort); });
    p([&] {
      n.sckLink.Listen();
      LogLine(log, "-->sckLink.Listen " + std::to_string(n.sckLink.LocalPort()));
    });
  }
  // A link socket left in any other state is closed, so a later call listens again.
  if (n.sckLink.State() != kSckListening && n.sckLink.State() != kSckConnected) n.sckLink.Close();
}

void NetworkHandlers::WatchClientSockets(Proc& p) {
  NetworkState& n = e_.net;
  for (int16_t i = 0; i < n.NumClients; ++i) {
    Socket& socket = *n.sckClient[i];
    // Every client's idle count grows each call; an expired one is reset and its socket closed
    // below.
    p([&] { IncSocketIdle(socket); });
    if (socket.State() == kSckConnected) {
      p([&] {
        const StationSlotView m = e_.stations.Slot(CInt(Val(socket.Tag)));
        n.cOnline.Update(m.name, socket.RemoteHostIP(), FormatDot(m.longitude, "000.00000"),
                         FormatDot(m.latitude, "00.00000"), e_.services.clock.Now(), e_.services.locale);
      });
    }
    if (SocketIdleExpired(socket)) {
      ResetSocketIdle(socket);
      p([&] { sckClient_Close(i); });
    }
  }
}

int NetworkHandlers::ConnectedClientsOf(int16_t slot) const {
  // Counts the connected client sockets whose tag names the slot.
  int count = 0;
  for (int16_t i = 0; i < e_.net.NumClients; ++i) {
    const Socket& socket = *e_.net.sckClient[i];
    if (socket.State() != kSckConnected) continue;
    try {
      if (CInt(Val(socket.Tag)) == slot) ++count;
    } catch (const VbError&) {
      // A tag too large to read listens to no slot.
    }
  }
  return count;
}

void NetworkHandlers::ListOwnStationOnline(Proc& p) {
  p([&] {
    const StationSlotView home = e_.stations.Slot(0);
    e_.net.cOnline.Update(home.name, "0.0.0.0", FormatDot(home.longitude, "000.00000"),
                          FormatDot(home.latitude, "00.00000"), e_.services.clock.Now(), e_.services.locale);
  });
}

void NetworkHandlers::ShowOnlineList(Proc& p) {
  p([&] { e_.net.cOnline.Display(e_.controls.lstOnline, e_.services.locale); });
}

void NetworkHandlers::RelayOnlineStation(Proc& p) {
  p([&] { RelayOnlineStation(); });
}

// ---- the ping ----------------------------------------------------------------------

void NetworkHandlers::PingNextStation() {
  NetworkSupervision& v = e_.net.supervision;
  // pingCalls cycles 0 to 4, so only every fifth call goes on to ping.
  v.pingCalls = static_cast<int16_t>((v.pingCalls + 1) % 5);
  if (v.pingCalls != 0) return;
  const double now = e_.services.clock.Now();
  Files& files = e_.services.files;
  // At most kListedStations tries, so each slot is looked at once per call; pingSlot runs 1 to
  // kListedStations and then wraps to 1.
  for (int tries = 0; tries < kListedStations; ++tries) {
    v.pingSlot = static_cast<int16_t>(v.pingSlot % kListedStations + 1);
    const StationSlotView m = e_.stations.Slot(v.pingSlot);
    // Inactive slots and stations heard within the last 25 minutes are passed over.
    if (!m.active || m.HeardWithin(kPingAfterMinutes, now)) continue;
    // A listed station may name its host, whose numeric address is kept
    // beside it (none for a station listed by its address); the ignore
    // list wins over either. An ignored station is passed over for the
    // next one.
    if (e_.net.ignoreList.IsIgnored(files, m.address)) continue;
    if (!TrimBlanks(m.remoteAddress).empty() && e_.net.ignoreList.IsIgnored(files, m.remoteAddress)) continue;
    ShowPingTarget(m.address);
    int16_t slot = -1;
    // Only the first station that qualifies is pinged; the loop ends with it.
    PingUpdate(m.address, slot);
    return;
  }
}

void NetworkHandlers::ShowPingTarget(const std::string& address) {
  NetworkControls& c = e_.controls;
  // A non-empty PendingPingIp is a ping that got no reply, since PingReply clears it. It is shown
  // as bad unless the new address is a known station.
  if (!e_.net.PendingPingIp.empty() && !KnownStation(address)) {
    e_.net.BadPingIp = e_.net.PendingPingIp;
    c.txtBadPing.SetText(e_.net.BadPingIp);
  }
  e_.net.PendingPingIp = address;
  c.txtLastPing.SetText(address);
  c.txtLastPing.SetBackColor(kBlue);
}

void NetworkHandlers::PingUpdate(const std::string& host, int16_t& slot) {
  NetworkState& n = e_.net;
  Socket& sck = n.sckPing;
  bool closed = false;
  // An open ping is closed first. If it is still not closed after the wait, this call only closes
  // it again and connects nothing.
  Skipping([&] {
    if (sck.State() != kSckClosed) {
      sck.Close();
      if (e_.sleep) e_.sleep(kPingCloseWaitMs);
    }
  });
  Skipping([&] { n.pingCounter = static_cast<int16_t>((n.pingCounter + 1) % kPingCounterModulo); });
  Skipping([&] { closed = sck.State() == kSckClosed; });
  if (closed) {
    // The local port rotates with pingCounter, so a new ping does not reuse the port just closed.
    Skipping([&] { sck.SetLocalPort(kPingLocalPortBase + n.pingCounter); });
    Skipping([&] { sck.SetRemotePort(kStationPort); });
    Skipping([&] { sck.Connect(host, kStationPort); });
    Skipping([&] { n.PendingPingIp = host; });
    Skipping([&] {
      if (n.StopWatchPing) n.StopWatchPing->Reset();
    });
  } else {
    Skipping([&] { sck.Close(); });
  }

  slot = -1;
  int16_t found = -1;
  // The station is looked up by address alone; the empty name and zero position serve only as
  // blanks.
  Skipping([&] { found = e_.stations.FindStation("", host, 0.0, 0.0); });
  if (!Listed(found)) return;
  slot = found;
  Skipping([&] {
    // The pending text becomes the slot number and name, for example "3 Name". It stays non-empty
    // until a reply comes.
    n.PendingPingIp = std::to_string(found) + " " + e_.stations.Slot(found).name;
    e_.controls.txtLastPing.SetText(n.PendingPingIp);
  });
}

void NetworkHandlers::RequestPing(const std::string& address) {
  if (!IsPingableAddress(address)) return;
  if (e_.net.ignoreList.IsIgnored(e_.services.files, address)) return;
  // A ping still open is left to finish: no waiting on the window thread.
  if (e_.net.sckPing.State() != kSckClosed) return;
  const double now = e_.services.clock.Now();
  // The gap is taken as an absolute value, so a clock set back cannot hold requests off for long.
  // 0.5 s after the last request, 0.5 < 1 and the request is dropped.
  if (std::fabs(now - e_.net.lastRequestedPing) * 86400 < kRequestedPingSeconds) return;
  e_.net.lastRequestedPing = now;
  ShowPingTarget(address);
  int16_t slot = -1;
  PingUpdate(address, slot);
}

void NetworkHandlers::CloseStalePing() {
  // Any state above closed counts as an open ping; it is cut once the stopwatch shows more than
  // 2000 ms.
  if (e_.net.sckPing.State() > kSckClosed && e_.net.StopWatchPing &&
      e_.net.StopWatchPing->ElapsedTime() > kPingTimeoutMs)
    e_.net.sckPing.Close();
}

void NetworkHandlers::sckPing_DataArrival(int32_t bytes) {
  SetErrorContext(e_.services.log.state.ctx, "sckPing_DataArrival");
  if (bytes <= 0) return;
  NetworkState& net = e_.net;
  std::string text;
  // Everything PingReply needs is read from the socket before it is closed.
  net.sckPing.GetData(text);
  const std::string peer = net.sckPing.RemoteHostIP();
  const std::string pinged = net.sckPing.RemoteHost();
  const std::string local = net.sckPing.LocalIP();
  net.sckPing.Close();
  PingReply(text, peer, pinged, local);
}

void NetworkHandlers::PingReply(const std::string& text, const std::string& peer, const std::string& pinged,
                                const std::string& local) {
  LogEnv& log = e_.services.log;
  Proc::run(log.err, {.name = "sckPing_DataArrival", .mode = Mode::Quiet}, [&](Proc&) {
    NetworkState& net = e_.net;
    const Clock& clock = e_.services.clock;
    const LocaleProfile& locale = e_.services.locale;
    std::vector<std::string> fields;
    int n = 0;
    StationAnnouncement a;
    // The Quiet mode lets a failing step end the reply's handling, while the two lines after the
    // run still execute.
    if (net.ignoreList.IsIgnored(e_.services.files, peer)) {
      // An ignored station is not registered, whatever it answers.
    } else if (MatchPattern(text, "*,*,*,*,*,*", fields, n)) {
      // ParseStationRecord fills the announcement used for the clock and position; a record that
      // fails it is dropped.
      if (ParseStationRecord(a, fields)) {
        const int16_t slot = e_.stations.Register(fields, peer, pinged, local);
        if (Listed(slot)) {
          e_.stations.MarkHeard(slot, clock.Now(), a.clock);
          e_.stations.PlaceIcon(slot);
          net.cOnline.Update(CleanStationName(fields[1]), peer, NumberText(a.longitude, locale),
                             NumberText(a.latitude, locale), clock.Now(), locale);
          net.cOnline.Display(e_.controls.lstOnline, locale);
          e_.stations.ColourIcons();
          uint32_t capabilities = e_.stations.Slot(slot).capabilities;
          // The prefixes are stripped from a copy, so the text stays whole. The capabilities start
          // from those the slot already has.
          std::string prefixes = text;
          StripMessagePrefixes(prefixes, capabilities);
          e_.stations.SetCapabilities(slot, capabilities);
        }
      }
    } else {
      // Any other reply is no record, but it still shows the station answered, so a listed station
      // is marked heard without a clock.
      const int16_t slot = e_.stations.StationGet(peer);
      if (Listed(slot)) e_.stations.MarkHeard(slot, clock.Now(), std::nullopt);
    }
  });
  // The display reset and clearing the pending address run whatever happened above, so
  // ShowPingTarget won't list this address as bad.
  e_.controls.txtLastPing.SetBackColor(kWhite);
  e_.net.PendingPingIp.clear();
}

// ---- the link and the relay ---------------------------------------------------------------

void NetworkHandlers::sckLink_ConnectionRequest(int32_t requestId) {
  // Accepting moves the listening socket to port 14712, so no second viewer is heard until Listen
  // finds it closed again.
  if (e_.net.sckLink.State() != kSckListening) return;  // one viewer at a time
  e_.net.sckLink.Close();
  e_.net.sckLink.SetLocalPort(kLinkViewerPort);
  e_.net.sckLink.Accept(requestId);
}

void NetworkHandlers::UpdateLink(double& lon, double& lat, double& strikeLon, double& strikeLat,
                                 int16_t& reject) {
  pv::UpdateLink(e_.net.sckLink, PreciseNow(e_.preciseTime, e_.services.clock), lon, lat, strikeLon, strikeLat,
                 reject, e_.services.locale);
}

void NetworkHandlers::RelayOnlineStation() {
  OnlineEntry e;
  // With no entry to take from the online list, nothing is sent.
  if (!e_.net.cOnline.From(e)) return;
  const LocaleProfile& locale = e_.services.locale;
  const std::string record =
      OnlineStationRecordLine(e.time, e.address, e.latitude, e.longitude, e.name, e_.settings.Announcement, locale);
  const std::string old =
      OldHelloLine(e_.lastPulseTime, At(e_.net.sckServer, e_.net.ListenIndex)->LocalIP(),
                   ValDot(e_.controls.txtLatitude.Text()), ValDot(e_.controls.txtLongitude.Text()), e.name,
                   e_.settings.Announcement, locale);
  for (int16_t i = 0; i < e_.net.NumClients; ++i) {
    Socket& socket = *e_.net.sckClient[i];
    if (socket.State() != kSckConnected) continue;
    const int16_t slot = CInt(Val(socket.Tag));
    // Clients whose station has the relay capability get the record line; all others get the old
    // hello.
    socket.SendData(HasCapability(e_.stations.Slot(slot).capabilities, kCapRelay) ? record : old);
  }
}

void NetworkHandlers::MarkStationOnline(const std::string& address, int16_t state) {
  // Only a connected socket marks its station online.
  if (state != kSckConnected) return;
  e_.stations.MarkOnline(address, e_.services.clock.Now());
}

// ---- the server-state list --------------------------------------------------------------

void NetworkHandlers::FillServerStateList() {
  ListControl& list = e_.controls.CmbStateServer;
  list.Clear();
  for (int16_t i = 1; i < e_.net.NumServers; ++i) {
    std::string flags = "____";
    std::string address;
    const Socket& socket = *e_.net.sckServer[i];
    if (socket.State() == kSckConnected) {
      address = socket.RemoteHostIP();
      if (!KnownStation(address)) flags[1] = '?';
      if (ServerCounterZero(e_.net.ServerMsgCount, i)) flags[2] = 'S';
    }
    list.AddItem(std::to_string(i) + flags + address);
  }
}

void NetworkHandlers::CmbStateServer_Click() {
  ListControl& list = e_.controls.CmbStateServer;
  const int k = list.ListIndex();
  if (k < 0 || k >= list.ListCount()) return;
  const std::string& item = list.Items()[static_cast<std::size_t>(k)];
  const std::size_t last = item.rfind('_');
  const std::string address(TrimBlanks(last == std::string::npos ? std::string_view(item)
                                                                 : std::string_view(item).substr(last + 1)));
  if (e_.clipboard != nullptr) {
    e_.clipboard->Clear();
    e_.clipboard->SetText(address);
  }
  // The user pastes the address into the ignore list, opened in the editor.
  Files& files = e_.services.files;
  // The ignore list is opened only when the file exists and the address is not already on it.
  if (!e_.net.ignoreList.IsIgnored(files, address) && files.FileExists("IgnoreList.txt"))
    e_.launcher.Open(files.Resolve("IgnoreList.txt").string(), WindowStyle::NormalFocus);
}

// Leaving the list empties it; FillServerStateList fills it again.
void NetworkHandlers::CmbStateServer_Validate() { e_.controls.CmbStateServer.Clear(); }

}  // namespace pv
