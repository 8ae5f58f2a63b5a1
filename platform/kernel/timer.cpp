/*
 * Runs one-shot kernel timers from a single process-wide TimerQueue: a set keyed by due time, then
 * by set order. In real-clock mode a worker thread, started on the first KeSetTimer, sleeps until
 * the earliest due time and fires it. In manual mode ManualClock::Advance fires due timers on the
 * calling thread. Firing takes the timer out of the set, signals its dispatcher header under the
 * dispatcher mutex, then runs the DPC with the queue mutex released. A separate stack-like list
 * tracks timer resolution requests.
 */
#include "platform/kernel/timer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/kernel/checking.h"
#include "platform/kernel/internal.h"

namespace nvc::kernel {

namespace {

using Clock = std::chrono::steady_clock;

// DueTime and Sequence are the set's key, so they may change only while the timer is out of the
// set; the unique Sequence keeps two timers with equal due times from comparing equal.
struct DueOrder {
    bool operator()(const KTIMER* a, const KTIMER* b) const {
        if (a->DueTime != b->DueTime) return a->DueTime < b->DueTime;
        return a->Sequence < b->Sequence;
    }
};

// The queue of set timers and the clock that drives it. With the real clock a worker thread
// fires due timers; with the manual clock ManualClock::Advance does.
class TimerQueue {
  public:
    // Runs at static destruction: stop_ is set under the mutex so the worker sees it after waking,
    // then the worker is joined.
    ~TimerQueue() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    ULONGLONG Now() {
        std::lock_guard lock(mutex_);
        return NowLocked();
    }

    BOOLEAN Set(KTIMER* timer, LARGE_INTEGER dueTime, KDPC* dpc) {
        std::lock_guard lock(mutex_);
        BOOLEAN wasSet = timer->Inserted;
        // Removed before its key fields change, as DueOrder requires.
        if (wasSet) queue_.erase(timer);
        LONGLONG now = static_cast<LONGLONG>(NowLocked());
        // Example: now 1000, dueTime -500 gives an absolute 1500; dueTime 0 is absolute 0 and
        // falls due at once.
        timer->DueTime = dueTime.QuadPart < 0 ? now - dueTime.QuadPart : dueTime.QuadPart;
        timer->Dpc = dpc;
        timer->Sequence = ++sequence_;
        timer->Inserted = TRUE;
        {
            std::lock_guard dispatcher(internal::DispatcherMutex());
            // A restarted timer reads as not signalled again until it next fires.
            timer->Header.SignalState = 0;
        }
        queue_.insert(timer);
        // In manual mode no worker is started.
        if (!manual_ && !worker_.joinable()) worker_ = std::thread([this] { Work(); });
        // The worker sleeps until the first due time; only a new first timer changes that.
        if (*queue_.begin() == timer) changed_.notify_all();
        return wasSet;
    }

    BOOLEAN Cancel(KTIMER* timer) {
        std::lock_guard lock(mutex_);
        if (!timer->Inserted) return FALSE;
        queue_.erase(timer);
        timer->Inserted = FALSE;
        return TRUE;
    }

    // Collects every set timer whose address falls in [begin, begin + size) and takes it out of
    // the queue; violations are reported only after mutex_ is released.
    void ReleaseIn(const void* begin, std::size_t size, const std::string& owner) {
        auto* first = static_cast<const char*>(begin);
        std::vector<KTIMER*> found;
        {
            std::lock_guard lock(mutex_);
            for (KTIMER* timer : queue_) {
                auto* at = reinterpret_cast<const char*>(timer);
                if (at >= first && at < first + size) found.push_back(timer);
            }
            for (KTIMER* timer : found) {
                queue_.erase(timer);
                timer->Inserted = FALSE;
            }
        }
        for (KTIMER* timer : found)
            ReportViolation("TIMER_ON_DELETED_DEVICE",
                            owner + " freed with timer " + internal::Describe(timer) +
                                " still set (offset " +
                                std::to_string(reinterpret_cast<const char*>(timer) - first) + ")");
    }

    void StartManual() {
        std::lock_guard lock(mutex_);
        if (manual_) throw std::logic_error("a ManualClock already exists");
        manual_ = true;
        manualNow_ = 0;
        // Wakes a worker sleeping toward a real due time so that it sees manual_ and waits without
        // a timeout.
        changed_.notify_all();
    }

    // Timers still set belong to manual time that has ended; on the real clock they would
    // fire at once, long after their owners are gone, so they are dropped.
    void StopManual() {
        std::lock_guard lock(mutex_);
        manual_ = false;
        for (KTIMER* timer : queue_) timer->Inserted = FALSE;
        queue_.clear();
    }

    void Advance(LONGLONG units) {
        std::unique_lock lock(mutex_);
        // Negative amounts count as 0, so time never moves backward.
        ULONGLONG target = manualNow_ + static_cast<ULONGLONG>(std::max<LONGLONG>(units, 0));
        for (;;) {
            if (queue_.empty() || static_cast<ULONGLONG>((*queue_.begin())->DueTime) > target)
                break;
            // Time steps to each timer's due time before it fires, so its DPC reads that time and
            // relative timers it sets are measured from there. Example: advancing 100000 from 0
            // fires a timer due at 30000; if its DPC sets -50000, that timer is due at 80000 and
            // fires within the same advance. The max keeps time from going back for a timer set
            // with an absolute due time in the past.
            manualNow_ = std::max(manualNow_, static_cast<ULONGLONG>((*queue_.begin())->DueTime));
            FireFirst(lock);
        }
        manualNow_ = target;
    }

