#include "core/numbertext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "core/text.h"
#include "core/textbuilder.h"
#include "platform/vberror.h"

namespace pv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The n (1..17) significant decimal digits of a finite, positive value,
// correctly rounded (halves to even, on the exact binary value), and the
// decimal exponent of the first one: value ~ d.ddd x 10^exp. Kept in fixed
// storage, as every number the read-outs show passes here.
struct SigDigits {
  std::array<char, 24> buf{};
  int count = 0;
  int exp = 0;
  std::string_view digits() const { return {buf.data(), static_cast<size_t>(count)}; }
};

__extension__ typedef unsigned __int128 Wide;

constexpr int kMaxExactPower = 22;  // 10^22 x a 53-bit significand fits 128 bits

constexpr std::array<Wide, kMaxExactPower + 1> kPow10 = [] {
  std::array<Wide, kMaxExactPower + 1> t{};
  Wide v = 1;
  for (auto& e : t) {
    e = v;
    v *= 10;
  }
  return t;
}();

// The digits by integer arithmetic: value = m / 2^shift exactly, so
// value x 10^k = m x 10^k / 2^shift is split into its whole part and the
// exact remainder. Covers the values whose digits need a non-negative power of
// ten of at most 10^22 and a fraction of a normal double, which is where
// every read-out lies; false leaves the rest to the library.
bool SignificantExact(double positive, int n, SigDigits& out) {
  const auto bits = std::bit_cast<uint64_t>(positive);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  if (biased == 0) return false;  // subnormal
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int shift = 1075 - biased;  // value = m / 2^shift
  if (shift <= 0 || shift >= 127) return false;
  // A first guess of the decimal exponent, corrected below by the digits.
  // floor(log10(2) x the binary exponent), exact over the range of doubles.
  int e = ((biased - 1023) * 78913) >> 18;
  const auto lo = static_cast<uint64_t>(kPow10[static_cast<size_t>(n - 1)]);
  const auto hi = static_cast<uint64_t>(kPow10[static_cast<size_t>(n)]);
  for (int tries = 0; tries < 3; ++tries) {
    const int k = n - 1 - e;
    if (k < 0 || k > kMaxExactPower) return false;
    const Wide scaled = Wide{m} * kPow10[static_cast<size_t>(k)];
    auto whole = static_cast<uint64_t>(scaled >> shift);
    if (whole >= hi) {
      ++e;
      continue;
    }
    if (whole < lo) {
      --e;
      continue;
    }
    const Wide rest = scaled & ((Wide{1} << shift) - 1);
    const Wide half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    if (whole == hi) {
      whole = lo;
      ++e;
    }
    // Exactly n digits, as 10^(n-1) <= whole < 10^n.
    std::to_chars(out.buf.data(), out.buf.data() + out.buf.size(), whole);
    out.count = n;
    out.exp = e;
    return true;
  }
  return false;
}

SigDigits Significant(double positive, int n) {
  SigDigits out;
  if (SignificantExact(positive, n, out)) return out;
  std::array<char, 64> text{};
  auto res = std::to_chars(text.data(), text.data() + text.size(), positive,
                           std::chars_format::scientific, n - 1);
  const char* p = text.data();
  for (; p != res.ptr && *p != 'e'; ++p) {
    if (IsDigit(*p)) out.buf[static_cast<size_t>(out.count++)] = *p;
  }
  if (p != res.ptr) {
    ++p;  // 'e'
    if (*p == '+') ++p;
    std::from_chars(p, res.ptr, out.exp);
  }
  return out;
}

// A non-negative value rounded half away from zero to `decimals` places,
// taken from its 15 significant digits (so 0.05 counts as exactly 0.05 and
// 2.675 as 2.675): the value x 10^decimals as at most 16 digits without
// leading zeros (none for 0), followed by `zeros` zeros.
struct Rounded {
  std::array<char, 24> buf{};
  size_t len = 0;
  size_t zeros = 0;
  size_t size() const { return len + zeros; }
  char at(size_t i) const { return i < len ? buf[i] : '0'; }
};

