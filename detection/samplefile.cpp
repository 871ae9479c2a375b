#include "detection/samplefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

namespace pv {

namespace {

// Closes the descriptor (and so drops its flock) on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// On a little-endian machine a frame in memory is the file's four bytes,
// so a whole file's frames are copied in one go.
constexpr bool kFramesAreFileBytes = std::endian::native == std::endian::little &&
                                     sizeof(StereoFrame) == kFrameBytes &&
                                     std::is_trivially_copyable_v<StereoFrame>;

int LockExclusive(int fd, int how = LOCK_EX) {
  while (::flock(fd, how) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

void EncodeFrames(std::span<const StereoFrame> frames, std::byte* out) {
  for (const StereoFrame& f : frames) {
    const auto l = static_cast<uint16_t>(f.left);
    const auto r = static_cast<uint16_t>(f.right);
    out[0] = static_cast<std::byte>(l & 0xFF);
    out[1] = static_cast<std::byte>(l >> 8);
    out[2] = static_cast<std::byte>(r & 0xFF);
    out[3] = static_cast<std::byte>(r >> 8);
    out += kFrameBytes;
  }
}

StereoFrame DecodeFrame(const std::byte* in) {
  const auto l = static_cast<uint16_t>(std::to_integer<unsigned>(in[0]) |
                                       (std::to_integer<unsigned>(in[1]) << 8));
  const auto r = static_cast<uint16_t>(std::to_integer<unsigned>(in[2]) |
                                       (std::to_integer<unsigned>(in[3]) << 8));
  return {static_cast<int16_t>(l), static_cast<int16_t>(r)};
}

SampleFileStatus SampleFileReader::Fail(SampleFileStatus status, int err) {
  frameCount_ = 0;
  lastErrno_ = err;
  return status;
}

SampleFileStatus SampleFileReader::ReadAndRemove(const std::filesystem::path& file) {
  frameCount_ = 0;
  droppedBytes_ = 0;
  removed_ = false;
  lastErrno_ = 0;

  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return Fail(SampleFileStatus::kNoFile, err);
    return Fail(SampleFileStatus::kOpenFailed, err);
  }
  // Never waits: the reader runs on the window thread.
  if (const int err = LockExclusive(fd.get(), LOCK_EX | LOCK_NB)) {
    return Fail(err == EWOULDBLOCK ? SampleFileStatus::kBusy : SampleFileStatus::kReadFailed, err);
  }

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(SampleFileStatus::kReadFailed, errno);
  // Another reader consumed it between our open and our lock.
  if (st.st_nlink == 0) return Fail(SampleFileStatus::kNoFile, ENOENT);

  // Room for the whole file plus one spare block, so that a file that is
  // still growing (a writer that ignores the lock) is read to its end too.
  const std::size_t want = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 4096;
  if (bytes_.size() < want) bytes_.resize(want);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes_.size()) bytes_.resize(bytes_.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes_.data() + used, bytes_.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SampleFileStatus::kReadFailed, errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }

  const std::size_t count = used / kFrameBytes;
  droppedBytes_ = used - count * kFrameBytes;
  if (droppedBytes_ != 0) {
    totalDroppedBytes_ += droppedBytes_;
    ++partialFrameReads_;
  }
  if (frames_.size() < count) frames_.resize(count);
  if constexpr (kFramesAreFileBytes) {
    // An empty file leaves the frame buffer without storage to copy to.
    if (count > 0) std::memcpy(frames_.data(), bytes_.data(), count * kFrameBytes);
  } else {
    for (std::size_t i = 0; i < count; ++i) frames_[i] = DecodeFrame(bytes_.data() + i * kFrameBytes);
  }
  frameCount_ = count;

  // Still under the lock: a writer waiting for it will find the file
  // unlinked and start a new one.
  if (::unlink(file.c_str()) == 0) {
    removed_ = true;
  } else {
    lastErrno_ = errno;
    // Emptying it keeps the frames just read from coming back next time.
    removed_ = ::truncate(file.c_str(), 0) == 0;
  }
  fd.Close();
  return SampleFileStatus::kOk;
}

AppendStatus SampleFileWriter::Append(const std::filesystem::path& file,
                                      std::span<const StereoFrame> frames,
                                      std::size_t maxFileBytes) {
  lastErrno_ = 0;
  if (frames.empty()) return AppendStatus::kWritten;
  const std::size_t total = frames.size() * kFrameBytes;
  if (bytes_.size() < total) bytes_.resize(total);
  EncodeFrames(frames, bytes_.data());

  // The reader can remove the file only between our open and our lock, and
  // it then holds the lock until the unlink is done; a handful of tries is
  // plenty, the bound only keeps a misbehaving peer from trapping us.
  constexpr int kMaxOpens = 100;
  for (int attempt = 0; attempt < kMaxOpens; ++attempt) {
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd.valid()) {
      lastErrno_ = errno;
      return AppendStatus::kFailed;
    }
    if (const int err = LockExclusive(fd.get())) {
      lastErrno_ = err;
      return AppendStatus::kFailed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      lastErrno_ = errno;
      return AppendStatus::kFailed;
    }
    if (st.st_nlink == 0) {
      ++reopens_;
      continue;
    }
    if (maxFileBytes > 0 && st.st_size >= 0 &&
        static_cast<uint64_t>(st.st_size) >= static_cast<uint64_t>(maxFileBytes)) {
      return AppendStatus::kFull;
    }
    const std::byte* p = bytes_.data();
    std::size_t left = total;
    while (left > 0) {
      const ssize_t n = ::write(fd.get(), p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        lastErrno_ = n < 0 ? errno : EIO;
        // Take back what went out, so no partial frame stays at the end
        // for the next append to be misaligned behind.
        if (::ftruncate(fd.get(), st.st_size) != 0) {
          // Nothing more can be done; the reader drops a trailing partial frame.
        }
        return AppendStatus::kFailed;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return AppendStatus::kWritten;
  }
  lastErrno_ = EAGAIN;
  return AppendStatus::kFailed;
}

std::filesystem::path SampleFilePathFromArgument(std::string_view value) {
  std::string s(value);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  if (s.empty() || s.back() == '/') s += "audio.dat";
  return std::filesystem::path(s);
}

}  // namespace pv
