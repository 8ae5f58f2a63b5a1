/*
 * Holds the process-wide checking switch and the violation handler, and routes each reported
 * violation either to the installed handler or to a default one that prints and aborts.
 * ViolationCapture swaps in a handler that appends to shared storage, and puts the previous
 * handler back when it is destroyed.
 */
#include "platform/kernel/checking.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace nvc::kernel {

namespace {

// Atomic because drivers' threads report violations while tests toggle it; checking starts on.
std::atomic<bool> gEnabled{true};

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}
ViolationHandler& Handler() {
    static ViolationHandler handler;
    return handler;
}

void DefaultHandler(const Violation& violation) {
    std::fprintf(stderr, "kernel check %s failed: %s\n", violation.check.c_str(),
                 violation.message.c_str());
    std::abort();
}

}  // namespace

void SetCheckingEnabled(bool enabled) {
    gEnabled = enabled;
}
bool CheckingEnabled() {
    return gEnabled;
}

ViolationHandler SetViolationHandler(ViolationHandler handler) {
    std::lock_guard lock(HandlerMutex());
    // Swapped under the mutex, so installing and restoring a capture never interleaves with a
    // report's copy.
    return std::exchange(Handler(), std::move(handler));
}

void ReportViolation(std::string_view check, std::string message) {
    if (!gEnabled) return;
    ViolationHandler handler;
    {
        std::lock_guard lock(HandlerMutex());
        // Copied under the lock and called outside it, so a handler may itself install another
        // handler without deadlock.
        handler = Handler();
    }
    Violation violation{std::string(check), std::move(message)};
    if (handler)
        handler(violation);
    else
        DefaultHandler(violation);
}

struct ViolationCapture::State {
    mutable std::mutex mutex;
    std::vector<Violation> violations;
};

ViolationCapture::ViolationCapture() : state_(std::make_shared<State>()) {
    // The lambda shares ownership of the state, so a report already running on another thread
    // keeps the storage alive even if this capture is destroyed meanwhile.
    previous_ = SetViolationHandler([state = state_](const Violation& violation) {
        std::lock_guard lock(state->mutex);
        state->violations.push_back(violation);
    });
}

ViolationCapture::~ViolationCapture() {
    SetViolationHandler(std::move(previous_));
}

std::vector<Violation> ViolationCapture::Violations() const {
    std::lock_guard lock(state_->mutex);
    return state_->violations;
}

std::size_t ViolationCapture::Count(std::string_view check) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(
        std::count_if(state_->violations.begin(), state_->violations.end(),
                      [&](const Violation& v) { return v.check == check; }));
}

}  // namespace nvc::kernel
