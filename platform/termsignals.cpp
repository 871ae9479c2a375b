#include "platform/termsignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace pv {

namespace {

// The write end of the socket pair that the termination signals are turned
// into. A signal handler gets no user data, so this one process-wide value
// is its only way in; only the object that installed the handler sets it,
// and it gives the previous value back when it goes.
std::atomic<int> g_terminationFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free fd");

extern "C" void OnTerminationSignal(int) {
  // Async-signal-safe: an atomic load and one non-blocking write.
  const int savedErrno = errno;
  const int fd = g_terminationFd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

sigset_t TerminationSet() {
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGTERM);
  sigaddset(&both, SIGINT);
  return both;
}

// A program started with the two blocked (held by HoldTerminationSignals,
// or by a parent that blocked them around the start) would keep every
// request to stop for ever; one that came meanwhile is taken now.
void ReleaseHeldSignals() {
  const sigset_t both = TerminationSet();
  ::pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
}

}  // namespace

void HoldTerminationSignals() {
  const sigset_t both = TerminationSet();
  ::pthread_sigmask(SIG_BLOCK, &both, nullptr);
}

struct TerminationSignals::SavedActions {
  struct sigaction term {};
  struct sigaction intr {};
};

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
    fds_[0] = fds_[1] = -1;
    ReleaseHeldSignals();
    return;
  }
  // The handler must never block, even with the pair full.
  ::fcntl(fds_[1], F_SETFL, ::fcntl(fds_[1], F_GETFL) | O_NONBLOCK);
  ::fcntl(fds_[0], F_SETFL, ::fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
  notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
    char buffer[64];
    while (::read(fds_[0], buffer, sizeof buffer) > 0) {
    }
    if (onSignal_) onSignal_();
  });
  previousFd_ = g_terminationFd.exchange(fds_[1]);
  saved_ = std::make_unique<SavedActions>();
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &saved_->term);
  ::sigaction(SIGINT, &action, &saved_->intr);
  ReleaseHeldSignals();
}

TerminationSignals::~TerminationSignals() {
  if (fds_[0] < 0) return;
  ::sigaction(SIGTERM, &saved_->term, nullptr);
  ::sigaction(SIGINT, &saved_->intr, nullptr);
  g_terminationFd.store(previousFd_);
  notifier_.reset();
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void TerminationSignals::IgnoreLateSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (saved_) {
    // What this object puts back when it goes.
    saved_->term = ignore;
    saved_->intr = ignore;
  } else {
    ::sigaction(SIGTERM, &ignore, nullptr);
    ::sigaction(SIGINT, &ignore, nullptr);
  }
}

}  // namespace pv
