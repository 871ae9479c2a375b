/*
 * Takes an exclusive flock on a descriptor of its own, and frees it by closing that descriptor
 * from a thread once the hold time has passed.
 */
#include "support/heldlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pv::testing {

HeldLock::HeldLock(const std::filesystem::path& file, std::chrono::milliseconds holdFor) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_EX) != 0) {
    ::close(fd_);
    // With fd_ at -1, held() reports false and no release thread is started.
    fd_ = -1;
    return;
  }
  release_ = std::thread([fd = fd_, holdFor] {
    std::this_thread::sleep_for(holdFor);
    ::close(fd);
  });
}

HeldLock::~HeldLock() {
  if (release_.joinable()) release_.join();
}

}  // namespace pv::testing
