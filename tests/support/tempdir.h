#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pv::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file ("" when it cannot be read), and a file
// written with exactly these bytes.
std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, std::string_view bytes);
// A text file's lines, without their CR LF or LF.
std::vector<std::string> ReadLines(const std::filesystem::path& p);

// The fields of `text` between `sep` characters, empty ones included; the
// views point into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char sep);

// Everything a station wrote to the event logs of its working folder
// ("log/<Weekday>.log").
std::string EventLogs(const std::filesystem::path& work);

}  // namespace pv::testing
