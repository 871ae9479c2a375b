#pragma once
// The error box and the immediate end of the program, as the running
// program has them: a real modal message box, and an exit that runs no
// shut-down code.
#include <QPointer>
#include <QWidget>
#include <string>

#include "platform/msgbox.h"

namespace pv {

// Shows a modal QMessageBox and returns the BoxAnswer of the button pressed.
// The low bits of `buttons` choose the button set as the program's callers
// number them: 0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel,
// 4 Yes/No, 5 Retry/Cancel; 16, 32, 48 and 64 add the critical, question,
// warning and information icon; 256 and 512 make the second or third
// button the default. Texts are Windows-1252 bytes; they are shown as plain
// text, never as markup. The help file and topic have no viewer here and
// are not shown.
//
// The box runs a nested event loop: timers and sockets keep firing while it
// waits, so handlers may be entered again. Without a QApplication (no
// widgets can exist) no box is shown and the answer is kNoBox.
class QtErrorBox final : public ErrorBox {
 public:
  explicit QtErrorBox(QWidget* parent = nullptr) : parent_(parent) {}
  int Ask(const std::string& prompt, int buttons, const std::string& title,
          const std::string& helpFile, int helpContext) override;

 private:
  QPointer<QWidget> parent_;
};

// Ends the process at once with the given exit code: no shut-down saves, no
// destructors, no atexit handlers, no flushing of buffered output.
class QtTerminator final : public Terminator {
 public:
  explicit QtTerminator(int exitCode = 0) : exitCode_(exitCode) {}
  [[noreturn]] void EndNow() override;

 private:
  int exitCode_;
};

}  // namespace pv
