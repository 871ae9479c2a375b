#include "platform/timer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "platform/vberror.h"

namespace pv {
namespace {

class TimerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "timer_test";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  // Runs the event loop until done() holds or the deadline passes; true
  // when done() held.
  static bool RunUntil(const std::function<bool()>& done, int deadlineMs) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done()) loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
  }
  static void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
  }

  static QCoreApplication* app_;
};
QCoreApplication* TimerTest::app_ = nullptr;

TEST_F(TimerTest, FiresRepeatedlyWhileEnabled) {
  Timer t;
  int fired = 0;
  t.OnTimer = [&] { ++fired; };
  t.SetInterval(10);
  EXPECT_EQ(fired, 0);
  t.SetEnabled(true);
  EXPECT_TRUE(RunUntil([&] { return fired >= 3; }, 5000));
  t.SetEnabled(false);
  const int atStop = fired;
  RunFor(60);
  EXPECT_EQ(fired, atStop);
}

TEST_F(TimerTest, StoppedByIntervalZeroOrDisabled) {
  const struct {
    int interval;
    bool enabled;
  } cases[] = {{0, true}, {10, false}, {0, false}};
  for (const auto& c : cases) {
    Timer t;
    int fired = 0;
    t.OnTimer = [&] { ++fired; };
    t.SetInterval(c.interval);
    t.SetEnabled(c.enabled);
    RunFor(80);
    EXPECT_EQ(fired, 0) << c.interval << " " << c.enabled;
    EXPECT_EQ(t.Interval(), c.interval);
    EXPECT_EQ(t.Enabled(), c.enabled);
  }
  // Giving an enabled timer an interval starts it.
  Timer t;
  int fired = 0;
  t.OnTimer = [&] { ++fired; };
  t.SetEnabled(true);
  t.SetInterval(10);
  EXPECT_TRUE(RunUntil([&] { return fired >= 1; }, 5000));
}

TEST_F(TimerTest, AHandlerThatDisablesItsTimerFiresOnce) {
  Timer t;
  int fired = 0;
  t.OnTimer = [&] {
    ++fired;
    t.SetEnabled(false);
  };
  t.SetInterval(10);
  t.SetEnabled(true);
  EXPECT_TRUE(RunUntil([&] { return fired >= 1; }, 5000));
  RunFor(60);
  EXPECT_EQ(fired, 1);
}

// Timers never fire early, so "restarted" is a lower bound that holds on a
// loaded machine; "not restarted" gets a wide margin. Only a machine that
// was itself too late to tell, a wait of 300 ms taking about the whole
// countdown, skips the timing; a timer that fires within a wait the
// machine kept fails.
TEST_F(TimerTest, ReEnablingOrANewIntervalRestartsTheCountdown) {
  const struct {
    const char* what;
    std::function<void(Timer&)> poke;
  } cases[] = {
      {"disable and enable", [](Timer& t) { t.SetEnabled(false); t.SetEnabled(true); }},
      {"set the interval", [](Timer& t) { t.SetInterval(1000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Timer t;
    QElapsedTimer clock;
    qint64 firstFire = -1;
    t.OnTimer = [&] {
      if (firstFire < 0) firstFire = clock.elapsed();
    };
    clock.start();
    t.SetInterval(1000);
    t.SetEnabled(true);
    RunFor(300);
    const qint64 poked = clock.elapsed();
    if (poked >= 1000 - 5) GTEST_SKIP() << "machine too slow for the timing: a wait of 300 ms took " << poked;
    ASSERT_LT(firstFire, 0) << "fired " << firstFire << " ms into a countdown of 1000";
    c.poke(t);
    ASSERT_TRUE(RunUntil([&] { return firstFire >= 0; }, 10000));
    EXPECT_GE(firstFire, poked + 1000 - 5);
  }
}

TEST_F(TimerTest, EnablingAnEnabledTimerChangesNothing) {
  Timer t;
  QElapsedTimer clock;
  qint64 firstFire = -1;
  t.OnTimer = [&] {
    if (firstFire < 0) firstFire = clock.elapsed();
  };
  clock.start();
  t.SetInterval(1000);
  t.SetEnabled(true);
  RunFor(300);
  const qint64 poked = clock.elapsed();
  if (poked >= 1000 - 5) GTEST_SKIP() << "machine too slow for the timing: a wait of 300 ms took " << poked;
  ASSERT_LT(firstFire, 0) << "fired " << firstFire << " ms into a countdown of 1000";
  t.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return firstFire >= 0; }, 10000));
  EXPECT_LT(firstFire, poked + 1000) << "the countdown was restarted";
}

