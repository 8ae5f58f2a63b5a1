#include "host/nvchost/desktop_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/registry_names.h"

namespace nvc::host {

DesktopWatch::DesktopWatch(registry::Store& store, Changed changed, Log log)
    : store_(store), changed_(std::move(changed)), log_(std::move(log)) {
    // Watching before the first read: a write between the two is not missed.
    const std::filesystem::path folder = std::filesystem::absolute(store_.File()).parent_path();
    inotify_ = output::UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    stop_ = output::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!inotify_ || !stop_ ||
        ::inotify_add_watch(inotify_.get(), folder.c_str(), IN_MODIFY | IN_MOVED_TO) < 0) {
        log_("the desktop layout is read once, at start: cannot watch " + folder.string() + ": " +
             std::strerror(errno));
        Check();
        return;
    }
    Check();
    thread_ = std::thread([this] { Watch(); });
}

DesktopWatch::~DesktopWatch() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
}

void DesktopWatch::Check() {
    registry::Key key;
    registry::Value value;
    const bool stored = store_.OpenKey(store_.Root(registry::Hive::LocalMachine), kServiceKeyPath,
                                       key) == ERROR_SUCCESS &&
                        store_.QueryValue(key, kDisplayRectsValue, value) == ERROR_SUCCESS;
    std::vector<std::uint8_t> bytes = stored ? std::move(value.data) : std::vector<std::uint8_t>{};
    if (last_ == bytes) return;
    const auto displays = stored && value.type == registry::REG_BINARY
                              ? DecodeDisplayRects(bytes)
                              : std::optional<std::vector<UnitRect>>{};
    if (stored && !displays)
        log_("the stored desktop layout is not valid: the pointer spans the primary display");
    last_ = std::move(bytes);
    changed_(displays.value_or(std::vector<UnitRect>{}));
}

void DesktopWatch::Watch() {
    // Any write to a file in the store's folder (the store, its write-ahead log) may be the
    // utility's. A writer appends its commit to the log before it publishes it in the shared
    // index, which no notice follows, so the value is read once the writes have been quiet for
    // a moment: a read at the first notice could still see the store as it was.
    const std::string storeName = std::filesystem::path(store_.File()).filename();
    std::array<pollfd, 2> fds{{{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}}};
    alignas(inotify_event) std::array<char, 4096> events;
    bool due = false;
    for (;;) {
        const int ready = ::poll(fds.data(), fds.size(), due ? kQuietMs : -1);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (ready == 0) {
            due = false;
            Check();
            continue;
        }
        for (ssize_t n; (n = ::read(inotify_.get(), events.data(), events.size())) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
                if (event->len > 0 && std::string_view(event->name).starts_with(storeName))
                    due = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
}

}  // namespace nvc::host
