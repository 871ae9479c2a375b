#pragma once
// The Qt application object of a test program and the event-loop helpers.
//
// Tests of the logic libraries make the application object when they first
// need one (QtApp(), or WithQtApp as the first base of a fixture), so that a
// test that must run without one still can. Whole-station and window tests
// register a global QApplication instead (support/widgetapp.h).
#include <QGuiApplication>
#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

namespace pv::testing {

// The program's application object: the one that exists, or else a
// QGuiApplication made now on the offscreen platform with a private runtime
// folder (unless the caller's environment names others). One made here
// lives until the last test of the program is done.
QGuiApplication& QtApp();

// For a test program every test of which runs the event loop: makes the
// application object before the first test. Idempotent.
::testing::Environment* RegisterQtApp();

// A fixture base that makes the application object before the fixture's
// members (sockets, timers) are made: list it first.
struct WithQtApp {
  WithQtApp() { QtApp(); }
};

// Runs the event loop (without an application object: polls) until the
// condition holds or `ms` milliseconds have passed; whether it holds. The
// one wait of every test.
bool WaitUntil(const std::function<bool()>& cond, int ms);

// WaitUntil for a wait whose pace is the machine's (a real-time storm runs
// slower on a loaded machine): each growth of `progress` moves the
// deadline to at least `idleMs` after it, never past `capMs`.
bool WaitWhileProgressing(const std::function<bool()>& cond, const std::function<std::size_t()>& progress, int ms,
                          int idleMs, int capMs);

// Runs the event loop for `ms` milliseconds: an observation window in which
// something must NOT happen (or a pause that paces what a test sends). It
// never waits for something to happen: that is WaitUntil's, with a
// condition. Keep it short.
void RunFor(int ms);

// Points QT_QPA_PLATFORM at "offscreen" and XDG_RUNTIME_DIR at a private
// folder, unless the environment already names them.
void PrepareQtEnvironment();

}  // namespace pv::testing
