// Gesture scripts come from files and command lines: any bytes must parse to a script or an
// error, and a parsed script must play without trouble.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/gesture_player.h"
#include "sim/gesture_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = nvc::sim::ParseGestureScript(text);
    if (auto* script = std::get_if<nvc::sim::GestureScript>(&result)) {
        nvc::sim::GesturePlayer player(*script, 0);
        for (std::uint64_t t = 0; t <= player.EndMs() && t < 100'000; t += 97) player.ContactAt(t);
    } else {
        (void)std::get<nvc::sim::ScriptError>(result).Text();
    }
    return 0;
}
