// Writing Linux input events to a file descriptor (a uinput device, an evdev node, or in
// tests a pipe).
#pragma once

#include <linux/input.h>

#include <cstdint>
#include <span>

namespace nvc::output {

input_event MakeEvent(std::uint16_t type, std::uint16_t code, std::int32_t value);

// Writes all events in one write() so that a report reaches the kernel whole; retries after
// a signal. False, with errno set, when the descriptor did not take them all.
bool WriteEvents(int fd, std::span<const input_event> events);

}  // namespace nvc::output
