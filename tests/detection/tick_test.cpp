// The detection tick and the recorder start, driven by direct calls on a
// manual clock, with sample files written as the recorder writes them.
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errorlog.h"
#include "core/form.h"
#include "core/stopwatch.h"
#include "detection/samplefile.h"
#include "detection/tick.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/timer.h"
#include "platform/vberror.h"
#include "support/eventlog.h"
#include "support/filebytes.h"
#include "support/heldlock.h"
#include "support/services.h"
#include "support/tempdir.h"

namespace pv {
namespace {

// Records what the tick hands on; can fail or re-enter on demand.
class RecordingClient : public TickClient {
 public:
  // Counts calls only; a tick with or without a sample file is expected to make exactly one.
  void CloseStalePing() override { ++pings; }
  // The frame and its clock are recorded before onFrame runs, so a frame whose hook throws still
  // appears in frames and clocks, and a retried frame shows up twice. With no endsPulse set, no
  // frame ends a pulse.
  bool ProcessFrame(int16_t left, int16_t right, int32_t sampleClock) override {
    frames.push_back({left, right});
    clocks.push_back(sampleClock);
    if (onFrame) onFrame();
    return endsPulse && endsPulse(sampleClock);
  }
  // Takes the clock of the last processed frame. This gives the right frame only if the tick calls
  // it right after the ProcessFrame that returned true, which the pulse test checks.
  void PulseEnded(Proc& p) override {
    (void)p;
    handOffs.push_back(clocks.back());
  }
  // Counted so tests can tell whether a tick ran to its end; a tick ended by an error or by an
  // unreadable file leaves it at 0.
  void SendPump() override { ++pumps; }

  int pings = 0;
  int pumps = 0;
  std::vector<StereoFrame> frames;
  std::vector<int32_t> clocks;
  // Runs inside each ProcessFrame; tests use it to throw a VbError or to call the tick again.
  std::function<void()> onFrame;
  std::function<bool(int32_t)> endsPulse;
  std::vector<int32_t> handOffs;  // the clock of each frame that ended a pulse
};

class TickTest : public ::testing::Test {
 protected:
  // The sleep callback records each requested delay in milliseconds instead of waiting, so the
  // recorder-start tests can check for a single 1000.
  TickTest()
      : files_(dir_.path()),
        tick_(DetectionTickEnv{ts_.services, terminator_, launcher_, form_, timer2_, watch_, lastServerLine_,
                               audioFile_, [this](int ms) { sleeps_.push_back(ms); }},
              state_) {
    SetDesignValues(form_);
    // audioFile_ names a file inside "rec", so the folder must exist before Write appends to it.
    std::filesystem::create_directories(dir_ / "rec");
    watch_ = std::make_unique<CStopWatchMM>(clock_);
    tick_.client = &client_;
  }

  // Appends frames to the sample file as the recorder does.
  std::vector<StereoFrame> Write(std::size_t n) {
    // Frame values come from the running counter next_: left is next_*7 and right is ~next_, both
    // truncated to int16. For next_ = 0 that gives left 0 and right -1, so frames out of order or
    // counted twice fail the equality checks.
    std::vector<StereoFrame> v(n);
    for (auto& f : v) {
      f.left = static_cast<int16_t>(next_ * 7);
      f.right = static_cast<int16_t>(~next_);
      ++next_;
    }
    // EXPECT rather than ASSERT, because a failed append should not abort a helper that returns a
    // value.
    EXPECT_EQ(writer_.Append(files_.Resolve(audioFile_), v), AppendStatus::kWritten);
    return v;
  }
  std::string EventLog() { return testing::EventLog(files_, clock_); }

