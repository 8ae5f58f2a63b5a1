#include "host/nvchost/stamped_log.h"

#include "host/output/log_output.h"
#include "platform/mouse/mouse_input.h"

namespace nvc::host {

namespace {

constexpr std::uint64_t kNsPerUnit = 100;

}  // namespace

std::string StampedJsonLine(const output::PointerRecord& record, std::uint32_t transferStamp,
                            std::uint64_t now) {
    std::string line = output::FormatRecord(record, output::LogFormat::Json);
    line.pop_back();  // the closing brace
    if (transferStamp != 0)
        line += ",\"completed_ns\":" + std::to_string(StampedTime(transferStamp, now) * kNsPerUnit);
    line += ",\"delivered_ns\":" + std::to_string(now * kNsPerUnit) + "}";
    return line;
}

bool StampedJsonLog::Deliver(const output::PointerRecord& record, std::uint32_t transferStamp) {
    return out_.Write(StampedJsonLine(record, transferStamp, now_()));
}

}  // namespace nvc::host
