/*
 * FifoPut advances put and FifoGet advances get around the same ring, and Count works out the
 * waiting messages from the two indexes.
 */
#include "network/fifo.h"

#include <utility>

namespace pv {

void ModFifo::FifoPut(std::string message) {
  const auto next = static_cast<int16_t>((put + 1) % kSlots);
  if (next == get) {
    ++lost;
    return;
  }
  slot[static_cast<size_t>(put)] = std::move(message);
  put = next;
}

bool ModFifo::FifoGet(std::string& message) {
  if (put == get) return false;
  message = std::move(slot[static_cast<size_t>(get)]);
  slot[static_cast<size_t>(get)].clear();
  get = static_cast<int16_t>((get + 1) % kSlots);
  return true;
}

// With put 3 and get 98, (3 - 98 + 100) % 100 gives 5 messages waiting.
int ModFifo::Count() const { return (put - get + kSlots) % kSlots; }

}  // namespace pv
