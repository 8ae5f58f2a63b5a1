// nvchost's JSON log with latency stamps: each record's line as the log output writes it, with
// "completed_ns", the moment the transfer the record came from completed (left out for records
// no transfer caused), and "delivered_ns", the moment the record was passed on: to this log,
// or to the output this log passes records to (XTest, uinput) before their lines are written.
// Both are nanoseconds of the system's monotonic clock (whole 100-ns steps), the clock other
// programs read too: one that sees where a record went, such as an X client seeing the pointer
// move, can tell how long it took to get there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "host/core/mouse_class.h"
#include "host/output/line_writer.h"

namespace nvc::host {

// The line of `record` with its stamp (0: none) and the interrupt time `now` of its delivery;
// `epochNs` is the monotonic clock's reading at interrupt time 0.
std::string StampedJsonLine(const output::PointerRecord& record, std::uint32_t transferStamp,
                            std::uint64_t now, std::int64_t epochNs = 0);

class StampedJsonLog final : public StampedPointerOutput {
  public:
    // `now` gives the interrupt time (100-ns units), `epochNs` the monotonic clock's reading at
    // its 0. With `next`, each record goes to it first, and its line follows.
    StampedJsonLog(std::ostream& out, std::function<std::uint64_t()> now, std::int64_t epochNs = 0,
                   std::unique_ptr<output::PointerOutput> next = nullptr)
        : out_(out), now_(std::move(now)), epochNs_(epochNs), next_(std::move(next)) {}

    using StampedPointerOutput::Deliver;
    // False once the stream has failed, or when `next` could not pass the record on.
    bool Deliver(const output::PointerRecord& record, std::uint32_t transferStamp) override;
    bool FollowDesktop(std::span<const UnitRect> displays, std::string* error) override;

  private:
    output::LineWriter out_;
    const std::function<std::uint64_t()> now_;
    const std::int64_t epochNs_;
    const std::unique_ptr<output::PointerOutput> next_;
};

}  // namespace nvc::host
