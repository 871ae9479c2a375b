/*
 * Two readings of dotted IPv4 text: a strict parser that accepts only four decimal parts from 0 to
 * 255 without leading zeros, and a wrapper around inet_aton that reports how the system resolver
 * reads the same text, so a caller can tell the two spellings apart.
 */
#include "platform/ipv4.h"

#include <arpa/inet.h>

#include <string>

namespace pv {

std::optional<uint32_t> ParseCanonicalIpv4(std::string_view text) {
  uint32_t address = 0;
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    const std::size_t start = i;
    uint32_t value = 0;
    // At most three digits are taken per part, so the value stays below 1000 and cannot overflow;
    // "1234" leaves its fourth digit to fail the '.' or end test, and "256" fails the 255 test.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    if (digits == 0 || value > 255) return std::nullopt;
    if (digits > 1 && text[start] == '0') return std::nullopt;  // a leading zero
    address = (address << 8) | value;
  }
  if (i != text.size()) return std::nullopt;
  return address;
}

std::optional<uint32_t> ResolverIpv4(std::string_view text) {
  // The resolver stops at a NUL, as std::string's c_str() makes it.
  const std::string copy(text.substr(0, text.find('\0')));
  in_addr parsed{};
  if (::inet_aton(copy.c_str(), &parsed) == 0) return std::nullopt;
  return ntohl(parsed.s_addr);
}

}  // namespace pv
