// The sample-file hand-over between recorder and station: format, partial
// frames, failures, and no frame lost or doubled when both sides run at once.
#include "detection/samplefile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/filebytes.h"
#include "support/heldlock.h"

namespace pv {
namespace {

using testing::ReadFile;
using testing::WriteFile;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Frame k of the counting sequence: k mod 32768 on the left, ~k on the right.
StereoFrame Counting(uint64_t k) {
  return {static_cast<int16_t>(k % 32768), static_cast<int16_t>(static_cast<uint16_t>(~k))};
}

std::vector<StereoFrame> CountingRun(uint64_t first, std::size_t n) {
  std::vector<StereoFrame> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = Counting(first + i);
  return v;
}

// Checks that `got` continues the counting sequence at `next`; advances it.
::testing::AssertionResult ContinuesCounting(std::span<const StereoFrame> got, uint64_t& next) {
  for (std::size_t i = 0; i < got.size(); ++i, ++next) {
    if (!(got[i] == Counting(next))) {
      return ::testing::AssertionFailure()
             << "frame " << next << " reads (" << got[i].left << ", " << got[i].right << ")";
    }
  }
  return ::testing::AssertionSuccess();
}
std::string FrameBytes(std::span<const StereoFrame> frames) {
  std::string s(frames.size() * kFrameBytes, '\0');
  EncodeFrames(frames, reinterpret_cast<std::byte*>(s.data()));
  return s;
}

class SampleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pv-samplefile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    file_ = dir_ / "audio.dat";
  }
  void TearDown() override {
    // A failed assertion may leave a writer process behind.
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  fs::path file_;
  pid_t child_ = -1;
  SampleFileReader reader_;
  SampleFileWriter writer_;
};

TEST_F(SampleFileTest, FramesAreLittleEndianLeftThenRight) {
  const StereoFrame f[] = {{0x1234, -2}, {-32768, 32767}};
  ASSERT_EQ(writer_.Append(file_, f), AppendStatus::kWritten);
  EXPECT_EQ(ReadFile(file_), std::string("\x34\x12\xFE\xFF\x00\x80\xFF\x7F", 8));

  // And back from the recorder's bytes, not through our own writer.
  WriteFile(file_, std::string("\x34\x12\xFE\xFF\x00\x80\xFF\x7F\x01\x00\xFF\x80", 12));
  ASSERT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOk);
  const StereoFrame back[] = {{0x1234, -2}, {-32768, 32767}, {1, -32513}};
  EXPECT_TRUE(std::equal(std::begin(back), std::end(back), reader_.Frames().begin(),
                         reader_.Frames().end()));
}

TEST_F(SampleFileTest, WholeFramesRoundTripAndTheFileIsConsumed) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{2205}, std::size_t{70000}}) {
    SCOPED_TRACE(n);
    const auto frames = CountingRun(40000, n);  // passes the 16-bit wrap of both channels
    ASSERT_EQ(writer_.Append(file_, frames), AppendStatus::kWritten);
    ASSERT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOk);
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), reader_.Frames().begin(),
                           reader_.Frames().end()));
    EXPECT_EQ(reader_.DroppedBytes(), 0u);
    EXPECT_TRUE(reader_.Removed());
    EXPECT_FALSE(fs::exists(file_));
  }
}

