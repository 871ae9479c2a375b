// The client sockets, with which this station listens to its peers: their
// tags and start-up and shut-down, their connection and the hello they
// send, the blocks of detection lines and greetings they receive, and the
// silence watchdog's idle counters.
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

// ---- start-up and shut-down ----------------------------------------------------

void NetworkHandlers::ConfigureClientSocket(Socket& socket) {
  // The tag holds the slot number as text. The socket is aimed at that slot's address on the fixed
  // station port, but it is not connected here.
  const int16_t slot = CInt(ValDot(socket.Tag));
  socket.SetRemoteHost(e_.stations.Slot(slot).address);
  socket.SetRemotePort(kStationPort);
}

void NetworkHandlers::LoadClientSockets() {
  for (std::size_t i = 0; i < e_.net.sckClient.size(); ++i) {
    Socket& socket = *e_.net.sckClient[i];
    Proc::run(e_.services.log.err, {.name = "LoadClientSockets", .mode = Mode::Skip}, [&](Proc& p) {
      p([&] {
        // A socket with no stored tag takes its own index as its tag, so socket i starts out bound
        // to slot i. The tag is read before ConfigureClientSocket uses it.
        socket.Tag = e_.store.GetSetting(kAppName, "ClientSocket", "Tag " + std::to_string(i),
                                        std::to_string(i));
      });
      p([&] { ConfigureClientSocket(socket); });
    });
  }
  // There is one idle counter for each socket plus a spare, and one empty partial line for each
  // socket, so no cut line survives a load.
  e_.net.IdleCounters.assign(e_.net.sckClient.size() + 1, 0);
  e_.net.clientPartial.assign(e_.net.sckClient.size(), {});
}

void NetworkHandlers::SaveClientSockets() {
  for (std::size_t i = 0; i < e_.net.sckClient.size(); ++i) {
    Socket& socket = *e_.net.sckClient[i];
    Proc::run(e_.services.log.err, {.name = "SaveClientSockets", .mode = Mode::Skip}, [&](Proc& p) {
      p([&] { e_.store.SaveSetting(kAppName, "ClientSocket", "Tag " + std::to_string(i), socket.Tag); });
      // The tag is saved before the socket is closed, so the next LoadClientSockets binds each
      // socket to the same slot.
      if (socket.State() != kSckClosed) socket.Close();
    });
  }
}

// ---- the client side ------------------------------------------------------------------

int16_t NetworkHandlers::TagSlot(const Socket& socket) {
  double v = 0;
  // A tag that is not a number gives -1, and so does one that would overflow int16_t when rounded
  // or a slot above kListedStations. The tag "12.4" gives slot 12.
  if (!TryValDot(socket.Tag, v) || v < -32768.5 || v > 32767.5) return -1;
  const int16_t slot = CInt(v);
  return slot >= 0 && slot <= kListedStations ? slot : int16_t{-1};
}

bool NetworkHandlers::ListensTo(const Socket& socket, int16_t slot) {
  return slot >= 0 && !socket.Tag.empty() && TagSlot(socket) == slot;
}

void NetworkHandlers::sckClient_Connect(int16_t index) {
  Proc::run(e_.services.log.err, {.name = "sckClient_Connect", .mode = Mode::Quiet}, [&](Proc&) {
    Socket& socket = *At(e_.net.sckClient, index);
    LogLine(e_.services.log, "-->sckClient(" + std::to_string(index) + ").Connected [" + socket.RemoteHost() +
                                 "] " + socket.RemoteHostIP());
    const SettingsMirrors& m = e_.settings;
    // On connecting, the station first sends its own hello: the current time, its position, its
    // name and its announcement, formatted by the locale.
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
              // The idle counter is reset on every arrival, even one with no bytes, before the
              // early return.
              p([&] { ResetSocketIdle(socket); });
              if (bytes <= 0) return;
              e_.net.bClientDataSeen = true;
              std::string text;
              socket.GetData(text);
              // The slot comes from the tag as it stands before this block. A greeting in the
              // block that retags the socket changes only the slot that later blocks see.
              const int16_t slot = CInt(ValDot(socket.Tag));
              p([&] { DataArrival(index, slot, text); });
            });
}

void NetworkHandlers::sckClient_Close(int16_t index) {
  Socket& socket = *At(e_.net.sckClient, index);
  LogLine(e_.services.log, "-->sckClient(" + std::to_string(index) + ").Close [" + socket.RemoteHost() + "] " +
                               socket.RemoteHostIP());
  socket.Close();
  // Clearing the remote host, the port and the waiting partial line keeps a cut line from the old
  // connection from being joined to the first block of a new one.
  socket.SetRemoteHost("");
  socket.SetRemotePort(0);
  if (static_cast<std::size_t>(index) < e_.net.clientPartial.size()) e_.net.clientPartial[index].clear();
  e_.stations.ColourIcons();
}

void NetworkHandlers::sckClient_Error(int16_t index) { (void)index; }

