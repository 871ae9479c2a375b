#pragma once
// The per-user settings store: texts saved and read back by application
// name, section and key.
//
// One INI file holds any number of applications; each section is headed by
// the application's and the section's name, "[Peltrovan/Setting]". By
// default each application has its own file, DefaultFile(app), so in
// practice a file holds one application.
//
// Application, section and key names compare without regard to case
// (Windows-1252 letters, so "Setting" and "setting", or "Ä" and "ä", are
// one name); the spelling first saved is the one kept in the file.
//
// Names and values are byte strings and round-trip exactly. In the file a
// byte that could be misread is written as "%" and two hexadecimal digits:
// in names every byte outside printable ASCII and each of  % / \ = [ ] ; # "
// and the blank; in values every byte outside printable ASCII, each of % ;
// #, and a blank at either end. Unescaped blanks around names and values
// are not part of them, so a hand-edited "Key = value" reads as expected.
// Lines that are neither comments, section heads nor "key=value" are
// ignored, as are keys under a malformed head.
//
// The file is the user's: a save changes only the line of the key it saves
// (or adds one to its section, or a section at the end) and keeps every
// other line as it was, comments, sections of other applications and lines
// it cannot read included.
//
// A store made for one application (the file DefaultFile(app) names) also
// reads a head without an application, "[Network]", as that application's
// section "[app/Network]": a hand-written file need not repeat the name.
//
// The file is kept in memory and read again only when it changed on disk
// (by modification time, size or file identity), so reading many keys at
// start-up costs one stat each. A save replaces the whole file as the data
// files are replaced (platform/durablefile.h): a crash or a power cut leaves
// either the old or the new file, never a torn one. Saves
// made through another store object, or another process, are picked up
// before the next read or save.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path iniFile, std::string ownApp = {});

  // The user's store of an application: $XDG_CONFIG_HOME (or $HOME/.config)
  // / "Peltrovan" / app + ".ini", the app name escaped as in the file, so it
  // can never name another folder.
  static std::filesystem::path DefaultFile(std::string_view app);

  const std::filesystem::path& File() const { return file_; }

  // The stored text, or def when the key does not exist. A key saved with
  // the empty text returns the empty text, not def. Raises 75 when the file
  // exists but cannot be read.
  std::string GetSetting(std::string_view app, std::string_view section, std::string_view key,
                         std::string_view def = {}) const;
  // The same with a numeric default, given back as its decimal text.
  std::string GetSetting(std::string_view app, std::string_view section, std::string_view key,
                         long long def) const;

  // Creates or replaces the key at once. Raises 5 for an empty application,
  // section or key name, and 75 when the file cannot be written (the store
  // then keeps what it had).
  void SaveSetting(std::string_view app, std::string_view section, std::string_view key,
                   std::string_view value);

  // Deletes one key, or a whole section; raises 5 when it does not exist.
  void DeleteSetting(std::string_view app, std::string_view section, std::string_view key);
  void DeleteSetting(std::string_view app, std::string_view section);

  // Name escaping as used in the file and in DefaultFile.
  static std::string EscapeName(std::string_view name);

 private:
  struct Entry {
    std::string key, value;
    std::vector<size_t> lines;  // every line of the key; the last one counts
  };
  struct Section {
    std::string app, name;
    std::vector<Entry> entries;
    std::vector<size_t> heads;  // the line of each head of the section
    size_t insertAt = 0;        // where a new key of the section goes
  };
  struct Model {
    std::vector<std::string> lines;  // the file's lines as they are, without LF
    std::vector<Section> sections;
  };
  struct Stamp {
    bool exists = false;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };

  void Refresh() const;  // reloads when the file changed on disk
  void Write(const Model& m);
  static Stamp StampOf(const std::filesystem::path& p);
  // The sections and keys of the lines.
  void Index(Model& m) const;
  Model Parse(std::string_view text) const;
  static std::string Render(const Model& m);
  // The line a key is written as, with the file's line end.
  static std::string KeyLine(const Model& m, std::string_view key, std::string_view value);
  static void EraseLines(Model& m, std::vector<size_t> lines);
  static Section* Find(Model& m, std::string_view app, std::string_view section);
  static const Section* Find(const Model& m, std::string_view app, std::string_view section);

  std::filesystem::path file_;
  std::string ownApp_;
  // The in-memory copy of the file and the stamp of what it was read from.
  mutable Model model_;
  mutable Stamp stamp_;
  mutable bool loaded_ = false;
};

}  // namespace pv
