#include "core/textutil.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <system_error>

#include "platform/clock.h"
#include "platform/vberror.h"

namespace pv {

namespace {

// Text after the found piece that ReplaceFirst keeps at most.
constexpr size_t kReplaceTailMax = 4096;
// Largest number of literal pieces a split template may have.
constexpr size_t kMaxPieces = 101;

// The date range the program's day counts may take: 1 January 100 to
// 31 December 9999.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958466.0;  // exclusive: the day after 9999-12-31

constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};

constexpr std::array<int, 12> kDaysInMonth = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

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

// A text built in fixed storage while it is short, so that building one
// allocates at most once, for the result; a longer one moves to the heap.
class TextBuilder {
 public:
  TextBuilder() = default;
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;

  void Put(char c) {
    if (len_ == cap_) Grow(1);
    data_[len_++] = c;
  }
  void Put(std::string_view s) {
    if (s.size() > cap_ - len_) Grow(s.size());
    std::copy_n(s.data(), s.size(), data_ + len_);
    len_ += s.size();
  }
  void Fill(char c, size_t count) {
    if (count > cap_ - len_) Grow(count);
    std::fill_n(data_ + len_, count, c);
    len_ += count;
  }
  // A whole number with at least `width` digits (zeros in front).
  void PutNumber(long long v, int width = 1) {
    std::array<char, 24> digits{};
    const auto res = std::to_chars(digits.data(), digits.data() + digits.size(), v);
    const auto len = static_cast<int>(res.ptr - digits.data());
    if (len < width) Fill('0', static_cast<size_t>(width - len));
    Put(std::string_view(digits.data(), static_cast<size_t>(len)));
  }
  std::string Take() const { return std::string(data_, len_); }

 private:
  void Grow(size_t more) {
    std::string bigger(std::max(len_ + more, 2 * cap_), '\0');
    std::copy_n(data_, len_, bigger.data());
    heap_ = std::move(bigger);
    data_ = heap_.data();
    cap_ = heap_.size();
  }

  std::array<char, 64> fixed_{};
  std::string heap_;
  char* data_ = fixed_.data();
  size_t len_ = 0;
  size_t cap_ = fixed_.size();
};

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

void CheckDate(double dayCount) {
  if (!std::isfinite(dayCount) || dayCount < kMinDate || dayCount >= kMaxDate) {
    Raise(kErrOverflow);
  }
}

}  // namespace

// ---------------------------------------------------------------- texts --

char UpperChar1252(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 0x20);
  switch (u) {
    case 0x9A: return static_cast<char>(0x8A);  // s caron
    case 0x9C: return static_cast<char>(0x8C);  // oe
    case 0x9E: return static_cast<char>(0x8E);  // z caron
    case 0xFF: return static_cast<char>(0x9F);  // y diaeresis
    default: return c;
  }
}

std::string Upper1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar1252(c);
  return out;
}

bool EqualIgnoringCase1252(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k] && UpperChar1252(a[k]) != UpperChar1252(b[k])) return false;
  }
  return true;
}

std::string ReplaceFirst(std::string_view text, std::string_view find,
                         std::string_view replacement) {
  if (find.empty()) return std::string(text);
  const size_t pos = Upper1252(text).find(Upper1252(find));
  if (pos == std::string::npos) return std::string(text);
  std::string out(text.substr(0, pos));
  out += replacement;
  out += text.substr(pos + find.size(), kReplaceTailMax);
  return out;
}

