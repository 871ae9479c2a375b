#pragma once
// Texts taken apart: the fields of a line, how often a text holds another.
#include <string>
#include <string_view>
#include <vector>

namespace pv::testing {

// The fields of `text` between `sep` characters, empty ones included.
std::vector<std::string> Split(std::string_view text, char sep);

// How often `what` (not empty) stands in `text`, overlaps included.
int Count(std::string_view text, std::string_view what);

}  // namespace pv::testing
