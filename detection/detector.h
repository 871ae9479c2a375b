#pragma once
// The pulse detector: for every frame of the sample file it shapes the two
// antenna samples (antenna options, high-pass), follows the noise and the
// automatic threshold, and runs the pulse state machine. At a pulse's end it
// fits the pulse's axis (ClassLKK) for the bearing, sums the excess amplitude
// into an energy in dB and updates the peak display.
//
// Everything the detector keeps lives in one DetectorState, so a pulse can
// span any number of ticks and files, and two detectors can run side by
// side. What belongs to the window (the clock, the tick stopwatch, the dead
// time timer, the read-outs and the two trigger pictures) is reached through
// DetectorHost; a default host draws and shows nothing.
//
// Per frame the detector does a fixed, small amount of work and never
// allocates: the trigger pictures' rings are arrays inside the state, the
// line fit keeps running sums, the noise statistics run on every 1000th
// sub-threshold frame only, and the host is called only at pulse starts,
// pulse ends, noise steps and for the 99 frames a trigger picture draws.
#include <array>
#include <cstdint>
#include <numbers>

#include "core/median.h"
#include "core/settingskeys.h"
#include "detection/linefit.h"
#include "detection/notchfilter.h"

namespace pv {

// ln 10 as the program holds it: in single precision. Every dB conversion of
// the detector uses this value, never an exact power of ten.
inline constexpr double Ln10 = static_cast<double>(static_cast<float>(std::numbers::ln10));
// 0 dB: 32768 x 99 linear units.
inline constexpr double kFullScale = 32768.0 * 99.0;
// Energy of a pulse whose excess sum is not positive.
inline constexpr double kNoEnergyDb = -100.0;

// The linear value of a level L dB below full scale: exp(-L / 20 x Ln10) x 3244032.
// Raises 6 when it overflows.
double LinearFromDb(double levelDb);
// The level of a linear value v in dB below full scale: -20 ln(v / 3244032) / Ln10.
// Raises 5 for v <= 0.
double DbBelowFullScale(double v);

// Colours the detector draws with (red in the low byte).
inline constexpr int32_t kScopeAmplitudeColour = 255;    // red
inline constexpr int32_t kScopeXYColour = 255 * 256;     // green
inline constexpr int32_t kAxisMarkColour = 255 * 65536;  // blue
inline constexpr int32_t kAxisEraseColour = 64 * 65536;  // the x-y picture's dark blue

// ---- trigger pictures -------------------------------------------------
// A trigger picture keeps running rings of the last 100 values; arming it
// at a pulse start draws the next 99 frames with a 30 % pre-trigger, then it
// freezes until the next start. Only the ring writes happen while frozen.

// What the trigger pictures draw on, in the picture's own scale.
class ScopeCanvas {
 public:
  virtual ~ScopeCanvas() = default;
  virtual int32_t BackColor() const = 0;
  virtual void PSet(double x, double y, int32_t colour) = 0;
  virtual void Line(double x1, double y1, double x2, double y2, int32_t colour) = 0;
};

inline constexpr int16_t kScopeLength = 100;

struct ScopeState {
  std::array<double, kScopeLength> values{};     // ring of values x 10
  std::array<double, kScopeLength + 1> shown{};  // trace as drawn, by position
  int16_t write = 0;                             // next ring slot to write
  int16_t show = 0;                              // next display position
  int16_t toDraw = 0;                            // positions still to draw; 0 = frozen
};

struct ScopeStateXY {
  std::array<double, kScopeLength> valuesX{}, valuesY{};
  std::array<double, kScopeLength + 1> shownX{}, shownY{};
  int16_t write = 0;
  int16_t show = 0;
  int16_t toDraw = 0;
};

// Feeds one value (clamped to 6300, stored x 10). pic may be null: the
// value is stored and the display state moves on, but nothing is drawn.
void ScopeTrigger(ScopeState& st, ScopeCanvas* pic, double value, int32_t colour, bool lines);
void ScopeTriggerStart(ScopeState& st, ScopeCanvas* pic);
// Feeds one (x, y) pair, each clamped to -2400..2400 and stored x 10; the
// picture shows y across and x up.
void ScopeTriggerXY(ScopeStateXY& st, ScopeCanvas* pic, double x, double y, int32_t colour,
                    bool lines);
void ScopeTriggerXYStart(ScopeStateXY& st, ScopeCanvas* pic);

// ---- settings the detector reads ----------------------------------------
// DetectorSettings (core/settingskeys.h): the antenna and filter options and
// the thresholds, which the settings editors keep.

// ---- the detector's state ----------------------------------------------

struct DetectorState;

// What the detector needs from the window and the clock. Every member has a
// do-nothing default, so a test overrides only what it looks at.
class DetectorHost {
 public:
  virtual ~DetectorHost() = default;
  // Current date and time (day count): the time of a pulse end and of a new peak.
  virtual double Now() { return 0.0; }
  // Milliseconds since the detection tick began (the tick stopwatch).
  virtual int32_t TickElapsedMs() { return 0; }
  // Enables or disables the 200 ms dead-time timer (TimerDelay).
  virtual void SetDeadTimeTimer(bool /*enabled*/) {}
  // The trigger pictures; null draws nothing. Asked only while one draws.
  virtual ScopeCanvas* AmplitudePicture() { return nullptr; }
  virtual ScopeCanvas* XYPicture() { return nullptr; }
  // A pulse began: PulseCount has grown, dPulseSample and dPulseTickMs are set.
  virtual void PulseStarted(const DetectorState&) {}
  // A pulse ended; its results are in the state (bClipped for the clip
  // indicator). Called before the caller sees the pulse end.
  virtual void PulseEnded(const DetectorState&) {}
  // The peak display changed (PeakLevel, PeakDirection, PeakTime).
  virtual void PeakChanged(const DetectorState&) {}
  // A noise step ran: AutoThreshold, iAutoThresholdDb and the detection
  // threshold it ran with (DetectionThreshold, not yet replaced by the
  // automatic one) are ready for the read-outs.
  virtual void NoiseStepDone(const DetectorState&) {}
};

struct DetectorState {
  // Defaults: threshold from TresholdQuotient, noise level seeded from it,
  // noise window started with 27 values.
  DetectorState();
  explicit DetectorState(const DetectorSettings& settings);

