#pragma once
// Replacing a file so that a power cut or a kill at any moment leaves either
// its old content or its new one, whole, never an empty or cut file: the new
// bytes go to a file of their own beside it, which is flushed to the disk,
// renamed over the old one, and then the folder is flushed so that the
// rename itself is kept. Every data file the station replaces, its pictures
// and its settings go through here; logs that are appended do not.
//
// The temporary file is hidden and named after the file with a random part,
// ".<name>.tmp-XXXXXX": two writers of one file never share it, and no
// list of the station's files (maps, pictures, tables) can take one left
// behind by a kill for data. A failure removes it again.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pv {

// The steps of a durable write, in their order.
enum class WriteStep { kCreate, kWrite, kSyncFile, kRename, kSyncFolder };
// "create", "write", "fsync", "rename", "folder fsync".
const char* WriteStepName(WriteStep step);

// A test's way into the writer: asked before each step, it returns 0 to let
// the step run, or the errno the step then fails with (ENOSPC, EACCES, EIO).
using WriteFault = std::function<int(WriteStep)>;

// The system calls that make a write durable, and the source of the
// temporary's random part; a test puts in its own to watch the calls or to
// make them fail, or to make two temporaries' names meet. Each behaves as
// the system's call of that name; `rename` takes 0 or RENAME_NOREPLACE as
// renameat2 does.
struct WriteCalls {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to, unsigned flags)> rename;
  // Six letters and digits.
  std::function<std::string()> randomPart;
};

// The system's own calls and random names.
const WriteCalls& SystemWriteCalls();

struct DurableWriteOptions {
  // False: the new file must not replace one of that name (EEXIST then).
  bool replace = true;
  // The file's permissions; none: those of the file it replaces, or 0666
  // less the umask for a new file.
  std::optional<mode_t> mode = std::nullopt;
  const WriteFault* fault = nullptr;
  // None: the system's (SystemWriteCalls).
  const WriteCalls* calls = nullptr;
  // Asked after the file is flushed, just before it replaces the old one:
  // false leaves the old one as it is, and the write fails with ECANCELED
  // at the rename. A caller that must not replace what another program
  // wrote meanwhile checks here, where the window left is smallest.
  const std::function<bool()>* beforeRename = nullptr;
};

// How a durable write ended: errno 0 when done, else the errno of the step
// that failed. When a step before the rename failed the old file is as it
// was; when the folder could not be flushed the new content is in place
// but may not survive a power cut.
struct WriteResult {
  int error = 0;
  WriteStep step = WriteStep::kCreate;
  bool ok() const { return error == 0; }
  // "No space left on device at fsync".
  std::string Text() const;
};

WriteResult WriteFileDurably(const std::filesystem::path& file, std::string_view bytes,
                             const DurableWriteOptions& options = {});

// Whether a name is one of the temporaries above (".<name>.tmp-" and six
// letters or digits): what a kill in the middle of a write leaves behind.
bool IsDurableTemporary(std::string_view fileName);

// Run-time error 75 (Path/File access error) for a failed write; the
// description names the file, the reason and the step.
[[noreturn]] void RaiseWriteFailure(const std::filesystem::path& file, const WriteResult& result);

// WriteFileDurably, raising RaiseWriteFailure's error when it fails.
void WriteFileOrRaise(const std::filesystem::path& file, std::string_view bytes,
                      const DurableWriteOptions& options = {});

}  // namespace pv
