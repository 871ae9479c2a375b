#pragma once
// The fields of a line of text.
#include <string>
#include <string_view>
#include <vector>

namespace pv::testing {

// The fields of `text` between `sep` characters, empty ones included.
std::vector<std::string> Split(std::string_view text, char sep);

}  // namespace pv::testing
