#pragma once
// SIGTERM and SIGINT turned into an event of the event loop: the handler
// only writes a byte to a socket pair, and the loop runs `onSignal` when it
// next gets there, so that shut-down runs as ordinary code and not inside a
// signal handler.
//
// One object at a time owns the two signals; it puts back what it found
// when it goes.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace pv {

class TerminationSignals {
 public:
  // Installs the handlers at once and unblocks the two signals in the
  // calling thread, so that one sent before is taken now. `onSignal` runs
  // on the event loop once for each burst of signals.
  explicit TerminationSignals(std::function<void()> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // False when the socket pair could not be made: the signals then keep
  // their previous handling.
  bool Installed() const { return fds_[0] >= 0; }

  // Once the station has shut down, SIGTERM and SIGINT are ignored until the
  // program ends, also after this object is gone: a late request to stop (a
  // second Ctrl-C, a supervisor repeating itself) finds nothing to stop.
  void IgnoreLateSignals();

 private:
  std::function<void()> onSignal_;
  int fds_[2] = {-1, -1};
  int previousFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  struct SavedActions;
  std::unique_ptr<SavedActions> saved_;
};

// Blocks SIGTERM and SIGINT in the calling thread (and the threads it starts
// after) until a TerminationSignals takes them: one that comes meanwhile
// waits for it instead of ending the program.
void HoldTerminationSignals();

}  // namespace pv
