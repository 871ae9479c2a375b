// Texts written by code reach their widgets at once when they change once
// in a while or within one stretch of work, and at most five times a second
// when they change with every tick; the newest always arrives.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/bind.h"
#include "app/readoutpacer.h"
#include "core/controls.h"
#include "support/widgetapp.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterWidgetApp();

// Lets the event loop wait once (a pass ends), as it does between ticks.
void EndPass() {
  QEventLoop loop;
  QTimer::singleShot(1, &loop, &QEventLoop::quit);
  loop.exec();
}

struct PacerTest : ::testing::Test {
  int64_t now = 1000;
  ReadoutPacer pacer{[this] { return now; }};
  QWidget box;
  std::vector<std::string> shown;
  std::string text;

  void Write(const std::string& t) {
    text = t;
    pacer.Show(&box, [this] { shown.push_back(text); });
  }
};

TEST_F(PacerTest, TextsShowAtOnceWhenRareOrWrittenInOneStretchAndAtThePacersRhythmWhenEveryTick) {
  Write("1");
  EXPECT_EQ(shown, std::vector<std::string>{"1"}) << "a first text shows at once";
  // An editor that puts back its own box's text in the same handler.
  Write("1.0");
  EXPECT_EQ(shown, (std::vector<std::string>{"1", "1.0"})) << "one stretch of work shows its last text";

  // A tick every 100 ms writes the box anew.
  EndPass();
  now += 100;
  Write("2");
  EndPass();
  EXPECT_EQ(shown.size(), 2u) << "a text 100 ms after the last one waits";
  EXPECT_EQ(pacer.Kept(), 1u);
  now += 100;
  Write("3");
  EXPECT_EQ(shown.back(), "3") << "the newest text shows once the interval has passed; the one it replaced never";
  EXPECT_EQ(shown.size(), 3u);
  EXPECT_EQ(pacer.Kept(), 0u);

  // A tick without a new text shows the kept one when the loop next waits.
  EndPass();
  now += 100;
  Write("4");
  EndPass();
  now += ReadoutPacer::kIntervalMs - ReadoutPacer::kSlackMs - 100;
  EXPECT_EQ(shown.back(), "3");
  EndPass();
  EXPECT_EQ(shown.back(), "4");
  EXPECT_EQ(pacer.Kept(), 0u);

  // Once things are quiet a text shows at once again.
  EndPass();
  now += 1000;
  Write("5");
  EXPECT_EQ(shown.back(), "5");
}

TEST_F(PacerTest, AKeptTextShowsByTheTimerWhenTheLoopHasNothingElseToDo) {
  Write("1");
  EndPass();
  now += 50;
  Write("2");
  ASSERT_EQ(pacer.Kept(), 1u);
  // The clock moves on while the loop only waits on the pacer's timer.
  now += 1000;
  QElapsedTimer waited;
  waited.start();
  while (shown.back() != "2" && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(shown.back(), "2");
  EXPECT_LE(waited.elapsed(), ReadoutPacer::kIntervalMs + ReadoutPacer::kLateMs + 1000);
}

TEST_F(PacerTest, AFocusedBoxTakesEveryTextAtOnce) {
  QLineEdit edit;
  edit.show();
  QApplication::setActiveWindow(&edit);
  edit.setFocus();
  ASSERT_TRUE(edit.hasFocus());
  std::vector<std::string> into;
  for (const std::string t : {"1", "12", "12.0"}) {
    EndPass();
    now += 10;
    pacer.Show(&edit, [&into, t] { into.push_back(t); });
  }
  EXPECT_EQ(into, (std::vector<std::string>{"1", "12", "12.0"}));
}

TEST_F(PacerTest, AKeptTextOfAGoneWidgetOrAfterDropRunsNever) {
  auto gone = std::make_unique<QWidget>();
  bool ran = false;
  pacer.Show(gone.get(), [] {});
  EndPass();
  now += 10;
  pacer.Show(gone.get(), [&ran] { ran = true; });
  Write("1");
  EndPass();
  now += 10;
  Write("2");
  ASSERT_EQ(pacer.Kept(), 2u);
  gone.reset();
  EXPECT_EQ(pacer.Kept(), 1u);
  pacer.Drop();
  EXPECT_EQ(pacer.Kept(), 0u);
  now += 1000;
  EndPass();
  EXPECT_FALSE(ran);
  EXPECT_EQ(shown, std::vector<std::string>{"1"});
}

// The station's read-outs, written by code with every tick of a storm
// through the binding: the widgets take at most five texts a second and end
// with the newest, while the controls hold every one at once.
TEST(PacedReadouts, ATickByTickStormShowsAtMostFiveTextsASecondAndEndsWithTheNewest) {
  QWidget window;
  auto* label = new QLabel(&window);
  auto* edit = new QLineEdit(&window);
  edit->move(0, 40);
  Label count;
  TextBox direction;
  Binder binder;
  binder.Bind(label, count);
  binder.Bind(edit, direction);
  // As in the station's window, no read-out holds the keyboard focus.
  window.setFocusPolicy(Qt::StrongFocus);
  window.show();
  QApplication::setActiveWindow(&window);
  window.setFocus();
  ASSERT_FALSE(edit->hasFocus());

  // Neither widget signals a text put in by code: each is looked at
  // whenever a text may have reached it (in a tick, or as the loop is about
  // to wait).
  int labelTexts = 0, editTexts = 0;
  QString lastLabel = label->text(), lastEdit = edit->text();
  const auto lookAtWidgets = [&] {
    if (label->text() != lastLabel) ++labelTexts;
    if (edit->text() != lastEdit) ++editTexts;
    lastLabel = label->text();
    lastEdit = edit->text();
  };
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &window,
                   lookAtWidgets);

  QEventLoop loop;
  QTimer tick;
  int ticks = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    lookAtWidgets();
    ++ticks;
    count.SetCaption(std::to_string(ticks));
    direction.SetText(std::to_string(ticks * 3) + ".0");
    EXPECT_EQ(count.Caption(), std::to_string(ticks)) << "the control holds every text at once";
    lookAtWidgets();
    if (ticks == 20) loop.quit();
  });
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  QElapsedTimer storm;
  storm.start();
  tick.start(100);
  loop.exec();
  tick.stop();
  const double seconds = storm.elapsed() / 1000.0;
  ASSERT_EQ(ticks, 20);
  // Five a second, one more for the first, and one for a late tick's slack.
  const double most = seconds * 1000 / (ReadoutPacer::kIntervalMs - ReadoutPacer::kSlackMs) + 2;
  for (const auto& [what, texts] : {std::pair{"label", labelTexts}, std::pair{"box", editTexts}}) {
    EXPECT_GE(texts, 3) << what << " follows the storm";
    EXPECT_LE(texts, most) << what;
    EXPECT_LT(texts, ticks) << what << " skipped texts nobody could read";
  }

  QElapsedTimer settle;
  settle.start();
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if ((label->text() == "20" && edit->text() == "60.0") || settle.elapsed() > 5000) loop.quit();
  });
  look.start(10);
  loop.exec();
  EXPECT_EQ(label->text(), QStringLiteral("20"));
  EXPECT_EQ(edit->text(), QStringLiteral("60.0"));
  EXPECT_LE(settle.elapsed(), 1000) << "the newest text is at most an interval (and a late pass) behind";
}

}  // namespace
}  // namespace pv