namespace {

// Where MatchPattern's fields of `text` lie, or false without a match. The
// template's pieces are found in order; `fields` gets room for one more
// field than the template has pieces, and `count` the number written.
template <typename Fields>
bool SplitByPattern(std::string_view text, std::string_view tmpl, Fields& fields, int& count) {
  // Every detection line a peer sends is split here, twice: the pieces and
  // where they start live on the stack, bounded as the template is.
  std::array<std::string_view, kMaxPieces> pieces;
  size_t used = 0;
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] == '*') {
      ++i;
      continue;
    }
    if (used == kMaxPieces) Raise(kErrSubscript);
    const size_t end = std::min(tmpl.find('*', i), tmpl.size());
    pieces[used++] = tmpl.substr(i, end - i);
    i = end;
  }
  if (used == 0) Raise(kErrInvalidCall, "Template without a separator");

  fields.Prepare(used + 1);

  // Each piece is looked for after the end of the one before. Moving the
  // first piece further right can only move every later piece right as
  // well, so once a later piece is missing no other start can match.
  // A one-character piece, the usual separator, is looked for as a
  // character, which the library does far faster than a general search.
  const auto find = [text](std::string_view piece, size_t from) {
    return piece.size() == 1 ? text.find(piece.front(), from) : text.find(piece, from);
  };
  std::array<size_t, kMaxPieces> starts;
  starts[0] = find(pieces[0], 0);
  if (starts[0] == std::string_view::npos) return false;
  for (size_t k = 1; k < used; ++k) {
    starts[k] = find(pieces[k], starts[k - 1] + pieces[k - 1].size());
    if (starts[k] == std::string_view::npos) return false;
  }

  int n = 0;
  if (tmpl.front() == '*' && starts[0] > 0) fields.Set(n++, text.substr(0, starts[0]));
  for (size_t k = 1; k < used; ++k) {
    const size_t from = starts[k - 1] + pieces[k - 1].size();
    fields.Set(n++, text.substr(from, starts[k] - from));
  }
  const size_t tail = starts[used - 1] + pieces[used - 1].size();
  if (tmpl.back() == '*' && tail < text.size()) fields.Set(n++, text.substr(tail));
  count = n;
  return true;
}

struct StringFields {
  std::vector<std::string>& list;
  void Prepare(size_t size) {
    if (list.size() < size) list.resize(size);
    for (auto& f : list) f.clear();
  }
  void Set(int k, std::string_view text) { list[static_cast<size_t>(k)].assign(text); }
};

struct ViewFields {
  std::span<std::string_view> list;
  void Prepare(size_t size) {
    if (list.size() < size) Raise(kErrSubscript);
    for (auto& f : list) f = {};
  }
  void Set(int k, std::string_view text) { list[static_cast<size_t>(k)] = text; }
};

}  // namespace

bool MatchPattern(std::string_view text, std::string_view tmpl, std::vector<std::string>& fields,
                  int& count) {
  StringFields out{fields};
  return SplitByPattern(text, tmpl, out, count);
}

bool MatchPattern(std::string_view text, std::string_view tmpl, std::span<std::string_view> fields,
                  int& count) {
  ViewFields out{fields};
  return SplitByPattern(text, tmpl, out, count);
}

std::string JoinText(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view piece : pieces) out.append(piece);
  return out;
}

IntegerText::IntegerText(int64_t value) {
  size_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_);
}

bool StartsWithDigit(std::string_view text) { return text.empty() || IsDigit(text.front()); }

std::string PadRight(std::string_view text, int width) {
  std::string out(text);
  if (width > 0 && out.size() < static_cast<size_t>(width))
    out.resize(static_cast<size_t>(width), ' ');
  return out;
}

// -------------------------------------------------------------- numbers --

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

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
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

// ---------------------------------------------------------------- dates --