Rounded RoundDecimal(double a, int decimals) {
  Rounded r;
  if (a <= 0) return r;
  const SigDigits sd = Significant(a, 15);
  const long keep = static_cast<long>(sd.exp) + decimals + 1;
  const long total = sd.count;
  if (keep >= total) {
    std::copy_n(sd.buf.data(), sd.count, r.buf.data());
    r.len = static_cast<size_t>(total);
    r.zeros = static_cast<size_t>(keep - total);
  } else if (keep >= 0) {
    // The kept digits stand one place to the right, leaving room for a
    // carry into a new first digit. The first digit is never 0, so the
    // result has no leading zeros either way.
    r.len = static_cast<size_t>(keep);
    std::copy_n(sd.buf.data(), r.len, r.buf.data() + 1);
    if (sd.buf[r.len] >= '5') {
      size_t i = r.len;
      for (; i > 0 && r.buf[i] == '9'; --i) r.buf[i] = '0';
      if (i > 0) {
        ++r.buf[i];
      } else {
        r.buf[0] = '1';  // carried through every digit (or none was kept)
        ++r.len;
        return r;
      }
    }
    std::copy_n(r.buf.data() + 1, r.len, r.buf.data());
  }
  return r;
}


// The pieces of a digit pattern, in order: '0' and '#' places (with whether
// they stand after the decimal point), the decimal point, and literal text
// (a piece of the pattern or a constant; '%' comes as Percent with its
// text). Raises 5 for what Format does not support.
enum class PatternKind { Zero, Hash, Point, Percent, Literal };

template <typename Visit>
void WalkPattern(std::string_view pattern, Visit&& visit) {
  bool seenPoint = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    switch (c) {
      case '0':
      case '#': visit(c == '0' ? PatternKind::Zero : PatternKind::Hash, std::string_view{}, seenPoint); break;
      case '.':
        if (seenPoint) {
          visit(PatternKind::Literal, std::string_view("."), false);
        } else {
          seenPoint = true;
          visit(PatternKind::Point, std::string_view{}, false);
        }
        break;
      case '%': visit(PatternKind::Percent, std::string_view("%"), false); break;
      case '\\':
        if (i + 1 < pattern.size()) visit(PatternKind::Literal, pattern.substr(++i, 1), false);
        break;
      case '"': {
        const size_t end = pattern.find('"', i + 1);
        const size_t stop = end == std::string_view::npos ? pattern.size() : end;
        visit(PatternKind::Literal, pattern.substr(i + 1, stop - i - 1), false);
        i = stop;
        break;
      }
      case ';':
      case ',': Raise(kErrInvalidCall, "Unsupported number pattern");
      case 'E':
      case 'e':
        if (i + 1 < pattern.size() && (pattern[i + 1] == '+' || pattern[i + 1] == '-')) {
          Raise(kErrInvalidCall, "Unsupported number pattern");
        }
        visit(PatternKind::Literal, pattern.substr(i, 1), false);
        break;
      default: visit(PatternKind::Literal, pattern.substr(i, 1), false); break;
    }
  }
}

}  // namespace

double ValDot(std::string& text) {
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  return ValDot(std::string_view(text));
}

namespace {

constexpr std::array<double, 23> kExactPow10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The plain decimals peers send in every line ("-045.3", "0000000123"):
// leading blanks, a sign, digits with at most one point, then the end of
// the text or a character that is none of blank, digit, point or exponent
// letter. With at most 15 significant digits and 22 decimals both the
// digits and the power of ten are exact doubles, so one division rounds as
// the full reader's conversion does. False for anything else, which the
// full reader then takes.
bool ReadPlainDecimal(std::string_view text, double& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t digits = 0;
  int significant = 0;
  int decimals = 0;
  bool point = false;
  bool anyDigit = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      anyDigit = true;
      if (digits != 0 || c != '0') ++significant;
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      if (point) ++decimals;
      if (significant > 15 || decimals > 22) return false;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  if (i < n) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == 'E' || c == 'e' || c == 'D' || c == 'd') return false;
  }
  const double v = static_cast<double>(digits) / kExactPow10[static_cast<size_t>(decimals)];
  value = negative ? -v : v;
  return true;
}

