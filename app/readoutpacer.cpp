/*
 * Keeps at most one pending show callback per widget in entries_, and kept_ counts the entries
 * that hold one. Show either runs the callback at once or stores it. ShowDue runs every stored
 * callback whose interval has passed; it is driven by the dispatcher's aboutToBlock signal and by
 * the single-shot late_ timer. Run is the only place a callback is taken out and called.
 */
#include "app/readoutpacer.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace pv {

ReadoutPacer::ReadoutPacer(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) {
    // Held by a shared_ptr so that the std::function stays copyable; elapsed() counts from here.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    clock_ = [started] { return static_cast<int64_t>(started->elapsed()); };
  }
  late_.setSingleShot(true);
  connect(&late_, &QTimer::timeout, this, [this] {
    ShowDue();
    // Rearms for any callbacks still kept after ShowDue.
    if (kept_ > 0) ArmLateTimer(Now());
  });
}

ReadoutPacer::~ReadoutPacer() = default;

int64_t ReadoutPacer::Now() const { return clock_(); }

void ReadoutPacer::Watch() {
  // The loop's dispatcher exists once the application does; the first
  // kept text looks for it.
  if (watching_) return;
  // Without a dispatcher, watching_ stays false and the next Show tries again.
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread())) {
    connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      ++pass_;
      if (kept_ > 0) ShowDue();
    });
    watching_ = true;
  }
}

void ReadoutPacer::Show(QWidget* w, std::function<void()> show) {
  if (!w) return;
  const int64_t now = Now();
  auto [at, fresh] = entries_.try_emplace(w);
  Entry& e = at->second;
  if (fresh) {
    // Far in the past, so a new widget shows at once; halving keeps now - shownAt from
    // overflowing.
    e.shownAt = std::numeric_limits<int64_t>::min() / 2;
    connect(w, &QObject::destroyed, this, [this, w] {
      const auto gone = entries_.find(w);
      if (gone == entries_.end()) return;
      if (gone->second.show) --kept_;
      entries_.erase(gone);
    });
  }
  Watch();
  if (!e.show) ++kept_;
  e.show = std::move(show);
  // Example: shown at 1000 ms, a text at 1180 runs (180 ≥ 200 - 20), while one at 1150 is kept.
  if (w->hasFocus() || e.shownInPass == pass_ || now - e.shownAt >= kIntervalMs - kSlackMs) {
    Run(e, now);
    return;
  }
  if (!late_.isActive()) ArmLateTimer(now);
}

void ReadoutPacer::Run(Entry& e, int64_t now) {
  // The entry is emptied and stamped before the call, so a Show for the same widget from inside
  // show() counts as new and is measured from now.
  std::function<void()> show = std::move(e.show);
  e.show = nullptr;
  --kept_;
  e.shownAt = now;
  e.shownInPass = pass_;
  if (show) show();
}

void ReadoutPacer::ShowDue() {
  const int64_t now = Now();
  // Showing a text may run code that writes other controls (and so comes
  // back here): collect first, then look each one up again.
  std::vector<const QWidget*> due;
  for (const auto& [w, e] : entries_)
    if (e.show && now - e.shownAt >= kIntervalMs - kSlackMs) due.push_back(w);
  for (const QWidget* w : due) {
    const auto at = entries_.find(w);
    if (at != entries_.end() && at->second.show) Run(at->second, now);
  }
  if (kept_ == 0) late_.stop();
}

void ReadoutPacer::ArmLateTimer(int64_t now) {
  int64_t first = std::numeric_limits<int64_t>::max();
  for (const auto& [w, e] : entries_)
    if (e.show) first = std::min(first, e.shownAt + kIntervalMs);
  if (first == std::numeric_limits<int64_t>::max()) return;
  // Example: shown at 1150 ms and now 1200, it fires in 1350 - 1200 + 100 = 250 ms; a new entry's
  // far-past time clamps to 0.
  late_.start(static_cast<int>(std::clamp<int64_t>(first - now + kLateMs, 0, kIntervalMs + kLateMs)));
}

void ReadoutPacer::Drop() {
  for (auto& [w, e] : entries_) e.show = nullptr;
  kept_ = 0;
  late_.stop();
}

std::size_t ReadoutPacer::Kept() const { return kept_; }

}  // namespace pv
