#pragma once
// One Qt application object for a test program, on the offscreen platform
// with a private runtime folder unless the caller's environment says
// otherwise. Register it once per test program:
//
//   [[maybe_unused]] auto* const kQt =
//       ::testing::AddGlobalTestEnvironment(new pv::testing::QtAppEnvironment);
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

class QApplication;

namespace pv::testing {

class QtAppEnvironment : public ::testing::Environment {
 public:
  QtAppEnvironment();
  ~QtAppEnvironment() override;
  void SetUp() override;
  void TearDown() override;

 private:
  int argc_ = 1;
  char name_[8] = "pvtest";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QTemporaryDir> runtimeDir_;
  std::unique_ptr<QApplication> app_;
};

// Runs the event loop until the condition holds or `ms` milliseconds have
// passed; whether it holds.
bool WaitUntil(const std::function<bool()>& cond, int ms);

}  // namespace pv::testing
