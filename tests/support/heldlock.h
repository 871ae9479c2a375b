#pragma once
// Another holder of a file's flock, as a second process would be: takes the
// exclusive lock on its own open of the file and lets it go after a while,
// from a thread of its own, so the code under test meets a lock that is
// held and then freed.
#include <chrono>
#include <filesystem>
#include <thread>

namespace pv::testing {

class HeldLock {
 public:
  HeldLock(const std::filesystem::path& file, std::chrono::milliseconds holdFor);
  // Waits for the release.
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  // Whether the lock was taken at all.
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::thread release_;
};

}  // namespace pv::testing
