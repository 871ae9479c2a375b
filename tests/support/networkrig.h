#pragma once
// The network handlers of one station without the station: its sockets on
// a loopback address of its own, its controls, a manual clock, a settings
// file and a working folder of its own, and a station list that is a plain
// table (FakeStations). Header only: for the tests of the network library.
//
//   root/work             the working folder (ignore list, marker file, logs)
//   root/Peltrovan.ini    the settings file
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/form.h"
#include "core/numbertext.h"
#include "core/settingskeys.h"
#include "core/stationcheck.h"
#include "core/stopwatch.h"
#include "core/text.h"
#include "network/network.h"
#include "network/protocol.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/proc.h"
#include "platform/settings.h"
#include "support/eventlog.h"
#include "support/services.h"

namespace pv::testing {

// A station list the test fills by hand. It registers a peer in the slot
// that has its address, else in the first empty slot, and keeps count of
// what the network asked of the map.
class FakeStations final : public StationDirectory {
 public:
  std::array<StationSlotView, kStationSlots> table{};  // slot 0: this station
  std::array<bool, kStationSlots> online{};
  std::vector<int16_t> placed;  // PlaceIcon, in order
  int colourings = 0;
  int framings = 0;
  int saves = 0;

  // A listed station, active.
  StationSlotView& Put(int16_t slot, std::string name, std::string address, double latitude, double longitude) {
    StationSlotView& s = table.at(static_cast<std::size_t>(slot));
    s.name = std::move(name);
    s.address = std::move(address);
    s.latitude = latitude;
    s.longitude = longitude;
    s.active = true;
    return s;
  }

  int16_t StationGet(std::string_view address) const override {
    const std::string_view a = TrimBlanks(address);
    for (int16_t i = 1; i <= kListedStations; ++i)
      if (a == TrimBlanks(table[i].address) || a == TrimBlanks(table[i].remoteAddress)) return i;
    return 0;
  }
  int16_t FindStation(std::string_view name, std::string_view address, double longitude,
                      double latitude) const override {
    for (int16_t i = 1; i <= kListedStations; ++i) {
      const StationSlotView& s = table[i];
      if (!s.active) continue;
      if (Upper1252(TrimBlanks(s.name)) == Upper1252(TrimBlanks(name))) return i;
      const std::string_view a = TrimBlanks(address);
      if (a == s.address || a == s.remoteAddress) return i;
      if (s.longitude == longitude && s.latitude == latitude) return i;
    }
    return -1;
  }
  int16_t Register(const std::vector<std::string>& fields, const std::string& address, const std::string& connectedTo,
                   const std::string&) override {
    int16_t slot = StationGet(address);
    if (slot == 0 && !connectedTo.empty()) slot = StationGet(connectedTo);
    for (int16_t i = 1; slot == 0 && i <= kListedStations; ++i)
      if (!table[i].active) slot = i;
    if (slot == 0) return -1;
    StationSlotView& s = table[slot];
    s.name = CleanStationName(fields.at(1));
    s.longitude = Number(fields.at(2));
    s.latitude = Number(fields.at(3));
    if (TrimBlanks(s.address).empty()) s.address = address;
    s.active = true;
    return slot;
  }
  StationSlotView Slot(int16_t slot) const override {
    if (slot < 0 || slot >= kStationSlots) Raise(kErrSubscript);
    return table[static_cast<std::size_t>(slot)];
  }
  void MarkHeard(int16_t slot, double when, std::optional<double> clock) override {
    table.at(static_cast<std::size_t>(slot)).lastHeard = when;
    if (clock) table.at(static_cast<std::size_t>(slot)).clock = *clock;
  }
  void SetCapabilities(int16_t slot, uint32_t capabilities) override {
    table.at(static_cast<std::size_t>(slot)).capabilities = capabilities;
  }
  void MarkOnline(const std::string& address, double when) override {
    for (int16_t i = 1; i <= kListedStations; ++i) {
      if (table[i].address == address || table[i].remoteAddress == address) {
        online[i] = true;
        table[i].lastHeard = when;
        return;
      }
    }
  }
  void SaveLater() override { ++saves; }
  void PlaceIcon(int16_t slot) override { placed.push_back(slot); }
  void ColourIcons() override { ++colourings; }
  void FrameOnlineIcons() override { ++framings; }

