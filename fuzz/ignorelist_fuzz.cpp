// "IgnoreList.txt" as the user edits it: read, and asked about a few fixed
// addresses and about the first lines of the file itself, each of which
// must then be ignored (a blank line names nobody).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"
#include "fuzz/fuzzenv.h"
#include "network/ignorelist.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  const std::string_view text = fuzz::AsText(data, size);
  fuzz::WriteInput(kIgnoreListFile, text);
  Files files(fuzz::WorkFolder());
  IgnoreList list;
  for (const char* address : {"127.0.0.1", "192.0.2.7", "", " ", "0.0.0.0", "lakeside.example"})
    (void)list.IsIgnored(files, address);
  for (const std::string_view line : SplitLines(text, 8)) {
    const bool blank = TrimBlanks(line).empty();
    if (list.IsIgnored(files, line) == blank) {
      std::fprintf(stderr, "fuzz: the line \"%.*s\" %s\n", static_cast<int>(line.size()), line.data(),
                   blank ? "ignores a blank address" : "is not ignored");
      std::abort();
    }
  }
  return 0;
}
