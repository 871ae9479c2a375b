#pragma once
// Several whole stations in the test's own process that hear one shared
// storm and listen to each other, on manual clocks and far faster than real
// time: each station is a StationRig fed by a recorder's shared-storm
// source; every 100 ms step makes each station's frames, runs each
// station's detection tick, and then hands each station's new detections to
// every station that listens to it, as its client socket would (the line
// the peer sends, through DataArrival). No socket is opened.
//
// Station i lists the others in order as slots 1, 2, ...; its client socket
// k serves slot k + 1 (two sockets, so at most three stations). Every
// located strike is recorded with the truth of the two detections that
// formed it. Header only: for programs that link the application library
// and pv_recorder.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "network/protocol.h"
#include "platform/clock.h"
#include "support/plainpass.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "tools/recorder/config.h"
#include "tools/recorder/storm.h"

namespace pv::testing {

inline constexpr int kStormTickFrames = 2205;  // 100 ms

// One station of the network.
struct StormStation {
  std::string name;
  double latitude = 0, longitude = 0;
  double bearingSigma = 0;  // degrees
  double clockPpm = 0;
  // Site error, degrees: quadrantal * sin(2 b + quadrantalPhase), b the
  // true bearing.
  double quadrantal = 0;
  double quadrantalPhase = 0;
};

// The storm every station hears: the area between and around the stations
// of the accuracy tests.
inline recorder::Config SharedStormConfig(const StormStation& s, double rate, uint32_t seed) {
  recorder::Config c;
  c.source = recorder::SourceKind::kStorm;
  c.storm = recorder::StormKind::kShared;
  c.areaSouth = 46.0;
  c.areaNorth = 53.5;
  c.areaWest = 1.0;
  c.areaEast = 15.0;
  c.rate = rate;
  c.seed = seed;
  c.amplitude = 60000;
  c.noise = 20;
  c.latitude = s.latitude;
  c.longitude = s.longitude;
  c.bearingSigma = s.bearingSigma;
  c.clockPpm = s.clockPpm;
  c.quadrantal = s.quadrantal;
  c.quadrantalPhase = s.quadrantalPhase;
  return c;
}

// A located strike and what it was made of.
struct LocatedRecord {
  int station = 0;         // the station that located it
  int peer = 0;            // the station of the slot that located it
  double seconds = 0;      // simulated seconds since the start
  double latitude = 0;     // as located
  double longitude = 0;    // -180..180
  uint64_t localStrike = 0;   // the strike the station's own detection belongs to (0: none)
  uint64_t remoteStrike = 0;  // the strike the peer's detection belongs to (0: none)
  double errorKm = -1;     // from the local detection's strike; -1 when it has none
};

class StormNetwork {
 public:
  // The stations start together at true time `startNs` of the storm.
  StormNetwork(const std::filesystem::path& root, const std::vector<StormStation>& stations, double rate,
               uint32_t seed, const std::vector<std::tuple<std::string, std::string, std::string>>& settings = {},
               int64_t startNs = 13089600LL * recorder::kNsPerS)
      : stations_(stations) {
    const double start = MakeDate(2026, 6, 1, 12, 0, 0);
    for (std::size_t i = 0; i < stations.size(); ++i) {
      std::vector<std::string> lines;
      std::vector<int> peers;
      for (std::size_t j = 0; j < stations.size(); ++j) {
        if (j == i) continue;
        const StormStation& o = stations[j];
        lines.push_back(StationListLine(static_cast<int>(lines.size()) + 1, o.name,
                                        "127.2.0." + std::to_string(100 + j), o.latitude, o.longitude));
        peers.push_back(static_cast<int>(j));
      }
      StationSetup setup;
      setup.name = stations[i].name;
      setup.latitude = stations[i].latitude;
      setup.longitude = stations[i].longitude;
      setup.stationList = StationListFile(lines);
      setup.startTime = start;
      setup.settings = {{"ClientSocket", "Tag 0", peers.size() > 0 ? "1" : ""},
                        {"ClientSocket", "Tag 1", peers.size() > 1 ? "2" : ""},
                        {"Setting", "MapperIndex", "1"}};
      for (const auto& s : settings) setup.settings.push_back(s);
      auto node = std::make_unique<Node>();
      node->peers = peers;
      node->rig = std::make_unique<StationRig>(root / ("station" + std::to_string(i)), setup);
      node->source = std::make_unique<recorder::SharedStormSource>(SharedStormConfig(stations[i], rate, seed), startNs);
      nodes_.push_back(std::move(node));
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      Node& n = *nodes_[i];
      n.rig->Start();
      Station& s = n.rig->station;
      s.road.onLocalDetection = [this, i](const LocalDetection& d) { nodes_[i]->outbox.push_back(d); };
      s.locationHandlers.onLocated = [this, i](const ClassMapper& slot, const LocatedStrike& l) {
        Record(static_cast<int>(i), slot, l);
      };
    }
    frames_.resize(kStormTickFrames);
  }

