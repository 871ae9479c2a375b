#include "detection/tick.h"

#include <string>

#include "core/datetext.h"
#include "core/text.h"
#include "platform/vberror.h"

namespace pv {

std::vector<std::string> RecorderArguments(std::string_view recorderFolder) {
  std::vector<std::string> argv = {"Sonvelt.exe", "/ch=2",        "/dt=2",
                                   "/gain=1",     "/maxsize=128K", "/sr=22050"};
  if (!recorderFolder.empty()) argv.push_back("/of=" + std::string(recorderFolder) + "audio.dat");
  return argv;
}

void DetectionTick::Timer2_Timer() {
  ReentryGuard busy(s_.bTimer2Busy);
  if (!busy) return;
  Files& files = e_.services.log.files;
  Proc::run(e_.services.log.err, {.name = "Timer2_Timer", .mode = Mode::Skip}, [&](Proc& p) {
    // Samples of an earlier run in the working folder are stale.
    if (p.value([&] { return files.FileExists("audio.dat"); })) p([&] { files.Kill("audio.dat"); });
    if (p.value([&] { return files.FileExists("audio.tmp"); })) p([&] { files.Kill("audio.tmp"); });
    // The folder reaches the recorder as one argument, blanks and all.
    p([&] {
      e_.launcher.Start(RecorderArguments(e_.form.txtRAMDrive.Text()),
                        WindowStyle::MinimizedNoFocus);
    });
    p([&] { e_.timer2.SetEnabled(false); });
    p([&] {
      if (e_.sleep) e_.sleep(1000);
    });
    // What the recorder wrote into the working folder while it settled is
    // thrown away.
    p([&] { files.Kill("audio.dat"); });
  });
}

void DetectionTick::Timer1_Timer() {
  ReentryGuard busy(s_.bTimer1Busy);
  if (!busy) {
    LogLine(e_.services.log, "Timer1_Timer() recursion.");
    return;
  }
  ProcOptions opts{.name = "Timer1_Timer",
                   .mode = Mode::Report,
                   .reporter = [this] { return RuntimeError(e_.services.log); },
                   .terminator = &e_.terminator,
                   .onceByNumber = &s_.iLastErrNumber};
  Proc::run(e_.services.log.err, std::move(opts), [&](Proc& p) {
    // The caption shows the time since the previous tick began.
    if (!e_.stopWatchTimer1) Raise(kErrObjectNotSet);
    CStopWatchMM& watch = *e_.stopWatchTimer1;
    const int32_t sincePrevious = watch.ElapsedTime();
    e_.form.Form.SetCaption(e_.services.AppVersion() + " Peltrovan - " +
                            DateTimeText(e_.services.log.clock.Now(), e_.services.log.locale) + " " +
                            PadRight(std::to_string(sincePrevious), 5) + " [" +
                            e_.lastServerLine + "]");
    watch.Reset();

    SetErrorContext(e_.services.log.state.ctx, "Timer1_Timer");
    if (client) p([&] { client->CloseStalePing(); });
    if (client) p([&] { client->TickStarted(); });

    ReadSampleFile(p);
  });
  CountUnseenFrames();
}

void DetectionTick::CountUnseenFrames() {
  // The file is gone once it has been read, so frames that a tick left
  // unprocessed (after a reported or repeated error) are never read again.
  // They still passed: counting them keeps SampleClock on the recorder's
  // time base.
  if (next_ >= total_) return;
  const auto rest = static_cast<int64_t>(total_ - next_);
  s_.lFramesInFile = static_cast<int32_t>(s_.lFramesInFile + rest);
  const int64_t clock = (static_cast<int64_t>(s_.SampleClock) + rest) % kSampleClockWrap;
  s_.SampleClock = static_cast<int32_t>(clock);
  next_ = total_;
}

const std::filesystem::path& DetectionTick::SampleFilePath() {
  if (samplePath_.empty() || samplePathOf_ != e_.audioFile) {
    samplePath_ = e_.services.log.files.Resolve(e_.audioFile);
    samplePathOf_ = e_.audioFile;
  }
  return samplePath_;
}

void DetectionTick::ReadSampleFile(Proc& p) {
  // Opening and reading fail quietly: the tick ends and the file stays for
  // the next one. The reader takes the whole file and deletes it under the
  // recorder's lock before the frames are used.
  const SampleFileStatus status =
      p.quiet([&] { return s_.reader.ReadAndRemove(SampleFilePath()); });
  // Without a file the path is worked out afresh next time, in case a
  // folder on the way has turned up since.
  if (status != SampleFileStatus::kOk) samplePath_.clear();
  if (status == SampleFileStatus::kOpenFailed || status == SampleFileStatus::kReadFailed ||
      status == SampleFileStatus::kBusy) {
    return;
  }

  if (status == SampleFileStatus::kOk) {
    s_.lFramesInPrevFile = s_.lFramesInFile;
    if (s_.lFramesInPrevFile > kFramesWarning) {
      p([&] {
        e_.form.txtSamplesInPrevFile.SetText(DateTimeText(e_.services.log.clock.Now(), e_.services.log.locale) +
                                             " " + std::to_string(s_.lFramesInPrevFile));
      });
    }
    s_.lFramesInFile = 0;

    // One pass per whole frame: SampleClock advances exactly once for every
    // frame the detector could see. (A reader that tests for the end of the
    // file before each read makes one more pass at the end that reads no
    // data; that pass is not made here.)
    TickClient* const c = client;
    const std::span<const StereoFrame> frames = s_.reader.Frames();
    total_ = frames.size();
    next_ = 0;
    while (next_ < total_) {
      const StereoFrame frame = frames[next_++];
      ++s_.lFramesInFile;
      s_.SampleClock = s_.SampleClock < kSampleClockWrap - 1 ? s_.SampleClock + 1 : 0;
      if (s_.bRelocating || !c) continue;
      bool ended = false;
      p([&] { ended = c->ProcessFrame(frame.left, frame.right, s_.SampleClock); });
      if (ended) c->PulseEnded(p);
    }
  }

  // From here on a failure is skipped without a report.
  p.setMode(Mode::Skip);
  if (client) p([&] { client->SendPump(); });
}

}  // namespace pv