 private:
  static double Number(std::string_view text) {
    double v = 0;
    return TryValDot(TrimBlanks(text), v) ? v : 0.0;
  }
};

// How a test sets up the network of one station.
struct NetworkSetup {
  std::string bindAddress;  // 127.x.y.z
  std::string name = "New Station";
  double latitude = 0.0;
  double longitude = 0.0;
  // The tags of the two client sockets: the slots they listen to ("" none).
  std::string tag0 = "";
  std::string tag1 = "";
  // Further settings (section, key, value).
  std::vector<std::tuple<std::string, std::string, std::string>> settings = {};
  double startTime = 0;  // the manual clock's start (day count; 0: now)
  LocaleProfile locale = LocaleProfile::Dot();
};

// A detection the network handed on, as it came.
struct HandedOn {
  int16_t client;
  int16_t slot;
  ReceivedDetection detection;
  std::string line;
};

class NetworkRig {
 public:
  NetworkRig(const std::filesystem::path& root, NetworkSetup setup)
      : setup_(std::move(setup)),
        work_(MakeWork(root)),
        clock(setup_.startTime != 0 ? setup_.startTime : SystemClock().Now(), 1000),
        files(work_),
        store(root / "Peltrovan.ini"),
        services(files, clock, setup_.locale),
        network(NetworkEnv{
            .net = net,
            .stations = stations,
            .controls = NetworkControls::Of(form),
            .settings = settings,
            .services = services.services,
            .store = store,
            .launcher = launcher,
            .clipboard = &clipboard,
            .terminator = terminator,
            .preciseTime = preciseTime,
            .lastPulseTime = lastPulseTime,
            .handOnReceived =
                [this](const Socket& from, int16_t slot, ReceivedDetection& d, const std::string& line) {
                  // As the station's road: a line whose time cannot be read
                  // is not handed on, and it or one whose sender fields are
                  // bad ends the rest of its block.
                  if (!d.timeValid) return false;
                  handedOn.push_back({static_cast<int16_t>(from.Index), slot, d, line});
                  return d.senderFields != ReceivedDetection::Sender::kInvalid;
                },
            .sleep = [this](int ms) { sleeps.push_back(ms); }}) {
    SetDesignValues(form);
    if (!setup_.bindAddress.empty()) store.SaveSetting(kAppName, "Network", "BindAddress", setup_.bindAddress);
    store.SaveSetting(kAppName, "ClientSocket", "Tag 0", setup_.tag0);
    store.SaveSetting(kAppName, "ClientSocket", "Tag 1", setup_.tag1);
    for (const auto& [section, key, value] : setup_.settings) store.SaveSetting(kAppName, section, key, value);
    settings.StationName = setup_.name;
    settings.Latitude = setup_.latitude;
    settings.Longitude = setup_.longitude;
    form.txtLatitude.SetDesignText(FormatDot(setup_.latitude, "0.00000"));
    form.txtLongitude.SetDesignText(FormatDot(setup_.longitude, "0.00000"));
    stations.Put(0, setup_.name, "", setup_.latitude, setup_.longitude).active = false;
    network.Wire();
  }
  ~NetworkRig() { Stop(); }
  NetworkRig(const NetworkRig&) = delete;
  NetworkRig& operator=(const NetworkRig&) = delete;

  // What start-up does for the network, in its order: the online list,
  // the stopwatches, the bind address, the server and client sockets, the
  // link's port, the shown station's client socket.
  void Start() {
    net.cOnline.Init(50);
    net.LastServerLine = "-";
    net.StopWatchPing = std::make_unique<CStopWatchMM>(clock);
    net.StopWatchTimer6 = std::make_unique<CStopWatchMM>(clock);
    net.hub.SetBindAddress(store.GetSetting(kAppName, "Network", "BindAddress", ""));
    network.InitServerSockets();
    net.NumClients = static_cast<int16_t>(net.sckClient.size());
    network.LoadClientSockets();
    network.SetLocalPort4712();
    net.ClientIndex = network.ClientIndexOfMapper(settings.MapperIndex);
  }
  // What shut-down does for the network.
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    network.CloseServerSockets();
    network.SaveClientSockets();
    net.Timer6.SetEnabled(false);
    net.sckPing.Close();
    net.sckLink.Close();
  }

  // One second of the station's heartbeat as far as the network takes part,
  // one second of the manual clock after the last: the network's steps in
  // the order of the heartbeat's second and minute (Heartbeat::Second and
  // Heartbeat::Minute, station/heartbeat.h), the minute's on every
  // sixtieth call, as one procedure whose failing statements are skipped.
  // The station's own steps between them are not here.
  void Second() {
    clock.Advance(1000);
    Proc::run(services.log.err, {.name = "Timer3_Timer", .mode = Mode::Skip}, [&](Proc& p) {
      network.PingRound(p);
      minute_ = static_cast<int16_t>((minute_ + 1) % 60);
      if (minute_ == 0) {
        network.WatchClientSockets(p);
        network.ListOwnStationOnline(p);
        network.ShowOnlineList(p);
        network.RelayOnlineStation(p);
      }
      if (network.AddressChanged(p)) return;
      network.DropSilentPeers(p);
      Socket& server = network.ServerRound(p);
      network.ShowClientState(p);
      network.CloseHeldSockets(p, server);
      network.Reconnect(p);
      network.Listen(p);
    });
  }
  void Seconds(int n) {
    for (int i = 0; i < n; ++i) Second();
  }

  const std::filesystem::path& work() const { return work_; }
  std::string EventLog() const { return EventLogs(work_); }

 private:
  static std::filesystem::path MakeWork(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "work");
    return root / "work";
  }

  NetworkSetup setup_;
  std::filesystem::path work_;
  bool stopped_ = false;
  int16_t minute_ = 0;  // the minute's steps run when it turns 0

 public:
  ManualClock clock;
  Files files;
  SettingsStore store;
  TestServices services;
  RecordingTerminator terminator;
  RecordingLauncher launcher;
  MemoryClipboard clipboard;
  FormControls form;
  SettingsMirrors settings;
  PreciseTimeState preciseTime;
  double lastPulseTime = 0;
  FakeStations stations;
  std::vector<HandedOn> handedOn;
  std::vector<int> sleeps;  // what the network's waits asked for, in ms
  NetworkState net;
  NetworkHandlers network;
};

}  // namespace pv::testing
