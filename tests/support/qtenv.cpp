#include "support/qtenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace pv::testing {

void PrepareQtEnvironment() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    // Kept for the life of the program, as the application object is.
    static QTemporaryDir* runtimeDir = new QTemporaryDir;
    QFile::setPermissions(runtimeDir->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtimeDir->path().toLocal8Bit());
  }
}

namespace {

std::unique_ptr<QGuiApplication>& MadeApp() {
  static std::unique_ptr<QGuiApplication> app;
  return app;
}

// The application object made on demand goes after the last test, before
// the program ends: Qt's own threads (the host-name lookups) must stop
// while Qt's globals still exist.
class MadeAppTearDown : public ::testing::Environment {
 public:
  void TearDown() override { MadeApp().reset(); }
};

[[maybe_unused]] ::testing::Environment* const kMadeAppTearDown =
    ::testing::AddGlobalTestEnvironment(new MadeAppTearDown);

}  // namespace

QGuiApplication& QtApp() {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "pvtest";
  static char* argv[] = {name, nullptr};
  PrepareQtEnvironment();
  MadeApp() = std::make_unique<QGuiApplication>(argc, argv);
  return *MadeApp();
}

namespace {
class QtAppFirst : public ::testing::Environment {
 public:
  void SetUp() override { QtApp(); }
};
}  // namespace

::testing::Environment* RegisterQtApp() {
  static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new QtAppFirst);
  return env;
}

bool WaitUntil(const std::function<bool()>& cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    // Without an application object there is no loop to run: a test of
    // other processes only polls.
    if (QCoreApplication::instance() != nullptr)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool WaitWhileProgressing(const std::function<bool()>& cond, const std::function<std::size_t()>& progress, int ms,
                          int idleMs, int capMs) {
  QElapsedTimer t;
  t.start();
  qint64 deadline = ms;
  std::size_t last = progress();
  while (!WaitUntil(cond, 100)) {
    const std::size_t now = progress();
    if (now > last) {
      last = now;
      deadline = std::max<qint64>(deadline, t.elapsed() + idleMs);
    }
    if (t.elapsed() > std::min<qint64>(deadline, capMs)) return false;
  }
  return true;
}

void RunFor(int ms) { WaitUntil([] { return false; }, ms); }

}  // namespace pv::testing
