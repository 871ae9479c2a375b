#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <ctime>
#include <fstream>
#include <map>
#include <system_error>
#include <vector>

#include "platform/clock.h"
#include "platform/vberror.h"

namespace pv {

namespace fs = std::filesystem;

namespace {

// Name of the table of cleared archive flags, kept in the working folder.
constexpr const char* kArchiveTable = ".archive-flags";

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Wildcard match without regard to case: "*" any run, "?" one character.
bool WildMatch(std::string_view name, std::string_view pattern) {
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The folder that holds p; for a bare name that is the current folder.
fs::path ParentOf(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// A file that must exist to be read: 76 when its folder is missing, 53 when
// the file is missing or is a folder.
void RequireFile(const fs::path& p) {
  if (!IsDir(ParentOf(p))) Raise(kErrPathNotFound);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) Raise(kErrFileNotFound);
}

// A file about to be written: its folder must exist (76), and it must not be
// a folder itself (75).
void RequireWritable(const fs::path& p) {
  if (!IsDir(ParentOf(p))) Raise(kErrPathNotFound);
  if (IsDir(p)) Raise(kErrPathFileAccess);
}

FileStamp StampFrom(const struct stat& st) {
  FileStamp s;
  s.sec = static_cast<int64_t>(st.st_mtim.tv_sec);
  s.nsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
  s.size = static_cast<int64_t>(st.st_size);
  s.inode = static_cast<uint64_t>(st.st_ino);
  return s;
}

FileStamp StampOf(const fs::path& p) {
  RequireFile(p);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) Raise(kErrPathFileAccess);
  return StampFrom(st);
}

// The stamp of a regular file; none when there is none (a folder is none).
std::optional<FileStamp> StampIfAny(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return StampFrom(st);
}

// What a held file's refusal to be replaced says after the file's name.
constexpr std::string_view kHeldFileRefusal = " (not replaced: it does not read whole and no copy of it could be kept: ";

// The record key: the resolved path relative to the working folder, or the
// absolute path for a file outside it.
std::string ArchiveKey(const fs::path& workDir, const fs::path& resolved) {
  const fs::path norm = resolved.lexically_normal();
  const fs::path rel = norm.lexically_relative(workDir);
  if (!rel.empty() && *rel.begin() != "..") return rel.generic_string();
  return norm.generic_string();
}

// Names in the table are escaped so that every line holds one record.
std::string EscapeName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '%')
      out += "%25";
    else if (c == '\n')
      out += "%0A";
    else if (c == '\r')
      out += "%0D";
    else
      out += c;
  }
  return out;
}

std::string UnescapeName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size()) {
      const std::string code = name.substr(i + 1, 2);
      if (code == "25") {
        out += '%';
        i += 2;
        continue;
      }
      if (code == "0A") {
        out += '\n';
        i += 2;
        continue;
      }
      if (code == "0D") {
        out += '\r';
        i += 2;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

using StampTable = std::map<std::string, FileStamp>;

// Reads the table; lines that do not parse are dropped (they can only come
// from a damaged file, and a missing record just reads as "changed").
StampTable ReadTable(const fs::path& tablePath) {
  StampTable table;
  std::ifstream in(tablePath, std::ios::binary);
  if (!in) return table;
  std::string line;
  while (std::getline(in, line)) {
    // "<sec> <nsec> <size> <inode> <name>"
    const char* p = line.data();
    const char* end = line.data() + line.size();
    FileStamp s;
    bool ok = true;
    auto number = [&](auto& out) {
      auto [next, ec] = std::from_chars(p, end, out);
      if (ec != std::errc() || next == end || *next != ' ') {
        ok = false;
        return;
      }
      p = next + 1;
    };
    number(s.sec);
    if (ok) number(s.nsec);
    if (ok) number(s.size);
    if (ok) number(s.inode);
    if (!ok || p == end) continue;
    table[UnescapeName(std::string(p, end))] = s;
  }
  return table;
}

void WriteTable(const fs::path& tablePath, const StampTable& table, const DurableWriteOptions& durable) {
  // Integers only, so the stream's locale cannot change what is written.
  std::string text;
  for (const auto& [name, s] : table) {
    text += std::to_string(s.sec) + ' ' + std::to_string(s.nsec) + ' ' + std::to_string(s.size) +
            ' ' + std::to_string(s.inode) + ' ' + EscapeName(name) + '\n';
  }
  WriteFileOrRaise(tablePath, text, durable);
}

}  // namespace

Files::Files(fs::path workDir) {
  std::error_code ec;
  fs::path abs = fs::absolute(workDir, ec);
  workDir_ = (ec ? workDir : abs).lexically_normal();
  // "a/b/" normalises to "a/b/"; drop the trailing separator so that
  // relative names come out clean.
  if (!workDir_.has_filename() && workDir_.has_parent_path() && workDir_ != workDir_.root_path()) {
    workDir_ = workDir_.parent_path();
  }
}

fs::path Files::Resolve(std::string_view programPath) const {
  std::string text(programPath);
  std::replace(text.begin(), text.end(), '\\', '/');

  const bool absolute = !text.empty() && text.front() == '/';
  fs::path cur = absolute ? fs::path("/") : workDir_;
  // While true, components are looked up on disk. A working folder that is
  // missing finds no entries below it, so it needs no test of its own.
  bool existing = true;

  size_t pos = 0;
  while (pos <= text.size()) {
    size_t next = text.find('/', pos);
    if (next == std::string::npos) next = text.size();
    const std::string comp = text.substr(pos, next - pos);
    pos = next + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      cur = cur.parent_path();
      existing = IsDir(cur);
      continue;
    }
    if (existing) {
      // One status call tells both whether the exact spelling exists and
      // whether the walk goes on below it: the detection tick resolves its
      // files every time, so each call counts.
      std::error_code sec;
      const fs::file_status st = fs::status(cur / comp, sec);
      if (fs::exists(st)) {
        cur /= comp;  // the exact spelling wins over other cases
        existing = fs::is_directory(st);
        continue;
      } else {
        // Several entries may differ only in case: take the first by name so
        // that the choice does not depend on the order of the listing.
        std::string best;
        std::error_code ec;
        for (fs::directory_iterator it(cur, ec), end; !ec && it != end; it.increment(ec)) {
          const std::string name = it->path().filename().string();
          if (EqualNoCase(name, comp) && (best.empty() || name < best)) best = name;
        }
        if (best.empty()) {
          cur /= comp;
          existing = false;
        } else {
          cur /= best;
        }
      }
      if (existing) existing = IsDir(cur);
    } else {
      cur /= comp;
    }
  }
  return cur;
}

