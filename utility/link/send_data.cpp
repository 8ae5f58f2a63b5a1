/*
 * Holds a queued command's data bytes; size, not Buff, decides whether there are any, so size 0 or
 * -1 reads back as {0}.
 */
#include "utility/link/send_data.h"

#include <algorithm>

namespace nvc::link {

void cSendData::SetBuffer(std::span<const std::int32_t> source, std::int32_t count) {
    // size keeps count even past a shorter source: {0x1FF, 2} with count 3 gives size 3 and Buff
    // {0xFF, 2}.
    size = count;
    Buff.clear();
    if (count <= 0) return;
    const auto n = std::min(source.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < n; ++i) Buff.push_back(static_cast<std::uint8_t>(source[i] & 0xFF));
}

std::vector<std::uint8_t> cSendData::GetBuffer() const {
    if (size <= 0) return {0};
    return Buff;
}

}  // namespace nvc::link
