// The recorder stand-in as the station meets it: started with the station's
// command line in a folder of its own, read through the sample file while it
// runs, stopped with SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <system_error>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "detection/samplefile.h"
#include "support/process.h"
#include "support/tempdir.h"

extern char** environ;

namespace pv {
namespace {

// The sferic's first swing as a share of its amplitude: e^(-1/11.025)
// sin(2 pi 5000/22050). (Cut to five digits it was 1.2 too small at full
// scale, which with the rounding of the samples exceeded the tolerance.)
constexpr double kFirstSwing = 0.9035674;


namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::vector<std::string> kStationArgs = {"/ch=2", "/dt=2", "/gain=1", "/maxsize=128K",
                                               "/sr=22050"};

StereoFrame Counting(uint64_t k) {
  return {static_cast<int16_t>(k % 32768), static_cast<int16_t>(static_cast<uint16_t>(~k))};
}

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void Spit(const fs::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << s;
}

std::string Frames(const std::vector<StereoFrame>& v) {
  std::string s(v.size() * kFrameBytes, '\0');
  EncodeFrames(v, reinterpret_cast<std::byte*>(s.data()));
  return s;
}

std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

std::string Wav(const std::string& data, unsigned format = 1, unsigned channels = 2,
                uint32_t rate = 22050, unsigned bits = 16) {
  const unsigned align = channels * bits / 8;
  const std::string fmt = Le16(format) + Le16(channels) + Le32(rate) + Le32(rate * align) +
                          Le16(align) + Le16(bits);
  // A LIST chunk of odd size before the data exercises the chunk walk and its padding.
  const std::string list = "LIST" + Le32(5) + "INFOx" + std::string(1, '\0');
  const std::string body = "WAVE" + std::string("fmt ") + Le32(16) + fmt + list + "data" +
                           Le32(static_cast<uint32_t>(data.size())) + data;
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

struct Truth {
  uint64_t frame = 0;
  std::string when;
  double lat = 0, lon = 0, km = 0, bearing = 0, amp = 0;
};

// The lines of a truth file, each cut at its commas.
std::vector<std::vector<std::string>> CsvLines(const fs::path& p) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(Slurp(p));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t c; (c = line.find(',', start)) != std::string::npos; start = c + 1)
      f.push_back(line.substr(start, c - start));
    f.push_back(line.substr(start));
    out.push_back(std::move(f));
  }
  return out;
}

