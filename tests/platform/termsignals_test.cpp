// SIGTERM and SIGINT as events of the event loop: a burst runs the handler
// once, a signal held before the handler is installed is taken at its
// first event processing, and what was installed before comes back when
// the object goes (ignored once late signals are to be ignored).
#include "platform/termsignals.h"

#include <QCoreApplication>

#include <csignal>

#include <gtest/gtest.h>

#include "support/qtenv.h"

namespace pv {
namespace {

using testing::WaitUntil;

void (*HandlerOf(int signal))(int) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST(TerminationSignals, ABurstRunsTheHandlerOnceOnTheEventLoop) {
  testing::QtApp();
  int runs = 0;
  TerminationSignals taken([&] { ++runs; });
  ASSERT_TRUE(taken.Installed());
  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_EQ(std::raise(SIGINT), 0);
  EXPECT_EQ(runs, 0) << "not inside the signal handler";
  EXPECT_TRUE(WaitUntil([&] { return runs == 1; }, 5000));
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
}

TEST(TerminationSignals, ASignalHeldBeforeIsTakenOnceTheyAreInstalled) {
  testing::QtApp();
  HoldTerminationSignals();
  // Held: without a handler it would otherwise end the test.
  ASSERT_EQ(std::raise(SIGTERM), 0);
  int runs = 0;
  TerminationSignals taken([&] { ++runs; });
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
}

TEST(TerminationSignals, WhatWasInstalledBeforeComesBackOrLateSignalsAreIgnored) {
  testing::QtApp();
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "late signals ignored" : "as before");
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    {
      TerminationSignals taken([] {});
      EXPECT_NE(HandlerOf(SIGTERM), SIG_DFL);
      if (late) taken.IgnoreLateSignals();
    }
    EXPECT_EQ(HandlerOf(SIGTERM), late ? SIG_IGN : SIG_DFL);
    EXPECT_EQ(HandlerOf(SIGINT), late ? SIG_IGN : SIG_DFL);
  }
}

}  // namespace
}  // namespace pv
