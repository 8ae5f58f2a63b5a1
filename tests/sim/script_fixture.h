#pragma once

#include <string_view>
#include <variant>

#include "sim/gesture_script.h"

namespace nvc::sim::testing {

// A gesture script the test knows to be valid.
inline GestureScript Script(std::string_view text) {
    return std::get<GestureScript>(ParseGestureScript(text));
}

}  // namespace nvc::sim::testing
