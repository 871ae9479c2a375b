#pragma once
// A window timer as the handlers use it: an interval in milliseconds, an
// enabled flag and an event. The event runs on the Qt event loop of the
// thread that made the timer; a handler can also be run directly with Fire().
//
//   Timer t;
//   t.OnTimer = [&] { Timer1_Timer(); };
//   t.SetInterval(100);
//   t.SetEnabled(true);
//
// Enabling a disabled timer, or setting the interval of an enabled one,
// starts the countdown afresh; enabling an enabled timer changes nothing.
// An interval of 0 keeps the timer from firing whatever Enabled says.
// A timer fires only once a QCoreApplication exists when it is enabled or
// given its interval.
// While a handler runs a nested event loop (a modal box) the timer goes on
// firing, so handlers that must not run twice guard themselves.
#include <functional>
#include <memory>

class QTimer;

namespace pv {

class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int Interval() const { return interval_; }
  // 0 to 65535 ms; anything else raises 380 (invalid property value).
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // Enables the timer with its first event after firstMs (0 to Interval)
  // and every Interval from then on: a rhythm that was kept without the
  // timer goes on where it stood.
  void EnableAfter(int firstMs);

  // Runs the handler now, as the timer would.
  void Fire();

  std::function<void()> OnTimer;

 private:
  void Restart();  // starts the countdown afresh, or stops the timer

  int interval_ = 0;
  bool enabled_ = false;
  bool firstShort_ = false;  // the running countdown is EnableAfter's first
  // Shared with the connection to the QTimer so that a handler may destroy
  // its own Timer safely.
  struct Link;
  std::shared_ptr<Link> link_;
  QTimer* qt_;
};

}  // namespace pv
