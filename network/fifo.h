#pragma once
// The outgoing message queue: a ring of 100 texts. It is empty when the two
// indexes are equal and full when one more put would reach the get index,
// so at most 99 messages wait; a message put into a full ring is lost.
#include <array>
#include <cstdint>
#include <string>

namespace pv {

struct ModFifo {
  static constexpr int kSlots = 100;
  std::array<std::string, kSlots> slot;
  int16_t put = 0, get = 0;
  // Messages dropped because the ring was full.
  uint64_t lost = 0;

  void FifoPut(std::string message);
  // Takes the oldest message; false (and `message` unchanged) when empty.
  bool FifoGet(std::string& message);
  int Count() const;
};

}  // namespace pv
