// Kept apart from the pump so that code using only the pump does not pull
// in the socket layer.
#include "network/sendpump.h"
#include "platform/socket.h"

namespace pv {

void CloseSocketIfOpen(Socket& socket) {
  if (socket.State() != kSckClosed) socket.Close();
}

}  // namespace pv
