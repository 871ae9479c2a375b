/*
 * Cuts text into views of its lines, ending a line at CR, LF or CR LF, and stops after maxLines
 * lines.
 */
#include "location/filelines.h"

namespace pv {

std::vector<std::string_view> SplitLines(std::string_view text, std::size_t maxLines) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Stopping once start reaches the end is why a final line end adds no empty line.
  while (start < text.size() && lines.size() < maxLines) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    // CR LF counts as one line end, so the LF is skipped instead of giving an empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace pv
