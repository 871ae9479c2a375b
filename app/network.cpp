/*
 * Handles the station's network events. Server sockets accept peers and read their hello and
 * record lines; client sockets, each tagged in its Tag with a mapper slot, send a hello and
 * receive blocks that DataArrival splits at carriage returns and DetectionLine parses. Outgoing
 * detection lines are queued in the Fifo, and the Timer6 pump sends them, with this object as its
 * sender. All state lives in the shared Station, and most steps run inside Proc::run with the mode
 * given at each call. InitServerSockets and LoadClientSockets size the per-socket vectors that the
 * handlers index.
 */
#include "app/network.h"

#include <cmath>
#include <string>
#include <vector>

#include "app/station.h"
#include "core/errorlog.h"
#include "core/textutil.h"
#include "network/protocol.h"
#include "platform/checked.h"
#include "platform/proc.h"
#include "platform/vberror.h"

namespace pv {

namespace {

// Accepting starts at socket 1 (socket 0 listens), so the lowest accepted port is 14712.
constexpr int32_t kServerPortBase = 14711;  // accepted socket i: 14711 + i
// InitServerSockets gives server socket i the port 4712 + i, so socket 0 has 4712.
constexpr int32_t kDesignServerPortBase = 4712;
// LastServerLine is shown in the window caption; a peer's long block is
// cut there.
constexpr std::size_t kShownLineLength = 256;

std::string Cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

// The character at a 1-based position, or 0 beyond the end, so that short
// lines compare equal there.
char At1(std::string_view line, std::size_t pos) { return pos <= line.size() ? line[pos - 1] : '\0'; }

}  // namespace

NetworkHandlers::NetworkHandlers(Station& s) : s_(s) {}

// ---- start-up and shut-down ----------------------------------------------------

void NetworkHandlers::InitServerSockets() {
  Station& s = s_;
  // ServerMsgCount gets one entry more than there are server sockets.
  s.NumServers = static_cast<int16_t>(s.sckServer.size());
  for (int16_t i = 0; i < s.NumServers; ++i) s.sckServer[i]->SetLocalPort(kDesignServerPortBase + i);
  s.ServerMsgCount.assign(static_cast<std::size_t>(s.NumServers) + 1, 0);
}

void NetworkHandlers::ConfigureClientSocket(Socket& socket) {
  // The Tag holds the slot as text, rounded by CInt: "3" gives slot 3.
  const int16_t slot = CInt(ValDot(socket.Tag));
  socket.SetRemoteHost(Slot(s_.Mappers, slot).sIP);
  socket.SetRemotePort(kStationPort);
}

void NetworkHandlers::LoadClientSockets() {
  Station& s = s_;
  for (std::size_t i = 0; i < s.sckClient.size(); ++i) {
    Socket& socket = *s.sckClient[i];
    Proc::run(s.err, {.name = "LoadClientSockets", .mode = Mode::Skip}, [&](Proc& p) {
      p([&] {
        // A socket without a saved tag gets its own index, so client socket 2 starts on slot 2.
        socket.Tag = s.store.GetSetting(kAppName, "ClientSocket", "Tag " + std::to_string(i),
                                        std::to_string(i));
      });
      p([&] { ConfigureClientSocket(socket); });
    });
  }
  // clientPartial has one buffer per client socket; DataArrival checks the index against its size.
  s.IdleCounters.assign(s.sckClient.size() + 1, 0);
  s.clientPartial.assign(s.sckClient.size(), {});
}

void NetworkHandlers::SaveClientSockets() {
  Station& s = s_;
  for (std::size_t i = 0; i < s.sckClient.size(); ++i) {
    Socket& socket = *s.sckClient[i];
    Proc::run(s.err, {.name = "SaveClientSockets", .mode = Mode::Skip}, [&](Proc& p) {
      p([&] { s.store.SaveSetting(kAppName, "ClientSocket", "Tag " + std::to_string(i), socket.Tag); });
      // The tag is saved first, then a socket that is still open is closed.
      if (socket.State() != kSckClosed) socket.Close();
    });
  }
}

void NetworkHandlers::SetLocalPort4712() { s_.sckLink.SetLocalPort(kLinkPort); }

void NetworkHandlers::CloseServerSockets() {
  for (int16_t i = 0; i < s_.NumServers; ++i) CloseSocketIfOpen(*s_.sckServer[i]);
}

// ---- the server side ----------------------------------------------------------------

void NetworkHandlers::sckServer_ConnectionRequest(int16_t index, int32_t requestId) {
  Station& s = s_;
  SetErrorContext(s.errorLog.ctx, "sckServer_ConnectionRequest");
  // A request that comes while another is handled (such as while its error box is open) is
  // dropped; the flag is cleared after Proc::run returns.
  if (s.bServerRequestBusy) return;
  s.bServerRequestBusy = true;
  Proc::run(s.err,
            {.name = "sckServer_ConnectionRequest",
             .mode = Mode::Report,
             .reporter = [&] { return RuntimeError(s.log); },
             .terminator = &s.terminator},
            [&](Proc& p) {
              Socket& listener = *At(s.sckServer, index);
              const std::string peer = listener.RemoteHostIP();
              // Nothing is accepted while the hold option is set, from an ignored peer, or on a
              // socket other than ListenIndex.
              if (s.form.optionHoldServer.Value() != 0) return;
              if (s.ignoreList.IsIgnored(s.files, peer)) return;
              if (index != s.ListenIndex) return;
              int16_t free = 0;
              // The first closed socket from index 1 on takes the connection; with none closed the
              // request stays unanswered.
              for (int16_t i = 1; i < s.NumServers; ++i) {
                if (s.sckServer[i]->State() == kSckClosed) {
                  free = i;
                  break;
                }
              }
              if (free == 0) return;
              Socket& socket = *s.sckServer[free];
              // The next request must again come on socket 0.
              s.ListenIndex = 0;
              // Free socket 2, for example, gets port 14713.
              p([&] { socket.SetLocalPort(kServerPortBase + free); });
              p([&] { socket.Accept(requestId); });
              p([&] { At(s.ServerMsgCount, free) = 0; });
              p([&] {
                // The new peer is greeted at once with this station's name, position, version and
                // slot 0's clock.
                socket.SendData(GreetingLine(s.clock.Now(), s.settings.StationName,
                                             ValDot(s.form.txtLongitude.Text()),
                                             ValDot(s.form.txtLatitude.Text()), s.AppVersion,
                                             Slot(s.Mappers, 0).dClock, s.locale));
              });
              p([&] {
                LogLine(s.log, "-->sckServer(" + std::to_string(index) + ").ConnectionRequest:" + peer);
              });
            });
  s.bServerRequestBusy = false;
}

void NetworkHandlers::sckServer_DataArrival(int16_t index, int32_t bytes) {
  Station& s = s_;
  SetErrorContext(s.errorLog.ctx, "sckServer_DataArrival");
  std::string line;
  Proc::run(s.err,
            {.name = "sckServer_DataArrival",
             .mode = Mode::Report,
             .reporter =
                 [&] {
                   return ErrorReport(s.log, "sckServer_DataArrival",
                                      "Runtime Error (" + Cut(line, kShownLineLength) + ")", "Init",
                                      kAbortRetryIgnore);
                 },
             .terminator = &s.terminator},
            [&](Proc& p) {
              Socket& socket = *At(s.sckServer, index);
              // An arrival of zero or fewer bytes reads nothing.
              if (bytes <= 0) return;
              std::string data;
              socket.GetData(data);
              // Only the block's first line is used; the rest of it is dropped.
              line = FirstLine(data);
              data.clear();
              s.LastServerLine = Cut(line, kShownLineLength);
              int32_t& count = At(s.ServerMsgCount, index);
              // The count stops at INT32_MAX instead of wrapping.
              if (count < INT32_MAX) ++count;

              const std::string peer = socket.RemoteHostIP();
              std::vector<std::string> f;
              int n = 0;
              if (MatchPattern(line, "*,*,*,*,*,*,*", f, n)) {
                // A line naming this station or carrying this socket's own address is dropped, so
                // the station never records itself.
                if (f[4] == s.settings.StationName || f[1] == socket.LocalIP()) return;
                s.LastServerLine = Cut(f[1] + "," + f[4] + "," + f[5] + "," + f[6], kShownLineLength);
                if (f[1] == "0.0.0.0") {
                  // A hello: the peer announces itself. A position too
                  // large for a double is no position: the hello is
                  // dropped, as a line that does not fit, instead of
                  // raising an overflow at the peer's word.
                  double lat = 0, lon = 0;
                  if (!TryValDot(f[2], lat) || !TryValDot(f[3], lon)) return;
                  f[1] = peer;
                  s.LastServerLine = Cut(f[1] + "," + f[4] + "," + f[5] + "," + f[6], kShownLineLength);
                  int16_t slot = -1;
                  if (s.ignoreList.IsIgnored(s.files, peer)) return;
                  // A four-field record with an empty first field: the name, then f[3], then f[2].
                  const std::vector<std::string> fields = {"", f[4], f[3], f[2]};
                  p([&] { s.stationList->StationListUpdateRemote(fields, f[1], "", socket.LocalIP(), slot); });
                  // slot stays -1 unless the list stored the station; only a valid slot gets its
                  // last-heard time.
                  if (StationList::StationListIndexValid(slot)) {
                    s.Mappers[slot]->dLastHeared = s.clock.Now();
                    // The station's icon is placed on the map here once the map exists.
                  }
                } else {
                  // A record about another station: ping it.
                  RequestPing(f[1]);
                }
              } else if (MatchPattern(line, "*,*,*,*,*,*", f, n)) {
                // An old hello: its sender is pinged.
                f[1] = peer;
                // Six fields have no f[6], so the caption ends on a comma.
                s.LastServerLine = Cut(f[1] + "," + f[4] + "," + f[5] + ",", kShownLineLength);
                RequestPing(peer);
              }
            });
}

void NetworkHandlers::sckServer_Close(int16_t index) {
  Station& s = s_;
  Socket& socket = *At(s.sckServer, index);
  LogLine(s.log, "-->sckServer(" + std::to_string(index) + ").Close:" + socket.RemoteHostIP());
  // The local port is reset so that the next accept sets it afresh.
  if (socket.State() != kSckClosed) {
    socket.Close();
    socket.SetLocalPort(0);
  }
  // The station icons take their connection colours here once the map exists.
}

void NetworkHandlers::sckServer_Error(int16_t index, int32_t number, const std::string& description) {
  (void)number;
  Station& s = s_;
  Socket& socket = *At(s.sckServer, index);
  LogLine(s.log, "-->sckServer(" + std::to_string(index) + ").Error, " + description);
  if (socket.State() != kSckClosed) socket.Close();
}

void NetworkHandlers::sckServer_Connect(int16_t index) {
  (void)index;
  // The station icons take their connection colours here once the map exists.
}

void NetworkHandlers::sckServer_SendComplete(int16_t index) {
  (void)index;
  // Each finished send runs the pump again, so the next queued line goes out without waiting for
  // the timer.
  Timer6_Timer();
}

void NetworkHandlers::QueueDetectionMessage(double time, double direction, double energy,
                                            double sampleClock, int32_t ms) {
  Station& s = s_;
  Proc::run(s.err, {.name = "QueueDetectionMessage", .mode = Mode::Quiet}, [&](Proc& p) {
    // Until sckClient_DataArrival has seen data from a client, each queued detection also calls
    // RelayOnlineStation.
    if (!s.bClientDataSeen) p([&] { RelayOnlineStation(); });
    std::string line;
    p([&] {
      line = DetectionMessageLine(time, direction, sampleClock, energy, ms,
                                  ValDot(s.form.txtLatitude.Text()), ValDot(s.form.txtLongitude.Text()),
                                  s.settings.StationName, s.locale);
    });
    s.Fifo.FifoPut(std::move(line));
    // Enabling the timer starts the pump on the queue.
    s.Timer6.SetEnabled(true);
  });
}

void NetworkHandlers::Timer6_Timer() { pv::Timer6_Timer(s_.pump, s_.Fifo, *this); }

int16_t NetworkHandlers::NumServers() const { return s_.NumServers; }

int16_t NetworkHandlers::ServerState(int16_t i) const {
  // An index outside the sockets reads as closed, so asking about any index is harmless.
  return i >= 0 && i < static_cast<int16_t>(s_.sckServer.size()) ? s_.sckServer[i]->State()
                                                                   : int16_t{kSckClosed};
}

void NetworkHandlers::ServerSend(int16_t i, const std::string& message) {
  // A send that fails (the peer just left) costs only this peer the line.
  try {
    s_.sckServer.at(static_cast<std::size_t>(i))->SendData(message);
  } catch (const VbError&) {
  }
}

void NetworkHandlers::SetPumpEnabled(bool on) { s_.Timer6.SetEnabled(on); }

// ---- the client side ------------------------------------------------------------------

int16_t NetworkHandlers::TagSlot(const Socket& socket) {
  double v = 0;
  // Values beyond the int16 range are rejected before CInt: "40000" gives -1, as does any slot
  // outside 0 to kNumberOfMappers, such as "-1".
  if (!TryValDot(socket.Tag, v) || v < -32768.5 || v > 32767.5) return -1;
  const int16_t slot = CInt(v);
  return slot >= 0 && slot <= kNumberOfMappers ? slot : int16_t{-1};
}

void NetworkHandlers::sckClient_Connect(int16_t index) {
  Station& s = s_;
  Proc::run(s.err, {.name = "sckClient_Connect", .mode = Mode::Quiet}, [&](Proc&) {
    Socket& socket = *At(s.sckClient, index);
    LogLine(s.log, "-->sckClient(" + std::to_string(index) + ").Connected [" + socket.RemoteHost() + "] " +
                       socket.RemoteHostIP());
    const SettingsMirrors& m = s.settings;
    socket.SendData(HelloLine(s.clock.Now(), m.Latitude, m.Longitude, m.StationName, m.Announcement,
                              s.locale));
    // The station icons take their connection colours here once the map exists.
  });
}

void NetworkHandlers::sckClient_DataArrival(int16_t index, int32_t bytes) {
  Station& s = s_;
  SetErrorContext(s.errorLog.ctx, "sckClient_DataArriva");
  Proc::run(s.err,
            {.name = "sckClient_DataArrival",
             .mode = Mode::Report,
             .reporter = [&] { return RuntimeError(s.log); },
             .terminator = &s.terminator},
            [&](Proc& p) {
              Socket& socket = *At(s.sckClient, index);
              // Every arrival, even an empty one, resets the socket's idle count.
              p([&] { ResetSocketIdle(socket); });
              if (bytes <= 0) return;
              // From now on QueueDetectionMessage no longer calls RelayOnlineStation.
              s.bClientDataSeen = true;
              std::string text;
              socket.GetData(text);
              const int16_t slot = CInt(ValDot(socket.Tag));
              p([&] { DataArrival(index, slot, text); });
            });
}

void NetworkHandlers::sckClient_Close(int16_t index) {
  Station& s = s_;
  Socket& socket = *At(s.sckClient, index);
  LogLine(s.log, "-->sckClient(" + std::to_string(index) + ").Close [" + socket.RemoteHost() + "] " +
                     socket.RemoteHostIP());
  socket.Close();
  socket.SetRemoteHost("");
  socket.SetRemotePort(0);
  // A fragment of the old peer's line is dropped, so a new connection does not start with it.
  if (static_cast<std::size_t>(index) < s.clientPartial.size()) s.clientPartial[index].clear();
  // The station icons take their connection colours here once the map exists.
}

void NetworkHandlers::sckClient_Error(int16_t index) { (void)index; }

void NetworkHandlers::DataArrival(int16_t index, int16_t slot, std::string& text) {
  Station& s = s_;
  if (s.bDataArrivalBusy) return;  // a block that comes while an error box is open is lost
  s.bDataArrivalBusy = true;
  // Without a buffer for this index, a line split over two blocks is lost.
  std::string* partial =
      static_cast<std::size_t>(index) < s.clientPartial.size() ? &s.clientPartial[index] : nullptr;
  Proc::run(s.err,
            {.name = "DataArrival",
             .mode = Mode::Report,
             .reporter =
                 [&] { return ErrorReport(s.log, "DataArrival", "Runtime Error", "Init", kAbortRetryIgnore); },
             .terminator = &s.terminator},
            [&](Proc& p) {
              SetErrorContext(s.errorLog.ctx, "DataArrival");
              // A line the network split over two blocks is joined again: its
              // start waits here for the rest.
              if (partial != nullptr && !partial->empty()) {
                text.insert(0, *partial);
                partial->clear();
              }
              // Walks the block line by line: "A\rB" yields line "A", and "B", which has no
              // carriage return, waits in partial for the next block.
              std::size_t pos = 0;
              while (pos < text.size()) {
                const std::size_t cr = text.find('\r', pos);
                if (cr == std::string::npos) {
                  // A remainder longer than kMaxLineLength is dropped rather than kept.
                  if (partial != nullptr && text.size() - pos <= kMaxLineLength) *partial = text.substr(pos);
                  break;
                }
                std::string line = text.substr(pos, cr - pos);
                if (!line.empty() && line[0] == '#') {
                  // A greeting; what follows it in this block is dropped.
                  p([&] { GreetingReceived(index, slot, line); });
                  break;
                }
                // An empty line, or one not starting with '2' or whose characters 5 and 8 or 14
                // and 17 differ, ends the whole block.
                if (line.empty() || line[0] != '2' || At1(line, 5) != At1(line, 8) ||
                    At1(line, 14) != At1(line, 17))
                  break;
                // pos moves on before the line is handled, so a line whose step fails is not read
                // again.
                pos = cr + 1;
                bool goOn = true;
                p([&] { goOn = DetectionLine(index, slot, line); });
                // A rejected line ends the block; the lines after it are not read.
                if (!goOn) break;
              }
            });
  s.bDataArrivalBusy = false;
}

bool NetworkHandlers::DetectionLine(int16_t index, int16_t slot, std::string& line) {
  Station& s = s_;
  FormControls& f = s.form;
  const SettingsMirrors& m = s.settings;
  std::vector<std::string> fields;
  int n = 0;
  // Five fields are needed: fields[0] date, [1] direction, [2] time, [3] energy, and [4] the rest.
  if (!MatchPattern(line, "*,*,*,*,*", fields, n)) return false;
  RemoteDetection d;
  d.slot = slot;
  d.remoteTime = ParseDateText(fields[0], s.locale);
  // A direction or energy that is not a number rejects the line.
  if (!TryValDot(fields[1], d.direction) || !TryValDot(fields[3], d.energy)) return false;
  // Only the mapper chosen in the settings updates the read-out and the radar.
  if (slot == m.MapperIndex) {
    const double now = s.clock.Now();
    try {
      f.txtDateRecv.SetText(FormatDate(d.remoteTime, "HH:MM:SS", s.locale) + " " +
                            DateTimeText(d.remoteTime - now, s.locale) + ", " +
                            Format(d.direction, "000.0", s.locale) + ", " + Format(d.energy, "000.0", s.locale));
    } catch (const VbError&) {
      // A peer's date far from ours has no text form; the read-out waits
      // for the next line.
    }
    // Mirrors the direction: 30 becomes 150.
    if (f.OptionRemoteCWCCW.Value() == 1) d.direction = 180 - d.direction;
    if (f.OptionRemoteShow.Value() == 1) {
      RadarUpdate(s.trail, f.Picture1, f.Picture9, d.direction, d.energy, m.iDisplayAmpMin, m.iDisplayAmpMax,
                  kRemotePulseColour, s.report);
    }
  }
  try {
    if (m.RTClock) {
      const std::string& rest = fields[4];
      // With RTClock the time is the first comma part of the fifth field divided by 10:
      // "12345,..." gives 1234.5.
      d.time = Val(rest.substr(0, rest.find(','))) / 10;
    } else {
      d.time = Val(fields[2]);
    }
  } catch (const VbError&) {
    return false;  // a number too large for a double is no time of the protocol
  }
  // A NaN or infinite time rejects the line.
  if (!std::isfinite(d.time)) return false;
  // The slot's mapper pairs the detection with this station's, and a
  // located strike goes to the link viewer and the alarm, here once the
  // strike locator exists.
  if (onRemoteDetection) onRemoteDetection(d, line);

  std::vector<std::string> tail;
  // A fifth field of four parts is a station record; a bad record returns false after the
  // detection was already passed on.
  if (MatchPattern(fields[4], "*,*,*,*", tail, n)) {
    StationAnnouncement a;
    if (!ParseStationRecord2(tail, a)) return false;
    Socket& socket = *At(s.sckClient, index);
    const std::string peer = socket.RemoteHostIP();
    // The station is updated only if the list already knows it there, and saved only when
    // something changed.
    if (s.stationList->IsStation(slot, a.name, peer, a.longitude, a.latitude)) {
      bool changed = false;
      s.stationList->UpdateStation(slot, a.name, peer, a.longitude, a.latitude, changed, socket.RemoteHost());
      if (changed) s.stationList->StationListSave();
    }
  }
  return true;
}

void NetworkHandlers::GreetingReceived(int16_t index, int16_t slot, const std::string& line) {
  Station& s = s_;
  Socket& socket = *At(s.sckClient, index);
  std::vector<std::string> fields;
  int n = 0;
  StationAnnouncement a;
  // A greeting needs six fields, a record that parses and a peer that is not ignored.
  if (MatchPattern(line, "*,*,*,*,*,*", fields, n) && ParseStationRecord(a, fields) &&
      !s.ignoreList.IsIgnored(s.files, socket.RemoteHostIP())) {
    int16_t newSlot = -1;
    s.stationList->StationListUpdateRemote(fields, socket.RemoteHostIP(), socket.RemoteHost(), socket.LocalIP(),
                                           newSlot);
    if (StationList::StationListIndexValid(newSlot)) {
      // The socket's Tag becomes the new slot, so its later blocks count for that mapper.
      socket.Tag = std::to_string(newSlot);
      ClassMapper& mapper = *s.Mappers[newSlot];
      mapper.dLastHeared = s.clock.Now();
      mapper.dClock = a.clock;
      // The station's icon is placed on the map here once the map exists.
      s.stationList->StationListSave();
    }
  }
  // Uses the slot from the tag the block came in with, checked against 0 to kNumberOfMappers, and
  // a copy so the caller's line is left as it came.
  if (slot >= 0 && slot <= kNumberOfMappers) {
    std::string copy = line;
    StripMessagePrefixes(copy, s.Mappers[slot]->tCapability);
  }
}

int16_t NetworkHandlers::FreeClientIndex(int16_t slot) {
  Station& s = s_;
  const int16_t count = s.NumClients;
  int16_t found = -1;
  // First a socket with an empty tag, then one already tagged with this slot.
  for (int16_t i = 0; i < count && found < 0; ++i)
    if (s.sckClient[i]->Tag.empty()) found = i;
  for (int16_t i = 0; i < count && found < 0; ++i) {
    double v = 0;
    if (TryValDot(s.sckClient[i]->Tag, v) && v == slot) found = i;
  }
  // With neither, the index after ClientIndex, wrapping: ClientIndex 4 of 5 gives 0; with no
  // clients the divisor 1 gives 0. This choice is not saved.
  if (found < 0) return static_cast<int16_t>((s.ClientIndex + 1) % (count > 0 ? count : 1));
  s.store.SaveSetting(kAppName, "Setting", "ClientIndex", std::to_string(found));
  return found;
}

int16_t NetworkHandlers::ClientIndexOfMapper(int16_t slot) const {
  const Station& s = s_;
  for (int16_t i = 0; i < s.NumClients; ++i) {
    double v = 0;
    if (TryValDot(s.sckClient[i]->Tag, v) && v == slot) return i;
  }
  // No socket carries this slot: the current ClientIndex is used.
  return s.ClientIndex;
}

namespace {
int16_t& IdleCounter(std::vector<int16_t>& counters, const Socket& socket) {
  const std::size_t i = static_cast<std::size_t>(socket.Index);
  // The vector grows to the socket's Index, so an index past its size gets a fresh zero count.
  if (i >= counters.size()) counters.resize(i + 1, 0);
  return counters[i];
}
}  // namespace

void NetworkHandlers::ResetSocketIdle(const Socket& socket) { IdleCounter(s_.IdleCounters, socket) = 0; }

void NetworkHandlers::IncSocketIdle(const Socket& socket) {
  int16_t& c = IdleCounter(s_.IdleCounters, socket);
  // The count stops at INT16_MAX instead of wrapping.
  if (c < INT16_MAX) ++c;
}

bool NetworkHandlers::SocketIdleExpired(const Socket& socket) {
  // A socket is idle too long once IncSocketIdle has counted kIdleMinutes since the last arrival.
  return IdleCounter(s_.IdleCounters, socket) >= kIdleMinutes;
}

}  // namespace pv
