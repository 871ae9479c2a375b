#pragma once
// The named colours, each defined once: 24-bit values red + 256 * green +
// 65536 * blue (red in the low byte), as the pictures (platform/picture.h)
// and the controls (core/controls.h) take them.
#include "platform/picture.h"

namespace pv {

inline constexpr Color kBlack = Rgb(0, 0, 0);
inline constexpr Color kWhite = Rgb(255, 255, 255);
inline constexpr Color kRed = Rgb(255, 0, 0);
inline constexpr Color kGreen = Rgb(0, 255, 0);
inline constexpr Color kBlue = Rgb(0, 0, 255);
inline constexpr Color kYellow = Rgb(255, 255, 0);

}  // namespace pv
