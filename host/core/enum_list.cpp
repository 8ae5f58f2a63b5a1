/*
 * Keeps the driver's ENUM key in the registry matching paths_. The constructor and Write set what
 * the list should say and call Attempt, which rewrites the whole key in one store transaction. A
 * failure is logged once per run of failures and arms the single retry timer, with a delay that
 * doubles each time: 1 s, 2 s, 4 s, and so on up to 64 s, where it stays. A success resets the
 * delay to 1 s and cancels any retry still waiting.
 */
#include "host/core/enum_list.h"

#include <algorithm>
#include <cstdint>

#include "common/registry_names.h"

namespace nvc::host {

// paths_ is still empty here, so the first Attempt writes a list with a count of 0.
EnumList::EnumList(registry::Store& store, RetryTimer& timer, Log log)
    : store_(store), timer_(timer), log_(std::move(log)) {
    Attempt();
}

EnumList::~EnumList() {
    if (retryPending_) timer_.Cancel();
    // written_ starts true, so this fires only if the last attempt failed.
    if (!written_)
        log_(
            "the panel list (ENUM) still names what it named before: the registry store takes "
            "no writes; the next host start writes it again");
}

void EnumList::Write(std::vector<std::string> instancePaths) {
    paths_ = std::move(instancePaths);
    Attempt();
}

void EnumList::Attempt() {
    const registry::Error failed = Store();
    if (failed == ERROR_SUCCESS) {
        if (!written_) log_("the panel list (ENUM) is written again");
        written_ = true;
        nextRetry_ = kFirstRetry;
        if (retryPending_) timer_.Cancel();
        retryPending_ = false;
        return;
    }
    // Said once for a run of failures: a full disk would otherwise fill the log with a line at
    // every retry and every change.
    if (written_)
        log_("the panel list (ENUM) could not be written: " +
             (store_.ErrorText().empty() ? "error " + std::to_string(failed) : store_.ErrorText()) +
             "; it is written again as soon as the store takes writes");
    written_ = false;
    if (retryPending_) return;  // a change does not put off the retry already waiting
    retryPending_ = true;
    // The callback clears retryPending_ before calling Attempt, so a retry that fails again can
    // arm the timer once more.
    timer_.Start(nextRetry_, [this] {
        retryPending_ = false;
        Attempt();
    });
    // From 1000 ms this gives 2000, 4000, …, 64000; then min(128000, 64000) keeps it at 64000.
    nextRetry_ = std::min(nextRetry_ * 2, kLongestRetry);
}

registry::Error EnumList::Store() {
    const std::string path = std::string(kServiceKeyPath) + std::string(kEnumSubkey);
    const registry::Key root = store_.Root(registry::Hive::LocalMachine);
    // The key is deleted and created anew, so values left by a longer earlier list go away:
    // writing one path after three leaves no "1" or "2".
    return store_.Transaction([&]() -> registry::Error {
        store_.DeleteKey(root, path);  // missing the first time
        registry::Key key;
        if (registry::Error e = store_.CreateKey(root, path, key); e != ERROR_SUCCESS) return e;
        const auto count = static_cast<std::uint32_t>(paths_.size());
        // Little-endian DWORD: a count of 3 is stored as {3, 0, 0, 0}.
        const std::uint8_t countBytes[4] = {
            static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
        if (registry::Error e =
                store_.SetValue(key, kEnumCountValue, registry::REG_DWORD, countBytes);
            e != ERROR_SUCCESS)
            return e;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::vector<std::uint8_t> data(paths_[i].begin(), paths_[i].end());
            // REG_SZ data carries its terminating NUL.
            data.push_back(0);
            // Values are named by position, "0", "1", …. The first step that fails returns its
            // error to Attempt.
            if (registry::Error e = store_.SetValue(key, std::to_string(i), registry::REG_SZ, data);
                e != ERROR_SUCCESS)
                return e;
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace nvc::host
