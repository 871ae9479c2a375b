// The network's upkeep: the supervision tick, the ping round and the ping
// reader, the relay of the online list, the link output's listener, and the
// server-state list from which the user copies an address to ignore.
#include <cmath>
#include <string>
#include <vector>

#include "app/network.h"
#include "app/station.h"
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

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kYellow = 0x00FFFF;
constexpr uint32_t kBlue = 0xFF0000;
constexpr int32_t kPingTimeoutMs = 2000;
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
  Station& s = s_;
  FormControls& f = s.form;
  NetworkSupervision& v = s.supervision;
  Proc::run(s.err, {.name = "Timer3_Timer", .mode = Mode::Skip}, [&](Proc& p) {
    // Directions between this station and the shown one.
    p([&] {
      const ClassMapper& shown = Slot(s.Mappers, s.settings.MapperIndex);
      const double dx = shown.RemoteX - s.HomeX;
      const double dy = shown.RemoteY - s.HomeY;
      if (dx == 0) {
        f.txtAngleClientServer.SetText("NAN");
      } else {
        double a = Atan2Full(dy, dx) * 180 / s.Pi;
        if (a > 180) a -= 180;
        f.txtAngleClientServer.SetText(Format(a, "0.0", s.locale));
      }
      const ClassMapper& home = *s.Mappers[0];
      if (home.MapLongitude != 0 && home.MapLatitude != 0) {
        double a1 = 0, a2 = 0;
        GreatCircleAngles(s.settings.Latitude, s.settings.Longitude, shown.Latitude, shown.Longitude, a1, a2);
        f.txtAngleClientServer.SetText(Format(a1, "0.0", s.locale));
        f.txtAngleServerClient.SetText(Format(a2, "0.0", s.locale));
      }
    });
    p([&] { PingNextStation(); });
    v.minuteCounter = static_cast<int16_t>((v.minuteCounter + 1) % 60);

    if (v.minuteCounter == 0) {
      p([&] {
        double r = 0;
        if (!s.cClockDrift) Raise(91);
        s.cClockDrift->GetCoarse(r);
        s.Mappers[0]->dClock = r / 22;
      });
      // The clock-drift display is drawn here once the sync pictures exist.
      if (s.settings.NoiseLog) p([&] { NoiseLogLine(); });
      s.detector.AutoThresholdMax = s.detector.DetectionThreshold;
      s.detector.AutoThresholdMin = s.detector.DetectionThreshold;
      // The map's strike history is repainted, and the pictures published
      // every tenth minute, here once the map and publishing exist.
      for (int16_t i = 0; i < s.NumClients; ++i) {
        Socket& socket = *s.sckClient[i];
        p([&] { IncSocketIdle(socket); });
        if (socket.State() == kSckConnected) {
          p([&] {
            const ClassMapper& m = Slot(s.Mappers, CInt(Val(socket.Tag)));
            s.cOnline.Update(m.sRemoteName, socket.RemoteHostIP(), FormatDot(m.Longitude, "000.00000"),
                             FormatDot(m.Latitude, "00.00000"), s.clock.Now(), s.locale);
          });
          p([&] {
            if (f.OptionScan.Value() != 0 && CInt(Val(socket.Tag)) == s.settings.MapperIndex) ScanStep();
          });
        }
        if (SocketIdleExpired(socket)) {
          ResetSocketIdle(socket);
          p([&] { sckClient_Close(i); });
        }
      }
      p([&] {
        const ClassMapper& home = *s.Mappers[0];
        s.cOnline.Update(home.sRemoteName, "0.0.0.0", FormatDot(home.Longitude, "000.00000"),
                         FormatDot(home.Latitude, "00.00000"), s.clock.Now(), s.locale);
      });
      p([&] { s.cOnline.Display(f.lstOnline, s.locale); });
      p([&] { RelayOnlineStation(); });
      FileChangeCheck();
    }

    // An outside program tells that this computer's address changed: every
    // connection starts again.
    if (p.value([&] { return s.files.FileExists("routeripchanged.txt"); })) {
      for (int16_t i = 0; i < s.NumServers; ++i) s.sckServer[i]->Close();
      for (int16_t i = 0; i < s.NumClients; ++i) p([&] { sckClient_Close(i); });
      p([&] { s.files.Kill("routeripchanged.txt"); });
      return;
    }

    // One server socket a second.
    v.serverRound = static_cast<int16_t>((v.serverRound + 1) % (s.NumServers > 0 ? s.NumServers : 1));
    const int16_t index = v.serverRound;
    Socket& server = *At(s.sckServer, index);
    p([&] {
      f.txtStateServer.SetBackColor(kWhite);
      if (server.State() == kSckConnected)
        f.txtStateServer.SetText(std::to_string(index) + " " + server.RemoteHostIP());
      else
        f.txtStateServer.SetText(std::to_string(index) + " " + SocketStateName(server.State()));
    });
    if (index != s.ListenIndex) {
      p([&] { MarkStationOnline(server.RemoteHostIP(), server.State()); });
      if (server.State() == kSckConnected) {
        p([&] {
          if (!s.stationList->KnownStation(server.RemoteHostIP())) f.txtStateServer.SetBackColor(kYellow);
          if (ServerCounterZero(s.ServerMsgCount, index)) f.txtStateServer.SetBackColor(kYellow);
        });
      }
    } else {
      // The station icons take their colours here once the map exists.
      p([&] { s.stationList->DisplayStationConnectionState(); });
    }
    for (int16_t i = 0; i < s.NumClients; ++i) {
      if (TagSlot(*s.sckClient[i]) == s.settings.MapperIndex && !s.sckClient[i]->Tag.empty())
        p([&] { f.txtStateClient.SetText(SocketStateName(s.sckClient[i]->State())); });
    }

    // Closing.
    if (server.State() == kSckClosing) server.Close();
    if (f.optionHoldServer.Value() != 0 && server.State() != kSckClosed) server.Close();
    if (f.OptionHoldClient.Value() != 0) {
      for (int16_t i = 0; i < s.NumClients; ++i)
        if (s.sckClient[i]->State() != kSckClosed) p([&] { sckClient_Close(i); });
    }
    if (server.State() == kSckConnected &&
        p.value([&] { return s.ignoreList.IsIgnored(s.files, server.RemoteHostIP()); }))
      server.Close();

    // Reconnecting.
    if (f.OptionHoldClient.Value() == 0) {
      for (int16_t i = 0; i < s.NumClients; ++i) {
        p([&] {
          Socket& socket = *s.sckClient[i];
          const int16_t slot = CInt(ValDot(socket.Tag));
          ClassMapper& m = Slot(s.Mappers, slot);
          if (!m.MapperActive()) return;
          const int16_t state = socket.State();
          if (state == kSckClosed) {
            if (!socket.Tag.empty()) {
              socket.Connect(m.sIP, kStationPort);
              ResetSocketIdle(socket);
            }
          } else if (state != kSckConnected) {
            if (state == kSckConnecting || state == kSckResolvingHost || state == kSckError) {
              double& last = At(v.LastConnectTry, i);
              const double now = s.clock.Now();
              if ((now - last) * 86400 > kConnectRetrySeconds) {
                last = now;
                sckClient_Close(i);
              }
            } else {
              sckClient_Close(i);
              At(f.Picture7, slot).SetBackColor(0);
            }
          }
        });
      }
    }
    // The station icons take their colours here, once a minute, once the
    // map exists.

    // Listening.
    if (f.optionHoldServer.Value() == 0) {
      Socket& listener = *At(s.sckServer, s.ListenIndex);
      if (listener.State() == kSckClosed) {
        p([&] { listener.SetLocalPort(kStationPort); });
        p([&] {
          listener.Listen();
          LogLine(s.log, "-->sckServer(" + std::to_string(s.ListenIndex) + ").Listen " +
                             std::to_string(listener.LocalPort()));
        });
      }
    }
    if (s.sckLink.State() == kSckClosed) {
      p([&] { s.sckLink.SetLocalPort(kLinkPort); });
      p([&] {
        s.sckLink.Listen();
        LogLine(s.log, "-->sckLink.Listen " + std::to_string(s.sckLink.LocalPort()));
      });
    }
    if (s.sckLink.State() != kSckListening && s.sckLink.State() != kSckConnected) s.sckLink.Close();
    // The day change of the history picture runs here once it exists.
  });
}

