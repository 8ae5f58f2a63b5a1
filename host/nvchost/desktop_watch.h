// Follows the session's desktop in the registry store: the displays the utility writes to the
// service key's DisplayRects value. The store is a file several processes write, with no
// notice to the others, so the watch wakes when the store's files in their folder change
// (inotify), reads the value again once the writes have settled and hands it on when it differs
// from the last one. Nothing polls: with no write to the store the watch's thread sleeps.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/pointer_space.h"
#include "host/output/unique_fd.h"
#include "platform/registry/registry_store.h"

namespace nvc::host {

class DesktopWatch {
  public:
    // The displays, empty when no session has told its desktop or the value is not valid.
    using Changed = std::function<void(const std::vector<UnitRect>& displays)>;
    using Log = std::function<void(const std::string& line)>;

    // Hands on the stored displays at once, on this thread, then every change on the watch's
    // thread. Without inotify the displays stay those read at start (said in the log).
    DesktopWatch(registry::Store& store, Changed changed, Log log);
    // How long the store's files stay unwritten before the value is read again.
    static constexpr int kQuietMs = 50;
    // Ends the thread; no call of `changed` runs after it.
    ~DesktopWatch();
    DesktopWatch(const DesktopWatch&) = delete;
    DesktopWatch& operator=(const DesktopWatch&) = delete;

  private:
    void Check();
    void Watch();

    registry::Store& store_;
    Changed changed_;
    Log log_;
    std::optional<std::vector<std::uint8_t>> last_;  // the value last handed on
    output::UniqueFd inotify_;
    output::UniqueFd stop_;  // an eventfd that ends the thread
    std::thread thread_;
};

}  // namespace nvc::host