TEST_F(SampleFileTest, EmptyFileIsConsumedWithoutFrames) {
  WriteFile(file_, "");
  ASSERT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOk);
  EXPECT_TRUE(reader_.Frames().empty());
  EXPECT_FALSE(fs::exists(file_));
  // Appending nothing creates no file.
  EXPECT_EQ(writer_.Append(file_, {}), AppendStatus::kWritten);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SampleFileTest, TrailingPartialFrameIsDroppedAndCounted) {
  uint64_t next = 0;
  uint64_t totalDropped = 0;
  for (const std::size_t extra : {1, 2, 3}) {
    SCOPED_TRACE(extra);
    const auto frames = CountingRun(next, 10);
    WriteFile(file_, FrameBytes(frames) + std::string(extra, '\x55'));
    ASSERT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOk);
    EXPECT_EQ(reader_.Frames().size(), 10u);
    EXPECT_TRUE(ContinuesCounting(reader_.Frames(), next));
    EXPECT_EQ(reader_.DroppedBytes(), extra);
    totalDropped += extra;
    EXPECT_EQ(reader_.TotalDroppedBytes(), totalDropped);
    EXPECT_FALSE(fs::exists(file_));
  }
  EXPECT_EQ(reader_.PartialFrameReads(), 3u);
  // The stray bytes do not leak into the next file's first frame.
  ASSERT_EQ(writer_.Append(file_, CountingRun(next, 5)), AppendStatus::kWritten);
  ASSERT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOk);
  EXPECT_TRUE(ContinuesCounting(reader_.Frames(), next));
  EXPECT_EQ(reader_.DroppedBytes(), 0u);
  EXPECT_EQ(reader_.PartialFrameReads(), 3u);
}

TEST_F(SampleFileTest, MissingFileIsNoFileAndHidesEarlierFrames) {
  ASSERT_EQ(writer_.Append(file_, CountingRun(0, 3)), AppendStatus::kWritten);
  ASSERT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOk);
  EXPECT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kNoFile);
  EXPECT_TRUE(reader_.Frames().empty());
  EXPECT_EQ(reader_.ReadAndRemove(dir_ / "no-such-folder" / "audio.dat"), SampleFileStatus::kNoFile);
}

TEST_F(SampleFileTest, UnopenableFileIsLeftInPlace) {
  // A symbolic link that points at itself cannot be opened, even by root.
  fs::create_symlink("audio.dat", file_);
  EXPECT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOpenFailed);
  EXPECT_EQ(reader_.LastErrno(), ELOOP);
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_TRUE(reader_.Frames().empty());
}

TEST_F(SampleFileTest, UnreadableFileWithoutPermissionIsLeftInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  ASSERT_EQ(writer_.Append(file_, CountingRun(0, 3)), AppendStatus::kWritten);
  fs::permissions(file_, fs::perms::none);
  EXPECT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOpenFailed);
  EXPECT_TRUE(fs::exists(file_));
}

TEST_F(SampleFileTest, ReadFailureLeavesTheFileInPlace) {
  // A folder opens for reading but fails at the first read.
  fs::create_directory(file_);
  EXPECT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kReadFailed);
  EXPECT_EQ(reader_.LastErrno(), EISDIR);
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_TRUE(reader_.Frames().empty());
}

TEST_F(SampleFileTest, AFileLockedByAnotherHolderIsLeftForTheNextReadWithoutWaiting) {
  // Another holder (a recorder stopped in the middle of a write, a backup
  // tool) keeps the lock for a while: the reader must not wait for it.
  ASSERT_EQ(writer_.Append(file_, CountingRun(0, 5)), AppendStatus::kWritten);
  SampleFileStatus busy{};
  std::chrono::steady_clock::duration took{};
  {
    testing::HeldLock held(file_, std::chrono::milliseconds(1500));
    ASSERT_TRUE(held.held());
    const auto start = std::chrono::steady_clock::now();
    busy = reader_.ReadAndRemove(file_);
    took = std::chrono::steady_clock::now() - start;
  }
  EXPECT_EQ(busy, SampleFileStatus::kBusy);
  EXPECT_LT(took, std::chrono::milliseconds(500));
  EXPECT_TRUE(reader_.Frames().empty());
  EXPECT_EQ(ReadFile(file_).size(), 5 * kFrameBytes) << "left in place, whole";

  ASSERT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOk);
  EXPECT_EQ(std::vector<StereoFrame>(reader_.Frames().begin(), reader_.Frames().end()), CountingRun(0, 5));
}

TEST_F(SampleFileTest, ManySmallAppendsArriveInOrder) {
  uint64_t written = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::size_t n = 1 + static_cast<std::size_t>(i % 7);
    ASSERT_EQ(writer_.Append(file_, CountingRun(written, n)), AppendStatus::kWritten);
    written += n;
  }
  ASSERT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOk);
  uint64_t next = 0;
  EXPECT_TRUE(ContinuesCounting(reader_.Frames(), next));
  EXPECT_EQ(next, written);
  EXPECT_EQ(writer_.Reopens(), 0u);
}

