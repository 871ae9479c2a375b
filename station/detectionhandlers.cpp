/*
 * Implements the station's detector host and tick client by forwarding each call to the
 * environment: the network's two tick duties, the detector's frame processing, the detection road
 * and the form's read-outs. The trigger pictures are built in the initializer list from e_.form
 * and e_.report, which works only because e_ is declared before picture2_ and picture3_; swapping
 * those members would build them from a moved-from environment.
 */
#include "station/detectionhandlers.h"

#include <string>
#include <utility>

#include "core/datetext.h"
#include "core/numbertext.h"

namespace pv {

namespace {

constexpr uint32_t kClippedColour = 0x0000FF;    // red
constexpr uint32_t kUnclippedColour = 0xFFFFFF;  // white

}  // namespace

DetectionHandlers::DetectionHandlers(DetectionHandlersEnv env)
    : e_(std::move(env)),
      picture2_(e_.form.Picture2, "ScopeTrigger", e_.report),
      picture3_(e_.form.Picture3, "ScopeTriggerXY", e_.report) {}

// ---- the tick's client -------------------------------------------------------

void DetectionHandlers::CloseStalePing() { e_.network.CloseStalePing(); }

void DetectionHandlers::SendPump() { e_.network.Timer6_Timer(); }

void DetectionHandlers::TickStarted() {
  // Zero counts as no peak yet and is replaced at each tick start; any other level, negative ones
  // included, is kept.
  if (e_.detector.PeakLevel == 0) e_.detector.PeakLevel = kNoEnergyDb;
}

bool DetectionHandlers::ProcessFrame(int16_t left, int16_t right, int32_t sampleClock) {
  // The pv:: qualifier calls the free detector function rather than this member, and *this is
  // passed as the host it calls back through.
  return pv::ProcessFrame(e_.detector, *this, left, right, sampleClock);
}

void DetectionHandlers::PulseEnded(Proc& p) {
  // Runs the road's steps under the tick's Proc, with the detection read back from the detector
  // state.
  e_.road.Local(p, LastDetection(e_.detector));
}

// ---- the detector's host -------------------------------------------------------

double DetectionHandlers::Now() { return e_.services.clock.Now(); }

int32_t DetectionHandlers::TickElapsedMs() {
  // The tick does not read frames without its stopwatch.
  return e_.stopWatchTimer1 ? e_.stopWatchTimer1->ElapsedTime() : 0;
}

void DetectionHandlers::SetDeadTimeTimer(bool enabled) { e_.timerDelay.SetEnabled(enabled); }

void DetectionHandlers::PulseStarted(const DetectorState& d) {
  e_.form.Text2.SetCaption(std::to_string(d.PulseCount));
}

void DetectionHandlers::PulseEnded(const DetectorState& d) {
  // The colour stays until the next pulse ends, so it always reflects the latest finished pulse.
  e_.form.Label4.SetForeColor(d.bClipped ? kClippedColour : kUnclippedColour);
}

void DetectionHandlers::PeakChanged(const DetectorState& d) {
  const LocaleProfile& loc = e_.services.locale;
  // The peak time shows only hours, minutes and seconds in the locale's form.
  e_.form.Text5.SetText(Format(d.PeakLevel, "00.0", loc) + " dB   " +
                        Format(d.PeakDirection, kDegreePattern, loc) + "   " +
                        FormatDate(d.PeakTime, "HH:MM:SS", loc));
}

void DetectionHandlers::NoiseStepDone(const DetectorState& d) {
  FormControls& f = e_.form;
  f.txtSigmaNoise.SetText(std::to_string(d.AutoThreshold));
  f.txtlThreshold.SetText(std::to_string(d.DetectionThreshold));
  f.txtQ.SetText(std::to_string(d.iAutoThresholdDb));
}

// ---- window events ---------------------------------------------------------------

void DetectionHandlers::TimerDelay_Timer() { pv::TimerDelay_Timer(e_.detector, *this); }

void DetectionHandlers::Text5_DblClick() { pv::Text5_DblClick(e_.detector); }

}  // namespace pv
