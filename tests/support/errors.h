#pragma once
// The run-time error a statement raises, for tables of failure cases.
#include <functional>

#include "platform/vberror.h"

namespace pv::testing {

// The number of the run-time error that f raises, or 0 when it raises none.
inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const VbError& e) {
    return e.number;
  }
  return 0;
}

}  // namespace pv::testing