std::string FormatDate(double dayCount, std::string_view pattern, const LocaleProfile& locale) {
  CheckDate(dayCount);
  // The system's date formatting rounds to the nearest whole second.
  const long long secs = std::llround(dayCount * 86400.0);
  const DateParts p = SplitDate(static_cast<double>(secs) / 86400.0);

  enum class Kind {
    Literal,
    Year4,
    Year2,
    DayOfYear,
    MonthOrMinute,
    MonthAbbr,
    MonthName,
    Day,
    WeekdayAbbr,
    WeekdayFull,
    Hour,
    Minute,
    Second
  };
  // A literal's text is a piece of the pattern or one of the profile's
  // separators, both of which outlive the tokens.
  struct Tok {
    Kind kind = Kind::Literal;
    int width = 1;
    std::string_view text{};
  };
  // There are never more tokens than pattern characters; the patterns the
  // program writes dates with fit the fixed list.
  constexpr size_t kFixedToks = 32;
  std::array<Tok, kFixedToks> fixed{};
  std::vector<Tok> grown;
  if (pattern.size() > kFixedToks) grown.resize(pattern.size());
  Tok* const toks = grown.empty() ? fixed.data() : grown.data();
  size_t count = 0;
  auto push = [&](Kind kind, int width = 1, std::string_view text = {}) { toks[count++] = {kind, width, text}; };

  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i < pattern.size();) {
    const char c = lower(pattern[i]);
    size_t run = 1;
    while (i + run < pattern.size() && lower(pattern[i + run]) == c) ++run;
    switch (c) {
      case 'y':
        push(run >= 3 ? Kind::Year4 : run == 2 ? Kind::Year2 : Kind::DayOfYear);
        i += run;
        continue;
      case 'm':
        push(run >= 4 ? Kind::MonthName : run == 3 ? Kind::MonthAbbr : Kind::MonthOrMinute, static_cast<int>(run));
        i += run;
        continue;
      case 'd':
        push(run >= 4 ? Kind::WeekdayFull : run == 3 ? Kind::WeekdayAbbr : Kind::Day, static_cast<int>(run));
        i += run;
        continue;
      case 'h':
        push(Kind::Hour, run >= 2 ? 2 : 1);
        i += run;
        continue;
      case 'n':
        push(Kind::Minute, run >= 2 ? 2 : 1);
        i += run;
        continue;
      case 's':
        push(Kind::Second, run >= 2 ? 2 : 1);
        i += run;
        continue;
      case '/': push(Kind::Literal, 1, {&locale.dateSep, 1}); break;
      case ':': push(Kind::Literal, 1, {&locale.timeSep, 1}); break;
      case '\\':
        if (i + 1 < pattern.size()) push(Kind::Literal, 1, pattern.substr(++i, 1));
        break;
      case '"': {
        const size_t end = pattern.find('"', i + 1);
        const size_t stop = end == std::string_view::npos ? pattern.size() : end;
        push(Kind::Literal, 1, pattern.substr(i + 1, stop - i - 1));
        i = stop;
        break;
      }
      default: push(Kind::Literal, 1, pattern.substr(i, 1)); break;
    }
    ++i;
  }

  // "m" means minutes right after an hour or right before seconds.
  for (size_t k = 0; k < count; ++k) {
    if (toks[k].kind != Kind::MonthOrMinute) continue;
    Kind before = Kind::Literal, after = Kind::Literal;
    for (size_t j = k; j-- > 0;) {
      if (toks[j].kind != Kind::Literal) {
        before = toks[j].kind;
        break;
      }
    }
    for (size_t j = k + 1; j < count; ++j) {
      if (toks[j].kind != Kind::Literal) {
        after = toks[j].kind;
        break;
      }
    }
    if (before == Kind::Hour || after == Kind::Second) toks[k].kind = Kind::Minute;
  }

  TextBuilder out;
  auto number = [&out](int v, int width) { out.PutNumber(v, width >= 2 ? 2 : 1); };
  for (size_t k = 0; k < count; ++k) {
    const Tok& t = toks[k];
    switch (t.kind) {
      case Kind::Literal: out.Put(t.text); break;
      case Kind::Year4: out.PutNumber(p.year, 4); break;
      case Kind::Year2: out.PutNumber(p.year % 100, 2); break;
      case Kind::DayOfYear:
        out.PutNumber(static_cast<int>(std::floor(static_cast<double>(secs) / 86400.0) - MakeDate(p.year, 1, 1)) + 1);
        break;
      case Kind::MonthOrMinute: number(p.month, t.width); break;
      case Kind::MonthAbbr: out.Put(std::string_view(kMonths[static_cast<size_t>(p.month - 1)]).substr(0, 3)); break;
      case Kind::MonthName: out.Put(kMonths[static_cast<size_t>(p.month - 1)]); break;
      case Kind::Day: number(p.day, t.width); break;
      case Kind::WeekdayAbbr: out.Put(std::string_view(kWeekdays[static_cast<size_t>(p.weekday)]).substr(0, 3)); break;
      case Kind::WeekdayFull: out.Put(kWeekdays[static_cast<size_t>(p.weekday)]); break;
      case Kind::Hour: number(p.hour, t.width); break;
      case Kind::Minute: number(p.minute, t.width); break;
      case Kind::Second: number(p.second, t.width); break;
    }
  }
  return out.Take();
}