  testing::TempDir dir_;
  Files files_;
  // Today: the logs keep only the current day.
  ManualClock clock_{SystemClock().Now(), 5000};
  testing::TestServices ts_{files_, clock_, LocaleProfile::Dot()};
  RecordingTerminator terminator_;
  RecordingLauncher launcher_;
  FormControls form_;
  Timer timer2_;
  std::unique_ptr<CStopWatchMM> watch_;
  std::string lastServerLine_ = "-";
  std::string audioFile_ = "rec\\audio.dat";
  std::vector<int> sleeps_;
  DetectionTickState state_;
  DetectionTick tick_;
  RecordingClient client_;
  SampleFileWriter writer_;
  // Not reset between Write calls, so every frame within one test is distinct.
  uint32_t next_ = 0;
};

// The caption carries the version, the clock's date and time, the 100 advanced beforehand, and
// lastServerLine_ in brackets.
TEST_F(TickTest, WithoutASampleFileTheTickStillDoesItsRounds) {
  clock_.SetNow(MakeDate(2026, 12, 13, 11, 55, 2));
  clock_.Advance(100);
  lastServerLine_ = "2026/12/13 11:55:01,045.3";
  tick_.Timer1_Timer();
  EXPECT_EQ(form_.Form.Caption(),
            "V8.5.31 Peltrovan - 2026/12/13 11:55:02 100   [2026/12/13 11:55:01,045.3]");
  EXPECT_FALSE(state_.bTimer1Busy);
  EXPECT_EQ(client_.pings, 1);
  EXPECT_EQ(client_.pumps, 1);
  // No sample file was written, so no frame was counted.
  EXPECT_EQ(state_.SampleClock, 0);
  // The stopwatch restarted with the tick.
  clock_.Advance(7);
  // Only the 7 advanced after the tick shows, not the earlier 100.
  EXPECT_EQ(watch_->ElapsedTime(), 7);
}

// The lock is held for 1500 ms, but the tick must come back in under 500, having read nothing.
TEST_F(TickTest, ALockedSampleFileIsLeftForTheNextTick) {
  const auto v = Write(300);
  std::chrono::steady_clock::duration took{};
  {
    testing::HeldLock held(files_.Resolve(audioFile_), std::chrono::milliseconds(1500));
    ASSERT_TRUE(held.held());
    const auto start = std::chrono::steady_clock::now();
    tick_.Timer1_Timer();
    took = std::chrono::steady_clock::now() - start;
  }
  EXPECT_LT(took, std::chrono::milliseconds(500)) << "the window thread never waits for the lock";
  EXPECT_EQ(state_.SampleClock, 0);
  EXPECT_TRUE(client_.frames.empty());
  EXPECT_FALSE(state_.bTimer1Busy);

  // The lock was released at the end of the block above. This tick reads all 300 frames and
  // removes the file.
  tick_.Timer1_Timer();
  EXPECT_EQ(client_.frames, v);
  EXPECT_EQ(state_.SampleClock, 300);
  EXPECT_FALSE(files_.FileExists(audioFile_));
}

// The fixed seed 7 makes the file sizes repeatable. Ticks with i % 7 == 3 (3, 10, 17, …) find no
// file.
TEST_F(TickTest, EveryFrameOfEveryFileIsCountedOnce) {
  std::mt19937 rng(7);
  std::vector<StereoFrame> written;
  int32_t previous = 0;
  for (int i = 0; i < 60; ++i) {
    // Files of 1 to 3000 frames, and now and then a tick with none at all.
    const std::size_t n = 1 + rng() % 3000;
    if (i % 7 != 3) {
      const auto v = Write(n);
      written.insert(written.end(), v.begin(), v.end());
    }
    tick_.Timer1_Timer();
    // On a tick with no file, lFramesInFile keeps the last file's count, and lFramesInPrevFile is
    // not checked. For example, on tick 3 lFramesInFile stays at tick 2's n.
    const int32_t expectedInFile = i % 7 != 3 ? static_cast<int32_t>(n) : previous;
    ASSERT_EQ(state_.lFramesInFile, expectedInFile) << "tick " << i;
    if (i % 7 != 3) {
      ASSERT_EQ(state_.lFramesInPrevFile, previous) << "tick " << i;
      previous = expectedInFile;
    }
    ASSERT_FALSE(files_.FileExists(audioFile_));
  }
  EXPECT_EQ(state_.SampleClock, static_cast<int32_t>(written.size()));
  EXPECT_EQ(client_.frames, written);
  ASSERT_EQ(client_.clocks.size(), written.size());
  for (std::size_t k = 0; k < client_.clocks.size(); ++k)
    ASSERT_EQ(client_.clocks[k], static_cast<int32_t>(k + 1));
  // One pump per tick, including the ticks that found no file.
  EXPECT_EQ(client_.pumps, 60);
}

// The warning is not shown for the large file's own tick. It appears on the next tick, built from
// the previous file's count and stamped with the time.
TEST_F(TickTest, AFileOfMoreThanTenThousandFramesIsShownAsAWarning) {
  clock_.SetNow(MakeDate(2026, 12, 13, 11, 55, 2));
  Write(10001);
  tick_.Timer1_Timer();
  EXPECT_EQ(form_.txtSamplesInPrevFile.Text(), "");
  Write(10);
  tick_.Timer1_Timer();
  EXPECT_EQ(form_.txtSamplesInPrevFile.Text(), "2026/12/13 11:55:02 10001");
  Write(10);
  // Cleared by hand; the following small file does not bring the warning back.
  form_.txtSamplesInPrevFile.SetText("");
  tick_.Timer1_Timer();
  EXPECT_EQ(form_.txtSamplesInPrevFile.Text(), "");
}

// Starting two below kSampleClockWrap, the first frame gets 2099999999, the second reaches the
// wrap value and becomes 0, and the third gets 1.
TEST_F(TickTest, SampleClockWrapsToZero) {
  state_.SampleClock = kSampleClockWrap - 2;
  Write(3);
  tick_.Timer1_Timer();
  EXPECT_EQ(client_.clocks, (std::vector<int32_t>{2099999999, 0, 1}));
  EXPECT_EQ(state_.SampleClock, 1);
}

// While relocating, frames advance the clock and file count but reach no client. Detection then
// resumes at 501.
TEST_F(TickTest, RelocatingCountsFramesButDetectsNothing) {
  Write(500);
  state_.bRelocating = true;
  tick_.Timer1_Timer();
  EXPECT_EQ(state_.SampleClock, 500);
  EXPECT_EQ(state_.lFramesInFile, 500);
  EXPECT_TRUE(client_.frames.empty());
  state_.bRelocating = false;
  Write(5);
  tick_.Timer1_Timer();
  EXPECT_EQ(client_.clocks, (std::vector<int32_t>{501, 502, 503, 504, 505}));
}

TEST_F(TickTest, ATickEnteredAgainOnlyLogsTheRecursion) {
  Write(3);
  int nested = 0;
  client_.onFrame = [&] {
    // Only the first frame re-enters; the nested tick's own frames must not re-enter again.
    if (nested++ > 0) return;
    // A second file appears and the timer fires while the first tick runs.
    Write(4);
    form_.Form.SetCaption("unchanged");
    tick_.Timer1_Timer();
    EXPECT_EQ(form_.Form.Caption(), "unchanged");
    // The nested call came during frame 1, and it neither read the new file nor touched the
    // caption or the busy flag.
    EXPECT_EQ(state_.SampleClock, 1);
    EXPECT_TRUE(state_.bTimer1Busy);
  };
  tick_.Timer1_Timer();
  EXPECT_EQ(state_.SampleClock, 3);
  EXPECT_EQ(client_.pumps, 1);
  EXPECT_FALSE(state_.bTimer1Busy);
  const std::string log = EventLog();
  EXPECT_NE(log.find("   Timer1_Timer() recursion.\r\n"), std::string::npos) << log;
  // The first and last match being the same position means "recursion." was logged exactly once.
  EXPECT_EQ(log.find("recursion."), log.rfind("recursion."));
  // The nested tick left the new file for the next one.
  tick_.Timer1_Timer();
  EXPECT_EQ(state_.SampleClock, 7);
}

TEST_F(TickTest, AnErrorIsReportedOncePerNumber) {
  int failures = 0;
  // Captured by reference, so changing number later changes what the next throw raises.
  int number = kErrOverflow;
  client_.onFrame = [&] {
    ++failures;
    throw VbError(number);
  };
  ts_.box.answers = {kIgnore, kIgnore, kIgnore};
  Write(100);
  tick_.Timer1_Timer();
  // Ignore went on with the next frame, whose repeated error ended the tick
  // without a second report.
  EXPECT_EQ(ts_.box.shown.size(), 1u);
  // Frame 1 failed and was reported; Ignore went on to frame 2, which failed with the same number.
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(client_.pumps, 0);
  EXPECT_FALSE(state_.bTimer1Busy);
  EXPECT_EQ(state_.iLastErrNumber, kErrOverflow);
  // The frames the tick did not get to are still counted: the file is gone.
  EXPECT_EQ(state_.SampleClock, 100);
  EXPECT_FALSE(files_.FileExists(audioFile_));

  Write(100);
  tick_.Timer1_Timer();
  // The same number in a new tick is still not reported, since iLastErrNumber carries over between
  // ticks.
  EXPECT_EQ(ts_.box.shown.size(), 1u);

  number = kErrDivByZero;
  Write(100);
  tick_.Timer1_Timer();
  ASSERT_EQ(ts_.box.shown.size(), 2u);
  // A different number is reported again and also written to the error log named for version
  // 8.5.31.
  EXPECT_EQ(ts_.box.shown[1].title, "Timer1_Timer:0 Runtime Error");
  EXPECT_EQ(state_.SampleClock, 300);
  const std::string errorLog = testing::ReadFile(files_.Resolve(ErrorLogName(8, 5, 31)));
  EXPECT_NE(errorLog.find("Division by zero"), std::string::npos) << errorLog;
}

// Retry hands the same frame on again with the same clock, giving 1, 1, 2, 3.
TEST_F(TickTest, RetryRunsTheFailingFrameAgain) {
  int calls = 0;
  client_.onFrame = [&] {
    if (++calls == 1) throw VbError(kErrDivByZero);
  };
  ts_.box.answers = {kRetry};
  Write(3);
  tick_.Timer1_Timer();
  EXPECT_EQ(client_.clocks, (std::vector<int32_t>{1, 1, 2, 3}));
  EXPECT_EQ(client_.pumps, 1);
}

TEST_F(TickTest, PulsesAndFailuresKeepEveryFrameInItsPlace) {
  // Pulses end on frames 3, 4 (one right after the other), 9 and 12 (the
  // file's last); frame 5 fails and is passed over, frame 9 fails once and
  // is run again before its pulse is handed on.
  client_.endsPulse = [](int32_t clock) { return clock == 3 || clock == 4 || clock == 9 || clock == 12; };
  // Used as a once-only flag: its size decides which failure is still due.
  std::vector<int32_t> failed;
  client_.onFrame = [&] {
    const int32_t clock = client_.clocks.back();
    if (clock == 5 && failed.empty()) {
      failed.push_back(clock);
      throw VbError(kErrOverflow);
    }
    if (clock == 9 && failed.size() == 1) {
      failed.push_back(clock);
      throw VbError(kErrDivByZero);
    }
  };
  ts_.box.answers = {kIgnore, kRetry};
  Write(12);
  tick_.Timer1_Timer();
  EXPECT_EQ(client_.clocks, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12}));
  // Clock 9 is handed on once, although processed twice, because its first run threw before
  // returning true.
  EXPECT_EQ(client_.handOffs, (std::vector<int32_t>{3, 4, 9, 12}));
  EXPECT_EQ(ts_.box.shown.size(), 2u);
  EXPECT_EQ(state_.SampleClock, 12);
  EXPECT_EQ(state_.lFramesInFile, 12);
  EXPECT_EQ(client_.pumps, 1);

