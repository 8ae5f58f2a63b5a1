// This session's hold on the driver's logon gate. The driver keeps the gate open while any
// connection that enabled touch is still open, so the hold is a connection of its own, kept from
// the enable to the disable: when the program ends in any way, even killed, the connection
// closes and the hold goes with it, and other sessions' holds stay.
#pragma once

#include <string>
#include <string_view>

#include "platform/user/device_io.h"

namespace nvc::link {

class GateHold {
  public:
    explicit GateHold(std::string_view deviceName);
    ~GateHold();
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;

    // Sends the touch enable (true) or disable on the hold's connection, opened when needed;
    // true when the driver answered with the requested state. The connection stays open after
    // an enable that succeeded and is closed otherwise.
    bool Send(bool enable);
    bool Held() const { return handle_ != nullptr; }
    // A host that ends (a service restart, an upgrade) takes every hold with it. After an
    // enable that succeeded, and until the disable, a hold whose host has gone is taken again
    // on a new connection; one try each call, as the new host may not serve the device yet.
    void Renew();

  private:
    void Close();

    std::string path_;
    user::HANDLE handle_ = nullptr;
    bool wanted_ = false;  // an enable succeeded and no disable has been sent since
};

}  // namespace nvc::link
