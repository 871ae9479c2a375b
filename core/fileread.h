#pragma once
// What reading one of the station's data files found (see core/datafile.h
// for what counts as damage and what the station does about it).
#include <string>
#include <utility>

namespace pv {

struct FileRead {
  enum class State { kNone, kWhole, kDamaged };
  State state = State::kNone;  // kNone: no file, or nothing was read
  std::string damage;          // what is wrong, in a few words; empty unless damaged

  static FileRead Whole() { return {State::kWhole, {}}; }
  static FileRead Damaged(std::string what) { return {State::kDamaged, std::move(what)}; }
  bool damaged() const { return state == State::kDamaged; }
};

}  // namespace pv
