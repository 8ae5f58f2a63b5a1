// The log pointer backend: one line per mouse record on a stream, as text or as JSON.
//
//   FormatRecord(record, format)  the line without its newline
//   LogPointerOutput(out, format) writes and flushes one line per Deliver
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "host/output/line_writer.h"
#include "host/output/pointer_output.h"

namespace nvc::output {

enum class LogFormat : std::uint8_t { Text, Json };

// "move" for no button flag, else the set flags' words joined by '+' ("left-down",
// "left-up+right-down"), with "other" standing for any bit no backend acts on.
std::string ButtonWord(std::uint16_t buttonFlags);

// Text:  flags=0x0001 buttons=0x0001 x=32767 y=16383 left-down
// Json:  {"flags":1,"buttons":1,"x":32767,"y":16383,"event":"left-down"}
std::string FormatRecord(const PointerRecord& record, LogFormat format);

class LogPointerOutput final : public PointerOutput {
  public:
    LogPointerOutput(std::ostream& out, LogFormat format) : out_(out), format_(format) {}

    // False once the stream has failed.
    bool Deliver(const PointerRecord& record) override;

  private:
    LineWriter out_;
    const LogFormat format_;
};

}  // namespace nvc::output