TEST_F(SampleFileTest, WriterStartsANewFileWhenTheReaderRemovedItsFile) {
  // Pin the moment: the writer has the file open but the "reader" (this
  // test) holds the lock, removes the file and only then lets go.
  ASSERT_EQ(writer_.Append(file_, CountingRun(0, 4)), AppendStatus::kWritten);
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  struct stat mine {};
  ASSERT_EQ(::fstat(fd, &mine), 0);
  auto writerHasItOpen = [&] {
    int count = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      struct stat st {};
      if (::stat(e.path().c_str(), &st) == 0 && st.st_ino == mine.st_ino && st.st_dev == mine.st_dev)
        ++count;
    }
    return count >= 2;
  };

  std::atomic<int> result{-1};
  std::thread w([&] { result = static_cast<int>(writer_.Append(file_, CountingRun(4, 6))); });
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!writerHasItOpen() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool opened = writerHasItOpen();
  ASSERT_EQ(::unlink(file_.c_str()), 0);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  w.join();
  ASSERT_TRUE(opened);

  EXPECT_EQ(result.load(), static_cast<int>(AppendStatus::kWritten));
  EXPECT_EQ(writer_.Reopens(), 1u);
  ASSERT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOk);
  uint64_t next = 4;
  EXPECT_TRUE(ContinuesCounting(reader_.Frames(), next));
  EXPECT_EQ(next, 10u);
}

TEST_F(SampleFileTest, WriterStopsGrowingAFullFile) {
  ASSERT_EQ(writer_.Append(file_, CountingRun(0, 25)), AppendStatus::kWritten);  // 100 bytes
  EXPECT_EQ(writer_.Append(file_, CountingRun(25, 5), 100), AppendStatus::kFull);
  EXPECT_EQ(fs::file_size(file_), 100u);
  // Below the limit a whole call still goes in, even past the limit.
  EXPECT_EQ(writer_.Append(file_, CountingRun(25, 5), 101), AppendStatus::kWritten);
  EXPECT_EQ(fs::file_size(file_), 120u);
}

TEST_F(SampleFileTest, FailedWriteIsTakenBackWhole) {
  ASSERT_EQ(writer_.Append(file_, CountingRun(0, 1)), AppendStatus::kWritten);
  // In a child, limit file sizes to 10 bytes: appending 3 frames (12 bytes)
  // to the 4 there writes 6 and then fails.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{10, 10};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    SampleFileWriter w;
    const bool ok = w.Append(file_, CountingRun(1, 3)) == AppendStatus::kFailed && w.LastErrno() == EFBIG;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the append did not fail with EFBIG";
  EXPECT_EQ(fs::file_size(file_), 4u);
  // The next append is not misaligned.
  ASSERT_EQ(writer_.Append(file_, CountingRun(1, 3)), AppendStatus::kWritten);
  ASSERT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOk);
  uint64_t next = 0;
  EXPECT_TRUE(ContinuesCounting(reader_.Frames(), next));
  EXPECT_EQ(next, 4u);
  EXPECT_EQ(reader_.DroppedBytes(), 0u);
}

// Sets or clears the append-only attribute of a folder: its files can then
// not be removed, though they can still be emptied.
bool SetAppendOnly(const fs::path& dir, bool on) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST_F(SampleFileTest, FileThatCannotBeRemovedIsEmptiedSoItsFramesAreNotReadTwice) {
  ASSERT_EQ(writer_.Append(file_, CountingRun(0, 8)), AppendStatus::kWritten);
  if (!SetAppendOnly(dir_, true)) GTEST_SKIP() << "append-only folders are not available here";
  const SampleFileStatus st = reader_.ReadAndRemove(file_);
  const bool stillThere = fs::exists(file_);
  const uintmax_t size = stillThere ? fs::file_size(file_) : 0;
  // The writer goes on appending to the emptied file.
  const AppendStatus more = writer_.Append(file_, CountingRun(8, 2));
  SampleFileReader second;
  const SampleFileStatus st2 = second.ReadAndRemove(file_);
  ASSERT_TRUE(SetAppendOnly(dir_, false));

  ASSERT_EQ(st, SampleFileStatus::kOk);
  EXPECT_EQ(reader_.Frames().size(), 8u);
  EXPECT_TRUE(stillThere);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(reader_.Removed());
  EXPECT_EQ(reader_.LastErrno(), EPERM);
  EXPECT_EQ(more, AppendStatus::kWritten);
  ASSERT_EQ(st2, SampleFileStatus::kOk);
  uint64_t next = 8;
  EXPECT_TRUE(ContinuesCounting(second.Frames(), next));
  EXPECT_EQ(next, 10u);
}

