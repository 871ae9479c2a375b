#pragma once
// The recorder's command line. The station always starts it as
//   Sonvelt /ch=2 /dt=2 /gain=1 /maxsize=128K /sr=22050 [/of=FOLDER\audio.dat]
// and this stand-in records nothing else: other channel counts, sample
// sizes, gains or rates are refused rather than silently recorded wrongly.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace pv::recorder {

struct Options {
  std::filesystem::path sampleFile = "audio.dat";
  // The sample file is not appended to while it is this big or bigger: a
  // station that stopped reading must not fill its RAM drive.
  std::size_t maxFileBytes = 128 * 1024;
};

// Parses argv[1..]. On a bad command line returns false and a message.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;    // bad command line
inline constexpr int kExitConfig = 3;   // bad sonvelt.conf or source file
inline constexpr int kExitFailure = 4;  // the source failed while running

}  // namespace pv::recorder
