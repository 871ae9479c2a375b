#pragma once
// Statement-level error handling. A procedure declares how it treats a
// failure, and runs each statement that may fail as a small lambda through
// its Proc, so that "run the failing statement again" and "go on with the
// next statement" have a statement to act on:
//
//   Proc::run(s.err, {.name = "Timer1_Timer", .mode = Mode::Report,
//                     .reporter = ask, .terminator = &end,
//                     .onceByNumber = &s.iLastErrNumber},
//             [&](Proc& p) {
//     p([&] { closeStalePing(); });
//     if (p.value([&] { return files.FileExists(name); })) {
//       p.quiet([&] { f.open(name); });   // an open failure leaves quietly
//       ...
//     }
//     p.setMode(Mode::Skip);              // from here on, skip failures
//     p([&] { files.Kill(name); });
//   });
//
// Plain C++ (if, loops, locals) stays plain; only failing statements need a
// lambda. A failure caught by a Proc is recorded in the ErrState (number,
// description, source, line) before anything else happens. A failure in
// code outside any statement has no statement to retry or step over: it is
// handled by the mode (recorded, reported, passed on) and then the
// procedure leaves.
//
// The ErrState follows the old rules: declaring a handling (run() with any
// mode but Pass, setMode()) clears it, Retry and Ignore clear it, a skipped
// failure stays in it for the code to test, and leaving keeps it.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/msgbox.h"
#include "platform/vberror.h"

namespace pv {

enum class Mode {
  Report,  // report and ask: Abort/Cancel end the program, Retry runs the
           // statement again, Ignore goes on with the next, any other answer
           // leaves the procedure
  Skip,    // skip each failing statement silently, go on with the next
  Quiet,   // leave the procedure quietly at the first failure
  Pass,    // no handling of its own: the failure goes to the caller
};

// How Proc::run came back.
enum class ProcEnd {
  Done,   // the body ran to its end (possibly skipping statements)
  Left,   // a failure made the procedure leave early
  Ended,  // the user chose to end the program; with a terminator that really
          // exits this is never seen
};

// Every member has an initializer, so callers may name only what they need:
// {.name = "LoadpXY", .mode = Mode::Quiet}.
struct ProcOptions {
  std::string name = {};  // the procedure's name, for diagnostics
  Mode mode = Mode::Report;
  // Shows the pending error (already in the ErrState) and returns the
  // user's answer, a BoxAnswer. Without a reporter the answer is kNoBox.
  std::function<int()> reporter = {};
  Terminator* terminator = nullptr;
  // When set, a failure whose number equals *onceByNumber leaves quietly;
  // any other number is stored there and reported.
  int* onceByNumber = nullptr;
};

// Any exception as the run-time error it stands for: VbError as it is,
// out-of-memory 7, out-of-range 9, invalid argument 5, arithmetic range 6,
// a type mismatch 13, calling nothing 91, file-system errors by their cause
// (53 not found, 70 permission denied, 61 disk full, 58 exists, 67 too many
// files, otherwise 75), stream I/O 57, anything else 51 (internal error).
VbError AsVbError(std::exception_ptr e);

class Proc {
 public:
  template <class Body>
  static ProcEnd run(ErrState& err, ProcOptions opts, Body&& body) {
    Proc p(err, opts);
    std::exception_ptr ep;
    try {
      body(p);
      return ProcEnd::Done;
    } catch (...) {
      ep = std::current_exception();
    }
    return p.finish(ep);
  }

  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;

  // Runs one statement under the current mode. A statement returning void
  // gives true when it completed and false when it was skipped or ignored;
  // a statement returning a value gives that value, or a value-initialised
  // one when skipped or ignored.
  template <class F>
  auto operator()(F&& f) {
    return with(mode_, std::forward<F>(f));
  }
  // The same, with the statement's line number (reported in the ErrState).
  template <class F>
  auto operator()(int line, F&& f) {
    line_ = line;
    return with(mode_, std::forward<F>(f));
  }
  // A value-returning statement, with the value to use when it is skipped.
  template <class F>
  auto value(F&& f) {
    return with(mode_, std::forward<F>(f));
  }
  template <class F, class T>
  auto value(F&& f, T fallback) {
    using R = std::decay_t<std::invoke_result_t<F&>>;
    std::optional<R> out;
    exec(mode_, [&] { out.emplace(f()); });
    return out ? std::move(*out) : R(std::move(fallback));
  }

  // One statement under another mode than the procedure's.
  template <class F>
  auto quiet(F&& f) {
    return with(Mode::Quiet, std::forward<F>(f));
  }
  template <class F>
  auto skip(F&& f) {
    return with(Mode::Skip, std::forward<F>(f));
  }
  template <class F>
  auto with(Mode m, F&& f) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      return exec(m, f);
    } else {
      std::optional<std::decay_t<R>> out;
      exec(m, [&] { out.emplace(f()); });
      return out ? std::move(*out) : std::decay_t<R>{};
    }
  }

  // Changes how the following statements are handled; like declaring a new
  // handler, it clears the pending error.
  void setMode(Mode m);
  Mode mode() const { return mode_; }
  // The line number recorded for the following statements.
  void at(int line) { line_ = line; }
  int line() const { return line_; }
  const std::string& name() const { return opts_.name; }
  ErrState& err() { return err_; }

 private:
  enum class Action { Retry, Next };
  // Thrown to unwind to run(); not a std::exception, so that no ordinary
  // handler in the statements mistakes it for a failure.
  struct Leave {
    const Proc* owner;
    ProcEnd end;
    std::optional<VbError> passUp;  // set when the failure goes to the caller
  };

  // The options stay where run() holds them, for the procedure's whole
  // run: nothing of them is copied for a procedure that does not fail.
  Proc(ErrState& err, const ProcOptions& opts);

  template <class F>
  bool exec(Mode m, F&& f) {
    for (;;) {
      std::exception_ptr ep;
      try {
        f();
        return true;
      } catch (...) {
        ep = std::current_exception();
      }
      if (onFailure(ep, m, true) == Action::Next) return false;
    }
  }

  Action onFailure(std::exception_ptr ep, Mode m, bool resumable);
  [[noreturn]] void leave(ProcEnd end);
  ProcEnd finish(std::exception_ptr ep);

  ErrState& err_;
  const ProcOptions& opts_;
  Mode mode_;
  int line_ = 0;
};

// A busy flag held for one call of a handler. When the flag is already set
// the guard is false and leaves it alone: the handler returns at once.
// Otherwise it sets the flag and clears it on every way out, by return or
// by exception.
class ReentryGuard {
 public:
  explicit ReentryGuard(bool& busy) : busy_(busy), entered_(!busy) {
    if (entered_) busy_ = true;
  }
  ~ReentryGuard() {
    if (entered_) busy_ = false;
  }
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  bool& busy_;
  bool entered_;
};

}  // namespace pv
