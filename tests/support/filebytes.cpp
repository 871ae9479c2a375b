/*
 * Reads and writes whole files as raw bytes, and splits a file it has read into lines.
 */
#include "support/filebytes.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace pv::testing {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> ReadLines(const std::filesystem::path& p) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(p));
  std::string line;
  while (std::getline(in, line)) {
    // getline splits on LF only, so a CR LF line keeps its CR until it is dropped here; a last
    // line without any LF is still kept.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace pv::testing