template <class T>
bool Num(const std::string& s, T& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The seven columns that every storm's truth line starts with.
bool ParseTruth(const std::vector<std::string>& f, Truth& t) {
  if (f.size() < 7 || !Num(f[0], t.frame) || !Num(f[2], t.lat) || !Num(f[3], t.lon) ||
      !Num(f[4], t.km) || !Num(f[5], t.bearing) || !Num(f[6], t.amp))
    return false;
  t.when = f[1];
  return true;
}

std::vector<Truth> ReadTruth(const fs::path& p) {
  std::vector<Truth> out;
  for (const auto& f : CsvLines(p)) {
    Truth t;
    if (f.size() != 7 || !ParseTruth(f, t)) {
      ADD_FAILURE() << "bad truth line: " << f[0] << "...";
      continue;
    }
    out.push_back(t);
  }
  return out;
}

// A shared storm's truth line: the local storm's seven columns, then the
// strike's number, its true time in seconds since the storm's epoch and the
// bearing as heard.
struct SharedTruth {
  Truth t;
  uint64_t number = 0;
  std::string trueText;  // as written, to compare across stations exactly
  double trueS = 0, heard = 0;
};

std::vector<SharedTruth> ReadSharedTruth(const fs::path& p) {
  std::vector<SharedTruth> out;
  for (const auto& f : CsvLines(p)) {
    SharedTruth st;
    if (f.size() != 10 || !ParseTruth(f, st.t) || !Num(f[7], st.number) || !Num(f[8], st.trueS) ||
        !Num(f[9], st.heard)) {
      ADD_FAILURE() << "bad shared truth line: " << f[0] << "...";
      continue;
    }
    st.trueText = f[8];
    out.push_back(st);
  }
  return out;
}

// Where a station's frame 0 lies on the storm's time axis, from each line of
// its truth: true time + light-speed delay - frame / frame rate. They all
// agree to a frame or two, or the frames do not follow true time.
double StartOnStormAxis(const std::vector<SharedTruth>& truth, double ppm) {
  const double rate = kSampleRate * (1 + ppm * 1e-6);
  std::vector<double> starts;
  for (const SharedTruth& st : truth)
    starts.push_back(st.trueS + st.t.km / 299792.458 - static_cast<double>(st.t.frame) / rate);
  if (starts.empty()) return 0;
  const auto [lo, hi] = std::minmax_element(starts.begin(), starts.end());
  EXPECT_LT(*hi - *lo, 2.0 / kSampleRate) << "frames and true times disagree";
  return *lo;
}

constexpr const char* kSharedStorm =
    "source = storm\nstorm = shared\nstorm_epoch = 2025-01-01T00:00:00Z\n"
    "area_south = 45\narea_north = 55\narea_west = 0\narea_east = 16\n"
    "rate = 25\nseed = 31\n";

// One run of the recorder in a temporary folder of its own.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pv-recorder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts the recorder in dir_, stderr into dir_/stderr.txt. `path`, when
  // given, replaces PATH (for the sound-card capture).
  void Start(const std::vector<std::string>& args, std::optional<std::string> path = {}) {
    std::vector<std::string> argStore = {RECORDER_BIN};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
      if (path && std::strncmp(*e, "PATH=", 5) == 0) continue;
      envStore.emplace_back(*e);
    }
    if (path) envStore.push_back("PATH=" + *path);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string errFile = (dir_ / "stderr.txt").string();
    const std::string cwd = dir_.string();

    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // Appending: a recorder still running from earlier in the test writes
      // to the same file, and must not write over what this one says.
      const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
      if (fd >= 0) ::dup2(fd, STDERR_FILENO);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }

  // Waits for the recorder to end; its exit code, or nullopt after `limit`
  // (when it is killed).
  std::optional<int> WaitExit(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return std::nullopt;
  }

  // Waits until the recorder has written its first status (it is running).
  bool WaitRunning() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      if (fs::exists(dir_ / "sonvelt.status")) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(milliseconds(2));
    }
    return false;
  }

  // Reads the sample file every 20 ms for `span`, as the station would.
  void ReadFor(milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      ReadOnce();
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  // Reads until at least `frames` frames arrived; a loaded machine may start
  // the recorder late, so a fixed span is not enough to compare runs.
  void ReadUntil(std::size_t frames) {
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (got_.size() < frames && Clock::now() < deadline) {
      ReadOnce();
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  void ReadOnce() {
    // Busy: the recorder held the lock; the frames wait for the next read.
    const SampleFileStatus st = reader_.ReadAndRemove(sampleFile_);
    ASSERT_TRUE(st == SampleFileStatus::kOk || st == SampleFileStatus::kNoFile || st == SampleFileStatus::kBusy)
        << "errno " << reader_.LastErrno();
    got_.insert(got_.end(), reader_.Frames().begin(), reader_.Frames().end());
  }

  // Stops the recorder with SIGTERM and collects what it wrote last.
  void Stop() {
    ASSERT_GT(pid_, 0);
    ::kill(pid_, SIGTERM);
    const auto rc = WaitExit(std::chrono::seconds(10));
    ASSERT_TRUE(rc.has_value()) << "the recorder did not stop on SIGTERM";
    EXPECT_EQ(*rc, 0) << Slurp(dir_ / "stderr.txt");
    ReadOnce();
  }

  std::optional<uint64_t> StatusFrames() {
    const std::string s = Slurp(dir_ / "sonvelt.status");
    uint64_t n = 0;
    if (s.rfind("frames ", 0) != 0) return std::nullopt;
    const auto r = std::from_chars(s.data() + 7, s.data() + s.size(), n);
    if (r.ec != std::errc() || std::string(r.ptr, s.data() + s.size()) != "\n") return std::nullopt;
    return n;
  }

  fs::path dir_;
  fs::path sampleFile_;
  pid_t pid_ = -1;
  SampleFileReader reader_;
  std::vector<StereoFrame> got_;
};

TEST_F(RecorderTest, RefusesAnyOtherCommandLine) {
  Spit(dir_ / "sonvelt.conf", "source = storm\n");  // would run, were the line accepted
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"/ch=1", "/dt=2", "/gain=1", "/maxsize=128K", "/sr=22050"}, "2 channels"},
      {{"/ch=2", "/dt=2", "/gain=1", "/maxsize=128K", "/sr=44100"}, "sample rate of 22050"},
      {{"/ch=2", "/dt=1", "/gain=1", "/maxsize=128K", "/sr=22050"}, "16-bit"},
      {{"/ch=2", "/dt=2", "/gain=3", "/maxsize=128K", "/sr=22050"}, "unity gain"},
      {{"/ch=2", "/dt=2", "/gain=1", "/maxsize=lots", "/sr=22050"}, "/maxsize"},
      {{"/ch=2", "/dt=2", "/gain=1", "/maxsize=128K", "/sr=22050", "/loud=1"}, "unknown switch"},
      {{"/ch=2", "/dt=2", "/gain=1", "/maxsize=128K", "/sr=22050", "audio.dat"}, "unexpected"},
      {{"/ch=2", "/dt=2", "/gain=1", "/maxsize=128K"}, "missing switch"},
      {{"/ch=2", "/ch=2", "/dt=2", "/gain=1", "/maxsize=128K", "/sr=22050"}, "twice"},
      {{"/ch=2", "/dt=2", "/gain=1", "/maxsize=128K", "/sr=22050", "/of="}, "/of="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    Start(c.args);
    const auto rc = WaitExit(std::chrono::seconds(10));
    ASSERT_TRUE(rc.has_value()) << "still running";
    EXPECT_EQ(*rc, 2);
    EXPECT_NE(Slurp(dir_ / "stderr.txt").find(c.says), std::string::npos)
        << Slurp(dir_ / "stderr.txt");
    EXPECT_FALSE(fs::exists(dir_ / "audio.dat"));
  }
}

