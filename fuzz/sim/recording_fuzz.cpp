// Recordings come from bug reports: any bytes must read as a recording or a clear error, and a
// recording that reads must replay on the simulated panel without trouble.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "sim/panel.h"
#include "sim/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = nvc::sim::ParseRecording(text);
    if (auto* recording = std::get_if<nvc::sim::Recording>(&result)) {
        nvc::sim::SimulatedPanel panel;
        panel.Replay(std::make_shared<const nvc::sim::Recording>(*recording), 10);
        std::array<std::uint8_t, 8> buffer{};
        for (std::uint64_t t = 0; t < 2000 && panel.Playing(t); ++t) {
            panel.Tick(t);
            panel.ReadInterrupt(buffer);
        }
    } else {
        (void)std::get<nvc::sim::RecordingError>(result).Text();
    }
    return 0;
}
