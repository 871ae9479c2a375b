#include "platform/timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "platform/vberror.h"

namespace pv {

struct Timer::Link {
  Timer* owner = nullptr;
  int running = 0;  // handlers of this timer now on the stack
};

Timer::Timer() : link_(std::make_shared<Link>()), qt_(new QTimer) {
  link_->owner = this;
  qt_->setTimerType(Qt::PreciseTimer);
  QObject::connect(qt_, &QTimer::timeout, [link = link_] {
    if (!link->owner) return;
    Timer& owner = *link->owner;
    if (owner.firstShort_) {
      // The shortened first countdown is over: the regular one starts now.
      owner.firstShort_ = false;
      owner.qt_->start(owner.interval_);
    }
    // A copy, so that a handler that destroys or replaces its own timer's
    // handler does not pull the code it runs from under itself.
    std::function<void()> handler = owner.OnTimer;
    if (!handler) return;
    struct Count {
      int& n;
      explicit Count(int& c) : n(c) { ++n; }
      ~Count() { --n; }
    } count(link->running);
    handler();
  });
}

Timer::~Timer() {
  link_->owner = nullptr;
  qt_->stop();
  // Destroyed from inside its own handler: the QTimer is still emitting.
  if (link_->running > 0)
    qt_->deleteLater();
  else
    delete qt_;
}

void Timer::SetInterval(int ms) {
  if (ms < 0 || ms > 65535) Raise(380);
  interval_ = ms;
  Restart();
}

void Timer::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  Restart();
}

void Timer::EnableAfter(int firstMs) {
  enabled_ = true;
  Restart();
  if (!qt_->isActive()) return;
  firstShort_ = true;
  qt_->start(std::clamp(firstMs, 0, interval_));
}

void Timer::Fire() {
  std::function<void()> handler = OnTimer;
  if (handler) handler();
}

void Timer::Restart() {
  firstShort_ = false;
  // Without an application object there is no event loop to fire on; the
  // settings are kept and Fire() still works.
  if (enabled_ && interval_ > 0 && QCoreApplication::instance()) {
    qt_->start(interval_);
  } else {
    qt_->stop();
  }
}

}  // namespace pv
