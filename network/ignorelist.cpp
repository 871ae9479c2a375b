#include "network/ignorelist.h"

#include <exception>

#include "core/text.h"
#include "platform/files.h"
#include "platform/ipv4.h"

namespace pv {

bool IgnoreList::IsIgnored(Files& files, std::string_view address) {
  try {
    if (!files.FileExists(kIgnoreListFile)) return false;
    if (files.ArchiveFlag(kIgnoreListFile)) {
      count = 0;
      files.ClearArchive(kIgnoreListFile);
    }
    if (count == 0) {
      const std::string text = files.ReadAll(kIgnoreListFile);
      // Lines end with CR LF, CR or LF; a last line without an end counts.
      size_t pos = 0;
      while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        lines[static_cast<size_t>(count)] = text.substr(pos, end - pos);
        if (++count == 101) count = 100;
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
      }
    }
    const std::string_view wanted = TrimBlanks(address);
    const std::optional<uint32_t> wantedIp = ResolverIpv4(wanted);
    for (int16_t i = 0; i < count; ++i) {
      const std::string_view line = TrimBlanks(lines[static_cast<size_t>(i)]);
      // A blank line names no address: it ignores nobody, not even a
      // station whose address is not known.
      if (line.empty()) continue;
      if (line == wanted) return true;
      if (wantedIp && ResolverIpv4(line) == wantedIp) return true;
    }
    return false;
  } catch (const std::exception&) {  // VbError from the file calls included
    return false;
  }
}

}  // namespace pv
