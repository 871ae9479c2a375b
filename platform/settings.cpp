/*
 * Keeps a per-user INI file in memory as its raw lines plus an index of sections and keys built
 * from them, so that an edit touches only the lines it must. Every read and change starts with
 * Refresh, which stats the file and parses it again only when that stamp differs from the one last
 * loaded. Each change edits a copy of the model, indexes it again because line numbers shift,
 * writes the whole text, and only then adopts the copy and the new stamp. A failed write therefore
 * raises with model_ and stamp_ unchanged. Names compare through Windows-1252 case folding and are
 * stored %XX-escaped.
 */
#include "platform/settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/durablefile.h"
#include "platform/vberror.h"

namespace pv {

namespace fs = std::filesystem;

namespace {

// Case folding of Windows-1252: ASCII, the Latin-1 letters and the four
// letters of 0x80-0x9F that have a lower-case partner.
unsigned char Fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // The Latin-1 capitals 0xC0-0xDE map 32 up, e.g. 0xC4 to 0xE4. 0xD7 is left alone because it is
  // not a letter.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;  // S caron
    case 0x8C: return 0x9C;  // OE
    case 0x8E: return 0x9E;  // Z caron
    case 0x9F: return 0xFF;  // Y diaeresis
    default: return c;
  }
}

bool SameName(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so names of different length can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  // Upper-case digits, e.g. ';' (0x3B) becomes "%3B".
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

bool IsNameSpecial(unsigned char c) {
  // Covers the characters Index splits on: '/' between application and section, '=' between key
  // and value, brackets of a head, and ';' and '#' that start comments. '%' is included so that
  // Unescape gives back exactly what was escaped.
  return c <= 0x20 || c >= 0x7F || std::strchr("%/\\=[];#\"", c) != nullptr;
}

std::string EscapeValue(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    // Only the first and last blank are escaped, because Index trims unescaped blanks around a
    // value. So " a b " is written as "%20a b%20". A tab is below 0x20, so it is escaped wherever
    // it stands.
    const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == v.size());
    if (c < 0x20 || c >= 0x7F || c == '%' || c == ';' || c == '#' || edgeBlank)
      AppendEscaped(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Requires both digits to be present, so a trailing "%4" stays as it is. Lower-case digits are
    // accepted too, so "%3b" also decodes.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void RaiseAccess() { Raise(kErrPathFileAccess); }

}  // namespace

SettingsStore::SettingsStore(fs::path iniFile, std::string ownApp)
    : file_(std::move(iniFile)), ownApp_(std::move(ownApp)) {}

std::string SettingsStore::EscapeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsNameSpecial(c))
      AppendEscaped(out, c);
    else
      out += ch;
  }
  return out;
}

fs::path SettingsStore::DefaultFile(std::string_view app) {
  if (app.empty()) Raise(kErrInvalidCall);
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is ignored. The fallbacks are HOME, then the home directory in the
  // user's password entry; if neither exists, the method raises.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else if (home && *home) {
    base = fs::path(home) / ".config";
  } else {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir)
      Raise(kErrPathNotFound);
    base = fs::path(pw.pw_dir) / ".config";
  }
  // EscapeName turns '/' and '\' into %XX, so the application name always stays one file name
  // inside "Peltrovan".
  return base / "Peltrovan" / (EscapeName(app) + ".ini");
}