TEST(SampleFilePathFromArgument, TurnsProgramPathsIntoHostPaths) {
  const struct {
    const char* arg;
    const char* path;
  } cases[] = {
      {"out\\audio.dat", "out/audio.dat"},
      {".\\ram\\audio.dat", "./ram/audio.dat"},
      {"/run/ram\\audio.dat", "/run/ram/audio.dat"},
      {"/run/ram/audio.dat", "/run/ram/audio.dat"},
      {"/run/ram/", "/run/ram/audio.dat"},
      {"ram\\", "ram/audio.dat"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SampleFilePathFromArgument(c.arg), fs::path(c.path)) << c.arg;
  }
}

// The station reads on a 100 ms tick: one tick's worth of frames must cost
// far less than that.
TEST_F(SampleFileTest, ReadingATickOfFramesTakesMicroseconds) {
  const auto frames = CountingRun(0, 2205);
  std::vector<double> us;
  for (int i = 0; i < 31; ++i) {
    ASSERT_EQ(writer_.Append(file_, frames), AppendStatus::kWritten);
    const auto t0 = Clock::now();
    ASSERT_EQ(reader_.ReadAndRemove(file_), SampleFileStatus::kOk);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    ASSERT_EQ(reader_.Frames().size(), 2205u);
  }
  std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
  EXPECT_LT(us[us.size() / 2], 2000.0) << "median read of 2205 frames in microseconds";
}

// A writer process and this reader run at the same time, as recorder and
// station do: every frame written is read once, in order.
TEST_F(SampleFileTest, ConcurrentWriterProcessLosesAndDoublesNothing) {
  constexpr uint64_t kTotal = 400000;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid > 0) child_ = pid;
  if (pid == 0) {
    SampleFileWriter w;
    std::mt19937 gen(12345);
    uint64_t k = 0;
    int code = 0;
    while (k < kTotal) {
      const std::size_t n = std::min<uint64_t>(1 + gen() % 700, kTotal - k);
      if (w.Append(file_, CountingRun(k, n)) != AppendStatus::kWritten) {
        code = 1;
        break;
      }
      k += n;
      if (gen() % 4 == 0) ::usleep(300);
    }
    ::_exit(code);
  }

  uint64_t next = 0;
  int reads = 0;
  bool childDone = false;
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < deadline) {
    // Check for the end before reading, so the last read sees every frame.
    if (!childDone && ::waitpid(pid, &status, WNOHANG) == pid) {
      childDone = true;
      child_ = -1;
    }
    // Busy: the writer held the lock; the frames wait for the next read.
    const SampleFileStatus st = reader_.ReadAndRemove(file_);
    ASSERT_TRUE(st == SampleFileStatus::kOk || st == SampleFileStatus::kNoFile || st == SampleFileStatus::kBusy)
        << "status " << static_cast<int>(st) << " errno " << reader_.LastErrno();
    if (st == SampleFileStatus::kOk) {
      ++reads;
      ASSERT_TRUE(ContinuesCounting(reader_.Frames(), next));
    }
    if (childDone) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!childDone) FAIL() << "the writer did not finish in time";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "an append failed in the writer";
  EXPECT_EQ(next, kTotal);
  EXPECT_EQ(reader_.TotalDroppedBytes(), 0u);
  EXPECT_GT(reads, 10) << "the two sides hardly overlapped";
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace pv
