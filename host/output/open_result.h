// What opening a backend gives: the backend, or a one-line reason why it could not start.
#pragma once

#include <memory>
#include <string>

namespace nvc::output {

template <typename Output>
struct OpenResult {
    std::unique_ptr<Output> output;  // null exactly when `error` says why
    std::string error;
};

}  // namespace nvc::output