SettingsStore::Stamp SettingsStore::StampOf(const fs::path& p) {
  struct stat st {};
  Stamp s;
  // A failed stat gives the default stamp (exists false), so a file that cannot be stat'ed reads
  // like a missing one.
  if (::stat(p.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  // E.g. 5 s and 20 ns give 5000000020. Together with dev, ino and size, this catches a file that
  // was replaced even when its time is unchanged.
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

void SettingsStore::Refresh() const {
  const Stamp now = StampOf(file_);
  // Two missing-file stamps are equal, because every field stays at its default, so a file that
  // stays missing is not reloaded.
  if (loaded_ && now == stamp_) return;
  if (!now.exists) {
    // A missing file reads as empty, so every lookup returns its default.
    model_ = {};
    stamp_ = now;
    loaded_ = true;
    return;
  }
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseAccess();
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is closed before raising so it does not leak.
    if (n < 0) {
      ::close(fd);
      RaiseAccess();
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  model_ = Parse(text);
  // The stamp was taken before reading. If the file changes meanwhile, the next Refresh sees a
  // newer stamp and reads it again.
  stamp_ = now;
  loaded_ = true;
}

SettingsStore::Model SettingsStore::Parse(std::string_view text) const {
  Model m;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    // Splits on LF only, so a CR stays on its line and CRLF files render back unchanged. "a\nb"
    // gives "a" and "b"; Render adds the missing final LF.
    m.lines.emplace_back(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
  }
  Index(m);
  return m;
}

void SettingsStore::Index(Model& m) const {
  m.sections.clear();
  Section* current = nullptr;
  for (size_t i = 0; i < m.lines.size(); ++i) {
    std::string_view line = m.lines[i];
    // The CR is dropped for parsing only; the stored line keeps it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;

    if (line.front() == '[') {
      // Any bracket line ends the current section, even a malformed one, so the keys below it are
      // not attached to the previous section.
      current = nullptr;
      if (line.back() != ']') continue;
      const std::string_view inner = line.substr(1, line.size() - 2);
      // "/" inside a name is always escaped, so the first one separates.
      const size_t slash = inner.find('/');
      std::string app, name;
      if (slash != std::string_view::npos) {
        app = Unescape(Trim(inner.substr(0, slash)));
        name = Unescape(Trim(inner.substr(slash + 1)));
      } else if (!ownApp_.empty()) {
        app = ownApp_;
        name = Unescape(Trim(inner));
      }
      if (app.empty() || name.empty()) continue;
      // Repeated heads that fold to the same names merge into one Section, and heads lists each of
      // them.
      current = Find(m, app, name);
      if (!current) {
        m.sections.push_back({std::move(app), std::move(name), {}, {}, 0});
        current = &m.sections.back();
      }
      current->heads.push_back(i);
      current->insertAt = i + 1;
      continue;
    }

    const size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    std::string key = Unescape(Trim(line.substr(0, eq)));
    if (key.empty()) continue;
    std::string value = Unescape(Trim(line.substr(eq + 1)));
    current->insertAt = i + 1;
    auto it = std::find_if(current->entries.begin(), current->entries.end(),
                           [&](const Entry& e) { return SameName(e.key, key); });
    if (it != current->entries.end()) {
      it->value = std::move(value);  // the last of duplicate keys wins
      // Every occurrence is kept, so a delete erases them all while a save rewrites the last.
      it->lines.push_back(i);
    } else {
      current->entries.push_back({std::move(key), std::move(value), {i}});
    }
  }
}

std::string SettingsStore::Render(const Model& m) {
  std::string out;
  for (const std::string& line : m.lines) {
    out += line;
    out += '\n';
  }
  return out;
}

std::string SettingsStore::KeyLine(const Model& m, std::string_view key, std::string_view value) {
  std::string line = EscapeName(key) + '=' + EscapeValue(value);
  // New lines take the file's line end.
  if (!m.lines.empty() && !m.lines.front().empty() && m.lines.front().back() == '\r') line += '\r';
  return line;
}

void SettingsStore::EraseLines(Model& m, std::vector<size_t> lines) {
  std::sort(lines.begin(), lines.end());
  // Sorting, dropping duplicates and erasing from the back keeps each remaining index pointing at
  // its intended line.
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) m.lines.erase(m.lines.begin() + static_cast<std::ptrdiff_t>(*it));
}

void SettingsStore::Write(const Model& m) {
  const std::string text = Render(m);
  fs::path dir = file_.parent_path();
  // A bare file name has an empty parent, and create_directories needs a real path.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) RaiseAccess();
  // The user's own file stays readable by the user alone.
  if (!WriteFileDurably(file_, text, {.mode = 0600}).ok()) RaiseAccess();
}

SettingsStore::Section* SettingsStore::Find(Model& m, std::string_view app,
                                            std::string_view section) {
  for (Section& s : m.sections)
    if (SameName(s.app, app) && SameName(s.name, section)) return &s;
  return nullptr;
}

const SettingsStore::Section* SettingsStore::Find(const Model& m, std::string_view app,
                                                  std::string_view section) {
  for (const Section& s : m.sections)
    if (SameName(s.app, app) && SameName(s.name, section)) return &s;
  return nullptr;
}

std::string SettingsStore::GetSetting(std::string_view app, std::string_view section,
                                      std::string_view key, std::string_view def) const {
  Refresh();
  if (const Section* s = Find(model_, app, section))
    for (const Entry& e : s->entries)
      if (SameName(e.key, key)) return e.value;
  return std::string(def);
}

std::string SettingsStore::GetSetting(std::string_view app, std::string_view section,
                                      std::string_view key, long long def) const {
  char buf[24];
  // 24 chars hold any long long, e.g. -42 gives "-42". It is returned only when the key is absent.
  const auto r = std::to_chars(buf, buf + sizeof buf, def);
  return GetSetting(app, section, key, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void SettingsStore::SaveSetting(std::string_view app, std::string_view section,
                                std::string_view key, std::string_view value) {
  if (app.empty() || section.empty() || key.empty()) Raise(kErrInvalidCall);
  Refresh();
  // A copy, so a raise from Write leaves the loaded model as it was.
  Model m = model_;
  Section* s = Find(m, app, section);
  if (s == nullptr) {
    if (m.lines.empty()) {
      // The explanatory comment is added only to an empty file.
      m.lines.emplace_back("; Per-user settings. In names and values %XX stands for the byte with hex code XX.");
    }
    // A new section always goes at the end with its application written out, even in a store made
    // for its own application.
    std::string head = '[' + EscapeName(app) + '/' + EscapeName(section) + ']';
    if (!m.lines.empty() && !m.lines.front().empty() && m.lines.front().back() == '\r') head += '\r';
    m.lines.push_back(std::move(head));
    m.lines.push_back(KeyLine(m, key, value));
  } else {
    auto it = std::find_if(s->entries.begin(), s->entries.end(),
                           [&](const Entry& e) { return SameName(e.key, key); });
    if (it != s->entries.end()) {
      // The line that counts is rewritten, in the spelling first saved. A
      // save that changes nothing leaves the file alone: some settings are
      // saved again whenever their box is written, which may be at every
      // detection.
      std::string line = KeyLine(m, it->key, value);
      // Compares with the exact stored text, so a hand-edited "Key = value" is rewritten in
      // escaped form even when the value is the same.
      if (m.lines[it->lines.back()] == line) return;
      m.lines[it->lines.back()] = std::move(line);
    } else {
      m.lines.insert(m.lines.begin() + static_cast<std::ptrdiff_t>(s->insertAt), KeyLine(m, key, value));
    }
  }
  // An insert shifts later line numbers, so the index must be rebuilt before the model is kept.
  Index(m);
  Write(m);
  model_ = std::move(m);
  // The stamp is taken after the write, so the store's own save does not cause a reload.
  stamp_ = StampOf(file_);
}

void SettingsStore::DeleteSetting(std::string_view app, std::string_view section,
                                  std::string_view key) {
  Refresh();
  Model m = model_;
  Section* s = Find(m, app, section);
  if (!s) Raise(kErrInvalidCall);
  auto it = std::find_if(s->entries.begin(), s->entries.end(),
                         [&](const Entry& e) { return SameName(e.key, key); });
  if (it == s->entries.end()) Raise(kErrInvalidCall);
  std::vector<size_t> gone = it->lines;
  // No empty section is left behind: its heads go with its last key.
  if (s->entries.size() == 1) gone.insert(gone.end(), s->heads.begin(), s->heads.end());
  EraseLines(m, std::move(gone));
  Index(m);
  Write(m);
  model_ = std::move(m);
  stamp_ = StampOf(file_);
}

void SettingsStore::DeleteSetting(std::string_view app, std::string_view section) {
  Refresh();
  Model m = model_;
  const Section* s = Find(m, app, section);
  if (!s) Raise(kErrInvalidCall);
  // Each block of the section: its head and every line up to the next head.
  std::vector<size_t> gone;
  for (const size_t head : s->heads) {
    gone.push_back(head);
    for (size_t i = head + 1; i < m.lines.size(); ++i) {
      // Stops at any bracket line, malformed heads included. Everything else in the block goes,
      // comments and unreadable lines too. Overlapping indices are removed by EraseLines.
      if (Trim(m.lines[i]).starts_with('[')) break;
      gone.push_back(i);
    }
  }
  EraseLines(m, std::move(gone));
  Index(m);
  Write(m);
  model_ = std::move(m);
  stamp_ = StampOf(file_);
}

}  // namespace pv
