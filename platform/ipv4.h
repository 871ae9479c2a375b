#pragma once
// Dotted-decimal IPv4 addresses as peers must write them: four numbers 0 to
// 255 without leading zeros ("127.0.7.3", never "127.0.7.03").
//
// The C library reads "127.0.7.010" as 127.0.7.8 (octal), "127.1" as
// 127.0.0.1 and "0x7f.0.0.1" as hexadecimal. An address that is checked in
// one spelling and connected to in another is not the address that was
// checked, so every address a peer gives is held to the one canonical form.
#include <cstdint>
#include <optional>
#include <string_view>

namespace pv {

// The address in host byte order when the text is canonical dotted decimal,
// else nothing. No blanks are allowed anywhere.
std::optional<uint32_t> ParseCanonicalIpv4(std::string_view text);

inline bool IsCanonicalIpv4(std::string_view text) { return ParseCanonicalIpv4(text).has_value(); }

// The address (host byte order) that the system's resolver reads the text
// as when it takes it for a numeric IPv4 address in any spelling (octal,
// hexadecimal, fewer than four parts); nothing when it is no address, so
// a host name. A text with a NUL byte reads as what stands before the NUL.
std::optional<uint32_t> ResolverIpv4(std::string_view text);

inline bool ReadsAsNumericIpv4(std::string_view text) { return ResolverIpv4(text).has_value(); }

}  // namespace pv
