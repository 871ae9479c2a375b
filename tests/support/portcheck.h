#pragma once
// Whether a station may listen where a test puts it.
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

namespace pv::testing {

// Whether nothing listens on the address and port yet (a station left
// over from a test run by hand would answer in place of ours).
inline bool StationPortFree(const char* address, quint16 port = 4711) {
  QTcpServer probe;
  return probe.listen(QHostAddress(QString::fromLatin1(address)), port);
}

}  // namespace pv::testing