std::string DateTimeText(double dayCount, const LocaleProfile& locale) {
  return FormatDate(dayCount, "yyyy/mm/dd hh:nn:ss", locale);
}

std::string WeekdayName(int weekday) {
  if (weekday < 0 || weekday > 6) Raise(kErrInvalidCall);
  return kWeekdays[static_cast<size_t>(weekday)];
}

std::string WeekdayNameOf(double dayCount) {
  CheckDate(dayCount);
  return WeekdayName(SplitDate(dayCount).weekday);
}

void FixDateSeparators(std::string& text) {
  constexpr std::array<std::pair<size_t, char>, 4> places = {
      {{4, '/'}, {7, '/'}, {13, ':'}, {16, ':'}}};
  for (const auto& [pos, sep] : places) {
    if (pos < text.size()) text[pos] = sep;
  }
}

namespace {

// A text as long as DateTimeText writes one ("yyyy/mm/dd hh:nn:ss") takes
// the profile's separators where that puts them. Peers send one such date
// in every detection line, so the places are not worked out anew from a
// sample date each time.
template <typename Text>
void PutDateSeparators(Text& text, const LocaleProfile& locale) {
  text[4] = text[7] = locale.dateSep;
  text[13] = text[16] = locale.timeSep;
}

double ReadDateText(std::string_view s, const LocaleProfile& locale);

}  // namespace

double ParseDateText(std::string& text, const LocaleProfile& locale) {
  if (text.size() == kDateTimeTextLength) PutDateSeparators(text, locale);
  return ReadDateText(text, locale);
}

double ParseDateText(std::string_view text, const LocaleProfile& locale) {
  if (text.size() != kDateTimeTextLength) return ReadDateText(text, locale);
  std::array<char, kDateTimeTextLength> copy;
  std::copy(text.begin(), text.end(), copy.begin());
  PutDateSeparators(copy, locale);
  return ReadDateText({copy.data(), copy.size()}, locale);
}

namespace {

double ReadDateText(std::string_view s, const LocaleProfile& locale) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  size_t i = 0;
  auto readNumber = [&](size_t maxDigits, int& out) {
    size_t len = 0;
    out = 0;
    while (i < s.size() && IsDigit(s[i]) && len < maxDigits) {
      out = out * 10 + (s[i] - '0');
      ++i;
      ++len;
    }
    return len > 0 && !(i < s.size() && IsDigit(s[i]));
  };
  auto expect = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readNumber(4, year) || !expect(locale.dateSep) || !readNumber(2, month) ||
      !expect(locale.dateSep) || !readNumber(2, day)) {
    return 0.0;
  }
  if (i < s.size()) {
    if (!expect(' ')) return 0.0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (!readNumber(2, hour) || !expect(locale.timeSep) || !readNumber(2, minute)) return 0.0;
    if (i < s.size() && (!expect(locale.timeSep) || !readNumber(2, second))) return 0.0;
    if (i != s.size()) return 0.0;
  }

  if (year < 100 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return 0.0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int monthDays = kDaysInMonth[static_cast<size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > monthDays) return 0.0;
  return MakeDate(year, month, day, hour, minute, second);
}

}  // namespace

}  // namespace pv
