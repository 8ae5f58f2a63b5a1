/*
 * Writes each pointer record as its JSON log line extended with the completion and delivery times
 * in monotonic-clock nanoseconds, after first passing the record to an optional next output.
 */
#include "host/nvchost/stamped_log.h"

#include "host/output/log_output.h"
#include "platform/mouse/mouse_input.h"

namespace nvc::host {

namespace {

constexpr std::int64_t kNsPerUnit = 100;

std::string Nanoseconds(std::uint64_t units, std::int64_t epochNs) {
    // Interrupt-time units are 100 ns, so 15 units with epochNs 1,000 give 2,500.
    return std::to_string(static_cast<std::int64_t>(units) * kNsPerUnit + epochNs);
}

}  // namespace

std::string StampedJsonLine(const output::PointerRecord& record, std::uint32_t transferStamp,
                            std::uint64_t now, std::int64_t epochNs) {
    std::string line = output::FormatRecord(record, output::LogFormat::Json);
    // Dropping the brace lets the fields below be appended inside the object before a brace closes
    // it again.
    line.pop_back();  // the closing brace
    // A stamp of 0 means no transfer caused the record, so completed_ns is left out.
    if (transferStamp != 0)
        line += ",\"completed_ns\":" + Nanoseconds(StampedTime(transferStamp, now), epochNs);
    line += ",\"delivered_ns\":" + Nanoseconds(now, epochNs) + "}";
    return line;
}

bool StampedJsonLog::Deliver(const output::PointerRecord& record, std::uint32_t transferStamp) {
    // The record is forwarded first, so now_() is read after next_ has taken it. The line is
    // written even when forwarding fails, and the result is false if either step failed.
    const bool passed = !next_ || next_->Deliver(record);
    return out_.Write(StampedJsonLine(record, transferStamp, now_(), epochNs_)) && passed;
}

bool StampedJsonLog::FollowDesktop(std::span<const UnitRect> displays, std::string* error) {
    return !next_ || next_->FollowDesktop(displays, error);
}

}  // namespace nvc::host