TEST_F(RecorderTest, RefusesABadConfig) {
  const struct {
    const char* conf;
    const char* says;
  } cases[] = {
      {"source = tape\n", "source must be"},
      {"source = storm\nrate = nan\n", "\"rate\" needs a number"},
      {"source = storm\nlatitude = 91\n", "\"latitude\""},
      {"source = storm\nmin_km = 50\nmax_km = 10\n", "min_km"},
      {"source = storm\nsorce = alsa\n", "line 2: unknown key"},
      {"source = replay\n", "needs \"file"},
      {"just words\n", "line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    Spit(dir_ / "sonvelt.conf", c.conf);
    Start(kStationArgs);
    const auto rc = WaitExit(std::chrono::seconds(10));
    ASSERT_TRUE(rc.has_value()) << "still running";
    EXPECT_EQ(*rc, 3);
    EXPECT_NE(Slurp(dir_ / "stderr.txt").find(c.says), std::string::npos)
        << Slurp(dir_ / "stderr.txt");
  }
}

// The simulated storm, read as the station reads: nothing is lost, the
// ground truth points at the sferics in the frames, and each sferic carries
// the bearing and amplitude that the truth gives.
TEST_F(RecorderTest, StormReachesTheReaderWholeAndMatchesItsGroundTruth) {
  fs::create_directory(dir_ / "ram");
  sampleFile_ = dir_ / "ram" / "audio.dat";
  Spit(dir_ / "sonvelt.conf",
       "# demonstration storm\n"
       "source = storm\nlatitude = 50.93272\nlongitude = 4.43579\n"
       "rate = 25\nseed = 3\nnoise = 0\namplitude = 20000\nref_km = 100\nmin_km = 20\nmax_km = 600\n");
  std::vector<std::string> args = kStationArgs;
  args.push_back("/of=ram\\audio.dat");
  Start(args);
  ASSERT_TRUE(WaitRunning()) << Slurp(dir_ / "stderr.txt");
  const auto t0 = Clock::now();
  ReadFor(milliseconds(1200));
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  Stop();
  EXPECT_FALSE(fs::exists(dir_ / "audio.dat")) << "/of was not followed";

  // Every frame written was read once.
  const auto status = StatusFrames();
  ASSERT_TRUE(status.has_value()) << Slurp(dir_ / "sonvelt.status");
  EXPECT_EQ(got_.size(), *status);
  // Written at real-time pace: not ahead of the clock, not far behind it.
  EXPECT_LE(got_.size(), static_cast<std::size_t>((seconds + 0.3) * kSampleRate));
  EXPECT_GE(got_.size(), static_cast<std::size_t>((seconds - 0.3) * kSampleRate));

  const std::vector<Truth> truth = ReadTruth(dir_ / "storm-truth.csv");
  ASSERT_GT(truth.size(), 5u);
  std::vector<bool> inSferic(got_.size(), false);
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const Truth& t = truth[i];
    SCOPED_TRACE(t.frame);
    ASSERT_LT(t.frame, got_.size()) << "a truth strike lies beyond the frames read";
    if (i > 0) {
      EXPECT_GE(t.frame, truth[i - 1].frame + 99);
    }
    EXPECT_GE(t.km, 20 - 1e-6);
    EXPECT_LE(t.km, 600 + 1e-6);
    EXPECT_NEAR(t.amp, std::min(20000 * 100 / t.km, 32767.0), 0.06);
    EXPECT_EQ(t.when.size(), 24u);
    for (uint64_t k = t.frame; k < std::min<uint64_t>(t.frame + 60, got_.size()); ++k) inSferic[k] = true;
    // The sferic's first swing: e^(-1/11.025) sin(2 pi 5000/22050) of A,
    // north-south = A cos(bearing), east-west = A sin(bearing).
    if (t.frame + 1 < got_.size()) {
      const StereoFrame f = got_[t.frame + 1];
      const double peak = std::hypot(f.left, f.right);
      EXPECT_NEAR(peak, kFirstSwing * t.amp, 1.5);
      double b = std::atan2(f.right, f.left) * 180 / 3.14159265358979323846;
      if (b < 0) b += 360;
      double diff = std::fabs(b - t.bearing);
      diff = std::min(diff, 360 - diff);
      EXPECT_LT(diff, 0.1) << "bearing " << t.bearing << " reads " << b;
    }
  }
  // Without noise, nothing but the sferics is in the frames.
  std::size_t stray = 0;
  for (std::size_t k = 0; k < got_.size(); ++k)
    if (!inSferic[k] && (got_[k].left != 0 || got_[k].right != 0)) ++stray;
  EXPECT_EQ(stray, 0u);
}

