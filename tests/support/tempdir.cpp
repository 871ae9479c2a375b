/*
 * Test helpers for files: TempDir makes a unique folder under the system's temporary folder and
 * removes it, with everything in it, when it goes, ignoring errors. ReadFile and WriteFile move
 * whole files as raw bytes, EventLogs joins the .log files of a work folder's log subfolder, and
 * ReadLines and Split cut text into pieces.
 */
#include "support/tempdir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace pv::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pv-test-XXXXXX").string();
  // mkdtemp overwrites the trailing XXXXXX in place, so the template must be a writable buffer; a
  // failure throws, so no test runs without its folder.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing, so a folder already gone is simply
  // passed over.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  // A missing or unreadable file reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string EventLogs(const std::filesystem::path& work) {
  std::string all;
  std::error_code ec;
  // Without a log folder, ec is set and the loop runs no times, giving an empty string.
  for (const auto& e : std::filesystem::directory_iterator(work / "log", ec)) {
    if (e.path().extension() == ".log") all += ReadFile(e.path());
  }
  return all;
}

std::vector<std::string> ReadLines(const std::filesystem::path& p) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(p));
  std::string line;
  while (std::getline(in, line)) {
    // Dropping a trailing '\r' gives CRLF files the same lines as LF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = text.find(sep, pos);
    // Every separator makes a piece, so "a,,b" gives "a", "", "b", a trailing ',' gives a last
    // empty piece, and empty text gives one empty piece; the views point into text, which must
    // outlive them.
    out.push_back(text.substr(pos, end == std::string_view::npos ? end : end - pos));
    if (end == std::string_view::npos) return out;
    pos = end + 1;
  }
}

}  // namespace pv::testing
