/*
 * Maps settings keys to their number rules and checks stored texts against them. StoredNumberRule
 * looks a key up in a fixed table, ignoring ASCII case. StoredNumberAccepted checks the text's
 * shape with IsNumberText and reads it with ValDot. It then requires that the rule's pattern shows
 * the value without change and that the value lies in the range.
 */
#include "core/validation.h"

#include <cctype>
#include <exception>
#include <string>

#include "core/numbertext.h"
#include "core/text.h"

namespace pv {

namespace {

struct StoredKey {
  const char* key;
  const NumberRule* rule;
};

constexpr StoredKey kStoredKeys[] = {
    {"Age", &kAgeRule},
    {"FocusWindow", &kFocusWindowRule},
    {"MinStrength", &kMinStrengthRule},
    {"MinAuto", &kMinAutoRule},
    {"AngularSeparation", &kAngularSeparationRule},
    {"LocalCorrectionAngle", &kCorrectionAngleRule},
    {"Latitude", &kLatitudeRule},
    {"Longitude", &kLongitudeRule},
    {"TresholdQuotient", &kTresholdQuotientRule},
    {"TresholdOffset", &kThresholdOffsetRule},
};

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Sign, digits with at most one decimal point ("," or "."), at least one
// digit, then an optional exponent ("E" or "D", sign, digits).
bool IsNumberText(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  int digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (IsDigit(t[i])) {
      ++digits;
    } else if ((t[i] == '.' || t[i] == ',') && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A sign or point alone, such as "-" or ".", has no digit and is refused.
  if (digits == 0) return false;
  if (i == t.size()) return true;
  if (t[i] != 'E' && t[i] != 'e' && t[i] != 'D' && t[i] != 'd') return false;
  ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // An exponent letter needs at least one digit after it: "1E" and "1E+" are refused.
  if (i == t.size()) return false;
  for (; i < t.size(); ++i) {
    if (!IsDigit(t[i])) return false;
  }
  return true;
}

}  // namespace

const NumberRule* StoredNumberRule(std::string_view key) {
  for (const StoredKey& k : kStoredKeys) {
    if (SameKey(k.key, key)) return k.rule;
  }
  return nullptr;
}

bool StoredNumberAccepted(std::string_view text, const NumberRule& rule) {
  const std::string_view t = TrimBlanks(text);
  if (!IsNumberText(t)) return false;
  try {
    const double v = ValDot(t);
    // The round trip refuses values that the pattern would round: 12.34 with "0.0" formats as
    // "12.3", which reads back as 12.3, not 12.34.
    if (ValDot(FormatDot(v, rule.pattern)) != v) return false;
    return rule.minimum <= v && v <= rule.maximum;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pv
