/*
 * Runs the pulse detector frame by frame on one DetectorState. ProcessFrame shapes the two samples
 * and then either takes a short path, which only counts the frame towards the noise step and feeds
 * the scope rings, or calls FrameInFull. FrameInFull may run NoiseStep, draw the armed trigger
 * pictures, start a pulse, follow it and call PulseEnd. PulseEnd turns the line fit, peak and
 * excess sum into a bearing and an energy and tells the host. Levels move between dB below full
 * scale and linear units through LinearFromDb and DbBelowFullScale, both built on the
 * single-precision Ln10.
 */
#include "detection/detector.h"

#include <algorithm>

#include <cmath>
#include <limits>

#include "core/globe.h"
#include "core/mathutil.h"
#include "platform/checked.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr int32_t kFitWindow = 99;       // points the line fit keeps
constexpr int32_t kMinPulseFrames = 99;  // a pulse ends at the earliest when this is passed
constexpr double kClipLevel = 32500.0;   // peaks at or above this are clipped
constexpr double kXYLimit = 32000.0;     // the x-y picture takes frames below this
constexpr double kEndFraction = 0.3;     // a pulse ends below this share of its peak
constexpr int16_t kNoiseEvery = 1000;    // noise step on every 1000th sub-threshold frame
// The median window holds 27 sampled amplitudes, and each noise step moves NoiseLevel 0.3 % of the
// way toward its target.
constexpr int32_t kNoiseWindow = 27;
constexpr double kNoiseSmoothing = 0.003;

// Counters that would overflow after a day or years of pulses stop at
// their largest value instead of wrapping into undefined behaviour.
void CountUp(int32_t& n) {
  if (n < std::numeric_limits<int32_t>::max()) ++n;
}

}  // namespace

// Example: 20 dB gives about exp(-ln 10) x 3244032, near 324403, and 0 dB gives full scale,
// 3244032. DbBelowFullScale below is its inverse.
double LinearFromDb(double levelDb) { return Exp(-levelDb / 20 * Ln10) * 32768 * 99; }

double DbBelowFullScale(double v) { return -20 * Log(v / 32768 / 99) / Ln10; }

// ---- trigger pictures ---------------------------------------------------

namespace {

// The ring slot written 30 % of the ring earlier than `write`.
int PreTriggerSlot(int write) {
  // Adding 70 before the modulo keeps the index positive: write 10 gives 80, which is 30 slots
  // behind it modulo 100.
  const int32_t k = CLng(write + kScopeLength * 0.7);
  return k % kScopeLength;
}

}  // namespace

void ScopeTrigger(ScopeState& st, ScopeCanvas* pic, double value, int32_t colour, bool lines) {
  // While drawing, the value stored 30 slots back replaces what position show held. Its old point
  // or segment is first painted in the background colour, so the trace moves on without a full
  // redraw.
  if (st.toDraw > 0) {
    const double old = st.values[PreTriggerSlot(st.write)];
    const int s = st.show;
    if (pic) {
      if (lines)
        pic->Line(s, st.shown[s], s + 1, st.shown[s + 1], pic->BackColor());
      else
        pic->PSet(s, st.shown[s], pic->BackColor());
    }
    st.shown[s] = old;
  }
  // Only the upper end is clamped: 6300 is stored as 63000.
  if (value > 6300) value = 6300;
  st.values[st.write] = value * 10;
  if (st.toDraw > 0) {
    const int s = st.show;
    if (pic) {
      if (lines)
        pic->Line(s - 1, st.shown[s - 1], s, st.shown[s], colour);
      else
        pic->PSet(s, st.shown[s], colour);
    }
    // After a start, show runs 1..99 and wraps to 0 just as toDraw reaches 0, so shown[s + 1]
    // stays within its 101 slots.
    st.show = static_cast<int16_t>(s + 1 == kScopeLength ? 0 : s + 1);
    --st.toDraw;
  }
  st.write = static_cast<int16_t>(st.write + 1 == kScopeLength ? 0 : st.write + 1);
}