void NetworkHandlers::NoiseLogLine() {
  Station& s = s_;
  const double now = s.clock.Now();
  const DetectorState& d = s.detector;
  s.files.Append(".\\Log\\Noise" + FormatDate(now, "YYYYMMDD", s.locale) + ".log",
                 DateTimeText(now, s.locale) + "; " + std::to_string(d.AutoThresholdMax) + "; " +
                     std::to_string(d.DetectionThreshold) + "; " + std::to_string(d.AutoThresholdMin) +
                     "\r\n");
}

void NetworkHandlers::ScanStep() {
  Station& s = s_;
  ClassCorrelator& c = *Slot(s.Mappers, s.settings.MapperIndex).Corr;
  if (c.dPreDrift > 900000) s.dScanStep = -1000;
  if (c.dPreDrift < -900000) s.dScanStep = 1000;
  if (c.Median.VarianceMean() < 5000) {
    double step = 100 * s.dScanStep;
    c.UpdatePreDrift(step);
    s.form.txtClockDrift.SetText(NumberText(std::floor(c.dPreDrift), s.locale));
  } else {
    s.form.OptionScan.SetValue(0);
  }
}

void NetworkHandlers::FileChangeCheck() {
  Station& s = s_;
  Proc::run(s.err, {.name = "Timer3_Timer", .mode = Mode::Quiet}, [&](Proc&) {
    bool redrawn = false;
    for (const std::string& name : s.files.ListFiles(".", "StationList.dat;MAP*.dat;MAP*.bmp")) {
      if (!s.files.ArchiveFlag(name)) continue;
      const std::string upper = Upper1252(name);
      if (upper == "STATIONLIST.DAT") {
        s.stationList->StationListGet();
        s.stationList->StationListTo(s.form.cmbRemoteHost);
        // The map is redrawn once here when the map exists.
        redrawn = true;
      } else if (upper.starts_with("MAP") && upper == Upper1252(s.Mappers[0]->MapFilenamePicture4) && !redrawn) {
        // The map is redrawn here once the map exists.
        redrawn = true;
      }
      s.files.ClearArchive(name);
    }
  });
}

