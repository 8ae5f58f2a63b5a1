// nvchost's JSON log with latency stamps: each record's line as the log output writes it, with
// "completed_ns", the moment the transfer the record came from completed (left out for records
// no transfer caused), and "delivered_ns", the moment the line is handed to the stream. Both
// are nanoseconds of the host's monotonic interrupt-time clock (whole 100-ns steps).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "host/core/mouse_class.h"
#include "host/output/line_writer.h"

namespace nvc::host {

// The line of `record` with its stamp (0: none) and the interrupt time `now` of its delivery.
std::string StampedJsonLine(const output::PointerRecord& record, std::uint32_t transferStamp,
                            std::uint64_t now);

class StampedJsonLog final : public StampedPointerOutput {
  public:
    // `now` gives the interrupt time (100-ns units).
    StampedJsonLog(std::ostream& out, std::function<std::uint64_t()> now)
        : out_(out), now_(std::move(now)) {}

    using StampedPointerOutput::Deliver;
    // False once the stream has failed.
    bool Deliver(const output::PointerRecord& record, std::uint32_t transferStamp) override;

  private:
    output::LineWriter out_;
    const std::function<std::uint64_t()> now_;
};

}  // namespace nvc::host