// A station that stops reading must not fill its RAM drive: the file stops
// growing at /maxsize and the frames beyond are not counted as written.
TEST_F(RecorderTest, StopsGrowingTheSampleFileAtMaxsize) {
  Spit(dir_ / "sonvelt.conf", "source = storm\nnoise = 100\n");
  sampleFile_ = dir_ / "audio.dat";
  Start({"/ch=2", "/dt=2", "/gain=1", "/maxsize=16K", "/sr=22050"});
  ASSERT_TRUE(WaitRunning()) << Slurp(dir_ / "stderr.txt");
  // Until the file is full (16 KiB of frames is some 0.2 s).
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Slurp(dir_ / "stderr.txt").find("is full") == std::string::npos && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
  Stop();
  EXPECT_GE(got_.size(), 16u * 1024 / kFrameBytes);
  EXPECT_LE(got_.size(), 16u * 1024 / kFrameBytes + 4410);
  EXPECT_EQ(StatusFrames(), std::optional<uint64_t>(got_.size()));
  EXPECT_NE(Slurp(dir_ / "stderr.txt").find("is full"), std::string::npos);
}

TEST_F(RecorderTest, StopsOnceItsWorkingFolderIsDeleted) {
  // A station killed with its test leaves its recorder behind; once the
  // test's folder is gone nobody reads the frames, and the recorder must
  // not run on for good.
  Spit(dir_ / "sonvelt.conf", "source = storm\nnoise = 100\n");
  sampleFile_ = dir_ / "audio.dat";
  Start(kStationArgs);
  ASSERT_TRUE(WaitRunning()) << Slurp(dir_ / "stderr.txt");
  // The recorder writes on while the folder goes: a file it makes between
  // the walk and the folder's own removal leaves the folder not empty, so
  // the removal is repeated until the folder is gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (std::error_code ec; fs::remove_all(dir_, ec), ec || fs::exists(dir_);)
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the folder stays: " << ec.message();
  // It looks once a second; a loaded machine may take a while longer.
  EXPECT_EQ(WaitExit(std::chrono::seconds(30)), std::optional<int>(0));
}

