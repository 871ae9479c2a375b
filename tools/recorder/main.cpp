// The recorder stand-in. Started by the station as
//   Sonvelt /ch=2 /dt=2 /gain=1 /maxsize=128K /sr=22050 [/of=FOLDER\audio.dat]
// it appends stereo frames to the sample file until SIGTERM or SIGINT.
// Where the frames come from is chosen by "sonvelt.conf" in the working
// folder (see config.cpp); without that file it captures from the sound card.
// Beside the config it keeps "sonvelt.status", one line "frames N": the
// frames appended to the sample file so far, rewritten every second and at
// the end.
//
// One recorder per sample file: it holds a lock on "<sample file>.lock" as
// long as it runs, and a second one started on the same file (a station
// restarted after it was killed, while the old recorder still runs) says so
// and ends with code 5 instead of doubling every frame in the file.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "detection/samplefile.h"
#include "platform/filelock.h"
#include "tools/recorder/capture.h"
#include "tools/recorder/config.h"
#include "tools/recorder/options.h"
#include "tools/recorder/replay.h"
#include "tools/recorder/storm.h"

namespace pv::recorder {
namespace {

constexpr const char* kConfigFile = "sonvelt.conf";
constexpr const char* kStatusFile = "sonvelt.status";
constexpr const char* kTruthFile = "storm-truth.csv";
constexpr int64_t kTickNs = 10'000'000;           // one write every 10 ms
constexpr std::size_t kMaxFramesPerWrite = 4410;  // 200 ms: bounds one catch-up write
constexpr int kExitBusy = 5;                      // another recorder writes the sample file

void Say(const std::string& text) {
  const std::string line = "Sonvelt: " + text + "\n";
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nowhere left to report to.
  }
}

int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Frames due after `ns` nanoseconds of real time; exact, so nothing drifts.
uint64_t FramesDue(int64_t ns) {
  if (ns <= 0) return 0;
  const auto u = static_cast<uint64_t>(ns);
  return (u / 1'000'000'000) * kSampleRate + (u % 1'000'000'000) * kSampleRate / 1'000'000'000;
}

// Writes the status file whole (write, then rename) so a reader never sees
// half a line.
void WriteStatus(uint64_t frames) {
  const std::string tmp = std::string(kStatusFile) + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc);
    f << "frames " << std::to_string(frames) << "\n";
    if (!f) return;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, kStatusFile, ec);
}

// True once the working folder has been deleted. The station that
// started this recorder keeps its files there, so nobody reads the frames
// any more (a station killed and its folder removed): the recorder stops
// instead of running on for good.
bool WorkingFolderGone() {
  struct stat st {};
  return ::stat(".", &st) == 0 && st.st_nlink == 0;
}

// Appends frames and keeps the books: frames written, frames lost because
// the file was full or could not be written, each trouble reported once
// when it starts.
class Output {
 public:
  Output(std::filesystem::path file, std::size_t maxBytes)
      : file_(std::move(file)), maxBytes_(maxBytes) {}

  // True when the frames went into the file.
  bool Put(std::span<const StereoFrame> frames) {
    const AppendStatus st = writer_.Append(file_, frames, maxBytes_);
    if (st == AppendStatus::kWritten) {
      written_ += frames.size();
      if (trouble_ != 0) Say("writing " + file_.string() + " again");
      trouble_ = 0;
      return true;
    }
    lost_ += frames.size();
    const int code = st == AppendStatus::kFull ? -1 : writer_.LastErrno();
    if (code != trouble_) {
      Say(st == AppendStatus::kFull
              ? file_.string() + " is full (nobody reads it); dropping frames"
              : "cannot write " + file_.string() + ": " + std::strerror(code) + "; dropping frames");
    }
    trouble_ = code;
    return false;
  }
  uint64_t Written() const { return written_; }
  uint64_t Lost() const { return lost_; }

 private:
  std::filesystem::path file_;
  std::size_t maxBytes_;
  SampleFileWriter writer_;
  uint64_t written_ = 0;
  uint64_t lost_ = 0;
  int trouble_ = 0;
};

