#include "sim/usb_poller.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/kernel/timer.h"

namespace nvc::usb {

using namespace nvc::kernel;

namespace {
constexpr LONGLONG kIntervalMs = 1;
constexpr ULONGLONG kUnitsPerMs = 10'000;
}  // namespace

// The runtime has no way to wait for a DPC that has fired but not yet started, so the state
// the DPC uses outlives the poller when that happens, and the DPC frees it.
struct SimPoller::State {
    SimBackend& backend;
    KTIMER timer{};
    KDPC dpc{};
    std::mutex mutex;
    bool armed = false;    // the timer is set
    bool polling = false;  // a DPC is inside Poll
    bool kicked = false;   // activity while a DPC was polling: poll again
    bool stopped = false;

    explicit State(SimBackend& b) : backend(b) {}

    void Arm() {
        armed = true;
        KeSetTimer(&timer, RelativeMilliseconds(kIntervalMs), &dpc);
    }

    // The backend may have work again: poll at the next interval.
    void Kick() {
        std::lock_guard lock(mutex);
        if (stopped) return;
        if (polling)
            kicked = true;
        else if (!armed)
            Arm();
    }

    static void Tick(KDPC*, void* context, void*, void*) {
        auto* self = static_cast<State*>(context);
        {
            std::lock_guard lock(self->mutex);
            self->armed = false;
            if (!self->stopped) self->polling = true;
        }
        if (!self->polling) {
            delete self;
            return;
        }
        const std::uint64_t nowMs = KeQueryInterruptTime() / kUnitsPerMs;
        self->backend.Poll(nowMs);
        const bool busy = self->backend.NeedsPoll(nowMs);
        std::lock_guard lock(self->mutex);
        self->polling = false;
        if (!self->stopped && (busy || self->kicked)) self->Arm();
        self->kicked = false;
    }
};

SimPoller::SimPoller(SimBackend& backend) : state_(new State(backend)) {
    KeInitializeTimer(&state_->timer);
    KeInitializeDpc(&state_->dpc, &State::Tick, state_);
    {
        std::lock_guard lock(state_->mutex);
        state_->Arm();
    }
    backend.OnActivity([state = state_] { state->Kick(); });
}

SimPoller::~SimPoller() {
    state_->backend.OnActivity(nullptr);
    std::unique_lock lock(state_->mutex);
    state_->stopped = true;
    while (state_->polling) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
    // Armed but not cancelled: the timer has fired and its DPC, about to run, frees the state.
    bool dpcComing = state_->armed && !KeCancelTimer(&state_->timer);
    lock.unlock();
    if (!dpcComing) delete state_;
}

}  // namespace nvc::usb