TEST_F(RecorderTest, ASecondRecorderOnTheSameSampleFileRefusesToRun) {
  // A station killed and started again leaves its first recorder running;
  // the one it starts then must not write into the same file as well.
  Spit(dir_ / "sonvelt.conf", "source = storm\nnoise = 100\n");
  sampleFile_ = dir_ / "audio.dat";
  Start(kStationArgs);
  ASSERT_TRUE(WaitRunning()) << Slurp(dir_ / "stderr.txt");
  const pid_t first = pid_;

  Start(kStationArgs);
  EXPECT_EQ(WaitExit(std::chrono::seconds(10)), std::optional<int>(5));
  EXPECT_NE(Slurp(dir_ / "stderr.txt").find("another recorder is already writing"), std::string::npos)
      << Slurp(dir_ / "stderr.txt");
  // Another sample file is another recorder's business. The first one keeps
  // the shared status file, so this one shows that it runs by writing its
  // own sample file (and it must have got that far before it is stopped).
  Start({"/ch=2", "/dt=2", "/gain=1", "/maxsize=128K", "/sr=22050", "/of=other.dat"});
  const pid_t other = pid_;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(dir_ / "other.dat") && ::waitpid(other, nullptr, WNOHANG) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(fs::exists(dir_ / "other.dat")) << Slurp(dir_ / "stderr.txt");
  EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << Slurp(dir_ / "stderr.txt");
  Stop();

  pid_ = first;
  Stop();
  // Its lock goes with it: the next recorder runs.
  fs::remove(dir_ / "sonvelt.status");
  Start(kStationArgs);
  ASSERT_TRUE(WaitRunning()) << Slurp(dir_ / "stderr.txt");
  Stop();
}

TEST_F(RecorderTest, TheSameSeedGivesTheSameStorm) {
  auto run = [&](const char* seed) {
    got_.clear();
    Spit(dir_ / "sonvelt.conf", std::string("source = storm\nrate = 40\nnoise = 300\nseed = ") + seed + "\n");
    sampleFile_ = dir_ / "audio.dat";
    Start(kStationArgs);
    EXPECT_TRUE(WaitRunning());
    ReadUntil(8000);
    Stop();
    std::vector<Truth> t = ReadTruth(dir_ / "storm-truth.csv");
    return std::make_pair(got_, t);
  };
  const auto [a, ta] = run("77");
  const auto [b, tb] = run("77");
  const auto [c, tc] = run("78");
  const std::size_t n = std::min(a.size(), b.size());
  ASSERT_GT(n, 5000u);
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()));
  std::size_t compared = 0;
  for (std::size_t i = 0; i < std::min(ta.size(), tb.size()); ++i) {
    if (ta[i].frame >= n || tb[i].frame >= n) break;
    EXPECT_EQ(ta[i].frame, tb[i].frame);
    EXPECT_EQ(ta[i].lat, tb[i].lat);
    EXPECT_EQ(ta[i].lon, tb[i].lon);
    EXPECT_EQ(ta[i].amp, tb[i].amp);
    ++compared;
  }
  EXPECT_GT(compared, 3u);
  const std::size_t m = std::min(a.size(), c.size());
  EXPECT_FALSE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(m), c.begin()))
      << "another seed gave the same frames";
}

