#pragma once
// The QApplication of a test program that builds stations or windows in
// its own process, made before the first test and destroyed after the
// last. Register it from every file that needs it; it is made once:
//
//   [[maybe_unused]] auto* const kQt = pv::testing::RegisterWidgetApp();
#include <gtest/gtest.h>

namespace pv::testing {

::testing::Environment* RegisterWidgetApp();

}  // namespace pv::testing
