// The settings file as the user edits it: every key the station keeps read
// with its default, then one key saved and one deleted. A save must read
// back as saved and leave every other key as it read before.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "core/settingskeys.h"
#include "fuzz/fuzzenv.h"
#include "platform/settings.h"
#include "platform/vberror.h"

namespace {

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Every key of the table, and the network section's, as the store reads
// them.
Values ReadAll(const pv::SettingsStore& store) {
  Values v;
  for (const pv::SettingKey& row : pv::SettingKeys())
    v[{row.section, row.key}] = store.GetSetting(pv::kAppName, row.section, row.key, "\x01missing");
  for (const char* key : {"BindAddress", "SilentPeerSeconds", "UnsentLimitKiB"})
    v[{"Network", key}] = store.GetSetting(pv::kAppName, "Network", key, "\x01missing");
  return v;
}

// Names compare without regard to case ("setting" is the section "Setting").
bool SameAscii(const std::string& a, const char* b) {
  return std::equal(a.begin(), a.end(), b, b + std::strlen(b),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

[[noreturn]] void Fail(const char* what, const std::string& section, const std::string& key) {
  std::fprintf(stderr, "fuzz: %s: [%s] %s\n", what, section.c_str(), key.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  const std::string_view text = fuzz::AsText(data, size);
  fuzz::WriteInput("Peltrovan.ini", text);
  SettingsStore store(fuzz::WorkFolder() / "Peltrovan.ini", kAppName);
  const Values before = ReadAll(store);

  // A key the station saves often, with a value that needs escaping.
  const std::string value = " 50,5; #%x ";
  store.SaveSetting(kAppName, "Setting", "Latitude", value);
  if (store.GetSetting(kAppName, "Setting", "Latitude") != value) Fail("a save did not read back", "Setting", "Latitude");
  // A fresh store reads the file, not the copy in memory.
  const SettingsStore again(fuzz::WorkFolder() / "Peltrovan.ini", kAppName);
  const Values after = ReadAll(again);
  for (const auto& [k, v] : before) {
    const bool saved = SameAscii(k.first, "Setting") && SameAscii(k.second, "Latitude");
    if (!saved && after.at(k) != v) Fail("a save changed another key", k.first, k.second);
  }
  if (after.at({"Setting", "Latitude"}) != value) Fail("the saved file did not read back", "Setting", "Latitude");

  try {
    store.DeleteSetting(kAppName, "Network", "BindAddress");
    if (store.GetSetting(kAppName, "Network", "BindAddress", "gone") != "gone")
      Fail("a deleted key is still there", "Network", "BindAddress");
  } catch (const VbError&) {
    // no such key: nothing to delete
  }
  return 0;
}