// A shared storm heard at one station: every sferic in the frames is listed
// with its strike's number and true time, the frames follow true time at the
// station's own rate, and the sferic carries the bearing as heard.
TEST_F(RecorderTest, SharedStormListsEveryStrikeItWroteOnTheStormsTimeAxis) {
  sampleFile_ = dir_ / "audio.dat";
  Spit(dir_ / "sonvelt.conf", std::string(kSharedStorm) +
                                  "latitude = 50.93272\nlongitude = 4.43579\nnoise = 0\n"
                                  "bearing_sigma = 1\nsite_quadrantal = 2\nclock_ppm = 50\n");
  const auto startedAt = std::chrono::system_clock::now();
  Start(kStationArgs);
  ASSERT_TRUE(WaitRunning()) << Slurp(dir_ / "stderr.txt");
  ReadUntil(30000);
  Stop();

  const std::vector<SharedTruth> truth = ReadSharedTruth(dir_ / "storm-truth.csv");
  ASSERT_GT(truth.size(), 10u);
  // Frame 0 is the start of the run on the storm's axis (2025-01-01T00:00:00Z).
  const double start = StartOnStormAxis(truth, 50);
  const double startedS =
      std::chrono::duration<double>(startedAt.time_since_epoch()).count() - 1735689600.0;
  EXPECT_GT(start, startedS - 1);
  EXPECT_LT(start, startedS + 10);

  std::vector<bool> inSferic(got_.size(), false);
  double residual2 = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const SharedTruth& st = truth[i];
    const Truth& t = st.t;
    SCOPED_TRACE(st.number);
    ASSERT_LT(t.frame, got_.size());
    if (i > 0) {
      EXPECT_GT(st.number, truth[i - 1].number);
      EXPECT_GT(st.trueS, truth[i - 1].trueS);
    }
    EXPECT_GE(t.lat, 45);
    EXPECT_LE(t.lat, 55);
    EXPECT_GE(t.lon, 0);
    EXPECT_LE(t.lon, 16);
    // The time column is the true time in UTC: the epoch is a midnight.
    EXPECT_EQ(t.when.size(), 24u);
    const double ofDay = std::stod(t.when.substr(11, 2)) * 3600 + std::stod(t.when.substr(14, 2)) * 60 +
                         std::stod(t.when.substr(17, 6));
    EXPECT_NEAR(ofDay, std::fmod(st.trueS, 86400), 0.0015) << t.when;
    // Heard: the bearing, the site curve 2 sin(2 b) and a Gaussian of 1 degree.
    const double residual = std::remainder(st.heard - t.bearing - 2 * std::sin(2 * t.bearing * 3.14159265358979323846 / 180), 360);
    EXPECT_LT(std::fabs(residual), 5.0);
    residual2 += residual * residual;
    for (uint64_t k = t.frame; k < std::min<uint64_t>(t.frame + 60, got_.size()); ++k) inSferic[k] = true;
    // Listed by strike number, which is true time; a nearer strike that came
    // a little later can arrive first, so every other sferic is looked at.
    bool alone = true;
    for (std::size_t j = 0; j < truth.size() && alone; ++j) {
      const uint64_t other = truth[j].t.frame;
      alone = j == i || !(other <= t.frame + 1 && other + 60 > t.frame);
    }
    if (alone && t.frame + 1 < got_.size()) {
      const StereoFrame f = got_[t.frame + 1];
      EXPECT_NEAR(std::hypot(f.left, f.right), kFirstSwing * t.amp, 1.5);
      double b = std::atan2(f.right, f.left) * 180 / 3.14159265358979323846;
      if (b < 0) b += 360;
      EXPECT_LT(std::fabs(std::remainder(b - st.heard, 360)), 0.1 + 70 / t.amp);
    }
  }
  const double sigma = std::sqrt(residual2 / static_cast<double>(truth.size()));
  EXPECT_GT(sigma, 0.4);
  EXPECT_LT(sigma, 1.8);
  // Nothing but the listed sferics is in the frames.
  std::size_t stray = 0;
  for (std::size_t k = 0; k < got_.size(); ++k)
    if (!inSferic[k] && (got_[k].left != 0 || got_[k].right != 0)) ++stray;
  EXPECT_EQ(stray, 0u);
}