// Waits until the absolute monotonic time `deadlineNs`, or until a stop
// signal arrives on `sigFd`. Returns true on a stop signal.
bool WaitOrStop(int sigFd, int64_t deadlineNs) {
  for (;;) {
    const int64_t left = deadlineNs - MonotonicNs();
    timespec rel{};
    if (left > 0) rel = {static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    pollfd p{sigFd, POLLIN, 0};
    const int rc = ::ppoll(&p, 1, &rel, nullptr);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Produces frames from a generator at real-time pace, frame 0 due at the
// monotonic time `start`. `produce` fills its span and returns how many it
// made; fewer means the source has ended.
// `afterChunk(startNs, firstGenerated, writtenBefore)` follows every chunk
// that went into the file (writtenBefore: frames in the file before it).
template <typename Produce, typename AfterChunk>
int RunPaced(int sigFd, Output& out, int64_t start, Produce produce, AfterChunk afterChunk) {
  std::vector<StereoFrame> chunk(kMaxFramesPerWrite);
  uint64_t generated = 0;
  int64_t tick = 0;
  int64_t nextStatus = start + 1'000'000'000;
  bool ended = false;
  while (!ended) {
    ++tick;
    if (WaitOrStop(sigFd, start + tick * kTickNs)) break;
    const int64_t now = MonotonicNs();
    const uint64_t due = FramesDue(now - start);
    while (generated < due) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(due - generated, chunk.size()));
      const std::size_t got = produce(std::span<StereoFrame>(chunk.data(), want));
      const uint64_t writtenBefore = out.Written();
      if (out.Put(std::span<const StereoFrame>(chunk.data(), got))) {
        afterChunk(start, generated, writtenBefore);
      }
      generated += got;
      if (got < want) {
        ended = true;
        break;
      }
    }
    if (now >= nextStatus) {
      if (WorkingFolderGone()) {
        Say("the working folder was deleted; stopping");
        break;
      }
      WriteStatus(out.Written());
      nextStatus = now + 1'000'000'000;
    }
    // After a stall (a suspended machine, a slow disk) skip the missed ticks;
    // the frames themselves are caught up above.
    const int64_t behind = (now - start) / kTickNs;
    if (behind > tick) tick = behind;
  }
  WriteStatus(out.Written());
  return kExitOk;
}

// Runs a storm source at real-time pace and writes the ground truth of every
// strike that reached the file; `line(strike, dueNs)` makes its truth line,
// dueNs being the monotonic time its first frame was due.
template <typename Source, typename Line>
int RunStorm(int sigFd, Output& out, int64_t start, Source& storm, TruthLog& truth, Line line) {
  return RunPaced(
      sigFd, out, start,
      [&](std::span<StereoFrame> s) {
        storm.Produce(s);
        return s.size();
      },
      [&](int64_t startNs, uint64_t firstGenerated, uint64_t writtenBefore) {
        // The truth counts frames as the station does: those in the file. A
        // strike in frames that could not be written never reaches the
        // station and is left out.
        for (const Strike& st : storm.NewStrikes()) {
          const int64_t dueNs =
              startNs + static_cast<int64_t>(st.frame / kSampleRate) * 1'000'000'000 +
              static_cast<int64_t>(st.frame % kSampleRate) * 1'000'000'000 / kSampleRate;
          Strike inFile = st;
          inFile.frame = writtenBefore + (st.frame - firstGenerated);
          truth.Write(line(inFile, dueNs));
        }
      });
}

int RunCapture(int sigFd, Output& out, const Config& cfg) {
  Capture cap;
  std::string error;
  if (!cap.Start(cfg.device, error)) {
    Say(error);
    WriteStatus(out.Written());
    return kExitFailure;
  }
  std::vector<std::byte> bytes(64 * 1024 + kFrameBytes);
  std::vector<StereoFrame> frames(bytes.size() / kFrameBytes);
  std::size_t carried = 0;  // bytes of a frame split across two reads
  int64_t nextStatus = MonotonicNs() + 1'000'000'000;
  int rc = kExitOk;
  for (;;) {
    std::array<pollfd, 2> p{{{sigFd, POLLIN, 0}, {cap.Fd(), POLLIN, 0}}};
    const int n = ::poll(p.data(), p.size(), 1000);
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && (p[0].revents & POLLIN)) break;
    if (n > 0 && p[1].revents) {
      const ssize_t got = ::read(cap.Fd(), bytes.data() + carried, bytes.size() - carried);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        Say("arecord stopped (" + cap.Wait() + ")");
        rc = kExitFailure;
        break;
      }
      if (got > 0) {
        const std::size_t have = carried + static_cast<std::size_t>(got);
        const std::size_t whole = have / kFrameBytes;
        for (std::size_t i = 0; i < whole; ++i) frames[i] = DecodeFrame(bytes.data() + i * kFrameBytes);
        out.Put(std::span<const StereoFrame>(frames.data(), whole));
        carried = have - whole * kFrameBytes;
        std::memmove(bytes.data(), bytes.data() + whole * kFrameBytes, carried);
      }
    }
    const int64_t now = MonotonicNs();
    if (now >= nextStatus) {
      if (WorkingFolderGone()) {
        Say("the working folder was deleted; stopping");
        break;
      }
      WriteStatus(out.Written());
      nextStatus = now + 1'000'000'000;
    }
  }
  cap.Stop();
  WriteStatus(out.Written());
  return rc;
}

