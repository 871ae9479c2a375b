#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace pv {

FileLock::~FileLock() { Unlock(); }

void FileLock::Unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

LockResult FileLock::TryLock(const std::filesystem::path& file) {
  Unlock();
  errno_ = 0;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // In a folder where nothing can be written an existing lock file still
  // locks: flock() needs no write access.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    errno_ = errno;
    return LockResult::kFailed;
  }
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    errno_ = errno;
    ::close(fd);
    return errno_ == EWOULDBLOCK ? LockResult::kHeld : LockResult::kFailed;
  }
  fd_ = fd;
  return LockResult::kTaken;
}

}  // namespace pv
