#pragma once
// The error box and "end the program now", as interfaces so that tests can
// script answers and see the end happen.
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace pv {

// Message-box answers, with the values the error log names them by.
enum BoxAnswer : int {
  kNoBox = 0,
  kOK = 1,
  kCancel = 2,
  kAbort = 3,
  kRetry = 4,
  kIgnore = 5,
  kYes = 6,
  kNo = 7,
};
constexpr int kAbortRetryIgnore = 2;  // the only button set the program uses

class ErrorBox {
 public:
  virtual ~ErrorBox() = default;
  virtual int Ask(const std::string& prompt, int buttons, const std::string& title,
                  const std::string& helpFile, int helpContext) = 0;
};

// Answers from a script, in order; Ignore once the script runs out. A hook
// may run before each answer, to enter other handlers while the box "waits".
class ScriptedErrorBox final : public ErrorBox {
 public:
  struct Shown {
    std::string prompt, title;
    int buttons;
  };
  std::deque<int> answers;
  std::function<void()> whileOpen;
  std::vector<Shown> shown;
  int Ask(const std::string& prompt, int buttons, const std::string& title, const std::string&,
          int) override {
    shown.push_back({prompt, title, buttons});
    if (whileOpen) whileOpen();
    if (answers.empty()) return kIgnore;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
};

class Terminator {
 public:
  virtual ~Terminator() = default;
  // Ends the program at once, without the shut-down saves.
  virtual void EndNow() = 0;
};

// Records the end instead of exiting; the caller's handler must then leave.
class RecordingTerminator final : public Terminator {
 public:
  int ended = 0;
  void EndNow() override { ++ended; }
};

}  // namespace pv