int Run(int argc, char** argv) {
  // Stop signals are read from a descriptor, so the waits above can end on
  // them and no handler needs shared state.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  if (::sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) return kExitFailure;
  const int sigFd = ::signalfd(-1, &stop, SFD_CLOEXEC);
  if (sigFd < 0) {
    Say(std::string("signalfd: ") + std::strerror(errno));
    return kExitFailure;
  }

  Options opt;
  std::string error;
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
    Say(error);
    Say("usage: Sonvelt /ch=2 /dt=2 /gain=1 /maxsize=128K /sr=22050 [/of=FOLDER\\audio.dat]");
    return kExitUsage;
  }

  Config cfg;  // no config file: capture from the sound card
  std::error_code ec;
  if (std::filesystem::exists(kConfigFile, ec)) {
    std::ifstream f(kConfigFile, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    if (!f) {
      Say(std::string("cannot read ") + kConfigFile);
      return kExitConfig;
    }
    if (!ParseConfig(text.str(), cfg, error)) {
      Say(error);
      return kExitConfig;
    }
  }

  FileLock own;
  std::filesystem::path lockFile = opt.sampleFile;
  lockFile += ".lock";
  switch (own.TryLock(lockFile)) {
    case LockResult::kTaken:
      break;
    case LockResult::kHeld:
      Say("another recorder is already writing " + opt.sampleFile.string() + "; this one stops");
      return kExitBusy;
    case LockResult::kFailed:
      // The sample file's folder may not take the lock file; recording
      // matters more than the guard.
      Say("cannot lock " + lockFile.string() + ": " + std::strerror(own.LastErrno()) +
          "; not guarded against a second recorder");
      break;
  }

  // The first status tells the station and its tests that the recorder
  // runs, so it is written once the source is set up: a start that fails
  // after it would look like a run that failed.
  Output out(opt.sampleFile, opt.maxFileBytes);

  switch (cfg.source) {
    case SourceKind::kAlsa:
      WriteStatus(0);
      return RunCapture(sigFd, out, cfg);
    case SourceKind::kReplay: {
      ReplaySource replay;
      if (!replay.Open(cfg.file, cfg.loop, error)) {
        Say(error);
        return kExitConfig;
      }
      WriteStatus(0);
      const int rc = RunPaced(
          sigFd, out, MonotonicNs(), [&](std::span<StereoFrame> s) { return replay.Produce(s); },
          [](int64_t, uint64_t, uint64_t) {});
      if (replay.Failed()) {
        Say(replay.Failure());
        return kExitFailure;
      }
      return rc;
    }
    case SourceKind::kStorm: {
      TruthLog truth;
      if (!truth.Open(kTruthFile, error)) {
        Say(error);
        return kExitConfig;
      }
      WriteStatus(0);
      // Frame 0 is due now; a shared storm places it on its time axis by
      // the wall clock, which all stand-ins on a machine share.
      const int64_t start = MonotonicNs();
      const auto wallStart = std::chrono::system_clock::now();
      if (cfg.storm == StormKind::kShared) {
        SharedStormSource storm(cfg, StormTimeNs(cfg, wallStart));
        return RunStorm(sigFd, out, start, storm, truth, [&](const Strike& st, int64_t) {
          return TruthLine(st, StormWallTime(cfg, st.trueNs), true);
        });
      }
      StormSource storm(cfg);
      return RunStorm(sigFd, out, start, storm, truth, [&](const Strike& st, int64_t dueNs) {
        // Frame f was due at start + f / rate on the monotonic clock; date
        // it on the wall clock by how long ago that was.
        const auto wallNow = std::chrono::system_clock::now();
        const int64_t monoNow = MonotonicNs();
        return TruthLine(st,
                         wallNow - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                       std::chrono::nanoseconds(monoNow - dueNs)),
                         false);
      });
    }
  }
  return kExitFailure;
}

}  // namespace
}  // namespace pv::recorder

int main(int argc, char** argv) { return pv::recorder::Run(argc, argv); }
