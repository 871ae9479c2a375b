#pragma once
// The station's side of the pulse detector.
//
// As the detector's host it gives the detector the wall clock, the tick
// stopwatch, the dead-time timer, the two trigger pictures and the read-outs
// of the window (the pulse count, the peak display, the clip indicator and
// the noise read-outs). As the tick's client it runs the detector on every
// frame and passes every finished detection to the detection road
// (station/detectionroad.h), which hands it on.
//
// Per frame nothing here allocates or formats text: the detector calls the
// host only at pulse starts and ends, at noise steps and while a trigger
// picture draws.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/form.h"
#include "core/services.h"
#include "core/stopwatch.h"
#include "detection/detectionlog.h"
#include "detection/detector.h"
#include "detection/displays.h"
#include "detection/tick.h"
#include "network/network.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/proc.h"
#include "platform/timer.h"
#include "station/detectionroad.h"

namespace pv {

// Length of the dead time after a pulse while "Inhibit 200 mS" is checked.
inline constexpr int kDeadTimeMs = 200;
// A bearing on the read-outs, with the degree sign in the program's code page.
inline constexpr const char* kDegreePattern = "000.0 \xB0";
struct DetectionHandlersEnv {
  DetectorState& detector;
  FormControls& form;
  ReportEnv& report;  // the trigger pictures report through it
  const Services& services;  // the clock and the locale of the read-outs
  // The tick stopwatch; made at start-up.
  std::unique_ptr<CStopWatchMM>& stopWatchTimer1;
  Timer& timerDelay;
  // The network's two duties in every tick: a ping left open too long and
  // the send pump.
  NetworkHandlers& network;
  // Hands a finished detection on, each hand-off a statement of the tick.
  DetectionRoad& road;
};

class DetectionHandlers final : public TickClient, public DetectorHost {
 public:
  explicit DetectionHandlers(DetectionHandlersEnv env);
  DetectionHandlers(const DetectionHandlers&) = delete;
  DetectionHandlers& operator=(const DetectionHandlers&) = delete;

  // ---- the tick's client -------------------------------------------------
  // Closes a ping left open too long.
  void CloseStalePing() override;
  // One step of the send pump at the end of every tick.
  void SendPump() override;
  // The peak display's "no peak" level: 0 becomes -100 dB.
  void TickStarted() override;
  bool ProcessFrame(int16_t left, int16_t right, int32_t sampleClock) override;
  // Hands the detection that just ended on, each hand-off a statement of
  // the tick (reported once per error number, Retry runs it again).
  void PulseEnded(Proc& p) override;

  // ---- the detector's host -------------------------------------------------
  double Now() override;
  int32_t TickElapsedMs() override;
  void SetDeadTimeTimer(bool enabled) override;
  ScopeCanvas* AmplitudePicture() override { return &picture2_; }
  ScopeCanvas* XYPicture() override { return &picture3_; }
  // Text2 shows the pulse count.
  void PulseStarted(const DetectorState& d) override;
  // The clip indicator: the "Amplitude" caption turns red for a clipped peak.
  void PulseEnded(const DetectorState& d) override;
  // Text5 shows the peak level, its direction and its time.
  void PeakChanged(const DetectorState& d) override;
  // The automatic threshold, the detection threshold and the automatic
  // threshold in whole dB.
  void NoiseStepDone(const DetectorState& d) override;

  // ---- window events --------------------------------------------------------
  // End of the dead time.
  void TimerDelay_Timer();
  // Reset of the peak display; its text stays until the next stronger pulse.
  void Text5_DblClick();

 private:
  DetectionHandlersEnv e_;
  PictureScopeCanvas picture2_;  // amplitude
  PictureScopeCanvas picture3_;  // x-y
};

}  // namespace pv