bool Files::FileExists(std::string_view programPath) const {
  std::error_code ec;
  return fs::is_regular_file(Resolve(programPath), ec);
}

bool Files::DirExists(std::string_view programPath) const { return Exists(Resolve(programPath)); }

void Files::MkDir(std::string_view programPath) const {
  const fs::path p = Resolve(programPath);
  if (Exists(p)) Raise(kErrPathFileAccess);
  if (!IsDir(ParentOf(p))) Raise(kErrPathNotFound);
  std::error_code ec;
  if (!fs::create_directory(p, ec) || ec) Raise(kErrPathFileAccess);
}

void Files::Kill(std::string_view programPath) const {
  const fs::path p = Resolve(programPath);
  RequireFile(p);
  std::error_code ec;
  if (!fs::remove(p, ec) || ec) Raise(kErrPathFileAccess);
}

void Files::CopyFile(std::string_view from, std::string_view to) const {
  const fs::path src = Resolve(from);
  const fs::path dst = Resolve(to);
  RequireFile(src);
  RequireWritable(dst);
  std::error_code ec;
  if (Exists(dst) && fs::equivalent(src, dst, ec)) Raise(kErrPathFileAccess);
  CheckHold(dst);
  WriteFileOrRaise(dst, ReadAll(from), Durable());
}

std::string Files::KeepCopy(std::string_view programPath, std::string_view suffix) const {
  return KeepCopyOf(Resolve(programPath), suffix);
}

std::string Files::KeepCopyOf(const fs::path& src, std::string_view suffix) const {
  RequireFile(src);
  const std::string bytes = ReadAll(src.string());
  DurableWriteOptions once = Durable();
  once.replace = false;
  const std::string base = src.filename().string() + "." + std::string(suffix);
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    const WriteResult r = WriteFileDurably(src.parent_path() / name, bytes, once);
    if (r.ok()) return name;
    if (r.error != EEXIST) RaiseWriteFailure(src.parent_path() / name, r);
  }
}

std::string Files::ReadAll(std::string_view programPath) const {
  const fs::path p = Resolve(programPath);
  RequireFile(p);
  std::ifstream in(p, std::ios::binary);
  if (!in) Raise(kErrPathFileAccess);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Raise(kErrPathFileAccess);
  return data;
}

void Files::WriteAll(std::string_view programPath, std::string_view bytes) const {
  const fs::path p = Resolve(programPath);
  RequireWritable(p);
  CheckHold(p);
  WriteFileOrRaise(p, bytes, Durable());
}

bool Files::ReplaceUnchanged(std::string_view programPath, std::string_view bytes,
                             const std::optional<FileStamp>& expected) const {
  const fs::path p = Resolve(programPath);
  RequireWritable(p);
  CheckHold(p);
  const std::function<bool()> unchanged = [&] { return StampIfAny(p) == expected; };
  DurableWriteOptions options = Durable();
  options.beforeRename = &unchanged;
  const WriteResult r = WriteFileDurably(p, bytes, options);
  if (r.error == ECANCELED && r.step == WriteStep::kRename) return false;
  if (!r.ok()) RaiseWriteFailure(p, r);
  return true;
}

