#pragma once
// The sample file between the recorder and the station: headerless stereo
// frames, left (north-south) then right (east-west), each a signed 16-bit
// little-endian sample, 22050 frames per second.
//
// The recorder appends frames continually; the station reads the whole file
// every tick and deletes it. Deleting a file that the recorder still holds
// open would silently swallow its later writes, so both sides take an
// exclusive flock() on the file:
//  - the reader locks, reads everything, unlinks the file while it still
//    holds the lock, then unlocks;
//  - the writer opens (creating when missing), locks, and checks that the
//    file it locked is still linked; if the reader removed it meanwhile the
//    writer opens again, which creates a fresh file. Then it appends every
//    byte and unlocks.
// So every frame written ends up in exactly one read, in order.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace pv {

inline constexpr int kSampleRate = 22050;      // frames per second
inline constexpr std::size_t kFrameBytes = 4;  // two 16-bit samples

struct StereoFrame {
  int16_t left = 0;   // north-south antenna
  int16_t right = 0;  // east-west antenna
  friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

// Little-endian encoding of frames, as the file holds them. `out` must hold
// frames.size() * kFrameBytes bytes.
void EncodeFrames(std::span<const StereoFrame> frames, std::byte* out);
StereoFrame DecodeFrame(const std::byte* in);

enum class SampleFileStatus {
  kOk,          // read and removed (or emptied, see SampleFileReader)
  kNoFile,      // nothing to read
  kOpenFailed,  // exists but could not be opened; left in place
  kReadFailed,  // could not be locked, examined or read; left in place
  kBusy,        // another process holds the lock; left for the next read
};

// Reads and consumes the sample file. Keeps its buffers between calls, so a
// tick allocates nothing once the buffers have grown to the usual file size.
class SampleFileReader {
 public:
  // Opens, locks, reads every byte, removes the file and unlocks. The lock
  // is only tried: while another process holds it (a recorder stopped in
  // the middle of a write, a backup tool) the file is left for the next
  // read (kBusy) rather than blocking the caller. On kOk,
  // Frames() holds every whole frame of the file. A trailing partial frame
  // (1 to 3 bytes) is dropped and counted: only a writer that ignores the
  // lock can leave one, and keeping it would pair its bytes with the next
  // file's. When the file cannot be unlinked it is truncated instead, so
  // that the frames just read are not read a second time.
  SampleFileStatus ReadAndRemove(const std::filesystem::path& file);

  // Whole frames of the last successful read; empty after any other outcome.
  std::span<const StereoFrame> Frames() const { return {frames_.data(), frameCount_}; }

  // Bytes dropped as a trailing partial frame by the last read, and in total.
  std::size_t DroppedBytes() const { return droppedBytes_; }
  uint64_t TotalDroppedBytes() const { return totalDroppedBytes_; }
  // Reads that ended in a partial frame.
  uint64_t PartialFrameReads() const { return partialFrameReads_; }
  // False when the last read could neither unlink nor empty the file (its
  // frames will then be read again).
  bool Removed() const { return removed_; }
  // errno of the last failure (0 after a clean read).
  int LastErrno() const { return lastErrno_; }

 private:
  SampleFileStatus Fail(SampleFileStatus status, int err);

  std::vector<std::byte> bytes_;
  std::vector<StereoFrame> frames_;
  std::size_t frameCount_ = 0;
  std::size_t droppedBytes_ = 0;
  uint64_t totalDroppedBytes_ = 0;
  uint64_t partialFrameReads_ = 0;
  bool removed_ = false;
  int lastErrno_ = 0;
};

enum class AppendStatus {
  kWritten,  // every frame appended
  kFull,     // the file already held the size limit; nothing written
  kFailed,   // nothing written (errno in LastErrno())
};

// Appends frames to the sample file under the lock.
class SampleFileWriter {
 public:
  // Appends all frames, creating the file when missing. With a limit above
  // 0, nothing is appended while the file already holds that many bytes or
  // more (so the file can exceed it by at most one call's frames). A write
  // that fails part way is undone, so the file never ends in a partial
  // frame that the next append would sit misaligned behind.
  AppendStatus Append(const std::filesystem::path& file, std::span<const StereoFrame> frames,
                      std::size_t maxFileBytes = 0);

  int LastErrno() const { return lastErrno_; }
  // Times the writer found that the reader had removed the file between its
  // open and its lock, and opened a new one.
  uint64_t Reopens() const { return reopens_; }

 private:
  std::vector<std::byte> bytes_;
  int lastErrno_ = 0;
  uint64_t reopens_ = 0;
};

// The recorder's "/of=" value (a program path: "\" or "/" separate, a
// relative path starts at the recorder's working folder) as a host path.
// A value that names a folder (ends in a separator) gets "audio.dat".
std::filesystem::path SampleFilePathFromArgument(std::string_view value);

}  // namespace pv
