// The click tone the tray menu's "Sound On" stores: the saved frequency and duration, unless
// they would make no audible click.
#pragma once

#include <cstdint>

namespace nvc::tray {

struct SoundValues {
    std::int32_t frequency = 0;
    std::int32_t duration = 0;
    friend bool operator==(const SoundValues&, const SoundValues&) = default;
};

inline constexpr std::int32_t kLowestAudibleHz = 32;
inline constexpr std::int32_t kDefaultClickHz = 336;
inline constexpr std::int32_t kShortestClickMs = 5;
inline constexpr std::int32_t kDefaultClickMs = 50;

// A frequency of 32 Hz or less becomes 336 Hz, a duration under 5 ms becomes 50 ms.
SoundValues SoundOnValues(std::int32_t savedFrequency, std::int32_t savedDuration);

}  // namespace nvc::tray
