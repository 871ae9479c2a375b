#include "core/text.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/vberror.h"

namespace pv {

namespace {

// Text after the found piece that ReplaceFirst keeps at most.
constexpr size_t kReplaceTailMax = 4096;
// Largest number of literal pieces a split template may have.
constexpr size_t kMaxPieces = 101;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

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

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string_view> SplitLines(std::string_view text, std::size_t maxLines) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < maxLines) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace pv
