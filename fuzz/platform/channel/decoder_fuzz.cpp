// Arbitrary bytes from a peer: the decoder never crashes, never buffers beyond one message.
#include <cstdint>
#include <cstdlib>

#include "platform/channel/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nvc::channel::Decoder decoder;
    // Feed in uneven pieces, as a socket would deliver them.
    std::size_t at = 0, step = 1;
    while (at < size) {
        const std::size_t n = std::min(step, size - at);
        decoder.Feed(data + at, n);
        at += n;
        step = step * 3 % 17 + 1;
        while (auto m = decoder.Next()) {
            if (m->data.size() > nvc::channel::kMaxBody) std::abort();
        }
    }
    return 0;
}