void ScopeTriggerStart(ScopeState& st, ScopeCanvas* pic) {
  // Arms the picture for 99 positions. Drawing begins at position 1 because line mode reads
  // shown[s - 1]; the segment from position 0 is only erased.
  st.toDraw = kScopeLength - 1;
  st.show = 0;
  if (pic) pic->Line(0, st.shown[0], 1, st.shown[1], pic->BackColor());
  st.show = 1;
}

void ScopeTriggerXY(ScopeStateXY& st, ScopeCanvas* pic, double x, double y, int32_t colour,
                    bool lines) {
  if (st.toDraw > 0) {
    const int k = PreTriggerSlot(st.write);
    const double oldX = st.valuesX[k], oldY = st.valuesY[k];
    const int s = st.show;
    if (pic) {
      if (lines)
        pic->Line(st.shownY[s], st.shownX[s], st.shownY[s + 1], st.shownX[s + 1], pic->BackColor());
      else
        pic->PSet(st.shownY[s], st.shownX[s], pic->BackColor());
    }
    st.shownX[s] = oldX;
    st.shownY[s] = oldY;
  }
  // Unlike the amplitude picture, both ends of each coordinate are clamped.
  if (x > 2400) x = 2400;
  if (x < -2400) x = -2400;
  if (y > 2400) y = 2400;
  if (y < -2400) y = -2400;
  st.valuesX[st.write] = x * 10;
  st.valuesY[st.write] = y * 10;
  if (st.toDraw > 0) {
    const int s = st.show;
    if (pic) {
      if (lines)
        pic->Line(st.shownY[s - 1], st.shownX[s - 1], st.shownY[s], st.shownX[s], colour);
      else
        pic->PSet(st.shownY[s], st.shownX[s], colour);
    }
    st.show = static_cast<int16_t>(s + 1 == kScopeLength ? 0 : s + 1);
    --st.toDraw;
  }
  st.write = static_cast<int16_t>(st.write + 1 == kScopeLength ? 0 : st.write + 1);
}

void ScopeTriggerXYStart(ScopeStateXY& st, ScopeCanvas* pic) {
  st.toDraw = kScopeLength - 1;
  st.show = 0;
  if (pic) pic->Line(st.shownY[0], st.shownX[0], st.shownY[1], st.shownX[1], pic->BackColor());
  st.show = 1;
}

// ---- thresholds -----------------------------------------------------------

DetectorState::DetectorState() : DetectorState(DetectorSettings{}) {}

// The order matters: the threshold is set first, and NoiseLevel is seeded from it, so the
// automatic threshold starts near the configured one.
DetectorState::DetectorState(const DetectorSettings& settings) : opt(settings) {
  cNoiseMedian.Start(kNoiseWindow);
  UpdateThreshold(*this);
  NoiseLevel = NoiseFromThreshold(DetectionThreshold, opt.TresholdOffset);
}

void ResetThresholdRange(DetectorState& s) {
  s.AutoThresholdMax = s.DetectionThreshold;
  s.AutoThresholdMin = s.DetectionThreshold;
}

void UpdateThreshold(DetectorState& s) {
  s.DetectionThreshold = CLng(LinearFromDb(s.opt.TresholdQuotient));
}

int32_t ThresholdFromNoise(const DetectorState& s, double noise, int32_t offsetDb) {
  try {
    // Example: noise 1000 gives t = 3000, and an offset of 6 dB moves it to about 3000 x 0.5, near
    // 1504. A noise below 1/3 gives t = 0; Log then raises, and the catch keeps the current
    // threshold.
    const double t = Int(3 * noise);
    double level = -20 * Log(t / 32768 / 99) / Ln10;
    level = level + offsetDb;
    return CLng(LinearFromDb(level));
  } catch (const VbError&) {
    return s.DetectionThreshold;
  }
}

