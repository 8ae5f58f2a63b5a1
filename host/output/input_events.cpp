/*
 * Builds input events with every other field zeroed and writes a batch in a single write(). The
 * write is retried while a signal interrupts it, and a short write is reported as EIO.
 */
#include "host/output/input_events.h"

#include <unistd.h>

#include <cerrno>

namespace nvc::output {

input_event MakeEvent(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

bool WriteEvents(int fd, std::span<const input_event> events) {
    ssize_t written = 0;
    do {
        written = ::write(fd, events.data(), events.size_bytes());
    } while (written < 0 && errno == EINTR);
    if (written < 0) return false;
    // A partial write would split a report, so it counts as failure.
    if (static_cast<std::size_t>(written) != events.size_bytes()) {
        errno = EIO;
        return false;
    }
    return true;
}

}  // namespace nvc::output