  // The next file goes on from there.
  failed = {0, 0};
  Write(3);
  tick_.Timer1_Timer();
  EXPECT_EQ(client_.handOffs, (std::vector<int32_t>{3, 4, 9, 12}));
  // Clocks continue 13, 14, 15 from the previous file.
  EXPECT_EQ(client_.clocks.back(), 15);
  EXPECT_EQ(state_.SampleClock, 15);
}

// Abort ends the program through the terminator after the first frame, with no pump, yet the busy
// flag is still cleared.
TEST_F(TickTest, AbortEndsTheProgramAtOnce) {
  client_.onFrame = [] { throw VbError(kErrSubscript); };
  ts_.box.answers = {kAbort};
  Write(10);
  tick_.Timer1_Timer();
  EXPECT_EQ(terminator_.ended, 1);
  EXPECT_EQ(client_.frames.size(), 1u);
  EXPECT_EQ(client_.pumps, 0);
  EXPECT_FALSE(state_.bTimer1Busy);
}

// The folder stays in place, and no message box is shown.
TEST_F(TickTest, ASampleFileThatCannotBeReadIsLeftQuietly) {
  // A folder in the sample file's place opens but cannot be read.
  std::filesystem::create_directories(files_.Resolve(audioFile_));
  tick_.Timer1_Timer();
  EXPECT_TRUE(ts_.box.shown.empty());
  EXPECT_EQ(client_.pumps, 0);
  EXPECT_FALSE(state_.bTimer1Busy);
  EXPECT_TRUE(std::filesystem::is_directory(files_.Resolve(audioFile_)));
}