  StationRig& rig(int i) { return *nodes_[static_cast<std::size_t>(i)]->rig; }
  Station& station(int i) { return rig(i).station; }
  // The station of slot `slot` at station i.
  int PeerOf(int i, int slot) const { return nodes_[static_cast<std::size_t>(i)]->peers[static_cast<std::size_t>(slot - 1)]; }
  // The slot under which station i lists station j.
  int SlotOf(int i, int j) const {
    const auto& p = nodes_[static_cast<std::size_t>(i)]->peers;
    return static_cast<int>(std::find(p.begin(), p.end(), j) - p.begin()) + 1;
  }

  double Seconds() const { return ticks_ / 10.0; }

  // The processor time this thread spent in station i's detection ticks
  // and in its handling of the lines it received, in seconds.
  double CpuSeconds(int i) const { return nodes_[static_cast<std::size_t>(i)]->cpuSeconds; }

  // Runs every station but `keep` for `steps` steps now, keeping the lines
  // each sends to `keep` at each step, and lets them go; from then on, each
  // Step() runs `keep` alone and hands it what the others sent at that
  // step, in the same order as before. A station's own detections do not
  // depend on what it receives, so `keep` gets exactly the lines it would
  // have got; only its thread no longer runs the other stations between
  // its ticks (as on a real station, whose peers run elsewhere).
  void Prerecord(int keep, long steps) {
    const auto k = static_cast<std::size_t>(keep);
    replayed_.assign(static_cast<std::size_t>(steps), {});
    for (long step = 0; step < steps; ++step) {
      for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (i == k) continue;
        TickNode(*nodes_[i]);
      }
      for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (i == k) continue;
        Node& from = *nodes_[i];
        for (const LocalDetection& d : from.outbox) {
          from.detected.push_back(d.sampleClock);
          replayed_[static_cast<std::size_t>(step)].push_back({SlotOf(keep, static_cast<int>(i)), LineOf(i, d)});
        }
        from.outbox.clear();
      }
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (i == k) continue;
      nodes_[i]->rig.reset();
      nodes_[i]->source.reset();
    }
    replayFor_ = keep;
    replayStep_ = 0;
  }

  // One 100 ms step of every station, then the exchange of the detections.
  void Step() {
    if (replayFor_ >= 0) {
      StepReplayed();
      return;
    }
    for (auto& n : nodes_) TickNode(*n);
    ++ticks_;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      Node& from = *nodes_[i];
      for (const LocalDetection& d : from.outbox) {
        from.detected.push_back(d.sampleClock);
        const std::string line = LineOf(i, d);
        for (std::size_t j = 0; j < nodes_.size(); ++j) {
          if (j == i) continue;
          const int slot = SlotOf(static_cast<int>(j), static_cast<int>(i));
          std::string text = line;
          Receive(*nodes_[j], slot, text);
        }
      }
      from.outbox.clear();
    }
  }

  void Run(double seconds) {
    const long steps = std::lround(seconds * 10);
    for (long k = 0; k < steps; ++k) Step();
  }

  const std::vector<LocatedRecord>& located() const {
    Resolve();
    return located_;
  }

  // The strike whose sferic starts where station i's pulse at `sample`
  // started (SampleClock counts from 1; the pulse starts within the first
  // frames of the sferic); 0 when none.
  uint64_t StrikeAt(int i, double sample) const {
    const recorder::Strike* s = HeardAt(i, sample);
    return s != nullptr ? s->number : 0;
  }
  // That strike itself; null when none.
  const recorder::Strike* HeardAt(int i, double sample) const {
    return HeardAmong(i, sample, nodes_[static_cast<std::size_t>(i)]->heard.size());
  }
  // The strikes station i detected.
  std::vector<uint64_t> DetectedStrikes(int i) const {
    std::vector<uint64_t> out;
    for (double sample : nodes_[static_cast<std::size_t>(i)]->detected) {
      if (const uint64_t n = StrikeAt(i, sample)) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  const recorder::Strike* Truth(int i, uint64_t number) const {
    for (const recorder::Strike& s : nodes_[static_cast<std::size_t>(i)]->heard)
      if (s.number == number) return &s;
    return nullptr;
  }

 private:
  struct Node {
    std::unique_ptr<StationRig> rig;
    std::unique_ptr<recorder::SharedStormSource> source;
    std::vector<int> peers;
    std::vector<LocalDetection> outbox;
    std::vector<recorder::Strike> heard;  // in frame order
    std::vector<double> detected;         // sample counts of the detections
    double cpuSeconds = 0;
  };

  // One 100 ms step of a station's own: its frames, the strikes it hears,
  // its detection tick (timed).
  void TickNode(Node& n) {
    Hear(n);
    const double t0 = ThreadCpuSeconds();
    n.rig->Tick(frames_);
    n.cpuSeconds += ThreadCpuSeconds() - t0;
  }

  // The frames of a station's next 100 ms and the strikes in them (not
  // timed: the storm is not the station's work).
  void Hear(Node& n) {
    n.source->Produce(frames_);
    for (const recorder::Strike& s : n.source->NewStrikes()) n.heard.push_back(s);
  }

  // A peer's line reaching station n on the client socket of `slot`
  // (timed); DataArrival may change the text.
  static void Receive(Node& n, int slot, std::string& text) {
    const double t0 = ThreadCpuSeconds();
    Deliver(n, slot, text);
    n.cpuSeconds += ThreadCpuSeconds() - t0;
  }
  static void Deliver(Node& n, int slot, std::string& text) {
    n.rig->station.network.DataArrival(static_cast<int16_t>(slot - 1), static_cast<int16_t>(slot), text);
  }

  // The line station i sends its peers for detection d.
  std::string LineOf(std::size_t i, const LocalDetection& d) const {
    const StormStation& me = stations_[i];
    return DetectionMessageLine(d.time, d.direction, d.sampleClock, d.energyDb, d.tickMs, me.latitude, me.longitude,
                                me.name, LocaleProfile::Dot());
  }

  // The station alone: its tick and the lines its peers sent at this step
  // are timed as one. Reading the thread's processor time is a system call
  // of a few microseconds here; reading it around every line as well would
  // charge the station with some 40 more of them a second than a station
  // that receives nothing.
  void StepReplayed() {
    Node& n = *nodes_[static_cast<std::size_t>(replayFor_)];
    Hear(n);
    const double t0 = ThreadCpuSeconds();
    n.rig->Tick(frames_);
    ++ticks_;
    const bool recorded = replayStep_ < static_cast<long>(replayed_.size());
    if (recorded) {
      for (auto& [slot, line] : replayed_[static_cast<std::size_t>(replayStep_)]) Deliver(n, slot, line);
      ++replayStep_;
    }
    n.cpuSeconds += ThreadCpuSeconds() - t0;
    for (const LocalDetection& d : n.outbox) n.detected.push_back(d.sampleClock);
    n.outbox.clear();
  }

  // Among the first `count` strikes station i heard.
  const recorder::Strike* HeardAmong(int i, double sample, std::size_t count) const {
    const auto& heard = nodes_[static_cast<std::size_t>(i)]->heard;
    const auto end = heard.begin() + static_cast<std::ptrdiff_t>(count);
    const auto it = std::lower_bound(heard.begin(), end, sample - 60.0,
                                     [](const recorder::Strike& s, double v) { return static_cast<double>(s.frame) < v; });
    if (it != end && static_cast<double>(it->frame) <= sample + 10.0) return &*it;
    return nullptr;
  }

  // A located strike as the station reported it, with the pulses it was
  // made of and how many strikes each station had heard by then.
  struct Located {
    LocatedRecord record;
    double localSample = 0;
    double remoteSample = 0;
    std::size_t heardLocal = 0;
    std::size_t heardRemote = 0;
  };

  // This runs inside the station's measured time, for every strike
  // located: it only keeps what it is given. The strikes are looked up
  // when the records are read, among those heard by the time of the
  // record, so that strikes heard later cannot change the answer.
  void Record(int i, const ClassMapper& slot, const LocatedStrike& l) {
    Located k;
    LocatedRecord& r = k.record;
    r.station = i;
    r.peer = PeerOf(i, slot.MapperIndex);
    r.seconds = Seconds();
    r.latitude = l.StrikeLatitude;
    r.longitude = l.StrikeLongitude > 180 ? l.StrikeLongitude - 360 : l.StrikeLongitude;
    int16_t last = -1;
    k.localSample = slot.Corr->dLocalTime(last);
    last = -1;
    k.remoteSample = slot.Corr->dRemoteTime(last);
    k.heardLocal = nodes_[static_cast<std::size_t>(i)]->heard.size();
    k.heardRemote = nodes_[static_cast<std::size_t>(r.peer)]->heard.size();
    pending_.push_back(k);
  }

  void Resolve() const {
    for (const Located& k : pending_) {
      LocatedRecord r = k.record;
      const recorder::Strike* own = HeardAmong(r.station, k.localSample, k.heardLocal);
      r.localStrike = own != nullptr ? own->number : 0;
      const recorder::Strike* remote = HeardAmong(r.peer, k.remoteSample, k.heardRemote);
      r.remoteStrike = remote != nullptr ? remote->number : 0;
      if (own != nullptr)
        r.errorKm = recorder::SphericalDistanceKm(own->latitude, own->longitude, r.latitude, r.longitude);
      located_.push_back(r);
    }
    pending_.clear();
  }

  std::vector<StormStation> stations_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<StereoFrame> frames_;
  mutable std::vector<LocatedRecord> located_;  // resolved from pending_ when read
  mutable std::vector<Located> pending_;
  long ticks_ = 0;
  // Prerecord's lines, by step: (slot, line).
  std::vector<std::vector<std::pair<int, std::string>>> replayed_;
  int replayFor_ = -1;
  long replayStep_ = 0;
};

// The figures of the located strikes of one station with one peer.
struct Accuracy {
  int located = 0;       // strikes located
  int bothDetected = 0;  // strikes both stations detected
  int correct = 0;       // located strikes whose two detections belong to one strike
  int wrong = 0;         // located more than 200 km from the strike of the own detection
  double medianKm = 0, p90Km = 0;
  double firstSeconds = -1;  // when the first strike was located
};

inline Accuracy Measure(const StormNetwork& net, int station, int peer) {
  Accuracy a;
  std::vector<double> errors;
  std::vector<uint64_t> found;
  for (const LocatedRecord& r : net.located()) {
    if (r.station != station || r.peer != peer) continue;
    ++a.located;
    if (a.firstSeconds < 0) a.firstSeconds = r.seconds;
    if (r.localStrike != 0 && r.localStrike == r.remoteStrike) {
      ++a.correct;
      found.push_back(r.localStrike);
    }
    if (r.errorKm < 0 || r.errorKm > 200) ++a.wrong;
    errors.push_back(r.errorKm < 0 ? 1e9 : r.errorKm);
  }
  std::sort(errors.begin(), errors.end());
  if (!errors.empty()) {
    a.medianKm = errors[errors.size() / 2];
    a.p90Km = errors[errors.size() * 9 / 10];
  }
  const std::vector<uint64_t> mine = net.DetectedStrikes(station);
  const std::vector<uint64_t> theirs = net.DetectedStrikes(peer);
  std::vector<uint64_t> both;
  std::set_intersection(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(both));
  a.bothDetected = static_cast<int>(both.size());
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  a.correct = static_cast<int>(found.size());
  return a;
}

}  // namespace pv::testing
