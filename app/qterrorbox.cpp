#include "app/qterrorbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <cstdlib>
#include <vector>

#include "platform/text1252.h"

namespace pv {

namespace {

struct ButtonSet {
  std::vector<QMessageBox::StandardButton> buttons;  // in display order
  QMessageBox::StandardButton escape;                // NoButton: no escape
};

ButtonSet ButtonsFor(int flags) {
  using B = QMessageBox;
  switch (flags & 7) {
    case 1: return {{B::Ok, B::Cancel}, B::Cancel};
    case 2: return {{B::Abort, B::Retry, B::Ignore}, B::NoButton};
    case 3: return {{B::Yes, B::No, B::Cancel}, B::Cancel};
    case 4: return {{B::Yes, B::No}, B::NoButton};
    case 5: return {{B::Retry, B::Cancel}, B::Cancel};
    default: return {{B::Ok}, B::Ok};
  }
}

QMessageBox::Icon IconFor(int flags) {
  switch (flags & 0x70) {
    case 16: return QMessageBox::Critical;
    case 32: return QMessageBox::Question;
    case 48: return QMessageBox::Warning;
    case 64: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

int AnswerOf(int standardButton) {
  switch (standardButton) {
    case QMessageBox::Ok: return kOK;
    case QMessageBox::Cancel: return kCancel;
    case QMessageBox::Abort: return kAbort;
    case QMessageBox::Retry: return kRetry;
    case QMessageBox::Ignore: return kIgnore;
    case QMessageBox::Yes: return kYes;
    case QMessageBox::No: return kNo;
    default: return kNoBox;
  }
}

// Qt makes Abort (a reject button) the escape button of an Abort/Retry/Ignore
// box, so Escape or the window's close button would end the program. Such a
// box has no escape: only a button answers it.
class NoEscape final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) {
      e->ignore();
      return true;
    }
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
      if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) return true;
    }
    return false;
  }
};

// The program's texts end lines with CR LF; a label wants LF.
QString DisplayText(const std::string& cp1252) {
  QString s = ToQString(cp1252);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

}  // namespace

int QtErrorBox::Ask(const std::string& prompt, int buttons, const std::string& title,
                    const std::string&, int) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return kNoBox;

  NoEscape noEscape;  // outlives the box it filters
  QMessageBox box(parent_.data());
  box.setTextFormat(Qt::PlainText);
  box.setWindowTitle(DisplayText(title));
  box.setText(DisplayText(prompt));
  box.setIcon(IconFor(buttons));

  const ButtonSet set = ButtonsFor(buttons);
  for (auto b : set.buttons) box.addButton(b);
  const size_t def = static_cast<size_t>((buttons & 0x300) >> 8);
  box.setDefaultButton(set.buttons[def < set.buttons.size() ? def : 0]);
  if (set.escape != QMessageBox::NoButton)
    box.setEscapeButton(set.escape);
  else
    box.installEventFilter(&noEscape);

  box.exec();
  // clickedButton() names the button even when exec()'s code does not.
  QAbstractButton* clicked = box.clickedButton();
  if (!clicked) return kNoBox;
  return AnswerOf(box.standardButton(clicked));
}

void QtTerminator::EndNow() { std::_Exit(exitCode_); }

}  // namespace pv