// Two stand-ins at two stations, the second started most of a second after
// the first with a clock 20 ppm fast: each strike they both heard has one
// number, one true time and one position, and each heard every strike of
// the storm that reached it while it ran.
TEST(SharedStormStations, TwoStandInsStartedApartAgreeOnEveryStrike) {
  testing::TempDir tmp;
  struct Station {
    const char* name;
    const char* conf;
    double ppm;
    fs::path dir;
    pid_t pid = -1;
  } st[2] = {{"a", "latitude = 50.93272\nlongitude = 4.43579\n", 0, {}},
             {"b", "latitude = 48.15\nlongitude = 11.58\nclock_ppm = 20\nbearing_sigma = 1\n", 20, {}}};
  const auto env = testing::EnvironmentWith({});
  auto running = [](const fs::path& dir) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!testing::StatusFrames(dir) && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(5));
    return testing::StatusFrames(dir).has_value();
  };
  for (Station& s : st) {
    s.dir = tmp / s.name;
    fs::create_directory(s.dir);
    Spit(s.dir / "sonvelt.conf", std::string(kSharedStorm) + s.conf);
    // Nobody reads the sample file here: room for the whole run.
    s.pid = testing::Spawn({RECORDER_BIN, "/ch=2", "/dt=2", "/gain=1", "/maxsize=4M", "/sr=22050"},
                           s.dir, env, s.dir / "output.txt");
    ASSERT_GT(s.pid, 0);
    ASSERT_TRUE(running(s.dir)) << Slurp(s.dir / "output.txt");
    std::this_thread::sleep_for(milliseconds(700));
  }
  // Until the second has written 1.5 s of frames.
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (testing::StatusFrames(st[1].dir).value_or(0) < 33075 && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  testing::StopProcesses({st[0].pid, st[1].pid}, std::chrono::seconds(10));
  std::vector<SharedTruth> truth[2];
  double start[2], end[2];
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(testing::WaitExit(st[i].pid, std::chrono::seconds(10)), std::optional<int>(0))
        << Slurp(st[i].dir / "output.txt");
    truth[i] = ReadSharedTruth(st[i].dir / "storm-truth.csv");
    ASSERT_GT(truth[i].size(), 10u) << st[i].name;
    start[i] = StartOnStormAxis(truth[i], st[i].ppm);
    const auto frames = testing::StatusFrames(st[i].dir);
    ASSERT_TRUE(frames.has_value());
    end[i] = start[i] + static_cast<double>(*frames) / (kSampleRate * (1 + st[i].ppm * 1e-6));
  }
  EXPECT_GT(start[1] - start[0], 0.5) << "the second started later";

  std::map<uint64_t, const SharedTruth*> second;
  for (const SharedTruth& s : truth[1]) second[s.number] = &s;
  std::size_t common = 0;
  for (const SharedTruth& a : truth[0]) {
    const auto it = second.find(a.number);
    if (it == second.end()) {
      // Not heard at the second station: it reached it before it started or after it ended.
      EXPECT_TRUE(a.trueS < start[1] + 0.01 || a.trueS > end[1] - 0.01) << a.number;
      continue;
    }
    ++common;
    const SharedTruth& b = *it->second;
    EXPECT_EQ(a.trueText, b.trueText) << a.number;
    EXPECT_EQ(a.t.lat, b.t.lat) << a.number;
    EXPECT_EQ(a.t.lon, b.t.lon) << a.number;
    EXPECT_EQ(a.t.when, b.t.when) << a.number;
    second.erase(it);
  }
  for (const auto& [number, b] : second)
    EXPECT_TRUE(b->trueS < start[0] + 0.01 || b->trueS > end[0] - 0.01) << number;
  EXPECT_GE(common, 10u);
}

TEST_F(RecorderTest, ReplaysAWavFileOnceAndEnds) {
  std::vector<StereoFrame> frames(11025);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = Counting(i);
  Spit(dir_ / "take.wav", Wav(Frames(frames)));
  Spit(dir_ / "sonvelt.conf", "source = replay\nfile = take.wav\n");
  sampleFile_ = dir_ / "audio.dat";
  Start(kStationArgs);
  ASSERT_TRUE(WaitRunning()) << Slurp(dir_ / "stderr.txt");
  // Half a second of frames; the recorder ends by itself when they are out.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  bool ended = false;
  while (!ended && Clock::now() < deadline) {
    ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
    ReadOnce();
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(ended) << "the replay did not end";
  pid_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << Slurp(dir_ / "stderr.txt");
  ReadOnce();
  EXPECT_EQ(got_, frames);
  EXPECT_EQ(StatusFrames(), std::optional<uint64_t>(frames.size()));
}

TEST_F(RecorderTest, LoopsARawRecording) {
  std::vector<StereoFrame> frames(1000);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = Counting(i);
  Spit(dir_ / "take.raw", Frames(frames));
  Spit(dir_ / "sonvelt.conf", "source = replay\nfile = take.raw\nloop = 1\n");
  sampleFile_ = dir_ / "audio.dat";
  Start(kStationArgs);
  ASSERT_TRUE(WaitRunning()) << Slurp(dir_ / "stderr.txt");
  ReadUntil(3001);  // the recording three times over
  Stop();
  ASSERT_GT(got_.size(), 3000u);
  for (std::size_t i = 0; i < got_.size(); ++i) {
    ASSERT_EQ(got_[i], Counting(i % 1000)) << "frame " << i;
  }
  EXPECT_EQ(StatusFrames(), std::optional<uint64_t>(got_.size()));
}

TEST_F(RecorderTest, RefusesRecordingsItCannotReplay) {
  const std::string data(400, '\1');
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"mono.wav", Wav(data, 1, 1), "1 channel(s)"},
      {"fast.wav", Wav(data, 1, 2, 44100), "44100 Hz"},
      {"byte.wav", Wav(data, 1, 2, 22050, 8), "8 bits"},
      {"float.wav", Wav(data, 3, 2, 22050, 32), "not PCM"},
      {"text.wav", "just some text", "not a RIFF/WAVE file"},
      {"empty.raw", "", "holds no frames"},
      {"missing.wav", "", "cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) != "missing.wav") Spit(dir_ / c.name, c.bytes);
    Spit(dir_ / "sonvelt.conf", std::string("source = replay\nfile = ") + c.name + "\n");
    Start(kStationArgs);
    const auto rc = WaitExit(std::chrono::seconds(10));
    ASSERT_TRUE(rc.has_value());
    EXPECT_EQ(*rc, 3);
    EXPECT_NE(Slurp(dir_ / "stderr.txt").find(c.says), std::string::npos)
        << Slurp(dir_ / "stderr.txt");
  }
}