double NoiseFromThreshold(int32_t threshold, int32_t offsetDb) {
  const double level = DbBelowFullScale(threshold) - offsetDb;
  // Dividing by 3 undoes the 3 x noise of ThresholdFromNoise. Because of the floor there, a round
  // trip can come out slightly lower.
  return LinearFromDb(level) / 3;
}

namespace {

void NoiseStep(DetectorState& s, DetectorHost& host) {
  s.cNoiseMedian.Update(s.dAmplitude);
  const double sigma = std::sqrt(s.cNoiseMedian.Sigma());
  // Example: a NoiseLevel of 1000 with 5 sigma at 2000 becomes 1000 + 1000 x 0.003 = 1003.
  s.NoiseLevel = s.NoiseLevel + (5 * sigma - s.NoiseLevel) * kNoiseSmoothing;
  s.AutoThreshold = ThresholdFromNoise(s, s.NoiseLevel, s.opt.TresholdOffset);
  // The floor is recomputed on every step, so a changed MinAuto applies from the next step on.
  s.AutoThresholdFloor = CLng(LinearFromDb(s.opt.MinAuto));
  if (s.AutoThreshold < s.AutoThresholdFloor) s.AutoThreshold = s.AutoThresholdFloor;
  s.iAutoThresholdDb = CLng(Int(DbBelowFullScale(s.AutoThreshold)));
  // The host sees the step before DetectionThreshold is replaced below.
  host.NoiseStepDone(s);
  // 0 marks a range that has not started; after ResetThresholdRange both ends start at the
  // detection threshold instead.
  if (s.AutoThresholdMax == 0 || s.AutoThresholdMax < s.AutoThreshold)
    s.AutoThresholdMax = s.AutoThreshold;
  if (s.AutoThresholdMin == 0 || s.AutoThresholdMin > s.AutoThreshold)
    s.AutoThresholdMin = s.AutoThreshold;
  // Only with AutoDetectionWindow set does the automatic threshold become the one that pulses are
  // tested against.
  if (s.opt.AutoDetectionWindow) s.DetectionThreshold = s.AutoThreshold;
}

void PulseEnd(DetectorState& s, DetectorHost& host) {
  s.PulseFrames = 0;
  // The flag blocks new pulse starts until TimerDelay_Timer clears it.
  if (s.opt.Inhibit) {
    s.InhibitFlag = true;
    host.SetDeadTimeTimer(true);
  }
  // The fitted line gives the pulse's axis; the half-plane of the peak frame
  // in the (y, x) picture picks one of its two ends.
  const double a = VectorAngleDeg(s.dPeakY, s.dPeakX);
  const double offset = a > 180 ? 180 : 0;
  double A = 0, B = 0;
  s.cLineFit.GetABYX(A, B);
  s.dLineA = A;
  s.dLineB = B;
  double e = 0;
  s.cLineFit.GetFitError2(A, B, e);
  s.dFitError = e;
  s.iFitPoints = s.cLineFit.N;

  // The fit gives x = A y + B, so theta is the axis angle from the y (east-west) axis. Example: A
  // = 0 gives theta 0 and a bearing of 90, or 270 when the peak lies in the other half-plane; A =
  // 1 gives 45.
  const double theta = std::atan(A);
  const double pi = 4 * std::atan(1.0);
  if (ScopeCanvas* xy = host.XYPicture()) {
    // The marks of the previous pulse are painted over first, then redrawn at both ends of the new
    // axis at radius 20 x peak amplitude.
    xy->PSet(s.dAxisMarkX, s.dAxisMarkY, kAxisEraseColour);
    xy->PSet(-s.dAxisMarkX, -s.dAxisMarkY, kAxisEraseColour);
  }
  const double r = 20 * s.dPeakAmplitude;
  s.dAxisMarkX = r * std::sin(pi / 2 - theta);
  s.dAxisMarkY = r * std::cos(pi / 2 - theta);
  if (ScopeCanvas* xy = host.XYPicture()) {
    xy->PSet(s.dAxisMarkX, s.dAxisMarkY, kAxisMarkColour);
    xy->PSet(-s.dAxisMarkX, -s.dAxisMarkY, kAxisMarkColour);
  }

  s.dDirection = WrapToRange(90 - theta * kRadToDeg + offset, 360);
  s.bClipped = s.dPeakAmplitude > kClipLevel;
  // A sum that is not positive has no logarithm, so it gets kNoEnergyDb instead.
  if (s.dExcessSum <= 0)
    s.dEnergyDb = kNoEnergyDb;
  else
    s.dEnergyDb = 20 * std::log(s.dExcessSum / kFullScale) / Ln10;

  // A pulse only replaces the peak when its energy is strictly greater; an equal energy keeps the
  // older peak time and direction.
  if (s.dEnergyDb > s.PeakLevel) {
    s.PeakDirection = s.dDirection;
    s.PeakLevel = s.dEnergyDb;
    s.PeakTime = host.Now();
    host.PeakChanged(s);
  }
  s.LastPulseTime = host.Now();
  host.PulseEnded(s);
}

}  // namespace