// Resuming a rhythm: only the first countdown is the short one. Lower
// bounds hold on a loaded machine. Whether the machine was too late to
// tell the short countdown from the full one is measured apart from the
// timer: a single shot of the same 40 ms started beside it; only when
// that shot came as late as the full interval is the check skipped.
TEST_F(TimerTest, EnableAfterShortensOnlyTheFirstCountdown) {
  const struct {
    const char* what;
    std::function<void(Timer&)> after;  // applied right after EnableAfter
    bool shortFirst;
  } cases[] = {
      {"as given", [](Timer&) {}, true},
      {"then a new interval", [](Timer& t) { t.SetInterval(400); }, false},
      {"then off and on", [](Timer& t) { t.SetEnabled(false); t.SetEnabled(true); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Timer t;
    QElapsedTimer clock;
    std::vector<qint64> fires;
    t.OnTimer = [&] { fires.push_back(clock.elapsed()); };
    t.SetInterval(400);
    qint64 shot = -1;  // when the machine's own 40 ms came
    QTimer reference;
    reference.setSingleShot(true);
    reference.setTimerType(Qt::PreciseTimer);
    QObject::connect(&reference, &QTimer::timeout, [&] { shot = clock.elapsed(); });
    clock.start();
    t.EnableAfter(40);
    reference.start(40);
    c.after(t);
    EXPECT_TRUE(t.Enabled());
    ASSERT_TRUE(RunUntil([&] { return fires.size() >= 2 && shot >= 0; }, 10000));
    // The timer keeps its rhythm: a first fire handled late on a loaded
    // machine does not move the second, so both are checked against the
    // start, where lateness can only add.
    const int first = c.shortFirst ? 40 : 400;
    if (c.shortFirst) {
      if (shot >= 400 - 5) GTEST_SKIP() << "machine too slow for the timing: a shot of 40 ms came at " << shot;
      EXPECT_GE(fires[0], first - 5);
      EXPECT_LT(fires[0], 400 - 5) << "the first countdown was the full one; a shot of 40 ms came at " << shot;
    } else {
      EXPECT_GE(fires[0], first - 5) << "the short countdown outlived a restart";
    }
    EXPECT_GE(fires[1], first + 400 - 5) << "the short countdown repeats";
  }
}

TEST_F(TimerTest, FireRunsTheHandlerDirectly) {
  Timer t;
  t.Fire();  // no handler: nothing happens
  int fired = 0;
  t.OnTimer = [&] { ++fired; };
  t.Fire();
  t.Fire();
  EXPECT_EQ(fired, 2);
  EXPECT_FALSE(t.Enabled());
}

TEST_F(TimerTest, AHandlerMayDestroyItsOwnTimer) {
  auto t = std::make_unique<Timer>();
  int fired = 0;
  t->OnTimer = [&] {
    ++fired;
    t.reset();  // destroys the Timer and the handler it was copied from
  };
  t->SetInterval(5);
  t->SetEnabled(true);
  EXPECT_TRUE(RunUntil([&] { return fired >= 1; }, 5000));
  RunFor(30);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(t, nullptr);
}

TEST_F(TimerTest, IntervalsOutsideTheRangeRaise380) {
  Timer t;
  for (int bad : {-1, 65536}) {
    try {
      t.SetInterval(bad);
      ADD_FAILURE() << bad;
    } catch (const VbError& e) {
      EXPECT_EQ(e.number, 380);
      EXPECT_EQ(e.description, "Invalid property value");
    }
  }
  t.SetInterval(65535);
  EXPECT_EQ(t.Interval(), 65535);
}

}  // namespace
}  // namespace pv
