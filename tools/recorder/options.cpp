/*
 * Turns the recorder's switches into Options. Each argument must look like /name=value, names
 * match without regard to case, and the fixed-format switches accept only their one allowed value.
 * ParseSize reads /maxsize with an optional K or M suffix. Each switch may appear once, and all
 * but /of are required. The result is copied to `out` only after the whole list checks out, so a
 * failure leaves it untouched.
 */
#include "tools/recorder/options.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "detection/samplefile.h"

namespace pv::recorder {

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  // The cast through unsigned char keeps tolower defined for bytes above 127.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// "128K", "1M", "65536" -> bytes. False for anything else or zero.
bool ParseSize(std::string_view text, std::size_t& bytes) {
  std::size_t unit = 1;
  if (!text.empty()) {
    // The suffix is matched in either case and stripped before the digits are read: "128k" gives
    // unit 1024, digits "128" and 131072 bytes.
    const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
    if (last == 'K') unit = 1024;
    if (last == 'M') unit = 1024 * 1024;
    if (unit != 1) text.remove_suffix(1);
  }
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars must consume every character left, so "12KB", an empty value, a lone "K", a leading
  // space and a minus sign all fail.
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) return false;
  if (n > static_cast<std::size_t>(1) << 40) return false;  // keeps n * unit in range
  bytes = n * unit;
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
  // Starts from the Options defaults, so leaving out /of keeps the default sample file name.
  Options o;
  bool seenCh = false, seenDt = false, seenGain = false, seenMax = false, seenSr = false,
       seenOf = false;
  for (const std::string& arg : args) {
    const std::size_t eq = arg.find('=');
    if (arg.size() < 2 || arg[0] != '/' || eq == std::string::npos) {
      error = "unexpected argument \"" + arg + "\"";
      return false;
    }
    // The name is the text between the slash and the first '=', so "/MaxSize=1M" gives name
    // "maxsize" and value "1M". A value may itself contain '='.
    const std::string name = Lower(std::string_view(arg).substr(1, eq - 1));
    const std::string value = arg.substr(eq + 1);
    // Points at the matched switch's flag so that one duplicate check below serves all six
    // switches. The unknown-switch branch returns before the flag would be used.
    bool* seen = nullptr;
    if (name == "ch") {
      seen = &seenCh;
      if (value != "2") {
        error = "only 2 channels can be recorded (/ch=" + value + ")";
        return false;
      }
    } else if (name == "dt") {
      seen = &seenDt;
      if (value != "2") {
        error = "only 2-byte (16-bit) samples can be recorded (/dt=" + value + ")";
        return false;
      }
    } else if (name == "gain") {
      seen = &seenGain;
      if (value != "1") {
        error = "only unity gain is supported (/gain=" + value + ")";
        return false;
      }
    } else if (name == "maxsize") {
      seen = &seenMax;
      if (!ParseSize(value, o.maxFileBytes)) {
        error = "bad size \"" + value + "\" for /maxsize (e.g. 128K)";
        return false;
      }
    } else if (name == "sr") {
      seen = &seenSr;
      if (value != "22050") {
        error = "only a sample rate of 22050 can be recorded (/sr=" + value + ")";
        return false;
      }
    } else if (name == "of") {
      seen = &seenOf;
      if (value.empty()) {
        error = "/of= needs a file name";
        return false;
      }
      o.sampleFile = SampleFilePathFromArgument(value);
    } else {
      error = "unknown switch \"" + arg + "\"";
      return false;
    }
    // The value is checked before this, so a repeated switch with a bad value reports the value
    // error instead.
    if (*seen) {
      error = "switch given twice: \"" + arg + "\"";
      return false;
    }
    *seen = true;
  }
  // /of is optional; the other five must all be present.
  if (!(seenCh && seenDt && seenGain && seenMax && seenSr)) {
    error = "missing switch: /ch, /dt, /gain, /maxsize and /sr are all required";
    return false;
  }
  out = o;
  return true;
}

}  // namespace pv::recorder
