/*
 * Checks, for each text in one table, three readings that must agree: the strict canonical parse,
 * the yes/no canonical check, and the lenient resolver reading that a connection would actually
 * reach. The middle rows are spellings that only the resolver accepts, so code that keeps to the
 * canonical form refuses them.
 */
#include "platform/ipv4.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pv {
namespace {

// Packs four octets with the first in the top byte, so Ip(127, 0, 0, 1) is 0x7F000001, which is
// 2130706433, the single-number spelling tested below.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

TEST(Ipv4, CanonicalAndResolverReadingsOfOneText) {
  struct Case {
    std::string text;
    std::optional<uint32_t> canonical;
    std::optional<uint32_t> resolver;  // what a connect would reach
  };
  const Case cases[] = {
      {"127.0.7.3", Ip(127, 0, 7, 3), Ip(127, 0, 7, 3)},
      {"0.0.0.0", 0u, 0u},
      {"255.255.255.255", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"10.20.30.40", Ip(10, 20, 30, 40), Ip(10, 20, 30, 40)},
      // Spellings that reach another address than they seem to, or the
      // same one under another name.
      {"127.0.7.03", std::nullopt, Ip(127, 0, 7, 3)},
      {"127.000.007.003", std::nullopt, Ip(127, 0, 7, 3)},
      {"127.0.7.010", std::nullopt, Ip(127, 0, 7, 8)},
      {"0x7f.0.7.3", std::nullopt, Ip(127, 0, 7, 3)},
      {"127.1", std::nullopt, Ip(127, 0, 0, 1)},
      {"2130706433", std::nullopt, Ip(127, 0, 0, 1)},
      {std::string("127.0.7.3\0evil", 14), std::nullopt, Ip(127, 0, 7, 3)},
      // No address at all.
      {"", std::nullopt, std::nullopt},
      {"256.0.0.1", std::nullopt, std::nullopt},
      {"1.2.3.4.5", std::nullopt, std::nullopt},
      {"1..2.3", std::nullopt, std::nullopt},
      {"1.2.3.1000", std::nullopt, std::nullopt},
      {"station.example", std::nullopt, std::nullopt},
      {"-1.2.3.4", std::nullopt, std::nullopt},
      {"1.2.3.4 ", std::nullopt, Ip(1, 2, 3, 4)},  // the resolver stops at a blank
      {" 1.2.3.4", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(ParseCanonicalIpv4(c.text), c.canonical);
    // The boolean check must say yes exactly where the parse yields a value.
    EXPECT_EQ(IsCanonicalIpv4(c.text), c.canonical.has_value());
    EXPECT_EQ(ResolverIpv4(c.text), c.resolver);
  }
}

}  // namespace
}  // namespace pv