// Any number ValDot takes: the digits are handed to the library's
// conversion, so long mantissas and exponents round correctly too.
[[gnu::noinline]] double ReadAnyNumber(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  auto skip = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };
  auto isPoint = [](char c) { return c == '.' || c == ','; };

  skip();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string mantissa;
  bool point = false;
  int digitsBeforePoint = 0;
  for (skip(); i < n; skip()) {
    if (IsDigit(text[i])) {
      mantissa += text[i];
      if (!point) ++digitsBeforePoint;
    } else if (isPoint(text[i]) && !point) {
      point = true;
      mantissa += '.';
    } else {
      break;
    }
    ++i;
  }
  const bool anyDigit = mantissa.find_first_of("0123456789") != std::string::npos;
  if (!anyDigit) return 0.0;

  long exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    skip();
    bool expNeg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      expNeg = text[i] == '-';
      ++i;
    }
    for (skip(); i < n && IsDigit(text[i]); skip()) {
      // Saturate: anything this large is out of range either way.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (expNeg) exponent = -exponent;
  }

  const std::string number = mantissa + "e" + std::to_string(exponent);
  double value = 0.0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Decide by the magnitude of the first significant digit whether the
    // number is too large (raised as an overflow) or only
    // too small (which reads as 0).
    const size_t firstNonZero = mantissa.find_first_of("123456789");
    if (firstNonZero == std::string::npos) return 0.0;
    long position = 0;  // digits of the mantissa before its first significant one
    for (size_t k = 0; k < firstNonZero; ++k) {
      if (IsDigit(mantissa[k])) ++position;
    }
    const long magnitude = digitsBeforePoint - position - 1 + exponent;
    if (magnitude > 0) Raise(kErrOverflow);
    return 0.0;
  }
  if (res.ec != std::errc()) return 0.0;
  return negative ? -value : value;
}

}  // namespace

double ValDot(std::string_view text) {
  double value = 0.0;
  if (ReadPlainDecimal(text, value)) return value;
  return ReadAnyNumber(text);
}

std::string Format(double value, std::string_view pattern, const LocaleProfile& locale) {
  if (!std::isfinite(value)) Raise(kErrOverflow);
  if (pattern.empty()) return NumberText(value, locale);

  // The pattern is read twice, once to count its places and once to write,
  // rather than kept as a list: it is short, and nothing is allocated.
  int wholePlaces = 0;
  int decimals = 0;
  bool percent = false;
  WalkPattern(pattern, [&](PatternKind kind, std::string_view, bool frac) {
    if (kind == PatternKind::Zero || kind == PatternKind::Hash) (frac ? decimals : wholePlaces)++;
    if (kind == PatternKind::Percent) percent = true;
  });

  double v = percent ? value * 100.0 : value;
  if (!std::isfinite(v)) Raise(kErrOverflow);
  const bool negative = v < 0;
  // |v| x 10^decimals, rounded: the whole digits, then `decimals` fraction
  // digits with zeros in front where it is shorter.
  const Rounded n = RoundDecimal(std::fabs(v), decimals);
  const size_t dec = static_cast<size_t>(decimals);
  const size_t pad = n.size() < dec ? dec - n.size() : 0;
  const size_t wholeLenU = n.size() > dec ? n.size() - dec : 0;
  auto fracDigit = [&](size_t k) { return k < pad ? '0' : n.at(wholeLenU + k - pad); };

  // Fraction places written as '#' drop trailing zeros.
  size_t lastFracShown = 0;  // count of fraction digits up to the last non-zero one
  for (size_t k = dec; k > 0; --k) {
    if (fracDigit(k - 1) != '0') {
      lastFracShown = k;
      break;
    }
  }

  TextBuilder out;
  if (negative) out.Put('-');
  int wholeSeen = 0;  // whole places written so far, from the left
  size_t fracSeen = 0;
  const int wholeLen = static_cast<int>(wholeLenU);
  bool wholeDigitsWritten = false;
  auto writeExcess = [&] {
    // Digits beyond the pattern's whole places stand before the first one.
    if (!wholeDigitsWritten && wholeLen > wholePlaces) {
      for (size_t i = 0; i < static_cast<size_t>(wholeLen - wholePlaces); ++i) out.Put(n.at(i));
    }
    wholeDigitsWritten = true;
  };
  WalkPattern(pattern, [&](PatternKind kind, std::string_view text, bool frac) {
    switch (kind) {
      case PatternKind::Zero:
      case PatternKind::Hash:
        if (!frac) {
          writeExcess();
          const int fromRight = wholePlaces - 1 - wholeSeen;  // 0 = units
          ++wholeSeen;
          if (fromRight < wholeLen) {
            out.Put(n.at(static_cast<size_t>(wholeLen - 1 - fromRight)));
          } else if (kind == PatternKind::Zero) {
            out.Put('0');
          }
        } else {
          const size_t k = fracSeen++;
          if (kind == PatternKind::Zero || k < lastFracShown) out.Put(fracDigit(k));
        }
        break;
      case PatternKind::Point:
        writeExcess();  // a pattern without whole places still shows them
        out.Put(locale.decimal);
        break;
      case PatternKind::Percent:
      case PatternKind::Literal: out.Put(text); break;
    }
  });
  return out.Take();
}

