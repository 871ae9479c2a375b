/*
 * Exercises Proc::run, which runs a procedure body whose statements are wrapped by the Proc
 * handle, records each failure in a shared ErrState and then acts by the procedure's Mode. Report
 * asks a reporter callback (here a scripted box) and retries, ignores, ends or leaves by its
 * answer. Skip moves past failures, Quiet leaves at the first one, and Pass hands it to the caller
 * as a VbError. Further tests cover the once-by-number filter, nested procedures, the mapping of
 * standard-library and filesystem exceptions to numbers, and ReentryGuard, which refuses entry
 * while its flag is set and clears the flag on every exit.
 */
#include "platform/proc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/checked.h"

namespace pv {
namespace {

// A small station: the pending error, a scripted box, a recording end and
// a trace of the statements that ran.
struct Fixture {
  ErrState err;
  ScriptedErrorBox box;
  RecordingTerminator end;
  std::vector<std::string> trace;
  std::vector<ErrState> seenByReporter;  // the error state at each report
  // Passed as the once pointer by the once-by-number tests; it keeps the last reported number from
  // one run to the next.
  int lastErr = 0;

  // The reporter copies err before asking, so tests can see what was pending when the box opened.
  // The box's answer becomes the procedure's choice.
  ProcOptions Opts(Mode mode, int* once = nullptr) {
    return {"Handler", mode,
            [this] {
              seenByReporter.push_back(err);
              return box.Ask(err.description, kAbortRetryIgnore, "Handler:0 Runtime Error", "",
                             0);
            },
            &end, once};
  }
  // name is captured by copy because the statement runs after Step has returned.
  auto Step(const std::string& name) {
    return [this, name] { trace.push_back(name); };
  }
};

using Trace = std::vector<std::string>;

// Two Retry answers re-run the second statement: attempts 1 and 2 fail and are reported, and
// attempt 3 succeeds. So b appears three times and c still runs.
TEST(ProcReport, RetryRunsTheFailingStatementAgainUntilItSucceeds) {
  Fixture f;
  f.box.answers = {kRetry, kRetry};
  int attempts = 0;
  const ProcEnd end = Proc::run(f.err, f.Opts(Mode::Report), [&](Proc& p) {
    p(f.Step("a"));
    p([&] {
      f.trace.push_back("b" + std::to_string(++attempts));
      if (attempts < 3) Raise(kErrDivByZero);
    });
    p(f.Step("c"));
  });
  EXPECT_EQ(end, ProcEnd::Done);
  EXPECT_EQ(f.trace, (Trace{"a", "b1", "b2", "b3", "c"}));
  EXPECT_EQ(f.box.shown.size(), 2u);
  EXPECT_EQ(f.err.number, 0) << "a successful retry clears the pending error";
}

// Retry, Retry, Retry, Ignore gives four attempts and four boxes. Each report sees the same number
// and text, and Ignore then moves on to the next statement.
TEST(ProcReport, AStatementFailingEveryTimeIsReportedOncePerAttempt) {
  Fixture f;
  f.box.answers = {kRetry, kRetry, kRetry, kIgnore};
  int attempts = 0;
  Proc::run(f.err, f.Opts(Mode::Report), [&](Proc& p) {
    p([&] {
      ++attempts;
      Raise(kErrDivByZero);
    });
    p(f.Step("after"));
  });
  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(f.box.shown.size(), 4u);
  ASSERT_EQ(f.seenByReporter.size(), 4u);
  for (const ErrState& e : f.seenByReporter) {
    EXPECT_EQ(e.number, 11);
    EXPECT_EQ(e.description, "Division by zero");
  }
  EXPECT_EQ(f.trace, Trace{"after"});
}

TEST(ProcReport, TheErrorIsRecordedBeforeTheReport) {
  Fixture f;
  f.box.answers = {kIgnore};
  Proc::run(f.err, f.Opts(Mode::Report), [&](Proc& p) {
    p(42, [] { Raise(kErrPathNotFound, "", "Remote component"); });
  });
  ASSERT_EQ(f.seenByReporter.size(), 1u);
  const ErrState& e = f.seenByReporter[0];
  EXPECT_EQ(e.number, 76);
  EXPECT_EQ(e.description, "Path not found");
  EXPECT_EQ(e.source, "Remote component");
  EXPECT_EQ(e.line, 42);
  EXPECT_EQ(f.box.shown[0].prompt, "Path not found");
}

// Ignore continues to c. Abort and Cancel end through the terminator. NoBox, OK and Yes leave the
// procedure without running c.
TEST(ProcReport, EachAnswerDoesWhatTheUserChose) {
  const struct {
    int answer;
    ProcEnd end;
    Trace trace;
    int terminated;
  } cases[] = {
      {kIgnore, ProcEnd::Done, {"a", "c"}, 0},
      {kAbort, ProcEnd::Ended, {"a"}, 1},
      {kCancel, ProcEnd::Ended, {"a"}, 1},
      {kNoBox, ProcEnd::Left, {"a"}, 0},
      {kOK, ProcEnd::Left, {"a"}, 0},
      {kYes, ProcEnd::Left, {"a"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Fixture f;
    f.box.answers = {c.answer};
    const ProcEnd end = Proc::run(f.err, f.Opts(Mode::Report), [&](Proc& p) {
      p(f.Step("a"));
      p([] { Raise(kErrOverflow); });
      p(f.Step("c"));
    });
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(f.trace, c.trace);
    EXPECT_EQ(f.end.ended, c.terminated);
    EXPECT_EQ(f.box.shown.size(), 1u);
  }
}

// Options with only a name and mode have no reporter. The failure is still recorded (6 here), but
// the body is unwound at once, so even the plain push_back after the statement never runs.
TEST(ProcReport, NoReporterMeansNoBoxAndTheProcedureLeaves) {
  ErrState err;
  Trace trace;
  const ProcEnd end = Proc::run(err, {"Bare", Mode::Report}, [&](Proc& p) {
    p([] { Raise(kErrOverflow); });
    trace.push_back("after");
  });
  EXPECT_EQ(end, ProcEnd::Left);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(err.number, 6);
}

// An ignored value statement returns its fallback: a value-initialised int (0) when none is given,
// otherwise the second argument (7).
TEST(ProcReport, IgnoredValueStatementsGiveTheirFallback) {
  Fixture f;
  f.box.answers = {kIgnore, kIgnore};
  int a = -1, b = -1;
  Proc::run(f.err, f.Opts(Mode::Report), [&](Proc& p) {
    a = p.value([]() -> int { Raise(kErrSubscript); });
    b = p.value([]() -> int { Raise(kErrSubscript); }, 7);
  });
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 7);
}

TEST(ProcReport, OnceByNumberReportsARepeatedNumberOnlyOnce) {
  Fixture f;
  f.box.answers = {kIgnore, kIgnore, kIgnore};
  // Ticks with the failures 11, 11, 11, 6, 6, 11: only the changes of
  // number are reported, and a repeat leaves the tick.
  const int failures[] = {11, 11, 11, 6, 6, 11};
  std::vector<ProcEnd> ends;
  for (int n : failures) {
    ends.push_back(Proc::run(f.err, f.Opts(Mode::Report, &f.lastErr), [&](Proc& p) {
      p([n] { Raise(n); });
      p(f.Step("next"));
    }));
    // Reported or not, the caller finds this failure's number and text
    // until a Resume clears them: a repeat leaves them standing.
    if (ends.back() == ProcEnd::Left) {
      EXPECT_EQ(f.err.number, n);
      EXPECT_EQ(f.err.description, StandardDescription(n));
    }
  }
  // Three boxes: 11 at the first run, 6 at the fourth and 11 again at the sixth. The filter
  // compares only with the last reported number, so 11 counts as new after the 6.
  ASSERT_EQ(f.box.shown.size(), 3u);
  EXPECT_EQ(f.box.shown[0].prompt, "Division by zero");
  EXPECT_EQ(f.box.shown[1].prompt, "Overflow");
  EXPECT_EQ(f.box.shown[2].prompt, "Division by zero");
  EXPECT_EQ(ends, (std::vector<ProcEnd>{ProcEnd::Done, ProcEnd::Left, ProcEnd::Left,
                                        ProcEnd::Done, ProcEnd::Left, ProcEnd::Done}));
  EXPECT_EQ(f.lastErr, 11);
}

// With the filter, Retry re-runs the statement once. The second failure has the number just
// reported, so the procedure leaves without another box.
TEST(ProcReport, OnceByNumberStopsARetryLoopOnTheSameError) {
  Fixture f;
  f.box.answers = {kRetry};
  int attempts = 0;
  const ProcEnd end = Proc::run(f.err, f.Opts(Mode::Report, &f.lastErr), [&](Proc& p) {
    p([&] {
      ++attempts;
      Raise(kErrDivByZero);
    });
  });
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(f.box.shown.size(), 1u);
  EXPECT_EQ(end, ProcEnd::Left);
  EXPECT_EQ(f.err.number, 11) << "the retry cleared it; the second failure set it again";
  EXPECT_EQ(f.err.description, "Division by zero");
}

TEST(ProcReport, AFailureOutsideAStatementIsReportedAndLeaves) {
  Fixture f;
  f.box.answers = {kRetry};  // nothing to retry: the procedure leaves
  const ProcEnd end = Proc::run(f.err, f.Opts(Mode::Report), [&](Proc& p) {
    p(f.Step("a"));
    // This raises in the body itself rather than inside p(...), so the failure reaches Proc::run
    // with no statement attached.
    Div(1, 0);
    p(f.Step("b"));
  });
  EXPECT_EQ(end, ProcEnd::Left);
  EXPECT_EQ(f.trace, Trace{"a"});
  EXPECT_EQ(f.box.shown.size(), 1u);
  EXPECT_EQ(f.err.number, 11);
}

// A reporter that itself raises escapes Proc::run as a VbError with its own number (75). It is
// called only once, and the overflow is never reported.
TEST(ProcReport, AFailingReporterGoesToTheCallerUnreported) {
  ErrState err;
  int reports = 0;
  ProcOptions opts{"Handler", Mode::Report, [&]() -> int {
                     ++reports;
                     Raise(kErrPathFileAccess);
                   }};
  try {
    Proc::run(err, opts, [&](Proc& p) { p([] { Raise(kErrOverflow); }); });
    FAIL() << "expected the reporter's failure";
  } catch (const VbError& e) {
    EXPECT_EQ(e.number, 75);
  }
  EXPECT_EQ(reports, 1);
}

// Skip mode: a failing statement returns false, a value statement returns its fallback, and no box
// is shown.
TEST(ProcSkip, EveryFailingStatementIsSkippedSilently) {
  Fixture f;
  const ProcEnd end = Proc::run(f.err, f.Opts(Mode::Skip), [&](Proc& p) {
    p(f.Step("a"));
    bool ran = p([] { Raise(kErrFileNotFound); });
    f.trace.push_back(ran ? "ran" : "skipped");
    p(f.Step("b"));
    int v = p.value([]() -> int { Raise(kErrOverflow); }, -1);
    f.trace.push_back(std::to_string(v));
  });
  EXPECT_EQ(end, ProcEnd::Done);
  EXPECT_EQ(f.trace, (Trace{"a", "skipped", "b", "-1"}));
  EXPECT_TRUE(f.box.shown.empty());
  EXPECT_EQ(f.err.number, 6) << "the last skipped failure stays pending for the code to test";
}

// Quiet mode: the first failure records its number and ends the body, and no box is shown.
TEST(ProcQuiet, LeavesAtTheFirstFailureWithoutAReport) {
  Fixture f;
  const ProcEnd end = Proc::run(f.err, f.Opts(Mode::Quiet), [&](Proc& p) {
    p(f.Step("a"));
    p([] { Raise(kErrInputPastEnd); });
    p(f.Step("b"));
  });
  EXPECT_EQ(end, ProcEnd::Left);
  EXPECT_EQ(f.trace, Trace{"a"});
  EXPECT_TRUE(f.box.shown.empty());
  EXPECT_EQ(f.err.number, 62);
}

// Inner runs in Pass mode, so its failure escapes into the outer statement that called it. The
// outer procedure reports number 9, Ignore abandons the rest of inner, and outer next runs.
TEST(ProcPass, TheFailureGoesToTheCallersHandling) {
  Fixture f;
  f.box.answers = {kIgnore};
  auto inner = [&] {
    Proc::run(f.err, {"Inner", Mode::Pass}, [&](Proc& p) {
      p(f.Step("inner a"));
      p([] { Raise(kErrSubscript); });
      p(f.Step("inner b"));
    });
  };
  Proc::run(f.err, f.Opts(Mode::Report), [&](Proc& p) {
    p(inner);
    p(f.Step("outer next"));
  });
  EXPECT_EQ(f.trace, (Trace{"inner a", "outer next"}));
  ASSERT_EQ(f.seenByReporter.size(), 1u);
  EXPECT_EQ(f.seenByReporter[0].number, 9);
}

// p.with overrides the mode for one statement. With Pass, the failure propagates out of Proc::run
// even though the procedure reports.
TEST(ProcPass, AStatementPassedOnInsideAnotherModeStillLeaves) {
  Fixture f;
  EXPECT_THROW(Proc::run(f.err, f.Opts(Mode::Report),
                         [&](Proc& p) { p.with(Mode::Pass, [] { Raise(kErrOverflow); }); }),
               VbError);
  EXPECT_TRUE(f.box.shown.empty()) << "a passed failure is not this procedure's to report";
}

// The loop condition reads through p.quiet. Three reads succeed and the fourth raises. quiet
// leaves the whole procedure, so neither the break nor the line after the loop is reached.
TEST(ProcModes, SetModeAndPerStatementModesApply) {
  Fixture f;
  f.box.answers = {kIgnore};
  int frames = 0;
  const ProcEnd end = Proc::run(f.err, f.Opts(Mode::Report), [&](Proc& p) {
    // A reading loop that ends quietly when the read fails.
    for (int i = 0; p.quiet([&] {
           if (i == 3) Raise(kErrInputPastEnd);
           return ++i;
         });) {
      ++frames;
      if (frames == 10) break;
    }
    f.trace.push_back("unreachable");
  });
  EXPECT_EQ(end, ProcEnd::Left);
  EXPECT_EQ(frames, 3);
  EXPECT_TRUE(f.trace.empty());
  EXPECT_TRUE(f.box.shown.empty());

  Fixture g;
  g.box.answers = {kIgnore};
  // p.skip skips one statement without a box, a plain statement is still reported, and setMode
  // switches the rest of the body to Skip.
  Proc::run(g.err, g.Opts(Mode::Report), [&](Proc& p) {
    p.skip([] { Raise(kErrOverflow); });  // skipped without a box
    p([] { Raise(kErrOverflow); });       // reported, ignored
    p.setMode(Mode::Skip);
    EXPECT_EQ(g.err.number, 0) << "a new handling starts with no pending error";
    p([] { Raise(kErrDivByZero); });  // skipped
    p(g.Step("end"));
  });
  EXPECT_EQ(g.box.shown.size(), 1u);
  EXPECT_EQ(g.trace, Trace{"end"});
}

// Every field of a pending error goes when a handling is declared, and a
// procedure passing its failures on leaves it alone.
TEST(ProcReport, DeclaringAHandlingClearsEveryFieldOfThePendingError) {
  // Sets every field, including the help fields, so the clearing of each field can be checked.
  const auto pending = [] {
    ErrState e;
    e.Set(VbError(kErrOverflow, "Overflow", "Station"), 12);
    e.helpFile = "help.chm";
    e.helpContext = 7;
    return e;
  };
  for (const Mode mode : {Mode::Report, Mode::Skip, Mode::Quiet}) {
    ErrState err = pending();
    Proc::run(err, {"Handler", mode}, [](Proc&) {});
    EXPECT_EQ(err.number, 0);
    EXPECT_EQ(err.description, "");
    EXPECT_EQ(err.source, "");
    EXPECT_EQ(err.line, 0);
    EXPECT_EQ(err.helpFile, "");
    EXPECT_EQ(err.helpContext, 0);
  }
  ErrState err = pending();
  // Pass declares no handling, so the pending error survives untouched.
  Proc::run(err, {"Passing", Mode::Pass}, [](Proc&) {});
  EXPECT_EQ(err.number, kErrOverflow);
  EXPECT_EQ(err.helpFile, "help.chm");
  EXPECT_EQ(err.helpContext, 7);
}

// An inner Quiet procedure that leaves ends only itself. The outer statement carries on and shows
// no box, since the failure never reached the outer procedure.
TEST(ProcNesting, InnerProceduresLeaveOnlyThemselves) {
  Fixture f;
  f.box.answers = {kIgnore};
  Proc::run(f.err, f.Opts(Mode::Report), [&](Proc& outer) {
    outer([&] {
      const ProcEnd inner = Proc::run(f.err, {"Inner", Mode::Quiet}, [&](Proc& p) {
        p([] { Raise(kErrFileNotFound); });
        f.trace.push_back("inner after");
      });
      f.trace.push_back(inner == ProcEnd::Left ? "inner left" : "inner done");
    });
    outer(f.Step("outer next"));
  });
  EXPECT_EQ(f.trace, (Trace{"inner left", "outer next"}));
  EXPECT_TRUE(f.box.shown.empty());
}

// The outer procedure's quiet leave, used inside the inner procedure, unwinds both: the inner Skip
// mode does not stop it and neither after line runs. The guard inside inner still clears its flag
// during unwinding.
TEST(ProcNesting, AnOuterLeaveUnwindsThroughAnInnerProcedure) {
  Fixture f;
  bool innerBusy = false;
  const ProcEnd end = Proc::run(f.err, f.Opts(Mode::Report), [&](Proc& outer) {
    Proc::run(f.err, {"Inner", Mode::Skip}, [&](Proc& inner) {
      ReentryGuard busy(innerBusy);
      // The inner procedure's statement uses the outer one's quiet leave.
      inner([&] { outer.quiet([] { Raise(kErrOverflow); }); });
      f.trace.push_back("inner after");
    });
    f.trace.push_back("outer after");
  });
  EXPECT_EQ(end, ProcEnd::Left);
  EXPECT_TRUE(f.trace.empty());
  EXPECT_FALSE(innerBusy);
}

// Each exception thrown from a statement maps to a number. Filesystem errors map by their error
// code, and a runtime_error or a thrown non-exception value gets 51. Every mapping must also
// supply a description.
TEST(ProcMapping, ForeignExceptionsBecomeNumberedErrors) {
  namespace fs = std::filesystem;
  const auto fsError = [](std::errc e) {
    return fs::filesystem_error("op", fs::path("x"), std::make_error_code(e));
  };
  const struct {
    const char* what;
    std::function<void()> raise;
    int number;
  } cases[] = {
      {"VbError", [] { Raise(13); }, 13},
      {"bad_alloc", [] { throw std::bad_alloc(); }, 7},
      {"length_error", [] { std::vector<int> v; v.reserve(v.max_size() + 1); }, 7},
      {"out_of_range", [] { std::vector<int>{}.at(3); }, 9},
      {"invalid_argument", [] { (void)std::stoi("x"); }, 5},
      {"overflow_error", [] { throw std::overflow_error("o"); }, 6},
      {"file missing", [&] { throw fsError(std::errc::no_such_file_or_directory); }, 53},
      {"permission", [&] { throw fsError(std::errc::permission_denied); }, 70},
      {"disk full", [&] { throw fsError(std::errc::no_space_on_device); }, 61},
      {"other fs", [&] { throw fsError(std::errc::not_a_directory); }, 75},
      {"real fs call", [] { (void)fs::file_size("/nonexistent-dir-for-test/x"); }, 53},
      {"empty function", [] { std::function<void()>{}(); }, 91},
      {"runtime_error", [] { throw std::runtime_error("strange"); }, 51},
      {"not an exception", [] { throw 42; }, 51},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ErrState err;
    const ProcEnd end = Proc::run(err, {"Map", Mode::Quiet}, [&](Proc& p) { p(c.raise); });
    EXPECT_EQ(end, ProcEnd::Left);
    EXPECT_EQ(err.number, c.number);
    EXPECT_FALSE(err.description.empty());
  }
  // The runtime_error's message is kept in the description, after a fixed prefix.
  ErrState err;
  Proc::run(err, {"Map", Mode::Quiet}, [](Proc& p) { p([] { throw std::runtime_error("strange"); }); });
  EXPECT_EQ(err.description, "Internal error: strange");
}

// In Pass mode a foreign exception is converted before it leaves, so the caller catches a VbError
// with the mapped number.
TEST(ProcMapping, PassedForeignExceptionsReachTheCallerAsVbError) {
  ErrState err;
  try {
    Proc::run(err, {"P", Mode::Pass}, [](Proc& p) { p([] { std::vector<int>{}.at(1); }); });
    FAIL();
  } catch (const VbError& e) {
    EXPECT_EQ(e.number, 9);
  }
}

// A handler guarded by a busy flag, reporting through a box whose waiting
// lets other events in: here the same handler again.
struct Reentrant {
  Fixture f;
  bool busy = false;
  int entered = 0, refused = 0;

  // A refused call returns before Proc::run, so it neither touches err nor shows a box.
  void Handler() {
    ReentryGuard guard(busy);
    if (!guard) {
      ++refused;
      return;
    }
    ++entered;
    Proc::run(f.err, f.Opts(Mode::Report), [&](Proc& p) {
      p([] { Raise(kErrDivByZero); });
      p(f.Step("after"));
    });
  }
};

// The box's whileOpen hook calls Handler again while the first call's box is open. The guard
// refuses that call, and the first call then finishes with its Ignore.
TEST(ReentryGuardTest, ReenteringWhileTheBoxIsOpenReturnsAtOnce) {
  Reentrant r;
  r.f.box.answers = {kIgnore};
  r.f.box.whileOpen = [&] { r.Handler(); };
  r.Handler();
  EXPECT_EQ(r.entered, 1);
  EXPECT_EQ(r.refused, 1);
  EXPECT_EQ(r.f.trace, Trace{"after"});
  EXPECT_FALSE(r.busy);

  // Once the first call is over the handler runs again in full.
  r.f.box.whileOpen = nullptr;
  r.f.box.answers = {kIgnore};
  r.Handler();
  EXPECT_EQ(r.entered, 2);
}

// Abort, leave and ignore each end the handler a different way, and the flag must be clear after
// every one.
TEST(ReentryGuardTest, EveryWayOutClearsTheFlag) {
  const struct {
    const char* what;
    int answer;
  } cases[] = {{"abort", kAbort}, {"leave", kNoBox}, {"ignore", kIgnore}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reentrant r;
    r.f.box.answers = {c.answer};
    r.Handler();
    EXPECT_FALSE(r.busy);
  }
  bool busy = false;
  // An exception thrown through the guard's scope must still reset the flag.
  EXPECT_THROW(
      {
        ReentryGuard g(busy);
        EXPECT_TRUE(busy);
        Raise(kErrOverflow);
      },
      VbError);
  EXPECT_FALSE(busy);
  // A refused entry leaves the flag of the running call alone.
  busy = true;
  {
    ReentryGuard g(busy);
    EXPECT_FALSE(g);
  }
  EXPECT_TRUE(busy);
}

}  // namespace
}  // namespace pv
