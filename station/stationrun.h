#pragma once
#include <functional>

#include "platform/termsignals.h"
#include "station/startup.h"

namespace pv {

// The station's run from start-up to its one shut-down, and the one way to
// stop it, with a window or without: SIGTERM, SIGINT and closing the window
// all come to Stop().
//
// Start-up lets events run (the splash paints; with a window, an error box
// waits for its answer), so a request to stop can come before the files
// are read. Shut-down then would write the empty state over them, and its
// end of the event loop would come before the loop runs, leaving a station
// that nothing stops. So a request during start-up waits for start-up to end
// and is then answered with the usual saves.
class StationRun {
 public:
  // Takes SIGTERM and SIGINT from here on.
  explicit StationRun(LifeCycle& life);
  StationRun(const StationRun&) = delete;
  StationRun& operator=(const StationRun&) = delete;

  // Runs start-up, then `started` (the start line); a stop asked for
  // meanwhile is answered after them. True when the station has
  // stopped by then: its event loop must not run.
  bool Start(const std::function<void()>& started = {});

  // Shut-down (the saves, then the end of the event loop), at once or, while
  // start-up runs, at its end. Once only: later requests, also one that
  // comes while the saves run, find it under way. From then on SIGTERM and
  // SIGINT are ignored until the program ends.
  void Stop();

  bool Stopped() const { return phase_ == Phase::kStopped; }

 private:
  enum class Phase { kStarting, kRunning, kStopping, kStopped };

  LifeCycle& life_;
  Phase phase_ = Phase::kStarting;
  bool asked_ = false;  // a stop asked for while start-up ran
  TerminationSignals signals_;
};

}  // namespace pv