void NetworkHandlers::PingNextStation() {
  Station& s = s_;
  NetworkSupervision& v = s.supervision;
  v.pingCalls = static_cast<int16_t>((v.pingCalls + 1) % 5);
  if (v.pingCalls != 0) return;
  const double now = s.clock.Now();
  for (int tries = 0; tries < kNumberOfMappers; ++tries) {
    v.pingSlot = static_cast<int16_t>(v.pingSlot % kNumberOfMappers + 1);
    const ClassMapper& m = *s.Mappers[v.pingSlot];
    if (!m.MapperActive() || m.HearedFromSince(kPingAfterMinutes, now)) continue;
    // A listed station may name its host; the ignore list still wins.
    if (s.ignoreList.IsIgnored(s.files, m.sIP) || s.ignoreList.IsIgnored(s.files, m.sRemoteIP)) return;
    const std::string address = m.sIP;
    ShowPingTarget(address);
    int16_t slot = -1;
    s.stationList->StationListPingUpdate(address, slot);
    return;
  }
}

void NetworkHandlers::ShowPingTarget(const std::string& address) {
  Station& s = s_;
  if (!s.PendingPingIp.empty() && !s.stationList->KnownStation(address)) {
    s.BadPingIp = s.PendingPingIp;
    s.form.txtBadPing.SetText(s.BadPingIp);
  }
  s.PendingPingIp = address;
  s.form.txtLastPing.SetText(address);
  s.form.txtLastPing.SetBackColor(kBlue);
}

void NetworkHandlers::RequestPing(const std::string& address) {
  Station& s = s_;
  if (!IsPingableAddress(address)) return;
  if (s.ignoreList.IsIgnored(s.files, address)) return;
  // A ping still open is left to finish: no waiting on the window thread.
  if (s.sckPing.State() != kSckClosed) return;
  const double now = s.clock.Now();
  if (std::fabs(now - s.lastRequestedPing) * 86400 < kRequestedPingSeconds) return;
  s.lastRequestedPing = now;
  ShowPingTarget(address);
  int16_t slot = -1;
  s.stationList->StationListPingUpdate(address, slot);
}

void NetworkHandlers::CloseStalePing() {
  Station& s = s_;
  if (s.sckPing.State() > kSckClosed && s.StopWatchPing && s.StopWatchPing->ElapsedTime() > kPingTimeoutMs)
    s.sckPing.Close();
}

void NetworkHandlers::sckPing_DataArrival(int32_t bytes) {
  Station& s = s_;
  SetErrorContext(s.errorLog.ctx, "sckPing_DataArrival");
  if (bytes <= 0) return;
  Proc::run(s.err, {.name = "sckPing_DataArrival", .mode = Mode::Quiet}, [&](Proc&) {
    std::string text;
    s.sckPing.GetData(text);
    const std::string peer = s.sckPing.RemoteHostIP();
    const std::string pinged = s.sckPing.RemoteHost();
    const std::string local = s.sckPing.LocalIP();
    s.sckPing.Close();
    std::vector<std::string> fields;
    int n = 0;
    StationAnnouncement a;
    if (s.ignoreList.IsIgnored(s.files, peer)) {
      // An ignored station is not registered, whatever it answers.
    } else if (MatchPattern(text, "*,*,*,*,*,*", fields, n)) {
      if (ParseStationRecord(a, fields)) {
        int16_t slot = -1;
        s.stationList->StationListUpdateRemote(fields, peer, pinged, local, slot);
        if (StationList::StationListIndexValid(slot)) {
          ClassMapper& m = *s.Mappers[slot];
          m.dLastHeared = s.clock.Now();
          m.dClock = a.clock;
          // The station's icon is placed on the map here once the map exists.
          s.cOnline.Update(CleanStationName(fields[1]), peer, NumberText(a.longitude, s.locale),
                           NumberText(a.latitude, s.locale), s.clock.Now(), s.locale);
          s.cOnline.Display(s.form.lstOnline, s.locale);
          StripMessagePrefixes(text, m.tCapability);
        }
      }
    } else {
      const int16_t slot = s.stationList->StationGet(peer);
      if (StationList::StationListIndexValid(slot)) s.Mappers[slot]->dLastHeared = s.clock.Now();
    }
  });
  s.form.txtLastPing.SetBackColor(kWhite);
  s.PendingPingIp.clear();
}

