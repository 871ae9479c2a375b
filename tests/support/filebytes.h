#pragma once
// Files as the tests read and write them: whole, byte for byte.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pv::testing {

// The whole content of a file ("" when it cannot be read), and a file
// written with exactly these bytes.
std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, std::string_view bytes);
// A text file's lines, without their CR LF or LF.
std::vector<std::string> ReadLines(const std::filesystem::path& p);

}  // namespace pv::testing
