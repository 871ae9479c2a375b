/*
 * Puts SystemClipboard on Qt's clipboard. Every call goes through Board, which raises error 5 when
 * no QGuiApplication is running, and texts pass through ToQString and FromQString between
 * Windows-1252 bytes and QString.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "platform/text1252.h"
#include "platform/vberror.h"

namespace pv {

namespace {

QClipboard& Board() {
  // QGuiApplication::clipboard() dereferences the application object.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    Raise(kErrInvalidCall, "Clipboard not available");
  }
  return *QGuiApplication::clipboard();
}

}  // namespace

void SystemClipboard::Clear() { Board().clear(); }

void SystemClipboard::SetText(std::string_view cp1252) { Board().setText(ToQString(cp1252)); }

std::string SystemClipboard::GetText() const { return FromQString(Board().text()); }

}  // namespace pv
