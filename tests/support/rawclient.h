#pragma once
// Raw TCP peers of a station for the network tests: a client on a loopback
// address of its own that keeps every byte it receives, and a peer that
// never reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpSocket>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/qtenv.h"

namespace pv::testing {

// A raw TCP client on a loopback address of its own, keeping every byte it
// receives and the moment its stream ended.
class RawClient {
 public:
  RawClient(const std::string& from, const std::string& to, quint16 port = 4711) {
    socket_.bind(QHostAddress(QString::fromStdString(from)), 0);
    QObject::connect(&socket_, &QIODevice::readyRead, &socket_, [this] { Drain(); });
    QObject::connect(&socket_, &QAbstractSocket::disconnected, &socket_, [this] { End(); });
    QObject::connect(&socket_, &QAbstractSocket::errorOccurred, &socket_,
                     [this](QAbstractSocket::SocketError) { End(); });
    started_ = std::chrono::steady_clock::now();
    socket_.connectToHost(QString::fromStdString(to), port);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  const std::string& data() const { return data_; }
  bool ended() const { return ended_; }
  // Milliseconds from the connect to the end of the stream.
  long endedAfterMs() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(endedAt_ - started_).count());
  }
  bool greeted() const { return data_.find("\n\r") != std::string::npos; }
  std::string Greeting() const {
    const auto end = data_.find("\n\r");
    return end == std::string::npos ? std::string() : data_.substr(0, end + 2);
  }
  // The complete lines after the greeting, without their CR.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    auto pos = data_.find("\n\r");
    if (pos == std::string::npos) return out;
    pos += 2;
    for (auto cr = data_.find('\r', pos); cr != std::string::npos; cr = data_.find('\r', pos)) {
      out.push_back(data_.substr(pos, cr - pos));
      pos = cr + 1;
    }
    return out;
  }

  bool WaitGreeting(int ms) {
    WaitUntil([&] { return greeted() || ended_; }, ms);
    return greeted();
  }
  bool WaitEnded(int ms) { return WaitUntil([&] { return ended_; }, ms); }
  // Writes the bytes and waits until the system has taken them all.
  bool Send(std::string_view bytes, int ms = 10000) {
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return WaitUntil([&] { return ended_ || socket_.bytesToWrite() == 0; }, ms) && !ended_;
  }
  void Close() { socket_.abort(); }

 private:
  void Drain() {
    if (!socket_.isOpen()) return;
    const QByteArray bytes = socket_.readAll();
    data_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  void End() {
    if (ended_) return;
    Drain();
    ended_ = true;
    endedAt_ = std::chrono::steady_clock::now();
  }

  QTcpSocket socket_;
  std::string data_;
  bool ended_ = false;
  std::chrono::steady_clock::time_point started_, endedAt_;
};

// A peer that connects, says hello and never reads: a plain socket with a
// small receive buffer (of its own size, so the system does not grow it),
// so that what it leaves unread soon piles up in the station's program
// rather than in the system's buffers.
class NonReader {
 public:
  NonReader(const std::string& from, const std::string& to, quint16 port = 4711) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int rcvbuf = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // Small segments keep the sender's side from growing its own buffer to
    // megabytes as it does for the loopback's 64 KiB ones.
    const int segment = 536;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, to.c_str(), &remote.sin_addr);
    // The system makes the connection; the station accepts it when its
    // loop runs.
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    const std::string hello = "2026/06/01 12:00:00,0.0.0.0,52.00000,006.00000,Deaf " + from + ",x,#O\r";
    (void)::send(fd_, hello.data(), hello.size(), MSG_NOSIGNAL);
  }
  ~NonReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  NonReader(const NonReader&) = delete;
  NonReader& operator=(const NonReader&) = delete;
  bool connected() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace pv::testing
