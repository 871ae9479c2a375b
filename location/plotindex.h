#pragma once
// Two small indexes over the positions of the map's plot history (0 to
// size - 1), which let a plot touch only the strikes whose colour changes.
// Neither allocates once it is made.
//
// DueQueue: when each position is next due, the earliest first.
// PixelTops: for each pixel that holds strikes, the position of the one
// painted on top of it.
#include <cstdint>
#include <limits>
#include <vector>

namespace pv {

class DueQueue {
 public:
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  explicit DueQueue(int size);

  // Sets when `position` is next due; kNever (or not a number) takes it out.
  void Set(int position, double due);
  // The position due first, or -1 when none is queued; and when it is due.
  // Of positions due at the same time any may come first.
  int Earliest() const {
    const Item* first = First();
    return first == nullptr ? -1 : first->position;
  }
  double EarliestDue() const {
    const Item* first = First();
    return first == nullptr ? kNever : first->due;
  }
  void Clear();

 private:
  struct Item {
    double due;
    int position;
  };
  // Most positions are set again, when they come due, to a time after
  // every other that is queued: a strike's colour changes a step later,
  // and the strikes come in the order of their times. Such a position goes
  // to the back of a run kept in the order of its times, which costs no
  // sifting; any other goes into the heap. The earliest is the earlier of
  // the run's front and the heap's top.
  //
  // The run is a ring of items that are taken out lazily: a position that
  // leaves the run leaves its item there with no position (-1), found by
  // its place in the ring; items without a position are dropped when they
  // reach the front, which is always live. Tickets count the items that
  // entered the ring.
  static constexpr int kInRun = -2;
  const Item* First() const {
    const Item* run = runHead_ != runTail_ ? &run_[runHead_ & runMask_] : nullptr;
    const Item* heap = heap_.empty() ? nullptr : &heap_.front();
    if (run == nullptr) return heap;
    return heap == nullptr || run->due <= heap->due ? run : heap;
  }
  void DropStaleFront();
  // A heap of four children a node: a shallow tree, each node's children
  // side by side.
  static constexpr int kArity = 4;
  void Place(int at, const Item& item);
  void SiftUp(int at, Item item);
  void SiftDown(int at, Item item);
  void HeapRemove(int at);

  // Per position: its place in heap_, kInRun, or -1 when not queued; and
  // while in the run, its item's place in the ring. Side by side, as a
  // position's change reads both.
  struct Where {
    int32_t at = -1;
    uint32_t ringPlace = 0;
  };
  std::vector<Where> where_;
  std::vector<Item> heap_;
  std::vector<Item> run_;  // a ring of a power of two items
  std::size_t runMask_ = 0;
  uint64_t runHead_ = 0;  // ticket of the front item
  uint64_t runTail_ = 0;  // ticket the next item gets
};

class PixelTops {
 public:
  // Room for `size` pixels.
  explicit PixelTops(int size);

  // The position on top of `pixel` (a pixel number, 0 or more), -1 for none.
  int Get(int32_t pixel) const;
  // Puts `position` on top of `pixel`; returns the position it replaces
  // there, -1 for none.
  int Put(int32_t pixel, int position);
  void Erase(int32_t pixel);
  void Clear();

  // Calls f(pixel, position) for every pixel that holds strikes.
  template <class F>
  void ForEach(F&& f) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] >= 0) f(keys_[i], values_[i]);
    }
  }

 private:
  // Open addressing with linear probing; an empty slot holds -1.
  std::size_t Home(int32_t pixel) const;
  std::size_t Find(int32_t pixel) const;  // the pixel's slot, or the empty one where it would go

  std::vector<int32_t> keys_;
  std::vector<int> values_;
  std::size_t mask_;
};

}  // namespace pv
