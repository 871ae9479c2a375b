#pragma once
// The peers whose connections are refused: "IgnoreList.txt" in the working
// folder, one address per line, kept by the user with a text editor. Only
// the first 100 lines count.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pv {

class Files;

inline constexpr std::string_view kIgnoreListFile = "IgnoreList.txt";

struct IgnoreList {
  // Lines kept from the last reading; index 100 is a spare slot that later
  // lines overwrite and that is never compared.
  std::array<std::string, 101> lines;
  int16_t count = 0;

  // True when the address, trimmed of blanks, equals one of the kept lines,
  // trimmed, or when both read as the same IPv4 address to the system
  // ("127.0.7.03" is 127.0.7.3 when connected to), so that no spelling of
  // an address slips past its line. A blank line matches nothing. The file is read again when nothing is kept (so an empty list
  // is read at every call) or when it was changed outside the program (its
  // archive flag is set; reading clears it). A missing file ignores nobody;
  // a file that cannot be read answers false.
  bool IsIgnored(Files& files, std::string_view address);
};

}  // namespace pv
