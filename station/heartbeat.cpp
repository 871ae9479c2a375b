#include "station/heartbeat.h"

#include <utility>

#include "core/datafile.h"
#include "detection/clockdrift.h"
#include "detection/detectionlog.h"
#include "detection/detector.h"
#include "location/mapper.h"

namespace pv {

namespace {

// The site learning's period.
constexpr int16_t kLearnEveryMinutes = 5;

}  // namespace

Heartbeat::Heartbeat(HeartbeatEnv env) : e_(std::move(env)) {}

void Heartbeat::Timer3_Timer() {
  Proc::run(e_.services.log.err, {.name = "Timer3_Timer", .mode = Mode::Skip},
            [&](Proc& p) { Second(p, *this, e_.network); });
}

// ---- every second ----------------------------------------------------------------------

void Heartbeat::ShowStationDirections(Proc& p) {
  p([&] { e_.locationHandlers.ShowStationDirections(); });
}

void Heartbeat::SaveStationList(Proc& p) {
  // Changes to the station list since the last second are written now, at
  // most once a second however often peers change it. A failed write is
  // asked for again; it is said in the error log once until one succeeds.
  StationList& list = *e_.location.stationList;
  if (stationListSaveFailing_) {
    stationListSaveFailing_ = !p([&] { list.StationListSavePending(); });
  } else {
    stationListSaveFailing_ = !SaveOrLog(p, e_.services.log, [&] { list.StationListSavePending(); });
  }
}

bool Heartbeat::MinuteTurned() {
  minuteCounter_ = static_cast<int16_t>((minuteCounter_ + 1) % 60);
  return minuteCounter_ == 0;
}

void Heartbeat::ColourStations(Proc& p) {
  p([&] { e_.stationChooser.UpdateStationColors(); });
}

void Heartbeat::DayChange(Proc& p) {
  p([&] { e_.publisher.Timer5_Timer(); });
}

// ---- the minute ---------------------------------------------------------------------------

void Heartbeat::ShowOwnClockFigure(Proc& p) {
  // The figure greetings carry for this station's sample clock.
  p([&] { Slot(e_.location.Mappers, 0).dClock = ClockFigure(e_.detection.cClockDrift.get()); });
}

void Heartbeat::ShowClockDrift(Proc& p) {
  p([&] { e_.locationHandlers.DisplayClockDrift(); });
}

void Heartbeat::WriteNoiseLog(Proc& p) {
  if (!e_.settings.NoiseLog) return;
  p([&] {
    WriteNoiseLine(e_.services.files, e_.services.clock.Now(), e_.services.locale, e_.detection.detector);
  });
}

void Heartbeat::ResetThresholdRange() { pv::ResetThresholdRange(e_.detection.detector); }

void Heartbeat::RepaintStrikes(Proc& p) {
  p([&] { e_.locationHandlers.RepaintStrikes(); });
}

void Heartbeat::Publish(Proc& p) {
  p([&] { e_.publisher.PublishPictures(); });
}

void Heartbeat::ScanShownStation(Proc& p) {
  // One step of the clock-drift scan for each connected client socket that
  // listens to the shown station, while "Scan" is checked.
  const int connected = e_.network.ConnectedClientsOf(e_.settings.MapperIndex);
  for (int k = 0; k < connected; ++k) {
    p([&] {
      if (e_.OptionScan.Value() != 0) e_.locationHandlers.ScanStep();
    });
  }
}

void Heartbeat::ReloadChangedFiles() {
  e_.locationHandlers.ReloadChangedFiles([this] { e_.map.UpdateMapPicture(); });
}

void Heartbeat::LearnSiteErrors(Proc& p) {
  // Counted while the setting is off too: "every five minutes of running".
  learnMinutes_ = static_cast<int16_t>((learnMinutes_ + 1) % kLearnEveryMinutes);
  if (learnMinutes_ != 0) return;
  p([&] { e_.calibration.LearnSiteErrorsTimed(); });
}

}  // namespace pv
