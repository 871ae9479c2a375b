#pragma once
// A TCP socket as the station's handlers use it: a state number 0 to 9, the
// local and remote ports, the remote host, listen, accept, connect, send,
// read and close, and events for a connection request, data, a made
// connection, the peer's close, an error and a completed send.
//
//   SocketHub hub("127.0.0.2");          // every socket binds here
//   Socket listener(hub), conn(hub);
//   listener.OnConnectionRequest = [&](int32_t id) { conn.Accept(id); };
//   listener.SetLocalPort(4711);
//   listener.Listen();
//
// Everything runs on the Qt event loop of the thread that made the socket;
// no event is ever delivered from inside a call of the handlers (a send
// completes, a connection is made, data arrives, always through the loop).
//
// IPv4 only. Peer addresses read as dotted IPv4 ("127.0.0.1"), never in
// the mapped IPv6 form. Listeners set SO_REUSEADDR, so a port whose old
// connections wait in TIME_WAIT can be listened on again at once.
//
// Connection requests: a listener reports each new connection with a request
// id. The handler accepts it on another (closed) socket of the same hub with
// Accept(id). A request that the handler did not accept is closed as soon as
// the handler returns, so the peer sees the end of its stream and does not
// hang in the backlog. While the handler runs, the listener's RemoteHostIP()
// and RemotePort() are the requesting peer's.
//
// Errors raised by the calls (VbError): 40020 for a call that the state does
// not allow (listen or connect when not closed, accept of an unknown
// request), 40006 for a send on a socket that is not connected, 10048 when
// the address is in use, 10049 for a bind address that is not valid here.
//
// A peer's close is seen even while the program leaves what it sent unread:
// once the read buffer is full, the connection is checked for the peer's
// end a few times a second.
//
// A numeric host to connect to must be written in canonical dotted decimal
// (platform/ipv4.h); any other spelling that the resolver would read as an
// address ("127.0.7.010" is 127.0.7.8 to it) fails like an unknown host.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class QTcpSocket;

namespace pv {

enum SocketState : int16_t {
  kSckClosed = 0,
  kSckOpen = 1,
  kSckListening = 2,
  kSckConnectionPending = 3,
  kSckResolvingHost = 4,
  kSckHostResolved = 5,
  kSckConnecting = 6,
  kSckConnected = 7,
  kSckClosing = 8,  // the peer has closed its side
  kSckError = 9,
};

// Error numbers of the socket layer.
enum SocketErrNo : int {
  kSckErrBadState = 40006,   // wrong state for a send
  kSckErrInvalidOp = 40020,  // invalid operation in the current state
  kSckErrAddressInUse = 10048,
  kSckErrAddressNotAvailable = 10049,
  kSckErrConnectAborted = 10053,
  kSckErrConnectionReset = 10054,
  kSckErrTimedOut = 10060,
  kSckErrConnectionRefused = 10061,
  kSckErrHostNotFound = 11001,
};

class Socket;

// What the sockets of one station share: the local address they bind to
// (empty for every address; set it before sockets listen or connect) and
// the connection requests waiting for an accept.
class SocketHub {
 public:
  explicit SocketHub(std::string bindAddress = {});
  ~SocketHub();
  SocketHub(const SocketHub&) = delete;
  SocketHub& operator=(const SocketHub&) = delete;

  const std::string& BindAddress() const { return bindAddress_; }
  // A dotted IPv4 address of this machine, or empty for every address.
  // Anything else (not an IPv4 address, or one that no interface of this
  // machine has) raises 10049 and leaves the hub refusing: BindAddress()
  // keeps what it was, but every Listen and Connect raises 10049 until an
  // address is accepted. A station that was told where to listen never
  // widens that to every address of the machine.
  void SetBindAddress(std::string address);
  // The address last refused by SetBindAddress; empty when none is.
  const std::string& RefusedAddress() const { return refusedAddress_; }

  // This machine's host name.
  static std::string LocalHostName();
  // The address this station is reached at: the bind address when one is
  // set, else the first non-loopback IPv4 address of the machine, else
  // "127.0.0.1".
  std::string LocalIP() const;