void Files::CheckHold(const fs::path& p) const {
  if (held_.empty()) return;
  const auto it = held_.find(ArchiveKey(workDir_, p));
  if (it == held_.end()) return;
  // Another program replaced or removed the damaged file: there is
  // nothing of it left here to keep.
  if (StampIfAny(p) != it->second.stamp) {
    held_.erase(it);
    return;
  }
  std::string copy;
  try {
    copy = KeepCopyOf(p, it->second.suffix);
  } catch (const VbError& e) {
    Raise(kErrPermissionDenied, StandardDescription(kErrPermissionDenied) + ": " + p.filename().string() +
                                    std::string(kHeldFileRefusal) + e.description + ")");
  }
  const std::string file = it->first;
  held_.erase(it);
  if (copyKept_) copyKept_(file, copy);
}

void Files::Append(std::string_view programPath, std::string_view bytes) const {
  const fs::path p = Resolve(programPath);
  // The daily log appends on every detection: open first and look for the
  // reason (missing folder, a folder in the way) only when that fails.
  std::ofstream out(p, std::ios::binary | std::ios::app);
  if (!out) {
    RequireWritable(p);
    Raise(kErrPathFileAccess);
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Raise(kErrPathFileAccess);
}

std::vector<std::string> Files::ListFiles(std::string_view folder,
                                          std::string_view patterns) const {
  const fs::path dir = Resolve(folder);
  if (!IsDir(dir)) Raise(kErrPathNotFound);
  std::vector<std::string_view> wanted;
  for (size_t pos = 0; pos <= patterns.size();) {
    size_t end = patterns.find(';', pos);
    if (end == std::string_view::npos) end = patterns.size();
    if (end > pos) wanted.push_back(patterns.substr(pos, end - pos));
    pos = end + 1;
  }
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    const std::string name = it->path().filename().string();
    for (std::string_view w : wanted) {
      if (WildMatch(name, w)) {
        names.push_back(name);
        break;
      }
    }
  }
  if (ec) Raise(kErrPathFileAccess);
  std::sort(names.begin(), names.end());
  return names;
}

double Files::ModifiedDate(std::string_view programPath) const {
  const fs::path p = Resolve(programPath);
  if (!IsDir(ParentOf(p))) Raise(kErrPathNotFound);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) Raise(errno == ENOENT ? kErrFileNotFound : kErrPathFileAccess);
  const std::time_t secs = st.st_mtim.tv_sec;
  std::tm local{};
  if (localtime_r(&secs, &local) == nullptr) Raise(kErrPathFileAccess);
  return MakeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(st.st_mtim.tv_nsec / 1000000));
}

bool Files::ArchiveFlag(std::string_view programPath) const {
  const fs::path p = Resolve(programPath);
  const FileStamp now = StampOf(p);
  const StampTable table = ReadTable(workDir_ / kArchiveTable);
  const auto it = table.find(ArchiveKey(workDir_, p));
  return it == table.end() || !(it->second == now);
}

void Files::ClearArchive(std::string_view programPath) const {
  ClearArchive(programPath, StampOf(Resolve(programPath)));
}

void Files::ClearArchive(std::string_view programPath, const FileStamp& asRead) const {
  const fs::path p = Resolve(programPath);
  const fs::path tablePath = workDir_ / kArchiveTable;
  StampTable table = ReadTable(tablePath);
  table[ArchiveKey(workDir_, p)] = asRead;
  WriteTable(tablePath, table, Durable());
}

std::optional<FileStamp> Files::Stamp(std::string_view programPath) const { return StampIfAny(Resolve(programPath)); }

void Files::Hold(std::string_view programPath, std::string suffix) {
  const fs::path p = Resolve(programPath);
  const std::optional<FileStamp> found = StampIfAny(p);
  if (!found) return;
  held_[ArchiveKey(workDir_, p)] = HeldFile{std::move(suffix), *found};
}

void Files::Release(std::string_view programPath) { held_.erase(ArchiveKey(workDir_, Resolve(programPath))); }

bool Files::Held(std::string_view programPath) const {
  return held_.contains(ArchiveKey(workDir_, Resolve(programPath)));
}

int Files::RemoveLeftoverTemporaries(std::string_view folder) const {
  const fs::path dir = Resolve(folder);
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsDurableTemporary(it->path().filename().string())) continue;
    // Not through a link: only the writer's own files, which are plain.
    std::error_code sec;
    if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
    if (fs::remove(it->path(), sec) && !sec) ++removed;
  }
  return removed;
}

bool IsHeldFileRefusal(int number, std::string_view description) {
  return number == kErrPermissionDenied && description.find(kHeldFileRefusal) != std::string_view::npos;
}

std::string WriteProblem(const fs::path& folder) {
  std::string probe = (folder / ".peltrovan-write-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

}  // namespace pv
