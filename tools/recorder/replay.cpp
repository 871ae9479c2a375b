/*
 * Reads recordings for replay. ParseWavHeader walks the RIFF chunks inside the first bytes of a
 * file to find the PCM data. ReplaySource::Open settles the data offset and the count of whole
 * frames, and Produce then hands out decoded frames through positioned reads. A file is parsed as
 * WAV when it starts with "RIFF" or has a .wav extension; any other file is taken as raw frames
 * from offset 0. Produce keeps a read position, wraps it when looping, and records the first read
 * failure, after which it produces nothing.
 */
#include "tools/recorder/replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace pv::recorder {

namespace {

// Little-endian field reads, as RIFF stores them, whatever the host byte order.
uint32_t U32(const std::byte* p) {
  return std::to_integer<uint32_t>(p[0]) | std::to_integer<uint32_t>(p[1]) << 8 |
         std::to_integer<uint32_t>(p[2]) << 16 | std::to_integer<uint32_t>(p[3]) << 24;
}
uint16_t U16(const std::byte* p) {
  return static_cast<uint16_t>(std::to_integer<uint32_t>(p[0]) |
                               std::to_integer<uint32_t>(p[1]) << 8);
}
bool Tag(const std::byte* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// The tail of KSDATAFORMAT_SUBTYPE_PCM, after its leading format number.
constexpr unsigned char kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Header bytes read to find the data chunk; chunks before it (LIST, fact
// and the like) are seldom larger.
constexpr std::size_t kHeadBytes = 64 * 1024;

}  // namespace

bool ParseWavHeader(std::span<const std::byte> head, uint64_t fileSize, WavLayout& out,
                    std::string& error) {
  if (head.size() < 12 || !Tag(head.data(), "RIFF") || !Tag(head.data() + 8, "WAVE")) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  bool haveFmt = false;
  std::size_t pos = 12;
  // Each chunk is an 8-byte header (four-byte tag, 32-bit body size) followed by its body. Only
  // chunks whose header lies wholly inside `head` are examined.
  while (pos + 8 <= head.size()) {
    const std::byte* c = head.data() + pos;
    const uint64_t size = U32(c + 4);
    const std::size_t body = pos + 8;
    if (Tag(c, "fmt ")) {
      if (size < 16 || body + 16 > head.size()) {
        error = "WAV format chunk is too short";
        return false;
      }
      const std::byte* f = head.data() + body;
      // Standard fmt layout: format tag at 0, channels at 2, rate at 4, block align at 12, bits
      // per sample at 14.
      uint16_t format = U16(f);
      const uint16_t channels = U16(f + 2);
      const uint32_t rate = U32(f + 4);
      const uint16_t align = U16(f + 12);
      const uint16_t bits = U16(f + 14);
      if (format == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the real format is in the GUID
        if (size < 40 || body + 40 > head.size() ||
            std::memcmp(f + 26, kPcmGuidTail, sizeof kPcmGuidTail) != 0) {
          error = "WAV file is not PCM";
          return false;
        }
        // In the extensible form, the sub-format's first two bytes, at body offset 24, replace the
        // format tag.
        format = U16(f + 24);
      }
      if (format != 1) {
        error = "WAV file is not PCM (format " + std::to_string(format) + ")";
        return false;
      }
      // A block align of 4 means one frame is two 16-bit channels with no padding.
      if (channels != 2 || rate != 22050 || bits != 16 || align != 4) {
        error = "WAV file has " + std::to_string(channels) + " channel(s), " +
                std::to_string(rate) + " Hz, " + std::to_string(bits) +
                " bits; need 2 channels, 22050 Hz, 16 bits";
        return false;
      }
      haveFmt = true;
    } else if (Tag(c, "data")) {
      if (!haveFmt) {
        error = "WAV data chunk comes before its format chunk";
        return false;
      }
      // Offsets count from the start of the file because `head` was read from offset 0.
      out.dataOffset = body;
      // A recorder that was stopped early may leave the size unfinished
      // (0 or 0xFFFFFFFF): what the file holds is what counts.
      const uint64_t avail = fileSize > body ? fileSize - body : 0;
      // Example: body at 44, a 10044-byte file and a size of 0xFFFFFFFF give dataBytes 10000.
      out.dataBytes = (size == 0 || size > avail) ? avail : size;
      return true;
    }
    // Bodies are padded to an even length, hence size + (size & 1). Clamping to head.size() keeps
    // a huge size from overflowing pos; the loop then ends because pos + 8 passes the end of
    // `head`.
    pos = body + static_cast<std::size_t>(std::min<uint64_t>(size + (size & 1), head.size()));
  }
  error = haveFmt ? "WAV file has no data chunk in its first 64 KiB"
                  : "WAV file has no format chunk";
  return false;
}

ReplaySource::~ReplaySource() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReplaySource::Open(const std::filesystem::path& file, bool loop, std::string& error) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = file.string() + " is not a regular file";
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Reads at most kHeadBytes; a shorter file is read whole, and pread must return every requested
  // byte.
  std::vector<std::byte> head(static_cast<std::size_t>(std::min<uint64_t>(size, kHeadBytes)));
  const ssize_t n = ::pread(fd_, head.data(), head.size(), 0);
  if (n < 0 || static_cast<std::size_t>(n) != head.size()) {
    error = "cannot read " + file.string();
    return false;
  }
  std::string ext = file.extension().string();
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const bool riff = head.size() >= 4 && Tag(head.data(), "RIFF");
  // Layout for a headerless file: every byte from offset 0 is sample data.
  WavLayout layout{0, size};
  if (riff || ext == ".wav") {
    std::string why;
    if (!ParseWavHeader(head, size, layout, why)) {
      error = file.string() + ": " + why;
      return false;
    }
  }
  // A trailing partial frame is ignored.
  frames_ = layout.dataBytes / kFrameBytes;
  dataOffset_ = layout.dataOffset;
  if (frames_ == 0) {
    error = file.string() + " holds no frames";
    return false;
  }
  loop_ = loop;
  return true;
}

std::size_t ReplaySource::Produce(std::span<StereoFrame> out) {
  std::size_t done = 0;
  // Stops when `out` is full, when a recording that does not loop ends, or on the first failure.
  while (done < out.size() && failure_.empty()) {
    if (position_ == frames_) {
      if (!loop_) break;
      position_ = 0;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(out.size() - done, frames_ - position_));
    // buf_ only grows and is reused across calls.
    if (buf_.size() < n * kFrameBytes) buf_.resize(n * kFrameBytes);
    const ssize_t got = ::pread(fd_, buf_.data(), n * kFrameBytes,
                                static_cast<off_t>(dataOffset_ + position_ * kFrameBytes));
    // A return of 0 means end of file: the file has shrunk below frames_ since Open.
    if (got <= 0) {
      failure_ = got < 0 ? std::string("read error: ") + std::strerror(errno)
                         : std::string("the recording got shorter while it was replayed");
      break;
    }
    // After a short read, only whole frames are taken and the position advances by them; the next
    // pass reads on from there.
    const std::size_t whole = static_cast<std::size_t>(got) / kFrameBytes;
    if (whole == 0) {
      failure_ = "the recording got shorter while it was replayed";
      break;
    }
    for (std::size_t i = 0; i < whole; ++i) out[done + i] = DecodeFrame(buf_.data() + i * kFrameBytes);
    done += whole;
    position_ += whole;
  }
  return done;
}

}  // namespace pv::recorder