void NetworkHandlers::sckLink_ConnectionRequest(int32_t requestId) {
  Station& s = s_;
  if (s.sckLink.State() != kSckListening) return;  // one viewer at a time
  s.sckLink.Close();
  s.sckLink.SetLocalPort(kLinkViewerPort);
  s.sckLink.Accept(requestId);
}

void NetworkHandlers::UpdateLink(double& lon, double& lat, double& strikeLon, double& strikeLat,
                                 int16_t& reject) {
  pv::UpdateLink(s_.sckLink, PreciseNow(s_.preciseTime, s_.clock), lon, lat, strikeLon, strikeLat, reject,
                 s_.locale);
}

void NetworkHandlers::RelayOnlineStation() {
  Station& s = s_;
  OnlineEntry e;
  if (!s.cOnline.From(e)) return;
  const std::string record = OnlineStationRecordLine(e.time, e.address, e.latitude, e.longitude, e.name,
                                                     s.settings.Announcement, s.locale);
  const std::string old =
      OldHelloLine(s.detector.LastPulseTime, At(s.sckServer, s.ListenIndex)->LocalIP(),
                   ValDot(s.form.txtLatitude.Text()), ValDot(s.form.txtLongitude.Text()), e.name,
                   s.settings.Announcement, s.locale);
  for (int16_t i = 0; i < s.NumClients; ++i) {
    Socket& socket = *s.sckClient[i];
    if (socket.State() != kSckConnected) continue;
    const int16_t slot = CInt(Val(socket.Tag));
    socket.SendData(HasCapability(Slot(s.Mappers, slot).tCapability, kCapRelay) ? record : old);
  }
}

void NetworkHandlers::MarkStationOnline(const std::string& address, int16_t state) {
  Station& s = s_;
  if (state != kSckConnected) return;
  for (int i = 1; i <= kNumberOfMappers; ++i) {
    ClassMapper& m = *s.Mappers[i];
    if (m.sIP == address || m.sRemoteIP == address) {
      m.bOnline = true;
      m.dLastHeared = s.clock.Now();
      return;
    }
  }
}

void NetworkHandlers::FillServerStateList() {
  Station& s = s_;
  ListControl& list = s.form.CmbStateServer;
  list.Clear();
  for (int16_t i = 1; i < s.NumServers; ++i) {
    std::string flags = "____";
    std::string address;
    const Socket& socket = *s.sckServer[i];
    if (socket.State() == kSckConnected) {
      address = socket.RemoteHostIP();
      if (!s.stationList->KnownStation(address)) flags[1] = '?';
      if (ServerCounterZero(s.ServerMsgCount, i)) flags[2] = 'S';
    }
    list.AddItem(std::to_string(i) + flags + address);
  }
}

void NetworkHandlers::CmbStateServer_Click() {
  Station& s = s_;
  ListControl& list = s.form.CmbStateServer;
  const int k = list.ListIndex();
  if (k < 0 || k >= list.ListCount()) return;
  const std::string& item = list.Items()[static_cast<std::size_t>(k)];
  const std::size_t last = item.rfind('_');
  const std::string address(TrimBlanks(last == std::string::npos ? std::string_view(item)
                                                                 : std::string_view(item).substr(last + 1)));
  if (s.clipboard != nullptr) {
    s.clipboard->Clear();
    s.clipboard->SetText(address);
  }
  // The user pastes the address into the ignore list, opened in the editor.
  if (!s.ignoreList.IsIgnored(s.files, address) && s.files.FileExists("IgnoreList.txt"))
    s.launcher.Open(s.files.Resolve("IgnoreList.txt").string(), WindowStyle::NormalFocus);
}

void NetworkHandlers::CmbStateServer_Validate() { s_.form.CmbStateServer.Clear(); }

}  // namespace pv