void NetworkHandlers::DataArrival(int16_t index, int16_t slot, std::string& text) {
  if (e_.net.bDataArrivalBusy) return;  // a block that comes while an error box is open is lost
  // The busy flag is cleared only after the whole block has been handled, so a call that comes in
  // meanwhile returns at once.
  e_.net.bDataArrivalBusy = true;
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
              while (pos < text.size()) {
                const std::size_t cr = text.find('\r', pos);
                if (cr == std::string::npos) {
                  // When no CR is left, the rest waits for the next block only if it is at most
                  // kMaxLineLength long; otherwise it is dropped. For example, "x\r2,ab" keeps
                  // "2,ab".
                  if (partial != nullptr && text.size() - pos <= kMaxLineLength) *partial = text.substr(pos);
                  break;
                }
                std::string line = text.substr(pos, cr - pos);
                if (!line.empty() && line[0] == '#') {
                  // A greeting; what follows it in this block is dropped.
                  p([&] { GreetingReceived(index, slot, line); });
                  break;
                }
                // A line not shaped like a detection ends the block, and it and everything after
                // it are dropped rather than kept as partial.
                if (!IsDetectionLine(line)) break;
                pos = cr + 1;
                bool goOn = true;
                // A line that the parser refuses, or one that the receiver does not take, ends the
                // block, and the lines after it are dropped.
                p([&] { goOn = DetectionLine(index, slot, line); });
                if (!goOn) break;
              }
            });
  e_.net.bDataArrivalBusy = false;
}

bool NetworkHandlers::DetectionLine(int16_t index, int16_t slot, const std::string& line) {
  ReceivedDetection d;
  if (!ParseDetectionLine(line, e_.settings.RTClock, e_.services.locale, d)) return false;
  const Socket& from = *At(e_.net.sckClient, index);
  // Without a receiver every parsed line returns false, so each block stops after its first
  // detection.
  return e_.handOnReceived && e_.handOnReceived(from, slot, d, line);
}

void NetworkHandlers::GreetingReceived(int16_t index, int16_t slot, const std::string& line) {
  Socket& socket = *At(e_.net.sckClient, index);
  std::vector<std::string> fields;
  int n = 0;
  StationAnnouncement a;
  // A greeting is registered only if it has six comma-separated fields, reads as a station record
  // and comes from an address not on the ignore list. It is registered with the remote IP, the
  // remote host and this side's local IP.
  if (MatchPattern(line, "*,*,*,*,*,*", fields, n) && ParseStationRecord(a, fields) &&
      !e_.net.ignoreList.IsIgnored(e_.services.files, socket.RemoteHostIP())) {
    const int16_t newSlot =
        e_.stations.Register(fields, socket.RemoteHostIP(), socket.RemoteHost(), socket.LocalIP());
    if (Listed(newSlot)) {
      // A registered peer retags this socket with its slot and is marked heard with the clock from
      // its announcement. Its icon is placed, and the list is saved later rather than now.
      socket.Tag = std::to_string(newSlot);
      e_.stations.MarkHeard(newSlot, e_.services.clock.Now(), a.clock);
      e_.stations.PlaceIcon(newSlot);
      e_.stations.SaveLater();
    }
  }
  // Capabilities go to the slot the socket was tagged with when the block arrived, even when the
  // registration above was refused or took another slot.
  if (slot >= 0 && slot <= kListedStations) {
    std::string copy = line;
    uint32_t capabilities = e_.stations.Slot(slot).capabilities;
    StripMessagePrefixes(copy, capabilities);
    e_.stations.SetCapabilities(slot, capabilities);
  }
}

int16_t NetworkHandlers::FreeClientIndex(int16_t slot) {
  const int16_t count = e_.net.NumClients;
  int16_t found = -1;
  // The first choice is a socket with no tag, then one already tagged with this slot. Failing
  // both, it is the socket after ClientIndex: with 4 clients and ClientIndex 3, that is 0.
  for (int16_t i = 0; i < count && found < 0; ++i)
    if (e_.net.sckClient[i]->Tag.empty()) found = i;
  for (int16_t i = 0; i < count && found < 0; ++i) {
    double v = 0;
    if (TryValDot(e_.net.sckClient[i]->Tag, v) && v == slot) found = i;
  }
  // A fallback index is not saved as the ClientIndex setting; only an index that was found is
  // saved.
  if (found < 0) return static_cast<int16_t>((e_.net.ClientIndex + 1) % (count > 0 ? count : 1));
  e_.store.SaveSetting(kAppName, "Setting", "ClientIndex", std::to_string(found));
  return found;
}

int16_t NetworkHandlers::ClientIndexOfMapper(int16_t slot) const {
  for (int16_t i = 0; i < e_.net.NumClients; ++i) {
    double v = 0;
    if (TryValDot(e_.net.sckClient[i]->Tag, v) && v == slot) return i;
  }
  // When no socket is tagged for the slot, the current ClientIndex is returned instead of -1.
  return e_.net.ClientIndex;
}

int16_t NetworkHandlers::ClientListeningTo(int16_t slot) const {
  for (int16_t i = 0; i < e_.net.NumClients; ++i)
    if (ListensTo(*e_.net.sckClient[i], slot)) return i;
  return -1;
}

namespace {
int16_t& IdleCounter(std::vector<int16_t>& counters, const Socket& socket) {
  const std::size_t i = static_cast<std::size_t>(socket.Index);
  // The counters grow up to the socket's Index, so a socket beyond the end of the vector gets a
  // fresh zero counter.
  if (i >= counters.size()) counters.resize(i + 1, 0);
  return counters[i];
}
}  // namespace

void NetworkHandlers::ResetSocketIdle(const Socket& socket) { IdleCounter(e_.net.IdleCounters, socket) = 0; }

void NetworkHandlers::IncSocketIdle(const Socket& socket) {
  int16_t& c = IdleCounter(e_.net.IdleCounters, socket);
  // The count stops at INT16_MAX instead of wrapping, so a long silence stays expired.
  if (c < INT16_MAX) ++c;
}

bool NetworkHandlers::SocketIdleExpired(const Socket& socket) {
  // The socket counts as expired once its counter reaches kIdleMinutes, and ResetSocketIdle on
  // each arrival starts it again from zero.
  return IdleCounter(e_.net.IdleCounters, socket) >= kIdleMinutes;
}

}  // namespace pv