namespace {

// A frozen scope only keeps its ring running, as ScopeTrigger stores the
// value, without drawing.
[[gnu::always_inline]] inline void RunRing(ScopeState& st, double amp) {
  st.values[st.write] = std::min(3 * amp, 6300.0) * 10;
  st.write = static_cast<int16_t>(st.write + 1 == kScopeLength ? 0 : st.write + 1);
}

[[gnu::always_inline]] inline void RunRing(ScopeStateXY& st, double x, double y) {
  st.valuesX[st.write] = std::clamp(x, -2400.0, 2400.0) * 10;
  st.valuesY[st.write] = std::clamp(y, -2400.0, 2400.0) * 10;
  st.write = static_cast<int16_t>(st.write + 1 == kScopeLength ? 0 : st.write + 1);
}

// Everything a frame may do: count towards the noise step, draw the
// triggered scopes, start, follow and end a pulse.
[[gnu::noinline]] bool FrameInFull(DetectorState& s, DetectorHost& host, double x, double y,
                                   double amp, double thr, int32_t sampleClock) {
  // A frame exactly at the threshold neither counts as noise nor starts a pulse.
  if (thr > amp) {
    if (++s.iNoiseCount == kNoiseEvery) {
      s.iNoiseCount = 0;
      NoiseStep(s, host);
    }
  }

  if (s.scopeAmplitude.toDraw > 0) {
    ScopeTrigger(s.scopeAmplitude, host.AmplitudePicture(), 3 * amp, kScopeAmplitudeColour, true);
  } else {
    RunRing(s.scopeAmplitude, amp);
  }
  // Frames at or above 32000 stay out of the x-y ring entirely, and its write index does not move.
  if (amp < kXYLimit) {
    if (s.scopeXY.toDraw > 0) {
      ScopeTriggerXY(s.scopeXY, host.XYPicture(), x, y, kScopeXYColour, false);
    } else {
      RunRing(s.scopeXY, x, y);
    }
  }

  // The starting frame falls through to the steps below as the pulse's first frame.
  if (thr < amp && s.PulseFrames == 0 && !s.InhibitFlag) {
    ScopeTriggerStart(s.scopeAmplitude, host.AmplitudePicture());
    ScopeTriggerXYStart(s.scopeXY, host.XYPicture());
    s.PulseFrames = 1;
    CountUp(s.PulseCount);
    s.dPeakX = x;
    s.dPeakY = y;
    s.dPeakAmplitude = amp;
    s.dExcessSum = amp - thr;
    s.dPulseSample = sampleClock;
    s.dPulseTickMs = host.TickElapsedMs();
    // The fit starts empty for every pulse.
    s.cLineFit.Init(kFitWindow);
    host.PulseStarted(s);
  }

  if (s.PulseFrames == 0) return false;

  if (amp > s.dPeakAmplitude) {
    s.dPeakAmplitude = amp;
    // A clipped frame still raises the peak amplitude, but it keeps the earlier peak position and
    // is left out of the fit.
    if (amp < kClipLevel) {
      s.dPeakX = x;
      s.dPeakY = y;
    }
  }
  if (thr <= amp) {
    s.dExcessSum += amp - thr;
    if (amp < kClipLevel) s.cLineFit.Update(y, x);
  } else if (s.PulseFrames < 5) {
    s.cLineFit.Update(y, x);
  }
  CountUp(s.PulseFrames);
  // A pulse lasts at least 100 frames. Example: with a peak of 10000, it ends at the first later
  // frame at or below 3000 or at or below the threshold.
  if (s.PulseFrames > kMinPulseFrames && (amp <= kEndFraction * s.dPeakAmplitude || amp <= thr)) {
    PulseEnd(s, host);
    return true;
  }
  return false;
}

}  // namespace