// The sound-card capture, with a stand-in "arecord" as the only program on
// PATH; it records its arguments and plays a file of frames.
class CaptureTest : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    fs::create_directory(dir_ / "bin");
    frames_.resize(5000);
    for (std::size_t i = 0; i < frames_.size(); ++i) frames_[i] = Counting(i);
    Spit(dir_ / "capture.raw", Frames(frames_));
    sampleFile_ = dir_ / "audio.dat";
  }
  void FakeArecord(const std::string& afterwards) {
    Spit(dir_ / "bin" / "arecord",
         "#!/bin/sh\n"
         "printf '%s\\n' \"$@\" > arecord-args.txt\n"
         "echo $$ > arecord-pid.txt\n"
         "/bin/cat capture.raw\n" +
             afterwards + "\n");
    fs::permissions(dir_ / "bin" / "arecord", fs::perms::owner_all);
  }
  std::vector<StereoFrame> frames_;
};

TEST_F(CaptureTest, CapturesFromArecordWithTheConfiguredDevice) {
  FakeArecord("exec /bin/sleep 30");
  Spit(dir_ / "sonvelt.conf", "source = alsa\ndevice = hw:1,0\n");
  Start(kStationArgs, (dir_ / "bin").string());
  ASSERT_TRUE(WaitRunning()) << Slurp(dir_ / "stderr.txt");
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (got_.size() < frames_.size() && Clock::now() < deadline) {
    ReadOnce();
    std::this_thread::sleep_for(milliseconds(10));
  }
  Stop();
  EXPECT_EQ(got_, frames_);
  EXPECT_EQ(Slurp(dir_ / "arecord-args.txt"), "-q\n-f\nS16_LE\n-c\n2\n-r\n22050\n-t\nraw\n-D\nhw:1,0\n");
  // The capture program went with the recorder.
  int childPid = 0;
  std::istringstream(Slurp(dir_ / "arecord-pid.txt")) >> childPid;
  ASSERT_GT(childPid, 0);
  EXPECT_NE(::kill(childPid, 0), 0) << "arecord is still running";
}

TEST_F(CaptureTest, WithoutAConfigCapturesFromTheDefaultDeviceAndReportsItsEnd) {
  FakeArecord("exit 1");
  Start(kStationArgs, (dir_ / "bin").string());
  const auto rc = WaitExit(std::chrono::seconds(10));
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 4);
  EXPECT_NE(Slurp(dir_ / "stderr.txt").find("arecord stopped (exit status 1)"), std::string::npos)
      << Slurp(dir_ / "stderr.txt");
  ReadOnce();
  EXPECT_EQ(got_, frames_);
  EXPECT_EQ(StatusFrames(), std::optional<uint64_t>(frames_.size()));
  EXPECT_EQ(Slurp(dir_ / "arecord-args.txt"), "-q\n-f\nS16_LE\n-c\n2\n-r\n22050\n-t\nraw\n");
}

TEST_F(CaptureTest, SaysSoWhenArecordIsMissing) {
  Start(kStationArgs, (dir_ / "empty").string());
  const auto rc = WaitExit(std::chrono::seconds(10));
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 4);
  EXPECT_NE(Slurp(dir_ / "stderr.txt").find("cannot start arecord"), std::string::npos)
      << Slurp(dir_ / "stderr.txt");
}

}  // namespace
}  // namespace pv
