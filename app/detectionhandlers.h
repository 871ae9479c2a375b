#pragma once
// The station's side of the pulse detector.
//
// As the detector's host it gives the detector the wall clock, the tick
// stopwatch, the dead-time timer, the two trigger pictures and the read-outs
// of the window (the pulse count, the peak display, the clip indicator and
// the noise read-outs). As the tick's client it runs the detector on every
// frame and hands every finished detection on, in this order: the daily
// detection log, the sample-clock rate model, the two text read-outs, the
// direction display, the displayed range boxes, the opposite direction when
// "Mod 180" is set, and the 24-hour history for a good line fit.
//
// Per frame nothing here allocates or formats text: the detector calls the
// host only at pulse starts and ends, at noise steps and while a trigger
// picture draws.
#include <cstdint>

#include "detection/detector.h"
#include "detection/displays.h"
#include "detection/tick.h"
#include "platform/proc.h"

namespace pv {

class Station;

// Length of the dead time after a pulse while "Inhibit 200 mS" is checked.
inline constexpr int kDeadTimeMs = 200;
// A fit error below this percentage puts the detection on the history.
inline constexpr double kHistoryFitErrorLimit = 10.0;

class DetectionHandlers final : public TickClient, public DetectorHost {
 public:
  explicit DetectionHandlers(Station& s);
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
  // The hand-offs of the detection that just ended, each a statement of the
  // tick (reported once per error number, Retry runs it again).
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
  Station& s_;
  PictureScopeCanvas picture2_;  // amplitude
  PictureScopeCanvas picture3_;  // x-y
};

}  // namespace pv
