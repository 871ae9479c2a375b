/*
 * Exercises Socket and SocketHub, an event-driven TCP socket with numbered states and error
 * numbers. Both ends run on loopback addresses of one machine. A SocketHub fixes the local address
 * its sockets bind to. A listener reports each incoming request through OnConnectionRequest with
 * an id, which another Socket accepts by calling Accept from inside that handler. Connect, data,
 * send-complete, close and error events arrive as callbacks while the Qt event loop runs, which
 * the tests drive with WaitUntil and RunFor under a deadline. Raw QTcpSocket and QTcpServer
 * objects act as peers whose timing a test must control exactly.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/vberror.h"
#include "support/qtenv.h"
#include "support/errors.h"

namespace pv {
namespace {

using testing::ErrorOf;

using pv::testing::WaitUntil;

// Upper bound in milliseconds for each wait; WaitUntil returns as soon as its condition holds, so
// passing tests rarely wait this long.
constexpr int kDeadlineMs = 5000;

// A port that was free a moment ago on `address`.
int32_t FreePort(const char* address) {
  // Listening on port 0 lets the system pick a free port. That port is freed when probe is
  // destroyed, so another program could take it before the caller uses it. A failed listen returns
  // 0, which callers assert against.
  QTcpServer probe;
  if (!probe.listen(QHostAddress(QString::fromLatin1(address)), 0)) return 0;
  return probe.serverPort();
}

// Two stations on one machine: A on 127.0.0.2 listens, B on 127.0.0.3
// connects.
class SocketTest : public testing::WithQtApp, public ::testing::Test {
 protected:
  // Starts `listener` on hub A; every request is accepted on the next free
  // socket of `into` (none left: the request is refused).
  void ListenAndAcceptInto(Socket& listener, std::vector<Socket*> into) {
    // The handler copies the into list but holds listener by reference, so listener must outlive
    // its last request. The requester's address and port are read here, while the request is being
    // offered. A socket counts as free only in the closed state.
    listener.OnConnectionRequest = [this, &listener, into](int32_t id) {
      offeredIp_ = listener.RemoteHostIP();
      offeredPort_ = listener.RemotePort();
      for (Socket* s : into) {
        if (s->State() == kSckClosed) {
          s->Accept(id);
          return;
        }
      }
    };
    // Listen binds to the hub's address. LocalPort read afterwards gives the port actually bound.
    listener.Listen();
  }

  // Connects `client` (hub B) to a listener of hub A and waits for both ends.
  bool ConnectPair(Socket& listener, Socket& server, Socket& client) {
    // A listener already listening keeps its handler, so ConnectPair can reuse it for a later
    // pair.
    if (listener.State() != kSckListening) ListenAndAcceptInto(listener, {&server});
    client.Connect("127.0.0.2", listener.LocalPort());
    return WaitUntil(
        [&] { return client.State() == kSckConnected && server.State() == kSckConnected; },
        kDeadlineMs);
  }

  SocketHub a_{"127.0.0.2"};
  SocketHub b_{"127.0.0.3"};
  // Filled by ListenAndAcceptInto's handler with the requester's address and port at the moment of
  // the offer.
  std::string offeredIp_;
  int32_t offeredPort_ = 0;
};

TEST_F(SocketTest, StationsExchangeDataBothWaysWithTheirOwnAddresses) {
  Socket listener(a_), server(a_), client(b_);
  int connects = 0;
  client.OnConnect = [&] { ++connects; };
  std::string atServer, atClient;
  server.OnDataArrival = [&](int32_t) {
    std::string chunk;
    server.GetData(chunk);
    atServer += chunk;
  };
  client.OnDataArrival = [&](int32_t) {
    std::string chunk;
    client.GetData(chunk);
    atClient += chunk;
  };
  ASSERT_TRUE(ConnectPair(listener, server, client));
  EXPECT_NE(listener.LocalPort(), 0);  // the port the system chose
  // OnConnect fires once for the client side.
  EXPECT_EQ(connects, 1);

  // The listener showed the requester while offering it, and only then.
  EXPECT_EQ(offeredIp_, "127.0.0.3");
  // Once the handler has returned, the listener shows no remote host.
  EXPECT_EQ(listener.RemoteHostIP(), "");
  EXPECT_EQ(server.RemoteHostIP(), "127.0.0.3");
  EXPECT_EQ(client.RemoteHostIP(), "127.0.0.2");
  // The server's remote port equals what the listener offered, and the client's remote port is the
  // listening port.
  EXPECT_EQ(server.RemotePort(), offeredPort_);
  EXPECT_EQ(client.RemotePort(), listener.LocalPort());
  EXPECT_EQ(client.LocalIP(), "127.0.0.3");
  EXPECT_EQ(server.LocalIP(), "127.0.0.2");

  client.SendData("hello server\r\n");
  // Built with an explicit length of 8, so the NUL and the 0xFF byte are sent rather than ending
  // the string.
  server.SendData(std::string("binary\0\xff", 8));
  // 14 is the length of "hello server\r\n". Data may come in several events, which is why both
  // handlers append.
  EXPECT_TRUE(WaitUntil([&] { return atServer.size() == 14 && atClient.size() == 8; }, kDeadlineMs));
  EXPECT_EQ(atServer, "hello server\r\n");
  EXPECT_EQ(atClient, std::string("binary\0\xff", 8));
}

// A hub with no bind address listens on every local address; the peer is still reported as dotted
// IPv4, 127.0.0.1.
TEST_F(SocketTest, ListenerWithoutBindAddressReportsDottedIpv4Peers) {
  SocketHub any;
  Socket listener(any), server(any), client(any);
  listener.OnConnectionRequest = [&](int32_t id) {
    offeredIp_ = listener.RemoteHostIP();
    server.Accept(id);
  };
  listener.Listen();
  // A name is looked up first.
  client.Connect("localhost", listener.LocalPort());
  // Connecting by name enters the resolving state before any event has run.
  EXPECT_EQ(client.State(), kSckResolvingHost);
  ASSERT_TRUE(WaitUntil([&] { return server.State() == kSckConnected; }, kDeadlineMs));
  EXPECT_EQ(offeredIp_, "127.0.0.1");
  EXPECT_EQ(server.RemoteHostIP(), "127.0.0.1");
}

// A handler that returns without Accept refuses the request. The raw peer sees its connection
// closed within 2 seconds, and the listener stays in the listening state.
TEST_F(SocketTest, UnacceptedRequestIsClosedAtOnceAndListeningGoesOn) {
  Socket listener(a_), server(a_);
  int requests = 0;
  listener.OnConnectionRequest = [&](int32_t) { ++requests; };  // refuses
  listener.Listen();

  QTcpSocket raw;
  raw.bind(QHostAddress("127.0.0.3"), 0);
  raw.connectToHost(QHostAddress("127.0.0.2"), listener.LocalPort());
  ASSERT_TRUE(WaitUntil([&] { return requests == 1; }, kDeadlineMs));
  EXPECT_TRUE(
      WaitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }, 2000));
  EXPECT_EQ(listener.State(), kSckListening);

  // The next request can still be accepted.
  listener.OnConnectionRequest = [&](int32_t id) { server.Accept(id); };
  Socket client(b_);
  client.Connect("127.0.0.2", listener.LocalPort());
  EXPECT_TRUE(WaitUntil([&] { return server.State() == kSckConnected; }, kDeadlineMs));
}

// Bytes and a close that reach a request before Accept are kept. They come later through the loop,
// after Accept returns, and never from inside it.
TEST_F(SocketTest, AcceptDeliversWhatArrivedBeforeItThroughTheLoop) {
  struct Case {
    const char* name;
    bool peerClosesBeforeAccept;
  };
  for (const Case& c : {Case{"peer still open", false}, Case{"peer already closed", true}}) {
    SCOPED_TRACE(c.name);
    Socket listener(a_), server(a_);
    std::vector<std::string> log;
    bool insideAccept = false;
    server.OnDataArrival = [&](int32_t bytes) {
      // insideAccept is true only while Accept runs, so this fails if the data event comes from
      // within Accept.
      EXPECT_FALSE(insideAccept);
      std::string data;
      server.GetData(data);
      // The entry records the byte count the event reported, 5 for "early", together with the data
      // read.
      log.push_back("data " + std::to_string(bytes) + " " + data);
    };
    server.OnClose = [&] { log.push_back("close"); };
    QTcpSocket raw;
    listener.OnConnectionRequest = [&](int32_t id) {
      // Like a handler that shows a modal box first: the loop runs on and
      // the peer's bytes (and its close) reach the waiting connection.
      testing::RunFor(300);
      insideAccept = true;
      server.Accept(id);
      insideAccept = false;
    };
    listener.Listen();
    raw.connectToHost(QHostAddress("127.0.0.2"), listener.LocalPort());
    ASSERT_TRUE(raw.waitForConnected(kDeadlineMs));
    raw.write("early");
    ASSERT_TRUE(raw.waitForBytesWritten(kDeadlineMs));
    if (c.peerClosesBeforeAccept) raw.disconnectFromHost();

    ASSERT_TRUE(WaitUntil([&] { return !log.empty(); }, kDeadlineMs));
    if (c.peerClosesBeforeAccept) {
      ASSERT_TRUE(WaitUntil([&] { return log.size() == 2; }, kDeadlineMs));
      // A peer that closed before Accept leaves the server in the closing state, after its data
      // and one close event.
      EXPECT_EQ(server.State(), kSckClosing);
      EXPECT_EQ(log, (std::vector<std::string>{"data 5 early", "close"}));
    } else {
      EXPECT_EQ(server.State(), kSckConnected);
      EXPECT_EQ(log, (std::vector<std::string>{"data 5 early"}));
    }
  }
}

// Neither Connect nor SendData fires a handler before returning; the counters stay 0 until the
// loop runs.
TEST_F(SocketTest, EventsComeThroughTheLoopNeverFromInsideACall) {
  Socket listener(a_), server(a_), client(b_);
  int connects = 0;
  client.OnConnect = [&] { ++connects; };
  ListenAndAcceptInto(listener, {&server});
  client.Connect("127.0.0.2", listener.LocalPort());
  EXPECT_EQ(connects, 0);
  EXPECT_TRUE(client.State() == kSckConnecting || client.State() == kSckResolvingHost)
      << client.State();
  ASSERT_TRUE(WaitUntil([&] { return connects == 1 && server.State() == kSckConnected; },
                        kDeadlineMs));

  int completes = 0;
  client.OnSendComplete = [&] { ++completes; };
  client.SendData("one");
  client.SendData("two");
  EXPECT_EQ(completes, 0);
  ASSERT_TRUE(WaitUntil([&] { return completes >= 1; }, kDeadlineMs));
  testing::RunFor(100);
  // Two sends queued before the loop ran give a single send-complete event.
  EXPECT_EQ(completes, 1);  // one completion for everything queued
  // 6 is "one" plus "two".
  EXPECT_TRUE(WaitUntil([&] { return server.BytesReceived() == 6; }, kDeadlineMs));
}

TEST_F(SocketTest, PeerCloseIsStateEightAfterTheLastDataAndNotAnError) {
  Socket listener(a_), server(a_), client(b_);
  std::vector<std::string> log;
  server.OnDataArrival = [&](int32_t) {
    std::string data;
    server.GetData(data);
    log.push_back(data);
  };
  server.OnClose = [&] { log.push_back("close"); };
  server.OnError = [&](int32_t n, const std::string&) { log.push_back("error " + std::to_string(n)); };
  ASSERT_TRUE(ConnectPair(listener, server, client));

  int clientCloses = 0;
  client.OnClose = [&] { ++clientCloses; };
  client.SendData("last words");
  client.Close();  // what was queued is still written
  EXPECT_EQ(client.State(), kSckClosed);
  // The server gets the data first, then OnClose, and no OnError. It enters the closing state, not
  // the closed state.
  ASSERT_TRUE(WaitUntil([&] { return server.State() == kSckClosing; }, kDeadlineMs));
  testing::RunFor(50);
  EXPECT_EQ(log, (std::vector<std::string>{"last words", "close"}));
  EXPECT_EQ(clientCloses, 0);  // Close() never reports itself

  // Only the server's own Close takes it to closed, after which its remote address reads empty.
  server.Close();
  EXPECT_EQ(server.State(), kSckClosed);
  EXPECT_EQ(server.RemoteHostIP(), "");
}

TEST_F(SocketTest, ConnectionErrorsGiveStateNineAndTheirNumber) {
  Socket client(b_);
  std::vector<int32_t> errors;
  client.OnError = [&](int32_t n, const std::string& text) {
    errors.push_back(n);
    EXPECT_FALSE(text.empty());
  };
  // A port just freed on A, so nobody listens there and the connect is refused.
  const int32_t port = FreePort("127.0.0.2");
  ASSERT_NE(port, 0);
  client.Connect("127.0.0.2", port);  // nobody listens there
  // The refusal is reported through the loop, not from inside Connect.
  EXPECT_TRUE(errors.empty());
  ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }, kDeadlineMs));
  EXPECT_EQ(client.State(), kSckError);
  EXPECT_EQ(errors, (std::vector<int32_t>{kSckErrConnectionRefused}));

  // Closing clears the error; the socket can try again.
  EXPECT_EQ(ErrorOf([&] { client.Connect(); }), kSckErrInvalidOp);
  // Close takes the socket from the error state back to closed; without it, Connect raises
  // kSckErrInvalidOp as checked above.
  client.Close();
  EXPECT_EQ(client.State(), kSckClosed);
  Socket listener(a_), server(a_);
  // Listening on exactly the refused port shows that Connect with no arguments reuses the last
  // host and port.
  listener.SetLocalPort(port);
  ListenAndAcceptInto(listener, {&server});
  client.Connect();
  EXPECT_TRUE(WaitUntil([&] { return client.State() == kSckConnected; }, kDeadlineMs));
}

TEST_F(SocketTest, ListenOnABusyPortRaisesAddressInUse) {
  Socket first(a_), second(a_);
  first.Listen();
  second.SetLocalPort(first.LocalPort());
  // The busy port raises kSckErrAddressInUse, and the socket stays closed.
  EXPECT_EQ(ErrorOf([&] { second.Listen(); }), kSckErrAddressInUse);
  EXPECT_EQ(second.State(), kSckClosed);

  // Another address on the same port is a different station.
  Socket other(b_);
  // The same port on hub B's address succeeds, so a listener binds only to its hub's address.
  other.SetLocalPort(first.LocalPort());
  EXPECT_EQ(ErrorOf([&] { other.Listen(); }), 0);
  EXPECT_EQ(other.State(), kSckListening);
}

TEST_F(SocketTest, ListensAgainAtOnceAfterAMassClose) {
  constexpr int kConnections = 5;
  Socket listener(a_);
  std::vector<std::unique_ptr<Socket>> servers, clients;
  std::vector<Socket*> into;
  for (int i = 0; i < kConnections; ++i) {
    servers.push_back(std::make_unique<Socket>(a_));
    clients.push_back(std::make_unique<Socket>(b_));
    into.push_back(servers.back().get());
  }
  ListenAndAcceptInto(listener, into);
  const int32_t port = listener.LocalPort();
  for (auto& c : clients) c->Connect("127.0.0.2", port);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::all_of(servers.begin(), servers.end(),
                           [](auto& s) { return s->State() == kSckConnected; });
      },
      kDeadlineMs));
  // The station closes first, so its side of every connection waits in
  // TIME_WAIT on the listening port.
  for (auto& s : servers) s->Close();
  // Each client sees its peer leave and moves to the closing state.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::all_of(clients.begin(), clients.end(),
                           [](auto& c) { return c->State() == kSckClosing; });
      },
      kDeadlineMs));
  for (auto& c : clients) c->Close();
  testing::RunFor(50);
  listener.Close();
  listener.SetLocalPort(port);
  // Listening again on the same port succeeds at once, although the server sides of the five
  // connections are still in TIME_WAIT on it.
  EXPECT_EQ(ErrorOf([&] { listener.Listen(); }), 0);
  EXPECT_EQ(listener.State(), kSckListening);
  EXPECT_EQ(listener.LocalPort(), port);
}

TEST_F(SocketTest, CallsTheStateDoesNotAllowRaise) {
  Socket listener(a_), server(a_), client(b_), idle(a_);
  int closes = 0;
  idle.OnClose = [&] { ++closes; };
  // SendData on a closed socket raises kSckErrBadState, and Accept with an id no request offered
  // raises kSckErrInvalidOp.
  EXPECT_EQ(ErrorOf([&] { idle.SendData("x"); }), kSckErrBadState);
  EXPECT_EQ(ErrorOf([&] { idle.Accept(12345); }), kSckErrInvalidOp);
  idle.Close();  // closing a closed socket does nothing
  EXPECT_EQ(closes, 0);

  // On a listener.
  int acceptOnListener = 0;
  // A listener cannot accept its own request. The error is kept and checked later, and server then
  // accepts the same id.
  listener.OnConnectionRequest = [&](int32_t id) {
    acceptOnListener = ErrorOf([&] { listener.Accept(id); });
    server.Accept(id);
  };
  listener.Listen();
  // A second Listen on a listening socket, or a Connect on it, raises kSckErrInvalidOp.
  EXPECT_EQ(ErrorOf([&] { listener.Listen(); }), kSckErrInvalidOp);
  EXPECT_EQ(ErrorOf([&] { listener.Connect("127.0.0.2", 1); }), kSckErrInvalidOp);
  EXPECT_EQ(ErrorOf([&] { listener.SendData("x"); }), kSckErrBadState);

  client.Connect("127.0.0.2", listener.LocalPort());
  EXPECT_EQ(ErrorOf([&] { client.SendData("x"); }), kSckErrBadState);  // not yet connected
  EXPECT_EQ(ErrorOf([&] { client.Connect(); }), kSckErrInvalidOp);
  ASSERT_TRUE(WaitUntil([&] { return server.State() == kSckConnected; }, kDeadlineMs));
  EXPECT_EQ(acceptOnListener, kSckErrInvalidOp);
  // A connected socket cannot start listening.
  EXPECT_EQ(ErrorOf([&] { server.Listen(); }), kSckErrInvalidOp);
  // A request is gone once its handler has returned.
  EXPECT_EQ(ErrorOf([&] { idle.Accept(1); }), kSckErrInvalidOp);

  // Ports above 65535 or below 0 raise 380 in both setters.
  EXPECT_EQ(ErrorOf([&] { idle.SetLocalPort(65536); }), 380);
  EXPECT_EQ(ErrorOf([&] { idle.SetRemotePort(-1); }), 380);
}

TEST_F(SocketTest, HandlersMayCloseAndReconnectFromInsideEvents) {
  Socket listener(a_), server(a_), client(b_);
  ASSERT_TRUE(ConnectPair(listener, server, client));
  Socket otherListener(a_), otherServer(a_), bystander(b_);
  ASSERT_TRUE(ConnectPair(otherListener, otherServer, bystander));

  // The server drops the link on the first bytes, and closes another socket too.
  int arrivals = 0;
  // The server closes itself and a socket of another pair from inside its data event. arrivals
  // staying 1 shows that no data event follows once the handler has closed the socket.
  server.OnDataArrival = [&](int32_t) {
    ++arrivals;
    server.Close();
    bystander.Close();
  };
  // The client reconnects from inside its close event.
  int clientCloses = 0;
  // The handler closes first, so the reconnect starts from the closed state while the close event
  // is still running.
  client.OnClose = [&] {
    ++clientCloses;
    client.Close();
    client.Connect("127.0.0.2", listener.LocalPort());
  };
  client.SendData("first");
  client.SendData("second");
  ASSERT_TRUE(WaitUntil([&] { return clientCloses == 1; }, kDeadlineMs));
  ASSERT_TRUE(WaitUntil(
      [&] { return client.State() == kSckConnected && server.State() == kSckConnected; },
      kDeadlineMs));
  EXPECT_EQ(arrivals, 1);
  // The bystander, closed from another socket's handler, stays closed, and its peer otherServer
  // sees the close.
  EXPECT_EQ(bystander.State(), kSckClosed);
  EXPECT_TRUE(WaitUntil([&] { return otherServer.State() == kSckClosing; }, kDeadlineMs));

  // A handler that closes its socket in the close event, and a listener
  // closed from inside its own request event.
  server.OnDataArrival = nullptr;
  // The server closes itself inside its own close event and ends closed.
  server.OnClose = [&] { server.Close(); };
  // The listener closes itself inside its own request event; the late connect triggers that.
  listener.OnConnectionRequest = [&](int32_t) { listener.Close(); };
  client.Close();
  ASSERT_TRUE(WaitUntil([&] { return server.State() == kSckClosed; }, kDeadlineMs));
  Socket late(b_);
  late.Connect("127.0.0.2", listener.LocalPort());
  ASSERT_TRUE(WaitUntil([&] { return listener.State() == kSckClosed; }, kDeadlineMs));
}

TEST_F(SocketTest, DestroyingSocketsWithLiveConnectionsIsSafe) {
  Socket listener(a_);
  auto server = std::make_unique<Socket>(a_);
  auto client = std::make_unique<Socket>(b_);
  ASSERT_TRUE(ConnectPair(listener, *server, *client));
  listener.OnConnectionRequest = nullptr;  // refuse from now on
  // 200000 bytes keep data in flight while the receiving socket is destroyed.
  client->SendData(std::string(200000, 'x'));
  server.reset();  // data still on its way to it
  // The test has no expectations here; it fails only if running the loop after a reset crashes.
  testing::RunFor(50);
  client.reset();
  testing::RunFor(50);
  // A connection still being made.
  auto connecting = std::make_unique<Socket>(b_);
  connecting->Connect("127.0.0.2", listener.LocalPort());
  connecting.reset();
  testing::RunFor(100);
}

TEST_F(SocketTest, LargeBlockArrivesCompletelyWithoutUnboundedBuffering) {
  constexpr int kBlock = 16 << 20;  // more than the kernel buffers hold
  // Largest amount the test lets the server hold unread, and the largest size a single data event
  // may report.
  constexpr int kBound = 1 << 20;
  Socket listener(a_), server(a_);
  ListenAndAcceptInto(listener, {&server});
  std::string block(kBlock, '\0');
  // The pattern mixes the index with the 4096-byte block number, so a chunk that is lost, repeated
  // or moved breaks the final comparison.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 4096);

  int events = 0;
  int32_t largest = 0;
  bool reading = false;
  std::string got;
  server.OnDataArrival = [&](int32_t bytes) {
    ++events;
    largest = std::max(largest, bytes);
    // While reading is false, the handler leaves the data unread, so the socket must stop at its
    // bound.
    if (!reading) return;
    std::string chunk;
    server.GetData(chunk);
    got += chunk;
  };
  QTcpSocket raw;
  raw.connectToHost(QHostAddress("127.0.0.2"), listener.LocalPort());
  ASSERT_TRUE(raw.waitForConnected(kDeadlineMs));
  raw.write(block.data(), block.size());

  // While the program does not read, the peer is held back.
  ASSERT_TRUE(WaitUntil([&] { return server.BytesReceived() >= kBound; }, kDeadlineMs));
  testing::RunFor(200);
  // Exactly kBound is held, and the raw peer still has bytes queued, so the socket has stopped
  // taking more.
  EXPECT_EQ(server.BytesReceived(), kBound);
  EXPECT_GT(raw.bytesToWrite(), 0);

  reading = true;
  // This GetData drains what was held; from then on each event reads its own part.
  server.GetData(got);
  ASSERT_TRUE(WaitUntil([&] { return got.size() == block.size(); }, 10000)) << got.size();
  EXPECT_TRUE(got == block);
  // More than two events, none reporting more than kBound, show that the block arrived in bounded
  // pieces.
  EXPECT_GT(events, 2);
  EXPECT_LE(largest, kBound);
}

TEST_F(SocketTest, ClientLeavesFromItsLocalPortOrAnyWhenThatIsTaken) {
  Socket listener(a_), server(a_);
  ListenAndAcceptInto(listener, {&server});
  const int32_t wanted = FreePort("127.0.0.3");
  ASSERT_NE(wanted, 0);

  Socket client(b_);
  client.SetLocalPort(wanted);
  client.Connect("127.0.0.2", listener.LocalPort());
  ASSERT_TRUE(WaitUntil([&] { return server.State() == kSckConnected; }, kDeadlineMs));
  EXPECT_EQ(server.RemotePort(), wanted);
  EXPECT_EQ(client.LocalPort(), wanted);
  server.Close();
  client.Close();

  QTcpServer holder;
  // With the wanted port held on the same address, a new connect still succeeds from another port.
  ASSERT_TRUE(holder.listen(QHostAddress("127.0.0.3"), wanted));
  client.Connect("127.0.0.2", listener.LocalPort());
  ASSERT_TRUE(WaitUntil(
      [&] { return client.State() == kSckConnected && server.State() == kSckConnected; },
      kDeadlineMs));
  EXPECT_NE(server.RemotePort(), wanted);
  EXPECT_EQ(server.RemoteHostIP(), "127.0.0.3");
}

TEST_F(SocketTest, PeerCloseIsSeenWhileTheProgramLeavesItsDataUnread) {
  // A viewer that sends more than the read buffer holds and goes away: the
  // program never reads what it sent, yet must see the close to free the
  // socket (else the port stays taken by a connection in CLOSE-WAIT).
  constexpr int kBound = 1 << 20;
  Socket listener(a_), server(a_);
  ListenAndAcceptInto(listener, {&server});
  int closes = 0;
  server.OnClose = [&] { ++closes; };
  QTcpSocket raw;
  raw.connectToHost(QHostAddress("127.0.0.2"), listener.LocalPort());
  ASSERT_TRUE(raw.waitForConnected(kDeadlineMs));
  // 64 KiB more than the bound, so data is still waiting when the peer closes.
  const std::string block(kBound + (64 << 10), 'x');
  raw.write(block.data(), block.size());
  // raw has handed every byte to the system before it disconnects.
  ASSERT_TRUE(WaitUntil([&] { return raw.bytesToWrite() == 0; }, kDeadlineMs));
  ASSERT_TRUE(WaitUntil([&] { return server.BytesReceived() >= kBound; }, kDeadlineMs));
  EXPECT_EQ(server.State(), kSckConnected);
  raw.disconnectFromHost();

  ASSERT_TRUE(WaitUntil([&] { return server.State() == kSckClosing; }, kDeadlineMs));
  // OnClose fires once, although the socket stopped reading at its bound.
  EXPECT_EQ(closes, 1);
  // What was received stays readable.
  EXPECT_EQ(server.BytesReceived(), kBound);
  // Close after the peer has left takes the socket from closing to closed.
  server.Close();
  EXPECT_EQ(server.State(), kSckClosed);
}

TEST_F(SocketTest, UnsentBytesAndConnectionAgeShowAPeerThatDoesNotRead) {
  Socket listener(a_), server(a_);
  ListenAndAcceptInto(listener, {&server});
  EXPECT_EQ(server.BytesToWrite(), 0);
  // -1 means no connection yet, and the value returns to -1 after Close.
  EXPECT_EQ(server.ConnectedMs(), -1);
  QTcpSocket raw;  // connects and never reads: Qt stops at its small buffer
  raw.setReadBufferSize(4096);
  raw.connectToHost(QHostAddress("127.0.0.2"), listener.LocalPort());
  ASSERT_TRUE(WaitUntil([&] { return server.State() == kSckConnected; }, kDeadlineMs));
  EXPECT_GE(server.ConnectedMs(), 0);
  EXPECT_TRUE(WaitUntil([&] { return server.ConnectedMs() >= 50; }, kDeadlineMs));

  // More than the kernel's buffers take: the rest waits in ours. On a
  // loaded machine the kernel may take a while to fill its buffers, so the
  // count is read once it has settled (unchanged over 200 ms).
  const std::string chunk(1 << 20, 'd');
  // 32 MiB are queued against a peer that reads almost nothing.
  for (int i = 0; i < 32; ++i) server.SendData(chunk);
  int64_t stuck = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const int64_t before = server.BytesToWrite();
        pv::testing::RunFor(200);
        stuck = server.BytesToWrite();
        return stuck == before;
      },
      kDeadlineMs))
      << "the unsent count never settled";
  // More than 16 MiB is still unsent, so the socket keeps the rest in its own queue rather than
  // refusing it.
  EXPECT_GT(stuck, 16 << 20);
  pv::testing::RunFor(200);
  EXPECT_EQ(server.BytesToWrite(), stuck) << "nothing moves while the peer does not read";

  server.Close();
  // Close drops the unsent bytes from the count.
  EXPECT_EQ(server.BytesToWrite(), 0);
  EXPECT_EQ(server.ConnectedMs(), -1);

  // A client socket counts from its own connect.
  Socket listener2(a_), server2(a_), client(b_);
  ASSERT_TRUE(ConnectPair(listener2, server2, client));
  // A new client reports a connection age and nothing waiting to be sent.
  EXPECT_GE(client.ConnectedMs(), 0);
  EXPECT_EQ(client.BytesToWrite(), 0);
}

TEST_F(SocketTest, NumericHostsConnectOnlyInTheirCanonicalSpelling) {
  Socket listener(a_), server(a_);
  int requests = 0;
  listener.OnConnectionRequest = [&](int32_t) { ++requests; };
  listener.Listen();
  // Each would reach a listener of 127.0.0.2 through the resolver, or
  // another address than the one checked (octal "010" is 8).
  for (const char* host : {"127.0.0.02", "127.000.000.002", "127.0.0.010", "0x7f.0.0.2", "127.2", "2130706434"}) {
    // Each spelling differs from canonical dotted decimal and must fail with host-not-found.
    SCOPED_TRACE(host);
    Socket client(b_);
    std::vector<int32_t> errors;
    client.OnError = [&](int32_t n, const std::string&) { errors.push_back(n); };
    client.Connect(host, listener.LocalPort());
    EXPECT_TRUE(errors.empty()) << "reported through the loop, never from inside the call";
    ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }, kDeadlineMs));
    EXPECT_EQ(errors, (std::vector<int32_t>{kSckErrHostNotFound}));
    EXPECT_EQ(client.State(), kSckError);
  }
  pv::testing::RunFor(100);
  // None of those spellings produced a request at the listener.
  EXPECT_EQ(requests, 0);

  Socket client(b_);
  // The canonical spelling of the same address connects.
  client.Connect("127.0.0.2", listener.LocalPort());
  EXPECT_TRUE(WaitUntil([&] { return requests == 1; }, kDeadlineMs));
}

TEST(SocketHubTest, RefusedBindAddressNeverWidensToEveryAddress) {
  // 192.0.2.1 is reserved for documentation: no machine has it.
  for (const char* address : {"banana", "192.0.2.1", "127.0.0.02", " 127.0.0.2"}) {
    SCOPED_TRACE(address);
    SocketHub hub;
    // Each refused address raises kSckErrAddressNotAvailable, and RefusedAddress keeps the text
    // exactly as given.
    EXPECT_EQ(ErrorOf([&] { hub.SetBindAddress(address); }), kSckErrAddressNotAvailable);
    EXPECT_EQ(hub.RefusedAddress(), address);
    Socket listener(hub), client(hub);
    // Listen and Connect both raise and stay closed, rather than binding to every address.
    EXPECT_EQ(ErrorOf([&] { listener.Listen(); }), kSckErrAddressNotAvailable);
    EXPECT_EQ(listener.State(), kSckClosed);
    EXPECT_EQ(ErrorOf([&] { client.Connect("127.0.0.1", 9); }), kSckErrAddressNotAvailable);
    EXPECT_EQ(client.State(), kSckClosed);

    // An address of this machine makes it usable again.
    hub.SetBindAddress("127.0.0.5");
    // A usable address clears the refused text.
    EXPECT_EQ(hub.RefusedAddress(), "");
    EXPECT_EQ(ErrorOf([&] { listener.Listen(); }), 0);
    EXPECT_EQ(listener.State(), kSckListening);
  }
}

TEST(SocketHubTest, BindAddressMustBeDottedIpv4) {
  struct Case {
    const char* address;
    int raised;
  };
  for (const Case& c : {Case{"127.0.0.2", 0}, Case{"", 0}, Case{"::1", kSckErrAddressNotAvailable},
                        Case{"station.example", kSckErrAddressNotAvailable},
                        Case{"300.1.1.1", kSckErrAddressNotAvailable}}) {
    SCOPED_TRACE(c.address);
    SocketHub hub("127.0.0.9");
    EXPECT_EQ(ErrorOf([&] { hub.SetBindAddress(c.address); }), c.raised);
    EXPECT_EQ(hub.BindAddress(), c.raised == 0 ? std::string(c.address) : "127.0.0.9");
  }
  SocketHub set("127.0.0.4");
  EXPECT_EQ(set.LocalIP(), "127.0.0.4");
  SocketHub unset;
  // With no bind address, LocalIP still returns an IPv4 address.
  const std::string ip = unset.LocalIP();
  EXPECT_EQ(QHostAddress(QString::fromStdString(ip)).protocol(), QAbstractSocket::IPv4Protocol) << ip;
  Socket idle(set);
  // A socket reports its hub's address before it has connected.
  EXPECT_EQ(idle.LocalIP(), "127.0.0.4");
}

}  // namespace
}  // namespace pv
