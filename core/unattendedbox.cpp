/*
 * Answers every error report Ignore and writes at most kLinesPerMinute of them per minute to the
 * given stream, counting the rest. A minute starts at the first report and again at the first
 * report a minute or more after its start, timed by the injected clock; a new minute first tells
 * how many reports the last one left out.
 */
#include "core/unattendedbox.h"

#include "core/settingskeys.h"
#include "platform/text1252.h"

namespace pv {

namespace {

// One line of UTF-8 from the report's Windows-1252 text: its line breaks
// become " | ", other control characters '?'.
std::string OneLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      // CR LF counts as one line break, so it gives a single " | " and not two.
      if (i + 1 < text.size() && c == '\r' && text[i + 1] == '\n') ++i;
      out += " | ";
    } else {
      out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
  }
  return ToQString(out).toStdString();
}

}  // namespace

int UnattendedErrorBox::Ask(const std::string& prompt, int, const std::string& title, const std::string&, int) {
  const auto now = now_();
  if (!started_ || now - minuteStart_ >= std::chrono::minutes(1)) {
    if (leftOut_ > 0) {
      out_ << kAppName << ": " << leftOut_ << " further error report(s) left out here; the error log has them"
           << std::endl;
    }
    started_ = true;
    minuteStart_ = now;
    told_ = 0;
    leftOut_ = 0;
  }
  if (told_ < kLinesPerMinute) {
    ++told_;
    out_ << kAppName << ": error " << OneLine(title) << ": " << OneLine(prompt) << " (answered Ignore)"
         << std::endl;
  } else {
    ++leftOut_;
  }
  return kIgnore;
}

}  // namespace pv
