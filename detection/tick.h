#pragma once
// The station's main loop: the one-shot recorder start (Timer2_Timer) and
// the detection tick (Timer1_Timer) that consumes the recorder's sample file
// every 100 ms and feeds each frame on.
//
// The tick counts every whole frame it reads into SampleClock, the time base
// of every local detection, and passes the frame to the detector and each
// finished pulse to its hand-offs through a TickClient. The client is what
// later parts of the program plug in; without one the tick only counts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errorlog.h"
#include "core/form.h"
#include "core/services.h"
#include "core/stopwatch.h"
#include "detection/samplefile.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/proc.h"
#include "platform/timer.h"

namespace pv {

// SampleClock wraps to 0 here.
inline constexpr int32_t kSampleClockWrap = 2100000000;
// More frames than this in one sample file is shown as a warning.
inline constexpr int32_t kFramesWarning = 10000;

// The state the two handlers keep between calls.
struct DetectionTickState {
  // Frames read since start, modulo kSampleClockWrap.
  int32_t SampleClock = 0;
  // Set while the re-location of stored pairs calls the tick directly: the
  // frames are read and counted but not detected.
  bool bRelocating = false;
  bool bTimer1Busy = false;
  // Number of the last run-time error the tick reported.
  int iLastErrNumber = 0;
  // Frames of the current sample file; after the loop, of the file read last.
  int32_t lFramesInFile = 0;
  int32_t lFramesInPrevFile = 0;
  bool bTimer2Busy = false;
  // Keeps its buffers between ticks, so a tick allocates nothing.
  SampleFileReader reader;
};

// What the tick calls besides its own work. Every call runs as one
// statement of the tick: a failure is reported once per error number (Abort
// ends the program, Retry runs the call again, Ignore goes on).
class TickClient {
 public:
  virtual ~TickClient() = default;
  // Closes a ping that has been open for more than 2000 ms.
  virtual void CloseStalePing() {}
  // Runs once per tick after the ping check, before the sample file is read.
  virtual void TickStarted() {}
  // One frame for the detector; true when the frame ended a pulse.
  virtual bool ProcessFrame(int16_t left, int16_t right, int32_t sampleClock) {
    (void)left;
    (void)right;
    (void)sampleClock;
    return false;
  }
  // The hand-offs of the pulse that just ended, each as a statement of `p`.
  virtual void PulseEnded(Proc& p) { (void)p; }
  // The send pump, once at the end of every tick (failures skipped).
  virtual void SendPump() {}
};

// What the handlers work on; everything by reference, owned by the station.
struct DetectionTickEnv {
  const Services& services;  // the logs and the version the caption shows
  Terminator& terminator;
  Launcher& launcher;
  FormControls& form;
  Timer& timer2;
  // The tick stopwatch; made at start-up.
  std::unique_ptr<CStopWatchMM>& stopWatchTimer1;
  const std::string& lastServerLine;
  // The sample file (recorder folder + "audio.dat"), a program path.
  const std::string& audioFile;
  // Blocks the thread for the given milliseconds.
  std::function<void(int)> sleep;
};

// The recorder's command line as an argument vector: element 0 the program,
// and "/of=" + the recorder folder + "audio.dat" as one element when a
// folder is set, whatever blanks it holds.
std::vector<std::string> RecorderArguments(std::string_view recorderFolder);

class DetectionTick {
 public:
  DetectionTick(DetectionTickEnv env, DetectionTickState& state) : e_(std::move(env)), s_(state) {}

  // The one-shot recorder start.
  void Timer2_Timer();
  // The detection tick.
  void Timer1_Timer();

  // Filled by the detection and network steps; null means none.
  TickClient* client = nullptr;

 private:
  void ReadSampleFile(Proc& p);
  void CountUnseenFrames();
  // The sample file as a host path. Working it out looks at every folder
  // on the way, so it is kept while the file keeps turning up.
  const std::filesystem::path& SampleFilePath();

  DetectionTickEnv e_;
  DetectionTickState& s_;
  // The frames of the file being read, and the next one to count.
  std::size_t total_ = 0;
  std::size_t next_ = 0;
  // SampleFilePath() and the program path it was made from; empty when it
  // must be worked out again.
  std::filesystem::path samplePath_;
  std::string samplePathOf_;
};

}  // namespace pv
