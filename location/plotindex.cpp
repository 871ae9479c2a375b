#include "location/plotindex.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace pv {

// ---- DueQueue --------------------------------------------------------------------

namespace {

// A power of two, at least 16, with room for `size` keys at most half full.
std::size_t TableSize(int size) {
  std::size_t n = 16;
  while (n < 2 * static_cast<std::size_t>(size > 0 ? size : 1)) n *= 2;
  return n;
}

}  // namespace

DueQueue::DueQueue(int size)
    : where_(static_cast<std::size_t>(size)),
      run_(TableSize(size)),
      runMask_(TableSize(size) - 1) {
  heap_.reserve(static_cast<std::size_t>(size));
}

void DueQueue::DropStaleFront() {
  while (runHead_ != runTail_ && run_[runHead_ & runMask_].position < 0) ++runHead_;
}

void DueQueue::Place(int at, const Item& item) {
  heap_[static_cast<std::size_t>(at)] = item;
  where_[static_cast<std::size_t>(item.position)].at = at;
}

void DueQueue::SiftUp(int at, Item item) {
  while (at > 0) {
    const int parent = (at - 1) / kArity;
    if (!(item.due < heap_[static_cast<std::size_t>(parent)].due)) break;
    Place(at, heap_[static_cast<std::size_t>(parent)]);
    at = parent;
  }
  Place(at, item);
}

void DueQueue::SiftDown(int at, Item item) {
  const int n = static_cast<int>(heap_.size());
  for (;;) {
    const int first = kArity * at + 1;
    if (first >= n) break;
    int best = first;
    const int end = std::min(first + kArity, n);
    for (int c = first + 1; c < end; ++c) {
      if (heap_[static_cast<std::size_t>(c)].due < heap_[static_cast<std::size_t>(best)].due) best = c;
    }
    if (!(heap_[static_cast<std::size_t>(best)].due < item.due)) break;
    Place(at, heap_[static_cast<std::size_t>(best)]);
    at = best;
  }
  Place(at, item);
}

void DueQueue::HeapRemove(int at) {
  const Item removed = heap_[static_cast<std::size_t>(at)];
  where_[static_cast<std::size_t>(removed.position)].at = -1;
  // The last of the heap takes its place.
  const Item last = heap_.back();
  heap_.pop_back();
  if (last.position == removed.position) return;
  if (at > 0 && last.due < heap_[static_cast<std::size_t>((at - 1) / kArity)].due) {
    SiftUp(at, last);
  } else {
    SiftDown(at, last);
  }
}

void DueQueue::Set(int position, double due) {
  Where& where = where_[static_cast<std::size_t>(position)];
  const int at = where.at;
  const bool queued = due < kNever;
  // The back of the run, live or not, bounds what may follow it.
  const bool toRun = queued && runTail_ - runHead_ <= runMask_ &&
                     (runHead_ == runTail_ || !(due < run_[(runTail_ - 1) & runMask_].due));
  if (at >= 0 && queued && !toRun) {
    // Moves within the heap.
    if (due < heap_[static_cast<std::size_t>(at)].due) {
      SiftUp(at, {due, position});
    } else {
      SiftDown(at, {due, position});
    }
    return;
  }
  if (at >= 0) HeapRemove(at);
  if (at == kInRun) {
    where.at = -1;
    run_[where.ringPlace].position = -1;
    DropStaleFront();
  }
  if (!queued) return;
  if (toRun) {
    // Dropping a stale front above may have emptied the run; the order
    // of what is left holds either way.
    const auto place = static_cast<uint32_t>(runTail_ & runMask_);
    run_[place] = {due, position};
    where.ringPlace = place;
    where.at = kInRun;
    ++runTail_;
    return;
  }
  heap_.push_back({due, position});
  SiftUp(static_cast<int>(heap_.size()) - 1, {due, position});
}

void DueQueue::Clear() {
  std::fill(where_.begin(), where_.end(), Where{});
  heap_.clear();
  runHead_ = runTail_ = 0;
}

// ---- PixelTops ------------------------------------------------------------------

PixelTops::PixelTops(int size) : keys_(TableSize(size), -1), values_(TableSize(size), -1), mask_(TableSize(size) - 1) {}

std::size_t PixelTops::Home(int32_t pixel) const {
  // Fibonacci hashing spreads neighbouring pixels over the table.
  return static_cast<std::size_t>((static_cast<uint64_t>(static_cast<uint32_t>(pixel)) * 0x9E3779B97F4A7C15ull) >> 32) &
         mask_;
}

std::size_t PixelTops::Find(int32_t pixel) const {
  std::size_t i = Home(pixel);
  while (keys_[i] >= 0 && keys_[i] != pixel) i = (i + 1) & mask_;
  return i;
}

int PixelTops::Get(int32_t pixel) const {
  const std::size_t i = Find(pixel);
  return keys_[i] == pixel ? values_[i] : -1;
}

int PixelTops::Put(int32_t pixel, int position) {
  const std::size_t i = Find(pixel);
  const int below = keys_[i] == pixel ? values_[i] : -1;
  keys_[i] = pixel;
  values_[i] = position;
  return below;
}

void PixelTops::Erase(int32_t pixel) {
  std::size_t hole = Find(pixel);
  if (keys_[hole] != pixel) return;
  // Moves back every later key of the run that may no longer be found
  // across the hole, so that no tombstones pile up.
  for (std::size_t j = (hole + 1) & mask_; keys_[j] >= 0; j = (j + 1) & mask_) {
    const std::size_t home = Home(keys_[j]);
    const bool reachable = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (reachable) continue;
    keys_[hole] = keys_[j];
    values_[hole] = values_[j];
    hole = j;
  }
  keys_[hole] = -1;
  values_[hole] = -1;
}

void PixelTops::Clear() {
  std::fill(keys_.begin(), keys_.end(), -1);
  std::fill(values_.begin(), values_.end(), -1);
}

}  // namespace pv