 private:
  friend class Socket;
  // Takes the connection of a request; null when the id is unknown.
  QTcpSocket* TakeRequest(int32_t id);
  int32_t AddRequest(QTcpSocket* connection);
  void DropRequest(int32_t id);

  // Raises 10049 while an address is refused.
  void CheckUsable() const;

  std::string bindAddress_;
  std::string refusedAddress_;
  int32_t nextRequestId_ = 1;
  std::map<int32_t, QTcpSocket*> requests_;
};

class Socket {
 public:
  explicit Socket(SocketHub& hub);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  SocketHub& Hub() const { return hub_; }

  // 0 to 9, see SocketState.
  int16_t State() const { return state_; }

  // The local port: the port to listen on or to connect from (0 for any).
  // An accepted socket keeps the value set before the accept, although in
  // TCP it shares the listener's port.
  int32_t LocalPort() const { return localPort_; }
  void SetLocalPort(int32_t port);
  int32_t RemotePort() const;
  void SetRemotePort(int32_t port);
  // The host to connect to: a dotted address or a name. Name lookups run
  // off the window thread; the state is 4 while one runs.
  const std::string& RemoteHost() const { return remoteHost_; }
  void SetRemoteHost(std::string host);
  // The peer's numeric address while connected (or of the request being
  // offered, on a listener); "" when there is none.
  std::string RemoteHostIP() const;
  // The local address of the connection while connected; otherwise the
  // hub's LocalIP().
  std::string LocalIP() const;
  std::string LocalHostName() const { return SocketHub::LocalHostName(); }

  // Listens on the hub's bind address and LocalPort(); 10048 when in use.
  void Listen();
  // Takes the connection of a request made on a listener of the same hub;
  // the socket must be closed. Data that came before the accept arrives as
  // a DataArrival event after it.
  void Accept(int32_t requestId);
  // Connects to RemoteHost():RemotePort(), from the hub's bind address and
  // LocalPort() when set (the port is best effort: when it is taken, any
  // free port is used). The socket must be closed.
  void Connect();
  void Connect(const std::string& host, int32_t port);
  // Queues the bytes; SendComplete follows through the event loop when
  // everything queued has been written.
  void SendData(std::string_view data);
  // Bytes received and not yet read.
  int32_t BytesReceived() const;
  // Bytes queued by SendData and not yet handed to the system: they grow
  // while the peer does not read. 0 when not connected.
  int64_t BytesToWrite() const;
  // Milliseconds since the connection was made (accepted or connected),
  // on a monotonic clock; -1 when there is none.
  int64_t ConnectedMs() const;
  // Takes everything received so far.
  void GetData(std::string& out);
  // Closes the connection or stops listening; the state becomes 0. Data
  // queued for sending is still written. Raises nothing; closing a closed
  // socket does nothing.
  void Close();

  // Free text kept for the program; the socket itself never reads it.
  std::string Tag;
  // The socket's element number in its array, for the handlers.
  int Index = 0;

  // Events. Each is delivered through the event loop. A handler may close
  // or reconnect its socket, but must not destroy it.
  std::function<void(int32_t requestId)> OnConnectionRequest;
  std::function<void(int32_t bytes)> OnDataArrival;
  std::function<void()> OnConnect;
  std::function<void()> OnClose;
  std::function<void(int32_t number, const std::string& description)> OnError;
  std::function<void()> OnSendComplete;

 private:
  struct Impl;
  // Makes `s` this socket's connection and routes its signals to the events.
  void Adopt(QTcpSocket* s);
  // The peer has closed its side: state 8 and OnClose.
  void PeerClosed();
  // While the read buffer is full Qt stops reading, and with it stops
  // seeing the peer's close; this looks for the close directly.
  void WatchFullBuffer(uint64_t gen, QTcpSocket* s);
  // A connect to a host that is an address in a non-canonical spelling:
  // fails through the loop as an unknown host does.
  void FailConnect(int32_t number, std::string description);

  SocketHub& hub_;
  int16_t state_ = kSckClosed;
  int32_t localPort_ = 0;
  int32_t remotePort_ = 0;
  std::string remoteHost_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pv
