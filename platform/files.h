#pragma once
// The file system as the program sees it: paths written with "\" relative to
// the station's working folder, user files found without regard to case,
// the archive flag ("changed outside the program") and modification dates.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/durablefile.h"
#include "platform/vberror.h"

namespace pv {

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

  std::filesystem::path workDir_;
  WriteFault fault_;
  FailureReport failureReport_;
};

// Why no file can be made in a folder (the system's reason, e.g.
// "Permission denied"); empty when one can. Tries for real, with a file
// that it removes at once, since permissions alone do not tell (a
// read-only file system, a root user, a folder that is gone).
std::string WriteProblem(const std::filesystem::path& folder);

}  // namespace pv
