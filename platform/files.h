#pragma once
// The file system as the program sees it: paths written with "\" relative to
// the station's working folder, user files found without regard to case,
// the archive flag ("changed outside the program") and modification dates.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/durablefile.h"
#include "platform/vberror.h"

namespace pv {

// What a file is at one moment, as far as a change by another program
// shows: its modification time, size and inode. A rewrite in place changes
// the time (and mostly the size), a save through a new file the inode.
struct FileStamp {
  int64_t sec = 0;
  int64_t nsec = 0;
  int64_t size = 0;
  uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

class Files {
 public:
  explicit Files(std::filesystem::path workDir);

  const std::filesystem::path& WorkDir() const { return workDir_; }

  // Program path -> host path. "\" and "/" both separate; ".\" and a plain
  // relative name start at the working folder, an absolute path stays.
  // Each existing component is matched without regard to case (so ".\Log"
  // finds the folder "log"); components that do not exist keep their spelling.
  std::filesystem::path Resolve(std::string_view programPath) const;

  // True when the path names an existing regular file (a folder does not count).
  bool FileExists(std::string_view programPath) const;
  // True when the path names an existing folder or file.
  bool DirExists(std::string_view programPath) const;

  // Raise run-time errors as the old file statements did (53 file not found,
  // 75 path/file access error, 76 path not found).
  void MkDir(std::string_view programPath) const;
  void Kill(std::string_view programPath) const;  // delete a file
  // CopyFile and WriteAll replace the file durably (platform/durablefile.h):
  // after a failure, a kill or a power cut the file holds its old content
  // or its new one, whole.
  void CopyFile(std::string_view from, std::string_view to) const;
  std::string ReadAll(std::string_view programPath) const;
  void WriteAll(std::string_view programPath, std::string_view bytes) const;
  // WriteAll, unless the file is no longer as `expected` says (none: no
  // file) at the moment it would be replaced: then it is left as another
  // program made it, and the result is false.
  bool ReplaceUnchanged(std::string_view programPath, std::string_view bytes,
                        const std::optional<FileStamp>& expected) const;
  // Appends as it is, without flushing to the disk: the logs.
  void Append(std::string_view programPath, std::string_view bytes) const;
  // Keeps a durable copy of a file beside it, "<name>.<suffix>", never over
  // a file that exists: when that name is taken, "-2", "-3" ... is added.
  // The copy's name (without folder); raises as CopyFile.
  std::string KeepCopy(std::string_view programPath, std::string_view suffix) const;

  // Names of the regular files in a folder that match any of the
  // ";"-separated patterns ("StationList.dat;MAP*.dat;MAP*.bmp"; "*" any
  // run, "?" one character), compared without regard to case, sorted by
  // name. A missing folder raises 76.
  std::vector<std::string> ListFiles(std::string_view folder, std::string_view patterns) const;

  // Last change as a local day count; raises 53 when missing.
  double ModifiedDate(std::string_view programPath) const;

  // The emulated archive bit. Clearing records the file's (mtime, size,
  // inode) in a small table kept in the working folder; the flag reads set
  // when the file has no record or the record differs.
  bool ArchiveFlag(std::string_view programPath) const;
  void ClearArchive(std::string_view programPath) const;
  // Clears it as of `asRead`, the stamp taken before the file was read: a
  // change made while it was read still sets the flag.
  void ClearArchive(std::string_view programPath, const FileStamp& asRead) const;
  // The file's stamp now; none when there is no such file.
  std::optional<FileStamp> Stamp(std::string_view programPath) const;

  // A damaged file of which no copy could be kept is held: WriteAll,
  // CopyFile and ReplaceUnchanged do not replace it, so that the only copy
  // of what the damage cut off is not lost. Each of them first tries again
  // to keep the copy ("<name>.<suffix>", as KeepCopy); once that succeeds
  // (the copy kept is told to SetCopyKept's report) or the file is no
  // longer the one held (changed or gone), the hold ends and the file is
  // replaced as usual. Until then they raise 70 (Permission denied).
  void Hold(std::string_view programPath, std::string suffix);
  // Ends the hold: the file read whole again.
  void Release(std::string_view programPath);
  bool Held(std::string_view programPath) const;
  // Told the file (as a path from the working folder, with "/") and the
  // name of its copy when a held file's copy is kept at last.
  using CopyKept = std::function<void(std::string_view file, const std::string& copy)>;
  void SetCopyKept(CopyKept report) { copyKept_ = std::move(report); }

  // Removes what killed writes left in a folder: the regular files named as
  // the durable writer names its temporaries (IsDurableTemporary), and
  // nothing else (no link, no folder, no other name). How many it removed;
  // a missing folder has none.
  int RemoveLeftoverTemporaries(std::string_view folder) const;

  // For tests: makes steps of every durable write through this object fail
  // (see WriteFault); an empty one lets them run.
  void SetWriteFault(WriteFault fault) { fault_ = std::move(fault); }

  // Where a failed write goes that its caller passes over on purpose (a
  // save that must never stop what the station does, such as a
  // calibration table's): the station writes it to its error log, so that
  // it is not lost unseen. `who` names the procedure. Nothing when unset.
  using FailureReport = std::function<void(std::string_view who, const VbError& error)>;
  void SetFailureReport(FailureReport report) { failureReport_ = std::move(report); }
  void ReportFailure(std::string_view who, const VbError& error) const {
    if (failureReport_) failureReport_(who, error);
  }

 private:
  DurableWriteOptions Durable() const { return {.fault = &fault_}; }
  // Raises 70 while the file is held and its copy still cannot be kept.
  void CheckHold(const std::filesystem::path& resolved) const;
  std::string KeepCopyOf(const std::filesystem::path& src, std::string_view suffix) const;

  struct HeldFile {
    std::string suffix;
    FileStamp stamp;  // the damaged file as it was found
  };

  std::filesystem::path workDir_;
  WriteFault fault_;
  FailureReport failureReport_;
  CopyKept copyKept_;
  // By the file's path from the working folder. A write that keeps the
  // copy at last ends the hold, hence mutable.
  mutable std::map<std::string, HeldFile> held_;
};

// Whether a failure is a held file's refusal to be replaced (see
// Files::Hold), which was said when the hold began, as opposed to a save
// that the system refused ("Permission denied" from the disk is 70 too).
bool IsHeldFileRefusal(int number, std::string_view description);

// Why no file can be made in a folder (the system's reason, e.g.
// "Permission denied"); empty when one can. Tries for real, with a file
// that it removes at once, since permissions alone do not tell (a
// read-only file system, a root user, a folder that is gone).
std::string WriteProblem(const std::filesystem::path& folder);

}  // namespace pv
