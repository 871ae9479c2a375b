#pragma once
// Replays a recording: a 16-bit stereo 22050 Hz PCM WAV file, or a
// headerless file of frames in the sample file's own layout.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "detection/samplefile.h"

namespace pv::recorder {

struct WavLayout {
  uint64_t dataOffset = 0;
  uint64_t dataBytes = 0;
};

// Checks a RIFF/WAVE header (`head` holds the file's first bytes, `fileSize`
// its size) and finds its sample data. False with a message for anything
// but 16-bit 2-channel 22050 Hz PCM.
bool ParseWavHeader(std::span<const std::byte> head, uint64_t fileSize, WavLayout& out,
                    std::string& error);

class ReplaySource {
 public:
  ReplaySource() = default;
  ReplaySource(const ReplaySource&) = delete;
  ReplaySource& operator=(const ReplaySource&) = delete;
  ~ReplaySource();

  bool Open(const std::filesystem::path& file, bool loop, std::string& error);
  // Fills `out` from the recording. Returns fewer frames only when a
  // recording without loop has ended, or on a read error (Failed()).
  std::size_t Produce(std::span<StereoFrame> out);
  bool Failed() const { return !failure_.empty(); }
  const std::string& Failure() const { return failure_; }

 private:
  int fd_ = -1;
  bool loop_ = false;
  uint64_t dataOffset_ = 0;
  uint64_t frames_ = 0;    // whole frames in the recording
  uint64_t position_ = 0;  // next frame to replay
  std::vector<std::byte> buf_;
  std::string failure_;
};

}  // namespace pv::recorder
