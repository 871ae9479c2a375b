#pragma once
// Raw TCP peers made of Qt sockets for the network tests: a listener that
// stands in for a peer station, and a client socket bound to a loopback
// address of its own.
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pv::testing {

// A peer that speaks raw TCP: a listener on address:port that keeps every
// connection, optionally greets each, and collects what they send.
class FakePeer {
 public:
  FakePeer(const std::string& address, int port, std::string greeting = {})
      : greeting_(std::move(greeting)) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* c = server_.nextPendingConnection()) {
        conns_.push_back(c);
        const std::size_t k = received_.size();
        received_.emplace_back();
        QObject::connect(c, &QTcpSocket::readyRead, [this, c, k] {
          const QByteArray b = c->readAll();
          received_[k].append(b.constData(), static_cast<std::size_t>(b.size()));
        });
        if (!greeting_.empty()) c->write(greeting_.data(), static_cast<qint64>(greeting_.size()));
      }
    });
    listening_ = server_.listen(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
  }
  bool listening() const { return listening_; }
  std::size_t connections() const { return conns_.size(); }
  const std::string& received(std::size_t k) const { return received_.at(k); }
  QTcpSocket* connection(std::size_t k) const { return conns_.at(k); }

 private:
  QTcpServer server_;
  std::string greeting_;
  bool listening_ = false;
  std::vector<QTcpSocket*> conns_;
  std::vector<std::string> received_;
};

// A raw client bound to a loopback address of its own.
inline std::unique_ptr<QTcpSocket> RawSocket(const std::string& from, const std::string& to, int port) {
  auto c = std::make_unique<QTcpSocket>();
  c->bind(QHostAddress(QString::fromStdString(from)), 0);
  c->connectToHost(QString::fromStdString(to), static_cast<quint16>(port));
  return c;
}

inline std::string ReadAll(QTcpSocket& c) {
  const QByteArray b = c.readAll();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace pv::testing
