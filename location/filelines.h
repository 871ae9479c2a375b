#pragma once
// The lines of a text file as the station's readers take them.
#include <cstddef>
#include <string_view>
#include <vector>

namespace pv {

// Splits a file's text into its lines: CR LF, a lone CR or a lone LF end a
// line, and no empty line follows a final line end. At most `maxLines` are
// returned; the views point into `text`.
std::vector<std::string_view> SplitLines(std::string_view text, std::size_t maxLines);

}  // namespace pv
