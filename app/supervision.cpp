// The network's upkeep: the supervision tick, the ping round and the ping
// reader, the relay of the online list, the link output's listener, and the
// server-state list from which the user copies an address to ignore.
#include <cmath>
#include <string>
#include <vector>

#include "app/network.h"
#include "core/errorlog.h"
#include "core/globe.h"
#include "core/stationcheck.h"
#include "core/textutil.h"
#include "network/linkline.h"
#include "network/protocol.h"
#include "platform/checked.h"
#include "platform/ipv4.h"
#include "platform/proc.h"
#include "platform/vberror.h"

namespace pv {

namespace {

// Background colours for the state boxes. White is the plain state. Yellow marks a connected
// server socket whose peer is unlisted or has sent no blocks. Blue marks the last-ping box while a
// ping waits for its answer.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kYellow = 0x00FFFF;
constexpr uint32_t kBlue = 0xFF0000;
// CloseStalePing closes a ping socket whose StopWatchPing reading exceeds this many milliseconds.
constexpr int32_t kPingTimeoutMs = 2000;
// The link socket takes this port just before it accepts a viewer's connection request.
constexpr int32_t kLinkViewerPort = 14712;
// Seconds between two cut-offs of a hanging connection attempt.
constexpr double kConnectRetrySeconds = 30;
// A station not heard for this many minutes is pinged.
constexpr double kPingAfterMinutes = 25;
// Pings a peer asks for come at most this often.
constexpr double kRequestedPingSeconds = 1;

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


void NetworkHandlers::Timer3_Timer() {
  // The steps run in this order on every tick. When AddressChanged returns true, the lambda
  // returns at once, so nothing after it runs on that tick: no peer dropping, server round,
  // reconnect or listen.
  Proc::run(e_.log.err, {.name = "Timer3_Timer", .mode = Mode::Skip}, [&](Proc& p) {
    ShowStationDirections(p);
    PingRound(p);
    // Changes to the station list since the last tick are written now, at
    // most once a second however often peers change it.
    p([&] { e_.location.stationList->StationListSavePending(); });
    MinuteWork(p);
    if (AddressChanged(p)) return;
    p([&] { DropSilentPeers(); });
    Socket& server = ServerRound(p);
    ShowClientState(p);
    CloseHeldSockets(p, server);
    Reconnect(p);
    // MinuteWork has just advanced minuteCounter, and it is 0 on only one tick in 60, so this
    // colour refresh happens once every 60 ticks.
    if (e_.net.supervision.minuteCounter == 0 && e_.updateStationColors) p([&] { e_.updateStationColors(); });
    Listen(p);
    if (e_.dayChange) p([&] { e_.dayChange(); });
  });
}

// Shows two angles for the station chosen by MapperIndex. The first is worked out from the
// map-picture positions of home and remote. Both boxes are then overwritten by great-circle angles
// when the home slot has non-zero map coordinates.
void NetworkHandlers::ShowStationDirections(Proc& p) {
  FormControls& f = e_.form;
  const LocationState& loc = e_.location;
  p([&] {
    const ClassMapper& shown = Slot(loc.Mappers, e_.settings.MapperIndex);
    // Without a remote station there is no direction to show.
    if (!shown.MapperActive()) {
      f.txtAngleClientServer.SetText("");
      f.txtAngleServerClient.SetText("");
      return;
    }
    const double dx = shown.RemoteX - loc.HomeX;
    const double dy = shown.RemoteY - loc.HomeY;
    // With no horizontal offset the box is left blank instead of being given an angle.
    if (dx == 0) {
      f.txtAngleClientServer.SetText("");
    } else {
      double a = Atan2Full(dy, dx) * 180 / kPi;
      // A value above 180 degrees has 180 taken off, so 270 is shown as 90.
      if (a > 180) a -= 180;
      f.txtAngleClientServer.SetText(Format(a, "0.0", e_.locale));
    }
    const ClassMapper& home = *loc.Mappers[0];
    // The great-circle angles replace the map-picture angle whenever both home map coordinates are
    // non-zero.
    if (home.MapLongitude != 0 && home.MapLatitude != 0) {
      double a1 = 0, a2 = 0;
      GreatCircleAngles(e_.settings.Latitude, e_.settings.Longitude, shown.Latitude, shown.Longitude, a1, a2);
      f.txtAngleClientServer.SetText(Format(a1, "0.0", e_.locale));
      f.txtAngleServerClient.SetText(Format(a2, "0.0", e_.locale));
    }
  });
}

void NetworkHandlers::PingRound(Proc& p) {
  p([&] { PingNextStation(); });
}

void NetworkHandlers::MinuteWork(Proc& p) {
  NetworkSupervision& v = e_.net.supervision;
  // The counter steps through 0 to 59 and wraps. The work below runs only on the wrap, once every
  // 60 ticks.
  v.minuteCounter = static_cast<int16_t>((v.minuteCounter + 1) % 60);
  if (v.minuteCounter != 0) return;
  ShowOwnClockFigure(p);
  if (e_.displayClockDrift) p([&] { e_.displayClockDrift(); });
  if (e_.settings.NoiseLog) p([&] { NoiseLogLine(); });
  // The noise line is written before this reset, so it holds the max and min as they stood before
  // they collapse onto the current threshold.
  ResetThresholdRange();
  if (e_.repaintStrikes) p([&] { e_.repaintStrikes(); });
  if (e_.publishPictures) p([&] { e_.publishPictures(); });
  WatchClientSockets(p);
  ListOwnStationOnline(p);
  p([&] { e_.net.cOnline.Display(e_.form.lstOnline, e_.locale); });
  p([&] { RelayOnlineStation(); });
  // FileChangeCheck runs in its own Proc in Quiet mode, separate from the Skip-mode tick around
  // it.
  FileChangeCheck();
}

void NetworkHandlers::ShowOwnClockFigure(Proc& p) {
  p([&] {
    double r = 0;
    // Error 91 is raised when the drift model is absent, which ends this step before the pointer
    // is used.
    if (!e_.detection.cClockDrift) Raise(91);
    e_.detection.cClockDrift->GetCoarse(r);
    // The coarse rate divided by 22 becomes the home slot's clock figure.
    e_.location.Mappers[0]->dClock = r / 22;
  });
}

void NetworkHandlers::ResetThresholdRange() {
  DetectorState& d = e_.detection.detector;
  d.AutoThresholdMax = d.DetectionThreshold;
  d.AutoThresholdMin = d.DetectionThreshold;
}

// Each client socket has its idle count raised. A connected socket puts its peer into the online
// list and may advance the clock-drift scan. A socket whose idle count has expired is reset and
// closed.
void NetworkHandlers::WatchClientSockets(Proc& p) {
  NetworkState& n = e_.net;
  for (int16_t i = 0; i < n.NumClients; ++i) {
    Socket& socket = *n.sckClient[i];
    p([&] { IncSocketIdle(socket); });
    if (socket.State() == kSckConnected) {
      p([&] {
        // The socket's Tag holds its station slot as text, so Val then CInt turns it back into the
        // slot number.
        const ClassMapper& m = Slot(e_.location.Mappers, CInt(Val(socket.Tag)));
        n.cOnline.Update(m.sRemoteName, socket.RemoteHostIP(), FormatDot(m.Longitude, "000.00000"),
                         FormatDot(m.Latitude, "00.00000"), e_.clock.Now(), e_.locale);
      });
      p([&] {
        // The scan moves only for the socket of the shown station, and only while OptionScan is
        // set.
        if (e_.form.OptionScan.Value() != 0 && CInt(Val(socket.Tag)) == e_.settings.MapperIndex) ScanStep();
      });
    }
    if (SocketIdleExpired(socket)) {
      ResetSocketIdle(socket);
      p([&] { sckClient_Close(i); });
    }
  }
}

void NetworkHandlers::ListOwnStationOnline(Proc& p) {
  p([&] {
    const ClassMapper& home = *e_.location.Mappers[0];
    e_.net.cOnline.Update(home.sRemoteName, "0.0.0.0", FormatDot(home.Longitude, "000.00000"),
                          FormatDot(home.Latitude, "00.00000"), e_.clock.Now(), e_.locale);
  });
}

bool NetworkHandlers::AddressChanged(Proc& p) {
  // An outside program tells that this computer's address changed: every
  // connection starts again.
  NetworkState& n = e_.net;
  // Only the marker file's existence counts. It is deleted once every socket is closed, so a
  // single marker restarts the connections once.
  if (!p.value([&] { return e_.files.FileExists("routeripchanged.txt"); })) return false;
  for (int16_t i = 0; i < n.NumServers; ++i) n.sckServer[i]->Close();
  for (int16_t i = 0; i < n.NumClients; ++i) p([&] { sckClient_Close(i); });
  p([&] { e_.files.Kill("routeripchanged.txt"); });
  return true;
}

Socket& NetworkHandlers::ServerRound(Proc& p) {
  NetworkState& n = e_.net;
  FormControls& f = e_.form;
  NetworkSupervision& v = n.supervision;
  // One server socket is visited per tick, in turn. With NumServers 4 the index runs 1, 2, 3, 0,
  // 1, and so on. With no servers the modulus falls back to 1, so the index stays 0.
  v.serverRound = static_cast<int16_t>((v.serverRound + 1) % (n.NumServers > 0 ? n.NumServers : 1));
  const int16_t index = v.serverRound;
  Socket& server = *At(n.sckServer, index);
  p([&] {
    f.txtStateServer.SetBackColor(kWhite);
    if (server.State() == kSckConnected)
      f.txtStateServer.SetText(std::to_string(index) + " " + server.RemoteHostIP());
    else
      f.txtStateServer.SetText(std::to_string(index) + " " + SocketStateName(server.State()));
  });
  // An accepted socket marks its station online and turns the box yellow for an unlisted or silent
  // peer. The listening socket instead refreshes the station colours and the connection display.
  if (index != n.ListenIndex) {
    p([&] { MarkStationOnline(server.RemoteHostIP(), server.State()); });
    if (server.State() == kSckConnected) {
      p([&] {
        if (!e_.location.stationList->KnownStation(server.RemoteHostIP())) f.txtStateServer.SetBackColor(kYellow);
        if (ServerCounterZero(n.ServerMsgCount, index)) f.txtStateServer.SetBackColor(kYellow);
      });
    }
  } else {
    if (e_.updateStationColors) p([&] { e_.updateStationColors(); });
    p([&] { e_.location.stationList->DisplayStationConnectionState(); });
  }
  return server;
}

void NetworkHandlers::ShowClientState(Proc& p) {
  NetworkState& n = e_.net;
  for (int16_t i = 0; i < n.NumClients; ++i) {
    // A socket with an empty Tag is skipped even when TagSlot matches the shown station.
    if (TagSlot(*n.sckClient[i]) == e_.settings.MapperIndex && !n.sckClient[i]->Tag.empty())
      p([&] { e_.form.txtStateClient.SetText(SocketStateName(n.sckClient[i]->State())); });
  }
}

void NetworkHandlers::CloseHeldSockets(Proc& p, Socket& server) {
  NetworkState& n = e_.net;
  FormControls& f = e_.form;
  // A socket stuck in the closing state is closed outright so it can be reused.
  if (server.State() == kSckClosing) server.Close();
  // While the hold option is set, the visited server socket is closed whatever its state.
  if (f.optionHoldServer.Value() != 0 && server.State() != kSckClosed) server.Close();
  if (f.OptionHoldClient.Value() != 0) {
    for (int16_t i = 0; i < n.NumClients; ++i)
      if (n.sckClient[i]->State() != kSckClosed) p([&] { sckClient_Close(i); });
  }
  // A connected peer found on the ignore list is dropped at once.
  if (server.State() == kSckConnected &&
      p.value([&] { return n.ignoreList.IsIgnored(e_.files, server.RemoteHostIP()); }))
    server.Close();
}

void NetworkHandlers::Reconnect(Proc& p) {
  NetworkState& n = e_.net;
  FormControls& f = e_.form;
  // While clients are held, no connection is retried.
  if (f.OptionHoldClient.Value() != 0) return;
  for (int16_t i = 0; i < n.NumClients; ++i) {
    p([&] {
      Socket& socket = *n.sckClient[i];
      const int16_t slot = CInt(ValDot(socket.Tag));
      ClassMapper& m = Slot(e_.location.Mappers, slot);
      if (!m.MapperActive()) return;
      const int16_t state = socket.State();
      // A closed socket is connected only if it carries a Tag. Its idle count is reset so the new
      // attempt is not cut off as silent.
      if (state == kSckClosed) {
        if (!socket.Tag.empty()) {
          socket.Connect(m.sIP, kStationPort);
          ResetSocketIdle(socket);
        }
      } else if (state != kSckConnected) {
        if (state == kSckConnecting || state == kSckResolvingHost || state == kSckError) {
          double& last = At(n.supervision.LastConnectTry, i);
          const double now = e_.clock.Now();
          // Now counts in days, so multiplying by 86400 gives seconds. A try 0.0004 days old is
          // 34.56 s, which is over 30, so the socket is closed and the next tick connects again.
          if ((now - last) * 86400 > kConnectRetrySeconds) {
            last = now;
            sckClient_Close(i);
          }
        } else {
          // Any other state that is not connected is closed at once, and the slot's sync picture
          // is blanked.
          sckClient_Close(i);
          At(f.Picture7, slot).SetBackColor(0);
        }
      }
    });
  }
}

void NetworkHandlers::Listen(Proc& p) {
  NetworkState& n = e_.net;
  if (e_.form.optionHoldServer.Value() == 0) {
    Socket& listener = *At(n.sckServer, n.ListenIndex);
    // A closed listener is reopened on the station port unless the server is held. It is opened
    // again on each tick it is found closed.
    if (listener.State() == kSckClosed) {
      p([&] { listener.SetLocalPort(kStationPort); });
      p([&] {
        listener.Listen();
        LogLine(e_.log, "-->sckServer(" + std::to_string(n.ListenIndex) + ").Listen " +
                            std::to_string(listener.LocalPort()));
      });
    }
  }
  if (n.sckLink.State() == kSckClosed) {
    p([&] { n.sckLink.SetLocalPort(kLinkPort); });
    p([&] {
      n.sckLink.Listen();
      LogLine(e_.log, "-->sckLink.Listen " + std::to_string(n.sckLink.LocalPort()));
    });
  }
  // Any link state other than listening or connected is closed, so a later tick reopens it on the
  // link port.
  if (n.sckLink.State() != kSckListening && n.sckLink.State() != kSckConnected) n.sckLink.Close();
}

void NetworkHandlers::NoiseLogLine() {
  const double now = e_.clock.Now();
  const DetectorState& d = e_.detection.detector;
  // One file per day, named from the date. Each line holds the time and the max, current and min
  // threshold, separated by "; ".
  e_.files.Append(".\\Log\\Noise" + FormatDate(now, "YYYYMMDD", e_.locale) + ".log",
                 DateTimeText(now, e_.locale) + "; " + std::to_string(d.AutoThresholdMax) + "; " +
                     std::to_string(d.DetectionThreshold) + "; " + std::to_string(d.AutoThresholdMin) +
                     "\r\n");
}

void NetworkHandlers::ScanStep() {
  ClassCorrelator& c = *Slot(e_.location.Mappers, e_.settings.MapperIndex).Corr;
  // At a pre-drift beyond plus or minus 900000 the scan direction flips, with the step set to
  // -1000 or +1000.
  if (c.dPreDrift > 900000) e_.location.dScanStep = -1000;
  if (c.dPreDrift < -900000) e_.location.dScanStep = 1000;
  // While the correlator's variance mean stays under 5000, 100 times the step is passed to
  // UpdatePreDrift, for example 100000 for a step of 1000. Otherwise the scan is stopped by
  // clearing OptionScan.
  if (c.Median.VarianceMean() < 5000) {
    double step = 100 * e_.location.dScanStep;
    c.UpdatePreDrift(step);
    e_.form.txtClockDrift.SetText(NumberText(std::floor(c.dPreDrift), e_.locale));
  } else {
    e_.form.OptionScan.SetValue(0);
  }
}

void NetworkHandlers::FileChangeCheck() {
  Proc::run(e_.log.err, {.name = "Timer3_Timer", .mode = Mode::Quiet}, [&](Proc&) {
    bool redrawn = false;
    for (const std::string& name : e_.files.ListFiles(".", "StationList.dat;MAP*.dat;MAP*.bmp")) {
      // The archive flag serves as the change marker. It is cleared after each file is handled, so
      // each change is acted on once.
      if (!e_.files.ArchiveFlag(name)) continue;
      const std::string upper = Upper1252(name);
      if (upper == "STATIONLIST.DAT") {
        e_.location.stationList->StationListGet();
        e_.location.stationList->StationListTo(e_.form.cmbRemoteHost);
        // The redrawn flag keeps the map to at most one redraw per check, however many watched
        // files changed.
        if (!redrawn && e_.redrawMap) e_.redrawMap();
        redrawn = true;
      } else if (upper.starts_with("MAP") && upper == Upper1252(e_.location.Mappers[0]->MapFilenamePicture4) && !redrawn) {
        if (e_.redrawMap) e_.redrawMap();
        redrawn = true;
      }
      e_.files.ClearArchive(name);
    }
  });
}

void NetworkHandlers::PingNextStation() {
  NetworkSupervision& v = e_.net.supervision;
  // The round acts on only every fifth call. A first call sets pingCalls to 1 and returns; the
  // fifth brings it back to 0 and goes on.
  v.pingCalls = static_cast<int16_t>((v.pingCalls + 1) % 5);
  if (v.pingCalls != 0) return;
  const double now = e_.clock.Now();
  for (int tries = 0; tries < kNumberOfMappers; ++tries) {
    // pingSlot walks 1 to kNumberOfMappers and wraps: at kNumberOfMappers it becomes 1 again. The
    // loop stops after one full lap.
    v.pingSlot = static_cast<int16_t>(v.pingSlot % kNumberOfMappers + 1);
    const ClassMapper& m = *e_.location.Mappers[v.pingSlot];
    // Inactive stations are passed over, and so are stations heard within the last
    // kPingAfterMinutes.
    if (!m.MapperActive() || m.HearedFromSince(kPingAfterMinutes, now)) continue;
    // A listed station may name its host, whose numeric address is kept
    // beside it (none for a station listed by its address); the ignore
    // list wins over either. An ignored station is passed over for the
    // next one.
    if (e_.net.ignoreList.IsIgnored(e_.files, m.sIP)) continue;
    if (!TrimBlanks(m.sRemoteIP).empty() && e_.net.ignoreList.IsIgnored(e_.files, m.sRemoteIP)) continue;
    const std::string address = m.sIP;
    ShowPingTarget(address);
    int16_t slot = -1;
    e_.location.stationList->StationListPingUpdate(address, slot);
    return;
  }
}

void NetworkHandlers::ShowPingTarget(const std::string& address) {
  // A ping still pending is recorded as the bad ping, unless the new address is a known station.
  // PendingPingIp is cleared only when an answer arrives.
  if (!e_.net.PendingPingIp.empty() && !e_.location.stationList->KnownStation(address)) {
    e_.net.BadPingIp = e_.net.PendingPingIp;
    e_.form.txtBadPing.SetText(e_.net.BadPingIp);
  }
  e_.net.PendingPingIp = address;
  e_.form.txtLastPing.SetText(address);
  e_.form.txtLastPing.SetBackColor(kBlue);
}

void NetworkHandlers::RequestPing(const std::string& address) {
  // Four gates apply in turn: a pingable address, not ignored, a closed ping socket, and at least
  // a second since the last requested ping.
  if (!IsPingableAddress(address)) return;
  if (e_.net.ignoreList.IsIgnored(e_.files, address)) return;
  // A ping still open is left to finish: no waiting on the window thread.
  if (e_.net.sckPing.State() != kSckClosed) return;
  const double now = e_.clock.Now();
  // Because fabs is used, a clock that steps back by less than a second also blocks the request.
  if (std::fabs(now - e_.net.lastRequestedPing) * 86400 < kRequestedPingSeconds) return;
  e_.net.lastRequestedPing = now;
  ShowPingTarget(address);
  int16_t slot = -1;
  e_.location.stationList->StationListPingUpdate(address, slot);
}

void NetworkHandlers::CloseStalePing() {
  // Any ping socket that is not closed and has run past kPingTimeoutMs is closed, ending the wait
  // for an answer.
  if (e_.net.sckPing.State() > kSckClosed && e_.net.StopWatchPing && e_.net.StopWatchPing->ElapsedTime() > kPingTimeoutMs)
    e_.net.sckPing.Close();
}

void NetworkHandlers::sckPing_DataArrival(int32_t bytes) {
  SetErrorContext(e_.log.state.ctx, "sckPing_DataArrival");
  // No bytes means the answer is ignored, and the ping stays pending.
  if (bytes <= 0) return;
  Proc::run(e_.log.err, {.name = "sckPing_DataArrival", .mode = Mode::Quiet}, [&](Proc&) {
    std::string text;
    // The peer details are read before Close, because they come from the socket itself.
    e_.net.sckPing.GetData(text);
    const std::string peer = e_.net.sckPing.RemoteHostIP();
    const std::string pinged = e_.net.sckPing.RemoteHost();
    const std::string local = e_.net.sckPing.LocalIP();
    e_.net.sckPing.Close();
    std::vector<std::string> fields;
    int n = 0;
    StationAnnouncement a;
    if (e_.net.ignoreList.IsIgnored(e_.files, peer)) {
      // An ignored station is not registered, whatever it answers.
    } else if (MatchPattern(text, "*,*,*,*,*,*", fields, n)) {
      if (ParseStationRecord(a, fields)) {
        int16_t slot = -1;
        e_.location.stationList->StationListUpdateRemote(fields, peer, pinged, local, slot);
        // A slot outside the list's valid range leaves the slots and the online list untouched.
        if (StationList::StationListIndexValid(slot)) {
          ClassMapper& m = *e_.location.Mappers[slot];
          m.dLastHeared = e_.clock.Now();
          m.dClock = a.clock;
          if (e_.drawStationOnMap) e_.drawStationOnMap(slot);
          e_.net.cOnline.Update(CleanStationName(fields[1]), peer, NumberText(a.longitude, e_.locale),
                           NumberText(a.latitude, e_.locale), e_.clock.Now(), e_.locale);
          e_.net.cOnline.Display(e_.form.lstOnline, e_.locale);
          if (e_.updateStationColors) e_.updateStationColors();
          StripMessagePrefixes(text, m.tCapability);
        }
      }
    } else {
      const int16_t slot = e_.location.stationList->StationGet(peer);
      if (StationList::StationListIndexValid(slot)) e_.location.Mappers[slot]->dLastHeared = e_.clock.Now();
    }
  });
  // The box and the pending address are reset whether or not the answer registered a station.
  e_.form.txtLastPing.SetBackColor(kWhite);
  e_.net.PendingPingIp.clear();
}

void NetworkHandlers::sckLink_ConnectionRequest(int32_t requestId) {
  // Only a listening link accepts. The listener itself takes the connection, so further requests
  // are refused until Listen reopens it.
  if (e_.net.sckLink.State() != kSckListening) return;  // one viewer at a time
  e_.net.sckLink.Close();
  e_.net.sckLink.SetLocalPort(kLinkViewerPort);
  e_.net.sckLink.Accept(requestId);
}

void NetworkHandlers::UpdateLink(double& lon, double& lat, double& strikeLon, double& strikeLat,
                                 int16_t& reject) {
  // The station's precise time is passed in, and the link results come back through the reference
  // arguments.
  pv::UpdateLink(e_.net.sckLink, PreciseNow(e_.preciseTime, e_.clock), lon, lat, strikeLon, strikeLat, reject,
                 e_.locale);
}

void NetworkHandlers::RelayOnlineStation() {
  OnlineEntry e;
  // At most one online entry is relayed per call. If From gives none, nothing is sent.
  if (!e_.net.cOnline.From(e)) return;
  const std::string record = OnlineStationRecordLine(e.time, e.address, e.latitude, e.longitude, e.name,
                                                     e_.settings.Announcement, e_.locale);
  const std::string old =
      OldHelloLine(e_.detection.detector.LastPulseTime, At(e_.net.sckServer, e_.net.ListenIndex)->LocalIP(),
                   ValDot(e_.form.txtLatitude.Text()), ValDot(e_.form.txtLongitude.Text()), e.name,
                   e_.settings.Announcement, e_.locale);
  for (int16_t i = 0; i < e_.net.NumClients; ++i) {
    Socket& socket = *e_.net.sckClient[i];
    if (socket.State() != kSckConnected) continue;
    const int16_t slot = CInt(Val(socket.Tag));
    // Peers with the relay capability get the station record line. All other connected peers get
    // the older hello line.
    socket.SendData(HasCapability(Slot(e_.location.Mappers, slot).tCapability, kCapRelay) ? record : old);
  }
}

void NetworkHandlers::MarkStationOnline(const std::string& address, int16_t state) {
  if (state != kSckConnected) return;
  // Only slots 1 to kNumberOfMappers are searched, and the first slot whose sIP or sRemoteIP
  // matches is marked online and heard now.
  for (int i = 1; i <= kNumberOfMappers; ++i) {
    ClassMapper& m = *e_.location.Mappers[i];
    if (m.sIP == address || m.sRemoteIP == address) {
      m.bOnline = true;
      m.dLastHeared = e_.clock.Now();
      return;
    }
  }
}

void NetworkHandlers::FillServerStateList() {
  ListControl& list = e_.form.CmbStateServer;
  list.Clear();
  for (int16_t i = 1; i < e_.net.NumServers; ++i) {
    std::string flags = "____";
    std::string address;
    const Socket& socket = *e_.net.sckServer[i];
    if (socket.State() == kSckConnected) {
      address = socket.RemoteHostIP();
      if (!e_.location.stationList->KnownStation(address)) flags[1] = '?';
      if (ServerCounterZero(e_.net.ServerMsgCount, i)) flags[2] = 'S';
    }
    list.AddItem(std::to_string(i) + flags + address);
  }
}

void NetworkHandlers::CmbStateServer_Click() {
  ListControl& list = e_.form.CmbStateServer;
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
  if (!e_.net.ignoreList.IsIgnored(e_.files, address) && e_.files.FileExists("IgnoreList.txt"))
    e_.launcher.Open(e_.files.Resolve("IgnoreList.txt").string(), WindowStyle::NormalFocus);
}

// Leaving the list empties it, so it shows nothing until FillServerStateList fills it again.
void NetworkHandlers::CmbStateServer_Validate() { e_.form.CmbStateServer.Clear(); }

}  // namespace pv