bool ProcessFrame(DetectorState& s, DetectorHost& host, int16_t left, int16_t right,
                  int32_t sampleClock) {
  // Antenna options, in 16-bit arithmetic: negating -32768 leaves -32768.
  int16_t xi = left;
  if (s.opt.CwCcw) xi = static_cast<int16_t>(-static_cast<int32_t>(xi));
  double x = xi;
  double y = right;
  // Add90 maps (x, y) to (y, -x), and Sub90 maps it to (-y, x). With both set they run in turn and
  // cancel out.
  if (s.opt.Add90) {
    const double t = x;
    x = y;
    y = -t;
  }
  if (s.opt.Sub90) {
    const double t = x;
    x = -y;
    y = t;
  }
  if (s.opt.HighPass) {
    x = s.cNotchX.Filter2(x);
    y = s.cNotchY.Filter2(y);
  }
  s.dX = x;
  s.dY = y;
  const double amp = std::sqrt(x * x + y * y);
  s.dAmplitude = amp;
  const double thr = s.DetectionThreshold;

  // Nearly every frame is below the threshold between pulses with both
  // scopes frozen: it only counts towards the noise step and keeps the
  // scope rings running. That path makes no calls and so saves no
  // registers; every other frame goes the whole way through FrameInFull.
  if (thr > amp && s.PulseFrames == 0 && s.scopeAmplitude.toDraw <= 0 &&
      s.scopeXY.toDraw <= 0 && s.iNoiseCount + 1 != kNoiseEvery) {
    // The iNoiseCount + 1 test above sends the 1000th sub-threshold frame through FrameInFull,
    // where the noise step runs.
    ++s.iNoiseCount;
    RunRing(s.scopeAmplitude, amp);
    if (amp < kXYLimit) RunRing(s.scopeXY, x, y);
    return false;
  }
  return FrameInFull(s, host, x, y, amp, thr, sampleClock);
}

void TimerDelay_Timer(DetectorState& s, DetectorHost& host) {
  host.SetDeadTimeTimer(false);
  // From the next frame on, an amplitude above the threshold can start a pulse again.
  s.InhibitFlag = false;
}

void Text5_DblClick(DetectorState& s) {
  // With PeakLevel back at -100, the next pulse end whose energy is above -100 dB sets a new peak.
  s.PeakLevel = kNoEnergyDb;
  s.PeakDirection = 0;
}

LocalDetection LastDetection(const DetectorState& s) {
  // The tick's stopwatch gave the start's milliseconds as a whole number.
  return {.time = s.LastPulseTime,
          .sampleClock = s.dPulseSample,
          .tickMs = static_cast<int32_t>(s.dPulseTickMs),
          .direction = s.dDirection,
          .energyDb = s.dEnergyDb,
          .fitError = s.dFitError,
          .fitPoints = s.iFitPoints,
          .clipped = s.bClipped};
}

}  // namespace pv
