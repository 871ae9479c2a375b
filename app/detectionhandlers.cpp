#include "app/detectionhandlers.h"

#include <string>

#include "app/station.h"
#include "core/stopwatch.h"
#include "core/textutil.h"
#include "detection/detectionlog.h"
#include "platform/checked.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr int kErrObjectNotSet = 91;
constexpr uint32_t kClippedColour = 0x0000FF;    // red
constexpr uint32_t kUnclippedColour = 0xFFFFFF;  // white
// The degree sign in the program's code page.
constexpr const char* kDegreePattern = "000.0 \xB0";

bool Checked(const CheckBox& box) { return box.Value() == 1; }

}  // namespace

DetectionHandlers::DetectionHandlers(Station& s)
    : s_(s),
      picture2_(s.form.Picture2, "ScopeTrigger", s.report),
      picture3_(s.form.Picture3, "ScopeTriggerXY", s.report) {}

// ---- the tick's client -------------------------------------------------------

void DetectionHandlers::CloseStalePing() { s_.network.CloseStalePing(); }

void DetectionHandlers::SendPump() { s_.network.Timer6_Timer(); }

void DetectionHandlers::TickStarted() {
  if (s_.detector.PeakLevel == 0) s_.detector.PeakLevel = kNoEnergyDb;
}

bool DetectionHandlers::ProcessFrame(int16_t left, int16_t right, int32_t sampleClock) {
  return pv::ProcessFrame(s_.detector, *this, left, right, sampleClock);
}

void DetectionHandlers::PulseEnded(Proc& p) {
  Station& s = s_;
  FormControls& f = s.form;
  const SettingsMirrors& m = s.settings;
  const DetectorState& d = s.detector;

  p([&] {
    FileUpdate(s.report, d.LastPulseTime, d.dDirection, d.dEnergyDb, d.dPulseSample,
               CLng(d.dPulseTickMs));
  });
  p([&] {
    s.network.QueueDetectionMessage(d.LastPulseTime, d.dDirection, d.dEnergyDb, d.dPulseSample,
                                    CLng(d.dPulseTickMs));
  });
  p([&] {
    if (!s.cClockDrift) Raise(kErrObjectNotSet);
    s.cClockDrift->Update(PreciseNow(s.preciseTime, s.clock), d.dPulseSample);
  });
  // Then every client socket that carries a station tag hands the detection
  // to the mapper of its slot as the local side of a pair, shows the slot's
  // clock figures and sends a located strike to the link viewer; and a
  // located strike goes to the alarm. Those come with the station slots,
  // the network and the alarm.

  p([&] {
    f.Text3.SetText(Format(d.dDirection, kDegreePattern, s.locale) + "  " +
                    Format(d.dFitError, "0.0 ", s.locale) + "%  N:" +
                    Format(d.iFitPoints, "0", s.locale));
  });
  p([&] {
    f.Text4.SetText(Format(d.dEnergyDb, "00.0 dB", s.locale) + "  " +
                    NumberText(d.dPulseSample, s.locale));
  });

  // The displays below show this direction. With "Display angle
  // corrections" checked it becomes the calibrated bearing (slot 0's
  // calibration table plus the local correction angle) once the station
  // slots exist; the log and the rate model above keep the measured one.
  const double direction = d.dDirection;
  const bool remoteShow = Checked(f.OptionRemoteShow);
  if (!remoteShow) {
    p([&] {
      RadarUpdate(s.trail, f.Picture1, f.Picture9, direction, d.dEnergyDb, m.iDisplayAmpMin,
                  m.iDisplayAmpMax, kLocalPulseColour, s.report);
    });
  }
  // Writing the range boxes runs their editors, which keep the range valid.
  p([&] { f.txtMindB.SetText(std::to_string(m.iDisplayAmpMin) + " dB"); });
  p([&] { f.txtMaxdB.SetText(std::to_string(m.iDisplayAmpMax) + " dB"); });
  if (d.opt.Mod180 && !remoteShow) {
    p([&] {
      RadarUpdate(s.trail, f.Picture1, f.Picture9, direction + 180, d.dEnergyDb, m.iDisplayAmpMin,
                  m.iDisplayAmpMax, kLocalPulseColour, s.report);
    });
  }
  if (d.dFitError < kHistoryFitErrorLimit) {
    p([&] {
      UpdateDisplay(s.clock.Now(), direction, d.dEnergyDb, m.iDisplayAmpMin, m.iDisplayAmpMax,
                    f.Picture5, s.colours, s.report);
    });
  }
}

// ---- the detector's host -------------------------------------------------------

double DetectionHandlers::Now() { return s_.clock.Now(); }

int32_t DetectionHandlers::TickElapsedMs() {
  // The tick does not read frames without its stopwatch.
  return s_.StopWatchTimer1 ? s_.StopWatchTimer1->ElapsedTime() : 0;
}

void DetectionHandlers::SetDeadTimeTimer(bool enabled) { s_.TimerDelay.SetEnabled(enabled); }

void DetectionHandlers::PulseStarted(const DetectorState& d) {
  s_.form.Text2.SetCaption(std::to_string(d.PulseCount));
}

void DetectionHandlers::PulseEnded(const DetectorState& d) {
  s_.form.Label4.SetForeColor(d.bClipped ? kClippedColour : kUnclippedColour);
}

void DetectionHandlers::PeakChanged(const DetectorState& d) {
  const LocaleProfile& loc = s_.locale;
  s_.form.Text5.SetText(Format(d.PeakLevel, "00.0", loc) + " dB   " +
                        Format(d.PeakDirection, kDegreePattern, loc) + "   " +
                        FormatDate(d.PeakTime, "HH:MM:SS", loc));
}

void DetectionHandlers::NoiseStepDone(const DetectorState& d) {
  FormControls& f = s_.form;
  f.txtSigmaNoise.SetText(std::to_string(d.AutoThreshold));
  f.txtlThreshold.SetText(std::to_string(d.DetectionThreshold));
  f.txtQ.SetText(std::to_string(d.iAutoThresholdDb));
}

// ---- window events ---------------------------------------------------------------

void DetectionHandlers::TimerDelay_Timer() { pv::TimerDelay_Timer(s_.detector, *this); }

void DetectionHandlers::Text5_DblClick() { pv::Text5_DblClick(s_.detector); }

}  // namespace pv
