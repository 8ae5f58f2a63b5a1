// One queued command for the control device.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nvc::link {

class cSendData {
  public:
    std::int32_t iotype = 0;  // 2 = control code; other values send nothing
    std::int32_t ioctl = 0;   // control-code function number
    std::int32_t SendDelay = 0;
    bool WaitRecv = false;  // a reply frame is expected
    bool WaitRecvDrv = false;
    std::int32_t size = -1;  // number of data bytes; -1 when there are none
    std::vector<std::uint8_t> Buff;

    // Keeps the first `count` values (as many as the source has), each cut to its low 8 bits.
    void SetBuffer(std::span<const std::int32_t> source, std::int32_t count);
    // The data bytes, or a single 0 byte when there are none.
    std::vector<std::uint8_t> GetBuffer() const;
};

}  // namespace nvc::link
