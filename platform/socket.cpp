#include "platform/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "platform/ipv4.h"
#include "platform/vberror.h"

namespace pv {
namespace {

// A peer that sends faster than the handlers read is held back by TCP
// rather than growing this buffer.
constexpr qint64 kReadBufferBytes = 1 << 20;
// How long a closed connection may go on writing what was queued before
// it is cut off.
constexpr int kLingerMs = 30000;
constexpr int kErrInvalidPropertyValue = 380;
// How often a connection whose read buffer is full is checked for the
// peer's close.
constexpr int kFullBufferCheckMs = 200;

// True when an IPv4 address (host byte order) belongs to this machine: the
// system lets a socket bind to it.
bool IsLocalAddress(uint32_t address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = 0;
  sa.sin_addr.s_addr = htonl(address);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

// True when the peer has closed its side or the connection has failed,
// whatever it sent that is still unread.
bool PeerHasClosed(QTcpSocket* s) {
  const qintptr fd = s->socketDescriptor();
  if (fd < 0) return true;
  pollfd p{static_cast<int>(fd), POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string Ipv4Text(const QHostAddress& address) {
  bool ok = false;
  const quint32 v4 = address.toIPv4Address(&ok);
  if (!ok) return {};
  return QHostAddress(v4).toString().toStdString();
}

int ErrorNumber(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return kSckErrConnectionRefused;
    case QAbstractSocket::HostNotFoundError:
      return kSckErrHostNotFound;
    case QAbstractSocket::SocketTimeoutError:
      return kSckErrTimedOut;
    case QAbstractSocket::AddressInUseError:
      return kSckErrAddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError:
      return kSckErrAddressNotAvailable;
    default:
      return kSckErrConnectAborted;
  }
}

// Lets a closed connection finish writing what was queued, then frees it.
// It no longer reports to any Socket.
void Retire(QTcpSocket* s) {
  if (s == nullptr) return;
  s->disconnectFromHost();
  if (s->state() == QAbstractSocket::UnconnectedState) {
    s->deleteLater();
    return;
  }
  QObject::connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
  QTimer::singleShot(kLingerMs, s, [s] {
    s->abort();
    s->deleteLater();
  });
}

}  // namespace

// ---------------------------------------------------------------- SocketHub

SocketHub::SocketHub(std::string bindAddress) { SetBindAddress(std::move(bindAddress)); }

SocketHub::~SocketHub() {
  for (auto& [id, connection] : requests_) delete connection;
}

void SocketHub::SetBindAddress(std::string address) {
  if (address.empty()) {
    bindAddress_.clear();
    refusedAddress_.clear();
    return;
  }
  // Only the canonical spelling: it is what peer addresses read back from
  // the system compare with.
  const std::optional<uint32_t> parsed = ParseCanonicalIpv4(address);
  if (!parsed) {
    refusedAddress_ = address;
    Raise(kSckErrAddressNotAvailable, "Address not available: " + address + " is not a dotted IPv4 address");
  }
  if (!IsLocalAddress(*parsed)) {
    refusedAddress_ = address;
    Raise(kSckErrAddressNotAvailable, "Address not available: " + address + " is not an address of this machine");
  }
  bindAddress_ = std::move(address);
  refusedAddress_.clear();
}

void SocketHub::CheckUsable() const {
  if (!refusedAddress_.empty()) Raise(kSckErrAddressNotAvailable, "Address not available: " + refusedAddress_);
}

std::string SocketHub::LocalHostName() { return QHostInfo::localHostName().toLatin1().toStdString(); }

std::string SocketHub::LocalIP() const {
  if (!bindAddress_.empty()) return bindAddress_;
  for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return Ipv4Text(a);
  }
  return "127.0.0.1";
}

QTcpSocket* SocketHub::TakeRequest(int32_t id) {
  const auto it = requests_.find(id);
  if (it == requests_.end()) return nullptr;
  QTcpSocket* connection = it->second;
  requests_.erase(it);
  return connection;
}

int32_t SocketHub::AddRequest(QTcpSocket* connection) {
  const int32_t id = nextRequestId_;
  nextRequestId_ = nextRequestId_ == INT32_MAX ? 1 : nextRequestId_ + 1;
  requests_[id] = connection;
  return id;
}

void SocketHub::DropRequest(int32_t id) {
  if (QTcpSocket* connection = TakeRequest(id)) {
    connection->close();
    connection->deleteLater();
  }
}

// ------------------------------------------------------------------- Socket

struct Socket::Impl {
  // Owns the Qt objects of the socket and is the context of every signal
  // connection and queued event, so none of them outlives the Socket.
  std::unique_ptr<QObject> ctx = std::make_unique<QObject>();
  QTcpServer* server = nullptr;
  QTcpSocket* conn = nullptr;
  // The request being offered to OnConnectionRequest.
  QTcpSocket* offering = nullptr;
  // Bumped whenever the connection is dropped or replaced, so that queued
  // work of an earlier connection finds out it is stale.
  uint64_t generation = 0;
  bool sendPending = false;
  // Kept from the moment of connecting: Qt forgets them once the peer closes.
  std::string peerIp;
  std::string localIp;
  int32_t peerPort = 0;
  // Runs from the moment the connection is made.
  QElapsedTimer connectedFor;
  // A check for the peer's close behind a full read buffer is scheduled.
  bool watching = false;
};

Socket::Socket(SocketHub& hub) : hub_(hub), impl_(std::make_unique<Impl>()) {}

Socket::~Socket() {
  Impl& d = *impl_;
  ++d.generation;
  if (d.conn != nullptr) QObject::disconnect(d.conn, nullptr, d.ctx.get(), nullptr);
  if (d.server != nullptr) QObject::disconnect(d.server, nullptr, d.ctx.get(), nullptr);
  // Deleting the context deletes the server and every connection it owns;
  // a QTcpSocket aborts its connection when destroyed.
  d.ctx.reset();
}

void Socket::SetLocalPort(int32_t port) {
  if (port < 0 || port > 65535) Raise(kErrInvalidPropertyValue, "Invalid property value");
  localPort_ = port;
}

void Socket::SetRemotePort(int32_t port) {
  if (port < 0 || port > 65535) Raise(kErrInvalidPropertyValue, "Invalid property value");
  remotePort_ = port;
}

void Socket::SetRemoteHost(std::string host) { remoteHost_ = std::move(host); }

int32_t Socket::RemotePort() const {
  const Impl& d = *impl_;
  if (d.offering != nullptr) return d.offering->peerPort();
  if (d.conn != nullptr && (state_ == kSckConnected || state_ == kSckClosing)) return d.peerPort;
  return remotePort_;
}

std::string Socket::RemoteHostIP() const {
  const Impl& d = *impl_;
  if (d.offering != nullptr) return Ipv4Text(d.offering->peerAddress());
  if (d.conn != nullptr && (state_ == kSckConnected || state_ == kSckClosing)) return d.peerIp;
  return {};
}

std::string Socket::LocalIP() const {
  const Impl& d = *impl_;
  if (d.conn != nullptr && (state_ == kSckConnected || state_ == kSckClosing) && !d.localIp.empty()) {
    return d.localIp;
  }
  return hub_.LocalIP();
}

void Socket::Listen() {
  if (state_ != kSckClosed) Raise(kSckErrInvalidOp, "Invalid operation in the current state");
  hub_.CheckUsable();
  Impl& d = *impl_;
  auto* server = new QTcpServer(d.ctx.get());
  const QHostAddress address =
      hub_.BindAddress().empty() ? QHostAddress(QHostAddress::AnyIPv4)
                                 : QHostAddress(QString::fromStdString(hub_.BindAddress()));
  // QTcpServer sets SO_REUSEADDR on Unix, so old connections in TIME_WAIT
  // do not block listening again on the port.
  if (!server->listen(address, static_cast<quint16>(localPort_))) {
    const bool notHere = server->serverError() == QAbstractSocket::SocketAddressNotAvailableError;
    delete server;
    if (notHere) Raise(kSckErrAddressNotAvailable, "Address not available");
    Raise(kSckErrAddressInUse, "Address in use");
  }
  if (localPort_ == 0) localPort_ = server->serverPort();
  d.server = server;
  ++d.generation;
  state_ = kSckListening;

  QObject::connect(server, &QTcpServer::newConnection, d.ctx.get(), [this, server] {
    Impl& i = *impl_;
    while (i.server == server && server->hasPendingConnections()) {
      const uint64_t gen = i.generation;
      QTcpSocket* s = server->nextPendingConnection();
      if (s == nullptr) break;
      // The hub owns the request until a socket adopts it.
      s->setParent(nullptr);
      const int32_t id = hub_.AddRequest(s);
      i.offering = s;
      struct Finish {
        Socket* self;
        int32_t id;
        ~Finish() {
          self->impl_->offering = nullptr;
          // Not accepted: end the stream now so the peer does not hang.
          self->hub_.DropRequest(id);
        }
      } finish{this, id};
      const auto handler = OnConnectionRequest;
      if (handler) handler(id);
      if (i.generation != gen) break;
    }
  });
}

void Socket::Accept(int32_t requestId) {
  if (state_ != kSckClosed) Raise(kSckErrInvalidOp, "Invalid operation in the current state");
  QTcpSocket* s = hub_.TakeRequest(requestId);
  if (s == nullptr) Raise(kSckErrInvalidOp, "Invalid operation in the current state");
  Impl& d = *impl_;
  s->setParent(d.ctx.get());
  Adopt(s);
  state_ = kSckConnected;
  d.peerIp = Ipv4Text(s->peerAddress());
  d.peerPort = s->peerPort();
  d.localIp = Ipv4Text(s->localAddress());
  d.connectedFor.start();
  const uint64_t gen = d.generation;
  // What came before the accept, and a close that came with it, are
  // reported through the loop like anything that comes later.
  QMetaObject::invokeMethod(
      d.ctx.get(),
      [this, gen, s] {
        if (impl_->generation != gen) return;
        if (s->bytesAvailable() > 0) {
          const auto handler = OnDataArrival;
          if (handler) handler(static_cast<int32_t>(s->bytesAvailable()));
        }
        if (impl_->generation != gen || state_ != kSckConnected) return;
        if (s->state() == QAbstractSocket::UnconnectedState) {
          PeerClosed();
          return;
        }
        WatchFullBuffer(gen, s);
      },
      Qt::QueuedConnection);
}

void Socket::Connect(const std::string& host, int32_t port) {
  if (state_ != kSckClosed) Raise(kSckErrInvalidOp, "Invalid operation in the current state");
  SetRemotePort(port);
  remoteHost_ = host;
  Connect();
}

void Socket::Connect() {
  if (state_ != kSckClosed) Raise(kSckErrInvalidOp, "Invalid operation in the current state");
  hub_.CheckUsable();
  Impl& d = *impl_;
  // The resolver would read "127.0.7.010" as 127.0.7.8: an address is
  // connected to only in the spelling that was checked.
  if (ReadsAsNumericIpv4(remoteHost_) && !IsCanonicalIpv4(remoteHost_)) {
    FailConnect(kSckErrHostNotFound, "Host not found: " + remoteHost_ + " is not a canonical dotted address");
    return;
  }
  auto* s = new QTcpSocket(d.ctx.get());
  if (!hub_.BindAddress().empty()) {
    const QHostAddress local(QString::fromStdString(hub_.BindAddress()));
    // The local port is best effort: right after an earlier connection on
    // it closed, or while something else holds it, any free port will do.
    const bool bound = (localPort_ != 0 && s->bind(local, static_cast<quint16>(localPort_))) ||
                       s->bind(local, 0);
    if (!bound) {
      delete s;
      Raise(kSckErrAddressNotAvailable, "Address not available");
    }
  }
  Adopt(s);
  d.peerIp.clear();
  d.localIp.clear();
  d.peerPort = 0;
  state_ = kSckResolvingHost;
  const uint64_t gen = d.generation;
  QObject::connect(s, &QAbstractSocket::stateChanged, d.ctx.get(),
                   [this, gen](QAbstractSocket::SocketState qs) {
                     if (impl_->generation != gen) return;
                     if (state_ != kSckResolvingHost && state_ != kSckConnecting) return;
                     if (qs == QAbstractSocket::HostLookupState) state_ = kSckResolvingHost;
                     if (qs == QAbstractSocket::ConnectingState) state_ = kSckConnecting;
                   });
  QObject::connect(
      s, &QAbstractSocket::connected, d.ctx.get(),
      [this, gen, s] {
        if (impl_->generation != gen) return;
        if (state_ != kSckResolvingHost && state_ != kSckConnecting) return;
        state_ = kSckConnected;
        impl_->peerIp = Ipv4Text(s->peerAddress());
        impl_->peerPort = s->peerPort();
        impl_->localIp = Ipv4Text(s->localAddress());
        impl_->connectedFor.start();
        const auto handler = OnConnect;
        if (handler) handler();
      },
      Qt::QueuedConnection);
  s->connectToHost(QString::fromLatin1(remoteHost_.data(), static_cast<qsizetype>(remoteHost_.size())),
                   static_cast<quint16>(remotePort_), QIODevice::ReadWrite,
                   QAbstractSocket::IPv4Protocol);
}

void Socket::FailConnect(int32_t number, std::string description) {
  Impl& d = *impl_;
  ++d.generation;
  d.peerIp.clear();
  d.localIp.clear();
  d.peerPort = 0;
  state_ = kSckResolvingHost;
  const uint64_t gen = d.generation;
  QMetaObject::invokeMethod(
      d.ctx.get(),
      [this, gen, number, text = std::move(description)] {
        if (impl_->generation != gen || state_ != kSckResolvingHost) return;
        state_ = kSckError;
        const auto handler = OnError;
        if (handler) handler(number, text);
      },
      Qt::QueuedConnection);
}

void Socket::WatchFullBuffer(uint64_t gen, QTcpSocket* s) {
  Impl& d = *impl_;
  if (d.watching || s->bytesAvailable() < kReadBufferBytes) return;
  d.watching = true;
  QTimer::singleShot(kFullBufferCheckMs, d.ctx.get(), [this, gen, s] {
    Impl& i = *impl_;
    if (i.generation != gen) return;
    i.watching = false;
    if (state_ != kSckConnected) return;
    // Reading again (the program took some of the buffer): Qt sees the
    // close itself, or the buffer fills and the watch starts anew.
    if (s->bytesAvailable() < kReadBufferBytes) return;
    if (PeerHasClosed(s)) {
      PeerClosed();
      return;
    }
    WatchFullBuffer(gen, s);
  });
}

void Socket::Adopt(QTcpSocket* s) {
  Impl& d = *impl_;
  ++d.generation;
  d.conn = s;
  d.sendPending = false;
  d.watching = false;
  d.connectedFor.invalidate();
  s->setReadBufferSize(kReadBufferBytes);
  const uint64_t gen = d.generation;
  QObject* ctx = d.ctx.get();
  // Queued, so that no event fires from inside a call (a connect to a
  // local port can fail or succeed within connectToHost) and handlers
  // never run inside Qt's own socket code.
  QObject::connect(
      s, &QIODevice::readyRead, ctx,
      [this, gen, s] {
        if (impl_->generation != gen) return;
        const qint64 n = s->bytesAvailable();
        if (n <= 0) return;
        const auto handler = OnDataArrival;
        if (handler) handler(static_cast<int32_t>(n));
        if (impl_->generation == gen && state_ == kSckConnected) WatchFullBuffer(gen, s);
      },
      Qt::QueuedConnection);
  QObject::connect(
      s, &QIODevice::bytesWritten, ctx,
      [this, gen, s] {
        if (impl_->generation != gen) return;
        if (!impl_->sendPending || s->bytesToWrite() > 0) return;
        impl_->sendPending = false;
        const auto handler = OnSendComplete;
        if (handler) handler();
      },
      Qt::QueuedConnection);
  QObject::connect(
      s, &QAbstractSocket::disconnected, ctx,
      [this, gen] {
        if (impl_->generation != gen || state_ != kSckConnected) return;
        PeerClosed();
      },
      Qt::QueuedConnection);
  QObject::connect(
      s, &QAbstractSocket::errorOccurred, ctx,
      [this, gen, s](QAbstractSocket::SocketError error) {
        if (impl_->generation != gen) return;
        // Qt reports the peer's close (and a reset) as an error as well;
        // that is the disconnected path, not an error.
        if (error == QAbstractSocket::RemoteHostClosedError) return;
        if (state_ == kSckError || state_ == kSckClosed) return;
        state_ = kSckError;
        const std::string text = s->errorString().toLatin1().toStdString();
        const auto handler = OnError;
        if (handler) handler(ErrorNumber(error), text);
      },
      Qt::QueuedConnection);
}

void Socket::PeerClosed() {
  state_ = kSckClosing;
  const auto handler = OnClose;
  if (handler) handler();
}

void Socket::SendData(std::string_view data) {
  Impl& d = *impl_;
  if (state_ != kSckConnected || d.conn == nullptr) {
    Raise(kSckErrBadState, "Wrong connection state for sending");
  }
  d.sendPending = true;
  if (!data.empty()) {
    d.conn->write(data.data(), static_cast<qint64>(data.size()));
    return;
  }
  // Nothing to write: report the completed send through the loop all the same.
  if (d.conn->bytesToWrite() == 0) {
    const uint64_t gen = d.generation;
    QMetaObject::invokeMethod(
        d.ctx.get(),
        [this, gen] {
          if (impl_->generation != gen || !impl_->sendPending) return;
          impl_->sendPending = false;
          const auto handler = OnSendComplete;
          if (handler) handler();
        },
        Qt::QueuedConnection);
  }
}

int64_t Socket::BytesToWrite() const {
  const Impl& d = *impl_;
  if (d.conn == nullptr || (state_ != kSckConnected && state_ != kSckClosing)) return 0;
  return d.conn->bytesToWrite();
}

int64_t Socket::ConnectedMs() const {
  const Impl& d = *impl_;
  if (d.conn == nullptr || (state_ != kSckConnected && state_ != kSckClosing) || !d.connectedFor.isValid()) {
    return -1;
  }
  return d.connectedFor.elapsed();
}

int32_t Socket::BytesReceived() const {
  const Impl& d = *impl_;
  if (d.conn == nullptr) return 0;
  return static_cast<int32_t>(d.conn->bytesAvailable());
}

void Socket::GetData(std::string& out) {
  Impl& d = *impl_;
  out.clear();
  if (d.conn == nullptr) return;
  const QByteArray bytes = d.conn->readAll();
  out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void Socket::Close() {
  Impl& d = *impl_;
  ++d.generation;
  d.sendPending = false;
  if (d.server != nullptr) {
    QObject::disconnect(d.server, nullptr, d.ctx.get(), nullptr);
    d.server->close();
    d.server->deleteLater();
    d.server = nullptr;
  }
  if (d.conn != nullptr) {
    QObject::disconnect(d.conn, nullptr, d.ctx.get(), nullptr);
    if (state_ == kSckConnected) {
      Retire(d.conn);
    } else {
      d.conn->abort();
      d.conn->deleteLater();
    }
    d.conn = nullptr;
  }
  d.peerIp.clear();
  d.localIp.clear();
  d.peerPort = 0;
  d.connectedFor.invalidate();
  d.watching = false;
  state_ = kSckClosed;
}

}  // namespace pv
