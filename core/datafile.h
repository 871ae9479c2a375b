#pragma once
// The station's data files as a whole: whether one that start-up read came
// in whole, what the station does when it did not, and how a save that its
// procedure passes over still reaches the error log.
//
// A data file is damaged when it does not read to its end: a cut or garbled
// line, fewer lines than its format holds, or nothing at all. Its reader
// still takes what it can, as it always has. The station then keeps the file
// as it found it beside the original, under a name that says so and carries
// the date and time ("StationList.dat.damaged-20261215-203318"; never over
// an earlier copy), because its next save writes only what was read and the
// rest would be gone for good; and it says so once in the error log and on
// the terminal. A missing file (a first start) is not damaged.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/errorlog.h"
#include "core/fileread.h"
#include "platform/proc.h"
#include "platform/vberror.h"

namespace pv {

// What is wrong with a text file's lines as a whole: "it is empty", "line N
// is cut" (the file ends inside it, without its line end) or "it ends after
// N of M lines"; empty when nothing. `expected` is the number of lines the
// format holds, 0 for any number. Lines end with CR LF, CR or LF.
std::string LineFrameDamage(std::string_view text, std::size_t expected);

// The outcome of reading a text file of `expected` lines (0: any number)
// whose first line that did not read is `badLine` (from 1; 0 for none):
// whole, or damaged with both findings.
FileRead TextFileRead(std::string_view text, std::size_t expected, std::size_t badLine);

// Follows a reader through a file's lines to the first one that does not
// read, for TextFileRead.
class FirstBadLine {
 public:
  // The line being read now, from 1.
  void At(std::size_t line) { at_ = line; }
  // Whether the line being read read whole.
  void Whole(bool whole) {
    if (!whole && bad_ == 0) bad_ = at_;
  }
  // The first line that did not read; 0 for none.
  std::size_t Line() const { return bad_; }

 private:
  std::size_t at_ = 0;
  std::size_t bad_ = 0;
};

// The whole field, blanks around it aside, is a number as the station
// writes them: a sign, digits with one "." or ",", an exponent.
bool ReadsAsNumber(std::string_view field);

// For a damaged file (`read`): keeps its copy ("<name>.damaged-YYYYMMDD-
// HHMMSS" beside it, by the log's clock) and writes one report to the error
// log under `procName`. Returns the line for the terminal; empty when the
// file is not damaged.
//
// When no copy can be kept (a full disk, no permission) the file is held
// (Files::Hold): the station does not replace it, and so does not write its
// short reading over the only copy of the rest, until a copy can be kept
// (tried again at each save; CopyKeptReport says it then) or the file reads
// whole again. The report says so; it is not said again at each save.
// A file that reads whole (or is not there) ends its hold.
std::string KeepDamagedFile(LogEnv& log, std::string_view procName, std::string_view programPath,
                            const FileRead& read);

// The report of a held file whose copy was kept at last (`file` as a path
// from the station folder, `copy` the copy's name beside it): written to
// the error log; returns the line for the terminal.
std::string CopyKeptReport(LogEnv& log, std::string_view file, std::string_view copy);

// A failed save written to the error log as a report without a box, under
// `who`: for the saves whose procedures pass over their failures. A save
// refused because its file is held (70, see KeepDamagedFile) is not
// written: the hold was said when it began.
void LogFailedSave(LogEnv& log, std::string_view who, const VbError& error);

// One save of a procedure that passes over its failing statements (the
// shut-down's saves, publishing): a failure is skipped as before, but
// written to the error log, once, without a box. True when it saved.
template <class F>
bool SaveOrLog(Proc& p, LogEnv& log, F&& save) {
  if (p.skip(std::forward<F>(save))) return true;
  const ErrState& e = p.err();
  LogFailedSave(log, p.name(), VbError(e.number, e.description, e.source));
  return false;
}

}  // namespace pv
