/*
 * Replaces a too-low saved frequency or too-short duration: 20 Hz and 3 ms give 336 Hz and 50 ms.
 */
#include "utility/tray/sound_rule.h"

namespace nvc::tray {

SoundValues SoundOnValues(std::int32_t savedFrequency, std::int32_t savedDuration) {
    return {savedFrequency <= kLowestAudibleHz ? kDefaultClickHz : savedFrequency,
            savedDuration < kShortestClickMs ? kDefaultClickMs : savedDuration};
}

}  // namespace nvc::tray
