/*
 * Sets alternating weights +0.5 and -0.5, which give the comb its signs.
 */
#include "detection/notchfilter.h"

namespace pv {

ClassNotchFilter::ClassNotchFilter() {
  for (int k = 0; k < 8; ++k) c3_[k] = (k % 2 == 0) ? 0.5 : -0.5;
}

}  // namespace pv
