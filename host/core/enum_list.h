// The driver's ENUM list in the registry: the instance paths of the attached panels, which the
// utility lists. It is written whole at start (no panel yet: a host killed before may have left
// its own) and at every change. A write that fails (a full disk) leaves the list naming panels
// that are gone or missing one that came, so it is tried again after a pause that doubles from
// 1 s up to 64 s, and at every change in between, until a write goes through; while the list is
// written no retry is pending and nothing wakes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry_store.h"

namespace nvc::host {

class EnumList {
  public:
    using Log = std::function<void(const std::string& line)>;

    // One pending retry, run on the thread that writes the list (the host's work loop).
    class RetryTimer {
      public:
        virtual ~RetryTimer() = default;
        // Runs `retry` once after `delay`.
        virtual void Start(std::chrono::milliseconds delay, std::function<void()> retry) = 0;
        virtual void Cancel() = 0;
    };

    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLongestRetry{64000};

    // Writes the empty list.
    EnumList(registry::Store& store, RetryTimer& timer, Log log);
    // Says so when the list still is not what it should be: nothing will write it now.
    ~EnumList();
    EnumList(const EnumList&) = delete;
    EnumList& operator=(const EnumList&) = delete;

    void Write(std::vector<std::string> instancePaths);

  private:
    void Attempt();
    registry::Error Store();

    registry::Store& store_;
    RetryTimer& timer_;
    Log log_;
    std::vector<std::string> paths_;  // what the list should say
    bool written_ = true;             // the store holds paths_
    bool retryPending_ = false;
    std::chrono::milliseconds nextRetry_ = kFirstRetry;
};

}  // namespace nvc::host