  DetectorSettings opt;

  // Threshold and noise.
  int32_t DetectionThreshold = 0;  // linear units; pulses are tested against it
  double NoiseLevel = 0.0;         // smoothed noise level, linear units
  int32_t AutoThreshold = 0;       // threshold derived from NoiseLevel
  int32_t AutoThresholdFloor = 0;  // MinAuto in linear units
  int32_t AutoThresholdMax = 0;    // largest / smallest AutoThreshold since the
  int32_t AutoThresholdMin = 0;    //   noise log last reset them
  int32_t iAutoThresholdDb = 0;    // whole dB value of AutoThreshold (read-out)
  ClassMedian cNoiseMedian;        // 27 sampled sub-threshold amplitudes
  int16_t iNoiseCount = 0;         // sub-threshold frames, 0..999

  // The current frame, after options and filter.
  double dX = 0.0, dY = 0.0;  // x from the north-south, y from the east-west channel
  double dAmplitude = 0.0;

  // The pulse.
  int32_t PulseFrames = 0;  // 0 while idle, else frames of the pulse so far
  int32_t PulseCount = 0;   // pulses started since start-up or the last clear
  bool InhibitFlag = false;
  double dPeakAmplitude = 0.0;
  double dPeakX = 0.0, dPeakY = 0.0;  // the largest frame below 32500
  double dExcessSum = 0.0;
  double dPulseSample = 0.0;  // SampleClock at the pulse start
  double dPulseTickMs = 0.0;  // ms since the tick began, at the pulse start
  ClassLKK cLineFit;
  ClassNotchFilter cNotchX, cNotchY;

  // Results of the last pulse end.
  double dDirection = 0.0;  // degrees clockwise from north, 0 to below 360
  double dEnergyDb = 0.0;
  double LastPulseTime = 0.0;
  double dFitError = 0.0;             // percent
  int32_t iFitPoints = 0;             // cLineFit.N
  double dLineA = 0.0, dLineB = 0.0;  // the fitted axis x = A y + B
  bool bClipped = false;              // peak above 32500: the clip indicator turns red

  // Peak display.
  double PeakLevel = kNoEnergyDb;
  double PeakDirection = 0.0;
  double PeakTime = 0.0;
  // Axis marks last drawn on the x-y picture.
  double dAxisMarkX = 0.0, dAxisMarkY = 0.0;

  // Trigger pictures.
  ScopeState scopeAmplitude;
  ScopeStateXY scopeXY;
};

// One detection of this station, as the detector leaves it at a pulse end:
// what the hand-offs of a detection read.
struct LocalDetection {
  double time = 0.0;         // wall clock at the pulse end (day count)
  double sampleClock = 0.0;  // SampleClock at the pulse start
  int32_t tickMs = 0;        // ms since the detection tick began, at the pulse start
  double direction = 0.0;    // degrees clockwise from north, 0 to below 360
  double energyDb = 0.0;
  double fitError = 0.0;     // percent
  int32_t fitPoints = 0;     // points of the line fit
  bool clipped = false;      // the peak was above the clip level
};

// The detection of the pulse that just ended (ProcessFrame returned true).
LocalDetection LastDetection(const DetectorState& s);

// DetectionThreshold := the linear value of TresholdQuotient dB (to nearest,
// halves to even). Raises 6 when that does not fit.
void UpdateThreshold(DetectorState& s);

// The automatic threshold's range since the noise log's last line starts
// again at the detection threshold.
void ResetThresholdRange(DetectorState& s);

// The automatic threshold for a noise level: floor(3 x noise) moved by
// offsetDb (a positive offset lowers it). Leaves quietly and returns the
// current DetectionThreshold when the arithmetic fails (no noise, a value
// out of range).
int32_t ThresholdFromNoise(const DetectorState& s, double noise, int32_t offsetDb);

// The noise level that ThresholdFromNoise turns into `threshold`. Raises 5
// for a threshold <= 0, 6 on overflow.
double NoiseFromThreshold(int32_t threshold, int32_t offsetDb);

// One frame: left (north-south) and right (east-west) samples and the
// SampleClock value of this frame. True when the frame ended a pulse; the
// results are then in the state.
bool ProcessFrame(DetectorState& s, DetectorHost& host, int16_t left, int16_t right,
                  int32_t sampleClock);

// End of the dead time: stops the timer and lets pulses start again.
void TimerDelay_Timer(DetectorState& s, DetectorHost& host);

// Reset of the peak display.
void Text5_DblClick(DetectorState& s);

}  // namespace pv