std::string FormatDot(double value, std::string_view pattern, const LocaleProfile& locale) {
  std::string s = Format(value, pattern, locale);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  return s;
}

std::string FormatColumn(double value, std::string_view tmpl, const LocaleProfile& locale) {
  std::string s = Format(value, TrimBlanks(tmpl), locale);
  if (value >= 0) s.insert(s.begin(), ' ');
  return PadRight(s, static_cast<int>(tmpl.size()));
}

std::string NumberText(double value, const LocaleProfile& locale, int significantDigits) {
  if (!std::isfinite(value)) Raise(kErrOverflow);
  if (significantDigits < 1 || significantDigits > 17) Raise(kErrInvalidCall);
  if (value == 0) return "0";
  // A whole number with no more digits than asked for is written as it
  // is, which is what the read-outs of counts and sample differences show
  // at every detection.
  const double magnitude = std::fabs(value);
  if (magnitude < kExactPow10[static_cast<size_t>(significantDigits)] && magnitude == std::floor(magnitude)) {
    std::array<char, 24> whole;
    const auto end = std::to_chars(whole.data(), whole.data() + whole.size(), static_cast<long long>(value)).ptr;
    return std::string(whole.data(), end);
  }
  const SigDigits sd = Significant(magnitude, significantDigits);
  std::string_view digits = sd.digits();
  while (digits.size() > 1 && digits.back() == '0') digits.remove_suffix(1);

  TextBuilder out;
  if (value < 0) out.Put('-');
  const int e = sd.exp;
  if (e >= significantDigits || e < -4) {
    out.Put(digits[0]);
    if (digits.size() > 1) {
      out.Put(locale.decimal);
      out.Put(digits.substr(1));
    }
    out.Put('E');
    out.Put(e < 0 ? '-' : '+');
    out.PutNumber(std::abs(e), 2);
  } else if (e >= 0) {
    const size_t wholeLen = static_cast<size_t>(e) + 1;
    if (digits.size() <= wholeLen) {
      out.Put(digits);
      out.Fill('0', wholeLen - digits.size());
    } else {
      out.Put(digits.substr(0, wholeLen));
      out.Put(locale.decimal);
      out.Put(digits.substr(wholeLen));
    }
  } else {
    out.Put('0');
    out.Put(locale.decimal);
    out.Fill('0', static_cast<size_t>(-e - 1));
    out.Put(digits);
  }
  return out.Take();
}
}  // namespace pv
