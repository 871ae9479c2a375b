#pragma once
// A text built in fixed storage while it is short: the number and date
// formatters build every read-out with it. Inside core/ only.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace pv {

// A text built in fixed storage while it is short, so that building one
// allocates at most once, for the result; a longer one moves to the heap.
class TextBuilder {
 public:
  TextBuilder() = default;
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;

  void Put(char c) {
    if (len_ == cap_) Grow(1);
    data_[len_++] = c;
  }
  void Put(std::string_view s) {
    if (s.size() > cap_ - len_) Grow(s.size());
    std::copy_n(s.data(), s.size(), data_ + len_);
    len_ += s.size();
  }
  void Fill(char c, size_t count) {
    if (count > cap_ - len_) Grow(count);
    std::fill_n(data_ + len_, count, c);
    len_ += count;
  }
  // A whole number with at least `width` digits (zeros in front).
  void PutNumber(long long v, int width = 1) {
    std::array<char, 24> digits{};
    const auto res = std::to_chars(digits.data(), digits.data() + digits.size(), v);
    const auto len = static_cast<int>(res.ptr - digits.data());
    if (len < width) Fill('0', static_cast<size_t>(width - len));
    Put(std::string_view(digits.data(), static_cast<size_t>(len)));
  }
  std::string Take() const { return std::string(data_, len_); }

 private:
  void Grow(size_t more) {
    std::string bigger(std::max(len_ + more, 2 * cap_), '\0');
    std::copy_n(data_, len_, bigger.data());
    heap_ = std::move(bigger);
    data_ = heap_.data();
    cap_ = heap_.size();
  }

  std::array<char, 64> fixed_{};
  std::string heap_;
  char* data_ = fixed_.data();
  size_t len_ = 0;
  size_t cap_ = fixed_.size();
};

}  // namespace pv
