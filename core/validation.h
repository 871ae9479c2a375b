#pragma once
// What the validated numeric settings boxes take: each box's number
// pattern and its inclusive range, and the check of a value read back from
// the settings store.
//
// While the user types, a box takes what CheckFormat and CheckRange
// (core/editors.h) accept, where a text without a number reads as 0. A
// stored value is the program's own writing, so one that is not a number
// at all ("banana"), or that the box would refuse ("999" for a longitude),
// has been damaged by hand: start-up does not take it as 0, keeps the
// key's default and shows the refused text in its box in red.
#include <string_view>

namespace pv {

struct NumberRule {
  const char* pattern;  // "0", "0.0" or "0.00000"
  double minimum;
  double maximum;
};

inline constexpr NumberRule kAgeRule{"0", 1, 1440};               // minutes
inline constexpr NumberRule kFocusWindowRule{"0", 0, 5};          // degrees
inline constexpr NumberRule kMinStrengthRule{"0", 1, 120};        // dB
inline constexpr NumberRule kMinAutoRule{"0", 0, 120};            // dB
inline constexpr NumberRule kAngularSeparationRule{"0.0", 0, 90}; // degrees
inline constexpr NumberRule kCorrectionAngleRule{"0.0", -90, 90};  // degrees
inline constexpr NumberRule kLatitudeRule{"0.00000", -90, 90};
inline constexpr NumberRule kLongitudeRule{"0.00000", -180, 180};
inline constexpr NumberRule kTresholdQuotientRule{"0", 1, 100};   // dB below full scale
inline constexpr NumberRule kThresholdOffsetRule{"0", -5, 5};     // dB

// The rule of a key (section "Setting") whose stored value a validated box
// takes at start-up; nullptr for any other key.
const NumberRule* StoredNumberRule(std::string_view key);

// Whether a stored text is a number in full (blanks around it allowed;
// "," or "." as decimal point; an exponent allowed) that the rule's
// pattern shows without rounding and that lies within its range. Never
// fails: anything unreadable is refused.
bool StoredNumberAccepted(std::string_view text, const NumberRule& rule);

}  // namespace pv
