// What opening a backend gives: the backend, or nothing and a one-line reason why it could not
// start in `*error` (when the caller passes somewhere to put it), never a throw.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace nvc::output {

// For `return OpenFailed(error, "why");` in a function that gives a std::unique_ptr.
inline std::nullptr_t OpenFailed(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return nullptr;
}

}  // namespace nvc::output
