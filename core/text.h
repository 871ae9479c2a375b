#pragma once
// Text helpers shared by every part of the program: upper case, the split
// by a template, pieces put together, blanks, and the lines of a file.
//
// Texts are std::string with one Windows-1252 byte per character. None of
// these functions keeps state.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// Upper case of one Windows-1252 character (ASCII letters and the accented
// letters of the code page).
char UpperChar1252(char c);
std::string Upper1252(std::string_view text);
// Whether Upper1252(a) == Upper1252(b), without writing either.
bool EqualIgnoringCase1252(std::string_view a, std::string_view b);

// Replaces the first occurrence of `find` (compared without regard to case)
// by `replacement`. At most 4096 characters of the text after the occurrence
// are kept. An empty `find`, or one that does not occur, leaves the text as
// it is.
std::string ReplaceFirst(std::string_view text, std::string_view find,
                         std::string_view replacement);

// Splits `text` by a template such as "*,*,*" or "Ra*:*": the runs of
// characters other than '*' are literal pieces found in order, case counts.
// Every element of `fields` is emptied first (the list is grown to hold one
// more field than the template has pieces). On a match `count` is set to
// the number of fields written and true is returned; an empty leading or
// trailing field is not written, so the later fields move down. Without a
// match `count` keeps its value and false is returned.
// A template without any literal piece raises 5; more than 101 pieces
// raise 9.
bool MatchPattern(std::string_view text, std::string_view tmpl, std::vector<std::string>& fields,
                  int& count);
// The same split without copies: the fields are views into `text`, which
// must outlive them. `fields` must hold one more element than the template
// has pieces (else 9 is raised); they are emptied first.
bool MatchPattern(std::string_view text, std::string_view tmpl, std::span<std::string_view> fields,
                  int& count);

// The pieces one after the other, in one string sized once. Read-outs
// that are written at every detection are put together this way instead
// of by a chain of temporary strings.
std::string JoinText(std::initializer_list<std::string_view> pieces);

// The decimal digits of an integer as std::to_string writes them, held
// where the object lies; valid while it lives.
class IntegerText {
 public:
  explicit IntegerText(int64_t value);
  operator std::string_view() const { return {digits_, size_}; }

 private:
  char digits_[24];
  std::size_t size_;
};

// The text without its leading and trailing blanks (tabs and other
// characters stay).
std::string_view TrimBlanks(std::string_view text);

// True for the empty text and for a text whose first character is 0..9.
bool StartsWithDigit(std::string_view text);

// The text followed by blanks up to `width`; a longer text is unchanged.
std::string PadRight(std::string_view text, int width);

// Splits a file's text into its lines: CR LF, a lone CR or a lone LF end a
// line, and no empty line follows a final line end. At most `maxLines` are
// returned; the views point into `text`.
std::vector<std::string_view> SplitLines(std::string_view text, std::size_t maxLines);

}  // namespace pv