    void FlushDpcs() {
        std::unique_lock lock(mutex_);
        ULONGLONG started = dpcsStarted_;
        dpcDone_.wait(lock, [&] { return dpcsFinished_ >= started; });
    }

    std::size_t Pending() {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

  private:
    // Example on the real clock: 1.5 ms after the queue was built is 1,500,000 ns, which is 15000
    // units.
    ULONGLONG NowLocked() const {
        if (manual_) return manualNow_;
        return static_cast<ULONGLONG>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - epoch_).count() /
            100);
    }

    // Takes the first timer out, signals it and runs its DPC at DISPATCH_LEVEL without the
    // queue lock, so the DPC may set and cancel timers.
    void FireFirst(std::unique_lock<std::mutex>& lock) {
        KTIMER* timer = *queue_.begin();
        queue_.erase(queue_.begin());
        timer->Inserted = FALSE;
        KDPC* dpc = timer->Dpc;
        // Routine and arguments are copied while the mutex is held; the original `dpc` pointer is
        // still what the routine receives.
        KDPC call = dpc != nullptr ? *dpc : KDPC{};
        {
            std::lock_guard dispatcher(internal::DispatcherMutex());
            internal::SignalLocked(&timer->Header);
        }
        // running_ covers the unlocked stretch so that FlushRunning can wait for it.
        ++running_;
        lock.unlock();
        if (call.DeferredRoutine != nullptr)
            internal::RunAtDispatch("timer DPC", [&] {
                call.DeferredRoutine(dpc, call.DeferredContext, call.SystemArgument1,
                                     call.SystemArgument2);
            });
        lock.lock();
        if (--running_ == 0) idle_.notify_all();
    }

  public:
    // KeFlushQueuedDpcs waits here until no DPC is inside FireFirst.
    void FlushRunning() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return running_ == 0; });
    }

  private:
    void Work() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            // Waits without a timeout; a new first timer, StopManual or the destructor wakes it
            // with notify_all.
            if (manual_ || queue_.empty()) {
                changed_.wait(lock);
                continue;
            }
            LONGLONG due = (*queue_.begin())->DueTime;
            LONGLONG now = static_cast<LONGLONG>(NowLocked());
            if (due <= now) {
                FireFirst(lock);
                continue;
            }
            // Due times are in 100-ns units, hence the factor of 100. An early wakeup, spurious or
            // from a new first timer, just loops back and checks again.
            changed_.wait_for(lock, std::chrono::nanoseconds((due - now) * 100));
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable dpcDone_;
    ULONGLONG dpcsStarted_ = 0;
    ULONGLONG dpcsFinished_ = 0;
    std::condition_variable idle_;
    int running_ = 0;  // DPCs running now
    std::set<KTIMER*, DueOrder> queue_;
    Clock::time_point epoch_ = Clock::now();
    bool manual_ = false;
    bool stop_ = false;
    ULONGLONG manualNow_ = 0;
    ULONGLONG sequence_ = 0;
    std::thread worker_;
};

TimerQueue& Timers() {
    static TimerQueue queue;
    return queue;
}

struct Resolution {
    std::mutex mutex;
    // A stack: each request pushes, and each release pops the newest whatever value it carried.
    std::vector<ULONG> requests;
};
Resolution& Resolutions() {
    static Resolution resolution;
    return resolution;
}
constexpr ULONG kDefaultResolution = 156'250;

}  // namespace

void internal::ReleaseTimersIn(const void* begin, std::size_t size, const std::string& owner) {
    Timers().ReleaseIn(begin, size, owner);
}

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
    *dpc = KDPC{routine, context, nullptr, nullptr};
}

void KeInitializeTimer(KTIMER* timer) {
    *timer = KTIMER{DISPATCHER_HEADER{ObjectType::Timer, 0}, 0, nullptr, 0, FALSE};
}

BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER dueTime, KDPC* dpc) {
    return Timers().Set(timer, dueTime, dpc);
}

BOOLEAN KeCancelTimer(KTIMER* timer) {
    return Timers().Cancel(timer);
}

BOOLEAN KeReadStateTimer(KTIMER* timer) {
    // Taken because FireFirst signals the header under the same dispatcher mutex.
    std::lock_guard lock(internal::DispatcherMutex());
    return timer->Header.SignalState > 0 ? TRUE : FALSE;
}

void KeFlushQueuedDpcs() {
    Timers().FlushRunning();
}

ULONGLONG KeQueryInterruptTime() {
    return Timers().Now();
}

ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN set) {
    std::lock_guard lock(Resolutions().mutex);
    auto& requests = Resolutions().requests;
    if (set)
        requests.push_back(desiredTime);
    else if (!requests.empty())
        requests.pop_back();
    // Example: set 10000 returns 10000, set 5000 returns 5000, a release returns 10000, a second
    // release returns 156,250, and further releases on the empty list keep returning the default.
    return requests.empty() ? kDefaultResolution : requests.back();
}

ManualClock::ManualClock() {
    Timers().StartManual();
}
ManualClock::~ManualClock() {
    Timers().StopManual();
}
void ManualClock::Advance(LONGLONG milliseconds) {
    // Example: 5 ms becomes 50000 units of 100 ns.
    Advance100ns(milliseconds * 10'000);
}
void ManualClock::Advance100ns(LONGLONG units) {
    Timers().Advance(units);
}
ULONGLONG ManualClock::Now() const {
    return Timers().Now();
}
std::size_t ManualClock::PendingTimers() const {
    return Timers().Pending();
}

}  // namespace nvc::kernel
