#pragma once
// Paces how often a text written by code reaches its widget.
//
// In a storm the station rewrites its read-outs (pulse count, direction,
// energy) with every detection, ten times a second and more. Nobody reads a
// number that lasts a tenth of a second, yet each new text costs the window
// a layout of the text and a repaint. A widget therefore takes a new text at
// once when its last one is at least an interval old, or was itself put in
// since the event loop last waited (one handler that writes a box twice
// shows its last text, as before); otherwise the widget keeps the newest
// text for the moment the interval has passed. A text that changes once in
// a while shows at once; one that changes with every tick shows at the
// pacer's rhythm, the newest at most an interval late.
//
// A kept text is shown when the event loop is about to wait after its time
// (it waits between the station's ticks), or by a timer of the pacer's own
// when the loop has nothing else to do. A widget with the keyboard focus
// always takes its text at once, so that typing never waits on a text the
// program put back.
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace pv {

class ReadoutPacer : public QObject {
 public:
  // Milliseconds, monotonic.
  using Clock = std::function<int64_t()>;

  // At most five new texts a second for each widget.
  static constexpr int kIntervalMs = 200;
  // A text due this soon is shown now: the station's ticks come every
  // 100 ms, and a text that would be due a hair after one would otherwise
  // wait for the next.
  static constexpr int kSlackMs = 20;
  // The pacer's own timer shows a kept text this long after it is due, in
  // case no pass of the event loop has shown it by then.
  static constexpr int kLateMs = 100;

  // Without a clock the pacer uses a monotonic clock of its own.
  explicit ReadoutPacer(Clock clock = {});
  ~ReadoutPacer() override;
  ReadoutPacer(const ReadoutPacer&) = delete;
  ReadoutPacer& operator=(const ReadoutPacer&) = delete;

  // Runs `show` (which puts the control's current text into `w`) now, or
  // keeps it in place of any earlier one kept for `w` until it is due.
  void Show(QWidget* w, std::function<void()> show);
  // Forgets every kept text (the controls they read may be gone).
  void Drop();
  // How many texts are kept.
  std::size_t Kept() const;

 private:
  // A widget's entry goes when the widget does.
  struct Entry {
    int64_t shownAt = 0;
    uint64_t shownInPass = 0;
    std::function<void()> show;  // empty when nothing is kept
  };
  int64_t Now() const;
  // Runs the kept texts whose time has come.
  void ShowDue();
  void Run(Entry& e, int64_t now);
  void ArmLateTimer(int64_t now);
  void Watch();

  Clock clock_;
  std::unordered_map<const QWidget*, Entry> entries_;
  std::size_t kept_ = 0;
  // Counts the event loop's waits: a stretch of work between two waits is
  // one pass.
  uint64_t pass_ = 1;
  QTimer late_;
  bool watching_ = false;
};

}  // namespace pv
