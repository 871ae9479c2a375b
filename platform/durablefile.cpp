#include "platform/durablefile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/vberror.h"

namespace pv {

namespace fs = std::filesystem;

namespace {

constexpr int kNameTries = 100;
// A temporary is named "." + the file's name + kTempMark + kRandomChars
// letters and digits.
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kRandomChars = 6;

// Random letters and digits for the temporary name.
std::string RandomPart() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomChars] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without random bytes the clock and the process still make the name
    // unlikely to be taken; O_EXCL decides in any case.
    const auto seed = static_cast<unsigned long>(::getpid()) * 2654435761UL ^
                      static_cast<unsigned long>(::time(nullptr));
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string out;
  for (unsigned char b : bytes) out += kAlphabet[b % (sizeof kAlphabet - 1)];
  return out;
}

WriteCalls MakeSystemWriteCalls() {
  return {
      .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      .write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
      .fsync = [](int fd) { return ::fsync(fd); },
      .close = [](int fd) { return ::close(fd); },
      .rename =
          [](const char* from, const char* to, unsigned flags) {
            return flags == 0 ? ::rename(from, to) : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
          },
      .randomPart = RandomPart,
  };
}

class Writer {
 public:
  Writer(const fs::path& file, const DurableWriteOptions& o)
      : file_(file), o_(o), c_(o.calls ? *o.calls : SystemWriteCalls()) {
    dir_ = file.parent_path();
    if (dir_.empty()) dir_ = ".";
  }
  ~Writer() {
    if (fd_ >= 0) c_.close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
  }

  WriteResult Run(std::string_view bytes) {
    if (!Create()) return failure_;
    if (!Step(WriteStep::kWrite, [&] { return WriteAll(bytes); })) return failure_;
    if (!Step(WriteStep::kSyncFile, [&] { return c_.fsync(fd_) == 0; })) return failure_;
    const int fd = fd_;
    fd_ = -1;
    if (!Step(WriteStep::kSyncFile, [&] { return c_.close(fd) == 0; })) return failure_;
    if (!Step(WriteStep::kRename, [&] { return Rename(); })) return failure_;
    tmp_.clear();  // it is the file now
    if (!Step(WriteStep::kSyncFolder, [&] { return SyncFolder(); })) return failure_;
    return {};
  }

 private:
  // Runs one step unless the test's fault fails it first; false (and the
  // failure kept) when it failed.
  template <class F>
  bool Step(WriteStep step, F&& run) {
    int error = 0;
    if (o_.fault && *o_.fault) error = (*o_.fault)(step);
    if (error == 0 && !run()) error = errno != 0 ? errno : EIO;
    if (error == 0) return true;
    failure_ = {error, step};
    return false;
  }

  bool Create() {
    struct stat old {};
    const bool exists = ::stat(file_.c_str(), &old) == 0;
    const mode_t mode = o_.mode ? *o_.mode : (exists ? (old.st_mode & 07777) : 0666);
    const std::string prefix = (dir_ / ("." + file_.filename().string() + std::string(kTempMark))).string();
    return Step(WriteStep::kCreate, [&] {
      for (int i = 0; i < kNameTries; ++i) {
        std::string name = prefix + c_.randomPart();
        errno = 0;
        fd_ = c_.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, o_.mode ? *o_.mode : 0666);
        if (fd_ >= 0) {
          tmp_ = std::move(name);
          // The umask shaped a new file; a replacement keeps the old
          // file's permissions, and a given mode is taken as it is.
          return exists || o_.mode ? ::fchmod(fd_, mode) == 0 : true;
        }
        if (errno != EEXIST) return false;
      }
      return false;
    });
  }

  bool WriteAll(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = c_.write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Rename() {
    if (o_.beforeRename && *o_.beforeRename && !(*o_.beforeRename)()) {
      errno = ECANCELED;
      return false;
    }
    if (o_.replace) return c_.rename(tmp_.c_str(), file_.c_str(), 0) == 0;
    // No rename that refuses to replace works everywhere: a second link
    // does, and fails when the name is taken.
    if (c_.rename(tmp_.c_str(), file_.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(tmp_.c_str(), file_.c_str()) != 0) return false;
    ::unlink(tmp_.c_str());
    return true;
  }

  bool SyncFolder() {
    const int dfd = c_.open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dfd < 0) return false;
    // A file system that keeps no folder to flush says EINVAL: nothing is
    // lost there.
    const bool ok = c_.fsync(dfd) == 0 || errno == EINVAL;
    const int error = errno;
    c_.close(dfd);
    errno = error;
    return ok;
  }

  const fs::path& file_;
  const DurableWriteOptions& o_;
  const WriteCalls& c_;
  fs::path dir_;
  std::string tmp_;  // the temporary file while it is ours to remove
  int fd_ = -1;
  WriteResult failure_;
};

}  // namespace

const WriteCalls& SystemWriteCalls() {
  static const WriteCalls calls = MakeSystemWriteCalls();
  return calls;
}

const char* WriteStepName(WriteStep step) {
  switch (step) {
    case WriteStep::kCreate: return "create";
    case WriteStep::kWrite: return "write";
    case WriteStep::kSyncFile: return "fsync";
    case WriteStep::kRename: return "rename";
    case WriteStep::kSyncFolder: return "folder fsync";
  }
  return "?";
}

std::string WriteResult::Text() const {
  return std::string(std::strerror(error)) + " at " + WriteStepName(step);
}

WriteResult WriteFileDurably(const fs::path& file, std::string_view bytes, const DurableWriteOptions& options) {
  return Writer(file, options).Run(bytes);
}

void RaiseWriteFailure(const fs::path& file, const WriteResult& result) {
  Raise(kErrPathFileAccess,
        StandardDescription(kErrPathFileAccess) + ": " + file.filename().string() + " (" + result.Text() + ")");
}

void WriteFileOrRaise(const fs::path& file, std::string_view bytes, const DurableWriteOptions& options) {
  const WriteResult r = WriteFileDurably(file, bytes, options);
  if (!r.ok()) RaiseWriteFailure(file, r);
}

bool IsDurableTemporary(std::string_view name) {
  // The file's name takes one character at least; the random part is ASCII.
  if (name.size() < 2 + kTempMark.size() + kRandomChars || name.front() != '.') return false;
  if (name.substr(name.size() - kRandomChars - kTempMark.size(), kTempMark.size()) != kTempMark) return false;
  for (const char c : name.substr(name.size() - kRandomChars)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace pv
