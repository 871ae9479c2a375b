#pragma once
// An exclusive lock on a file, held for the life of the object, that
// another process can test without waiting: one station per working folder,
// one recorder per sample file.
//
// The lock is flock() on the file, which the system drops when the process
// ends however it ends (a kill -9 included), so a lock is never left stale.
// The descriptor is not inherited by programs the holder starts: a recorder
// that outlives its station must not keep the station's folder locked.
#include <filesystem>

namespace pv {

enum class LockResult {
  kTaken,   // this object holds the lock now
  kHeld,    // another process (or another object) holds it
  kFailed,  // the file could not be made or opened (errno in LastErrno())
};

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the file (creating it when missing; its content is never
  // changed) and takes the lock without waiting.
  LockResult TryLock(const std::filesystem::path& file);
  bool Held() const { return fd_ >= 0; }
  int LastErrno() const { return errno_; }
  // Drops the lock; the file stays.
  void Unlock();

 private:
  int fd_ = -1;
  int errno_ = 0;
};

}  // namespace pv
