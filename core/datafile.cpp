/*
 * Decides whether a data file's text read to its end and, when it did not, keeps a dated copy of
 * the file or holds it, and reports this once. LineFrameDamage judges the lines as a whole, and
 * TextFileRead joins that finding with the first line the reader could not read into a FileRead.
 * KeepDamagedFile takes that FileRead, releases or holds the file through the files service, and
 * writes the report. Each report goes to LogReport through a LogEnv copy that carries its own
 * ErrState in place of the caller's.
 */
#include "core/datafile.h"

#include <cstdio>

#include "core/numbertext.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace pv {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// A path as the terminal shows it: from the station folder, with "/".
std::string Shown(std::string_view programPath) {
  // Only one leading ".\" or "./" is dropped, so ".\data\StationList.dat" is shown as
  // "data/StationList.dat".
  if (programPath.starts_with(".\\") || programPath.starts_with("./")) programPath.remove_prefix(2);
  std::string out(programPath);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// A file beside `shown` as the terminal shows it: in the same folder.
std::string Beside(const std::string& shown, std::string_view name) {
  const std::size_t slash = shown.find_last_of('/');
  // With no slash the name stands alone. For example "data/x.dat" with a copy named "x.dat.c"
  // gives "data/x.dat.c".
  return (slash == std::string::npos ? "" : shown.substr(0, slash + 1)) + std::string(name);
}

// A report about a damaged data file, without a box.
void Report(LogEnv& log, std::string_view procName, const std::string& text) {
  ErrState err;
  // The report's error is this local state with the input-past-end number and the whole text, so
  // LogReport has an error to write.
  err.Set(VbError(kErrInputPastEnd, text));
  LogEnv env{log.files, log.clock, log.locale, err, log.box, log.state, log.version};
  LogReport(env, procName, "Damaged File", "Init");
}

}  // namespace

std::string LineFrameDamage(std::string_view text, std::size_t expected) {
  // An empty text is reported as empty, whatever `expected` is.
  if (text.empty()) return "it is empty";
  std::size_t lines = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", pos);
    ++lines;
    if (end == std::string_view::npos) {
      // The file ends inside a line; beyond the lines the format holds that
      // line is not read and loses nothing.
      if (expected != 0 && lines > expected) return {};
      return "it ends inside line " + std::to_string(lines);
    }
    pos = end + 1;
    // CR LF counts as one line end; a lone CR or a lone LF ends a line too.
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  // A trailing line end opens no further line. For example, expected 5 with "a\nb\n" gives "it
  // ends after 2 of 5 lines".
  if (lines < expected) return "it ends after " + std::to_string(lines) + " of " + std::to_string(expected) + " lines";
  return {};
}

FileRead TextFileRead(std::string_view text, std::size_t expected, std::size_t badLine) {
  const std::string frame = LineFrameDamage(text, expected);
  std::string damage;
  // A line cut by the end of the file is said once, as the end.
  if (badLine != 0 && frame != "it ends inside line " + std::to_string(badLine))
    damage = "line " + std::to_string(badLine) + " does not read";
  if (!frame.empty()) damage += (damage.empty() ? "" : "; ") + frame;
  return damage.empty() ? FileRead::Whole() : FileRead::Damaged(damage);
}

bool ReadsAsNumber(std::string_view field) {
  while (!field.empty() && IsBlank(field.front())) field.remove_prefix(1);
  while (!field.empty() && IsBlank(field.back())) field.remove_suffix(1);
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < field.size() && IsDigitChar(field[i])) ++i;
    return i - from;
  };
  // One leading sign is allowed, after the blanks are trimmed.
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < field.size() && (field[i] == '.' || field[i] == ',')) {
    ++i;
    mantissa += digits();
  }
  // There must be at least one digit on either side of the point: "." fails, while ".5" and "5."
  // pass.
  if (mantissa == 0) return false;
  if (i < field.size() && (field[i] == 'E' || field[i] == 'e' || field[i] == 'D' || field[i] == 'd')) {
    ++i;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    // An exponent letter must be followed by a digit after its optional sign, so "1e" and "1e+"
    // fail.
    if (digits() == 0) return false;
  }
  // Anything left over fails, for example "1.2.3" or "1 2".
  if (i != field.size()) return false;
  try {
    (void)ValDot(field);  // a number too large for a double does not read
  } catch (const VbError&) {
    return false;
  }
  return true;
}

std::string KeepDamagedFile(LogEnv& log, std::string_view procName, std::string_view programPath,
                            const FileRead& read) {
  if (!read.damaged()) {
    // A file that reads whole ends any hold on it and gets no report.
    log.files.Release(programPath);
    return {};
  }
  const DateParts d = SplitDate(log.clock.Now());
  char stamp[40];
  // The stamp has the form damaged-YYYYMMDD-HHMMSS, taken from the log's clock.
  std::snprintf(stamp, sizeof stamp, "damaged-%04d%02d%02d-%02d%02d%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  const std::string shown = Shown(programPath);
  std::string text = shown + " does not read to its end (" + read.damage + "): ";
  bool held = false;
  try {
    // KeepCopy returns the copy's name, which is shown beside the file. The file is released only
    // once its copy exists.
    text += "kept as it was found in " + Beside(shown, log.files.KeepCopy(programPath, stamp));
    log.files.Release(programPath);
  } catch (const VbError& e) {
    text += "no copy could be kept (" + e.description + ")";
    // When KeepCopy raises, the file is held under the same stamp, and the text says why no copy
    // was kept.
    log.files.Hold(programPath, stamp);
    held = true;
  }
  text += "; the station goes on with what it read";
  if (held) text += ", and does not replace the file until it reads whole or a copy of it can be kept";
  Report(log, procName, text);
  return "Peltrovan: " + text + ".";
}

std::string CopyKeptReport(LogEnv& log, std::string_view file, std::string_view copy) {
  const std::string shown = Shown(file);
  const std::string text =
      shown + ": kept as it was found in " + Beside(shown, copy) + " at last; the station replaces the file again";
  Report(log, "Files.KeepCopy", text);
  return "Peltrovan: " + text + ".";
}

void LogFailedSave(LogEnv& log, std::string_view who, const VbError& error) {
  // A save refused because its file is held writes nothing here.
  if (IsHeldFileRefusal(error.number, error.description)) return;
  ErrState err;
  err.Set(error);
  LogEnv env{log.files, log.clock, log.locale, err, log.box, log.state, log.version};
  LogReport(env, who, "Runtime Error", "Save");
}

}  // namespace pv