TEST_F(TickTest, RecorderStartRunsTheRecorderOnceAndClearsStaleSamples) {
  // With no folder there is no /of option. Otherwise /of is the folder text followed directly by
  // audio.dat, with no separator added.
  const struct {
    const char* folder;
    std::vector<std::string> argv;
  } cases[] = {
      {"", {"Sonvelt.exe", "/ch=2", "/dt=2", "/gain=1", "/maxsize=128K", "/sr=22050"}},
      {"R:\\",
       {"Sonvelt.exe", "/ch=2", "/dt=2", "/gain=1", "/maxsize=128K", "/sr=22050",
        "/of=R:\\audio.dat"}},
      // A folder with blanks still reaches the recorder as one argument.
      {"/run/my rec \"x\"/",
       {"Sonvelt.exe", "/ch=2", "/dt=2", "/gain=1", "/maxsize=128K", "/sr=22050",
        "/of=/run/my rec \"x\"/audio.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Each case starts from a clean record, since the fixture is shared across the loop.
    launcher_.calls.clear();
    sleeps_.clear();
    form_.txtRAMDrive.SetText(c.folder);
    // Stale files are placed in the working folder, and each case expects them gone from there
    // whatever folder the form names.
    testing::WriteFile(dir_ / "audio.dat", "stale");
    testing::WriteFile(dir_ / "audio.tmp", "stale");
    // Re-enabled each round because the recorder start turns the timer off.
    timer2_.SetInterval(1000);
    timer2_.SetEnabled(true);
    tick_.Timer2_Timer();
    ASSERT_EQ(launcher_.calls.size(), 1u);
    EXPECT_EQ(launcher_.calls[0].argv, c.argv);
    EXPECT_EQ(launcher_.calls[0].style, WindowStyle::MinimizedNoFocus);
    EXPECT_FALSE(timer2_.Enabled());
    EXPECT_EQ(sleeps_, std::vector<int>{1000});
    EXPECT_FALSE(std::filesystem::exists(dir_ / "audio.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "audio.tmp"));
    EXPECT_FALSE(state_.bTimer2Busy);
  }
}

// The recorder not being found shows no message, but the timer is still disabled and the 1000 ms
// wait still requested.
TEST_F(TickTest, RecorderStartGoesOnWhenTheRecorderIsMissing) {
  launcher_.missing = {"Sonvelt.exe"};
  timer2_.SetInterval(1000);
  timer2_.SetEnabled(true);
  tick_.Timer2_Timer();
  EXPECT_TRUE(launcher_.calls.empty());
  EXPECT_FALSE(timer2_.Enabled());
  EXPECT_EQ(sleeps_, std::vector<int>{1000});
  EXPECT_TRUE(ts_.box.shown.empty());
  EXPECT_FALSE(state_.bTimer2Busy);
}

// With the flag already set, the call does nothing and leaves the flag as it found it.
TEST_F(TickTest, RecorderStartEnteredAgainDoesNothing) {
  sleeps_.clear();
  state_.bTimer2Busy = true;
  tick_.Timer2_Timer();
  EXPECT_TRUE(launcher_.calls.empty());
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_TRUE(state_.bTimer2Busy);
}

}  // namespace
}  // namespace pv
