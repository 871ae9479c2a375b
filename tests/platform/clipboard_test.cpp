#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <memory>

#include "platform/vberror.h"

namespace pv {
namespace {

// One application object for the whole test program; it lives until exit.
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "clipboard_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

// Runs first in a plain run of this program, before any test makes the app.
TEST(SystemClipboardNoApp, RaisesInsteadOfCrashing) {
  if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "application already running";
  SystemClipboard board;
  try {
    board.SetText("x");
    FAIL() << "no error raised";
  } catch (const VbError& e) {
    EXPECT_EQ(e.number, kErrInvalidCall);
  }
}

// Both clipboards keep the same contract.
template <typename T>
class ClipboardContract : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
  T board;
};
using Boards = ::testing::Types<SystemClipboard, MemoryClipboard>;
TYPED_TEST_SUITE(ClipboardContract, Boards);

TYPED_TEST(ClipboardContract, ClearSetReplace) {
  Clipboard& b = this->board;
  b.Clear();
  EXPECT_EQ(b.GetText(), "");
  b.SetText("127.0.0.2");
  EXPECT_EQ(b.GetText(), "127.0.0.2");
  b.SetText("Gr\xFC\xDF" "e \x80");  // cp1252 bytes survive the trip
  EXPECT_EQ(b.GetText(), "Gr\xFC\xDF" "e \x80");
  b.Clear();
  EXPECT_EQ(b.GetText(), "");
}

TEST(SystemClipboard, SpeaksUnicodeToOtherPrograms) {
  App();
  SystemClipboard board;
  board.SetText("Stra\xDF" "e \x80");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Stra\xC3\x9F" "e \xE2\x82\xAC"));

  // A text another program put there with a character cp1252 lacks.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("\xE2\x86\x92 127.0.0.3"));
  EXPECT_EQ(board.GetText(), "? 127.0.0.3");
}

}  // namespace
}  // namespace pv
