/*
 * Gives every fuzz target one temporary working folder per process, writes inputs into it, and
 * supplies the error box that aborts the process.
 */
#include "fuzz/fuzzenv.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace pv::fuzz {

namespace {

struct Folder {
  std::filesystem::path path;
  Folder() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "peltrovan-fuzz-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the pattern string becomes the folder's path;
    // without a folder no target can run.
    if (ec || ::mkdtemp(pattern.data()) == nullptr) {
      std::perror("fuzz: cannot make a working folder");
      std::abort();
    }
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    // Errors are kept in ec, so removal at exit never throws.
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::filesystem::path& WorkFolder() {
  // A function-local static: made at the first call, removed at process exit.
  static const Folder folder;
  return folder.path;
}

void WriteInput(std::string_view name, std::string_view bytes) {
  Files(WorkFolder()).WriteAll(name, bytes);
}

int NoReportBox::Ask(const std::string& prompt, int, const std::string& title, const std::string&, int) {
  std::fprintf(stderr, "fuzz: a run-time error was reported on outside input: %s: %s\n", title.c_str(),
               prompt.c_str());
  // Aborting makes a reported error show up as a crash.
  std::abort();
}

ReportingEnv::ReportingEnv() : clock(MakeDate(2026, 12, 13, 11, 55, 2), 1000) {}

}  // namespace pv::fuzz
