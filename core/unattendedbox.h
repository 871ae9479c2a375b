#pragma once
// The error box of a station that runs without a window: nobody can answer,
// so every report is answered Ignore (the station goes on with the next
// statement, as an operator keeping it running would choose) and is told
// on standard error, where a service manager's journal keeps it beside the
// error log's entry.
//
// Abort would end the station at once without its saves, and Retry could
// run a statement that fails every time for ever; Ignore does neither.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "platform/msgbox.h"

namespace pv {

class UnattendedErrorBox final : public ErrorBox {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  // At most this many reports a minute reach `out`: a statement that fails
  // every tick would otherwise write ten lines a second for as long as the
  // station runs. The error log keeps every report.
  static constexpr int kLinesPerMinute = 30;

  explicit UnattendedErrorBox(std::ostream& out, Now now = [] { return std::chrono::steady_clock::now(); })
      : out_(out), now_(std::move(now)) {}

  int Ask(const std::string& prompt, int buttons, const std::string& title, const std::string& helpFile,
          int helpContext) override;

 private:
  std::ostream& out_;
  Now now_;
  std::chrono::steady_clock::time_point minuteStart_{};
  bool started_ = false;
  int told_ = 0;
  int64_t leftOut_ = 0;
};

}  // namespace pv
