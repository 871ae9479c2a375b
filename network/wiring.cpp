// The network handlers made and wired: the server and client sockets as the
// window has them, each event of theirs, of the ping, the link and the
// pump's timer to its handler; the controls the handlers use; the link's
// port at start-up.
#include <memory>
#include <string>
#include <utility>

#include "network/network.h"

namespace pv {

// Builds the handlers' own set of controls from the form's, field by field under the same names,
// except icons, which takes the form's Picture7.
NetworkControls NetworkControls::Of(FormControls& f) {
  return NetworkControls{.optionHoldServer = f.optionHoldServer,
                         .OptionHoldClient = f.OptionHoldClient,
                         .txtLongitude = f.txtLongitude,
                         .txtLatitude = f.txtLatitude,
                         .lstOnline = f.lstOnline,
                         .txtStateServer = f.txtStateServer,
                         .txtStateClient = f.txtStateClient,
                         .txtLastPing = f.txtLastPing,
                         .txtBadPing = f.txtBadPing,
                         .CmbStateServer = f.CmbStateServer,
                         .icons = f.Picture7};
}

NetworkHandlers::NetworkHandlers(NetworkEnv env) : e_(std::move(env)) {}

// Every handler lambda captures this, so the NetworkHandlers object must outlive its sockets and
// stay at one address once this has run. Each call appends new sockets, so socket i sits at
// position i only when the lists start out empty.
void NetworkHandlers::Wire() {
  NetworkState& n = e_.net;
  for (int16_t i = 0; i < kServerSockets; ++i) {
    auto& socket = n.sckServer.emplace_back(std::make_unique<Socket>(n.hub));
    socket->Index = i;
    // Each lambda keeps its own copy of i, so the shared handler learns which socket raised the
    // event.
    socket->OnConnectionRequest = [this, i](int32_t id) { sckServer_ConnectionRequest(i, id); };
    socket->OnDataArrival = [this, i](int32_t bytes) { sckServer_DataArrival(i, bytes); };
    socket->OnClose = [this, i] { sckServer_Close(i); };
    socket->OnError = [this, i](int32_t number, const std::string& d) { sckServer_Error(i, number, d); };
    socket->OnConnect = [this, i] { sckServer_Connect(i); };
    socket->OnSendComplete = [this, i] { sckServer_SendComplete(i); };
  }
  for (int16_t i = 0; i < kClientSocketCount; ++i) {
    auto& socket = n.sckClient.emplace_back(std::make_unique<Socket>(n.hub));
    socket->Index = i;
    socket->OnConnect = [this, i] { sckClient_Connect(i); };
    socket->OnDataArrival = [this, i](int32_t bytes) { sckClient_DataArrival(i, bytes); };
    socket->OnClose = [this, i] { sckClient_Close(i); };
    // The error number and description are dropped here, so sckClient_Error receives only the
    // socket's index.
    socket->OnError = [this, i](int32_t, const std::string&) { sckClient_Error(i); };
  }
  n.sckPing.OnDataArrival = [this](int32_t bytes) { sckPing_DataArrival(bytes); };
  n.sckLink.OnConnectionRequest = [this](int32_t id) { sckLink_ConnectionRequest(id); };
  // The pump's timer calls PumpTimerStep, and its interval is set to kPumpStepMs.
  n.Timer6.OnTimer = [this] { PumpTimerStep(); };
  n.Timer6.SetInterval(kPumpStepMs);
}

// Gives the link socket kLinkPort as its local port.
void NetworkHandlers::SetLocalPort4712() { e_.net.sckLink.SetLocalPort(kLinkPort); }

}  // namespace pv
