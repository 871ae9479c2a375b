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
  int Earliest() const { return heap_.empty() ? -1 : heap_.front().position; }
  double EarliestDue() const { return heap_.empty() ? kNever : heap_.front().due; }
  void Clear();

 private:
  struct Item {
    double due;
    int position;
  };
  // A heap of four children a node: a shallow tree, each node's children
  // side by side.
  static constexpr int kArity = 4;
  void Place(int at, const Item& item);
  void SiftUp(int at, Item item);
  void SiftDown(int at, Item item);

  std::vector<int> where_;  // per position: its place in heap_, -1 when not queued
  std::vector<Item> heap_;
};

class PixelTops {
 public:
  // Room for `size` pixels.
  explicit PixelTops(int size);

  // The position on top of `pixel` (a pixel number, 0 or more), -1 for none.
  int Get(int32_t pixel) const;
  void Put(int32_t pixel, int position);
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
