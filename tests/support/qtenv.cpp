#include "support/qtenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

namespace pv::testing {

QtAppEnvironment::QtAppEnvironment() = default;
QtAppEnvironment::~QtAppEnvironment() = default;

void QtAppEnvironment::SetUp() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtimeDir_ = std::make_unique<QTemporaryDir>();
    QFile::setPermissions(runtimeDir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtimeDir_->path().toLocal8Bit());
  }
  app_ = std::make_unique<QApplication>(argc_, argv_);
}

void QtAppEnvironment::TearDown() {
  app_.reset();
  runtimeDir_.reset();
}

bool WaitUntil(const std::function<bool()>& cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace pv::testing
