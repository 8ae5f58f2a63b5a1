#include "utility/link/gate_hold.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/control_codes.h"

namespace nvc::link {

using namespace user;

GateHold::GateHold(std::string_view deviceName) : path_("\\\\.\\" + std::string(deviceName)) {}

GateHold::~GateHold() {
    Close();
}

bool GateHold::Send(bool enable) {
    if (handle_ == nullptr) {
        HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        handle_ = h;
    }
    std::uint8_t input = 0;
    // Preset, so that an answer without the byte is not taken for either state.
    std::array<std::uint8_t, 1> output{0xFF};
    DWORD returned = 0;
    const BOOL sent = DeviceIoControl(handle_, enable ? IOCTL_TOUCH_ENABLE : IOCTL_TOUCH_DISABLE,
                                      &input, 1, output.data(), 1, &returned, nullptr);
    // A reply without the byte is taken as done, as for every direct send.
    const bool ok = sent && (returned == 0 || output[0] == (enable ? 1 : 0));
    if (!ok || !enable) Close();
    if (ok || !enable) wanted_ = enable;
    return ok;
}

void GateHold::Renew() {
    if (!wanted_ || (handle_ != nullptr && DeviceStillConnected(handle_))) return;
    Close();
    Send(true);
}

void GateHold::Close() {
    if (handle_ == nullptr) return;
    CloseHandle(handle_);
    handle_ = nullptr;
}

}  // namespace nvc::link
