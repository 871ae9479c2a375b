// The address check every address a peer gives goes through. An address
// it takes must be canonical: printed back, it is the same text, and the
// system's resolver reads the same address from it.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/fuzzenv.h"
#include "platform/ipv4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  const std::string_view text = fuzz::AsText(data, size);
  const std::optional<uint32_t> address = ParseCanonicalIpv4(text);
  const std::optional<uint32_t> resolved = ResolverIpv4(text);
  if (!address) return 0;
  const uint32_t a = *address;
  const std::string printed = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                              std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
  if (printed != text || resolved != address) {
    std::fprintf(stderr, "fuzz: \"%s\" taken as %s\n", std::string(text).c_str(), printed.c_str());
    std::abort();
  }
  return 0;
}
