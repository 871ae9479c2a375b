/*
 * Runs start-up, then a single shut-down (Form_Unload, then Form_Terminate), whichever way the
 * stop arrives.
 */
#include "station/stationrun.h"

namespace pv {

StationRun::StationRun(LifeCycle& life) : life_(life), signals_([this] { Stop(); }) {}

bool StationRun::Start(const std::function<void()>& started) {
  life_.Form_Initialize();
  phase_ = Phase::kRunning;
  if (started) started();
  if (asked_) Stop();
  return Stopped();
}

void StationRun::Stop() {
  // A stop during Form_Initialize only waits; Start() answers it afterwards.
  if (phase_ == Phase::kStarting) {
    asked_ = true;
    return;
  }
  if (phase_ != Phase::kRunning) return;
  // Set first, so a Stop() that arrives during the saves returns at once.
  phase_ = Phase::kStopping;
  life_.Form_Unload();
  life_.Form_Terminate();
  phase_ = Phase::kStopped;
  signals_.IgnoreLateSignals();
}

}  // namespace pv
