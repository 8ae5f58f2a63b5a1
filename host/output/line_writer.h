// Whole lines on a shared stream: each line leaves at once (flushed), and lines written from
// several threads never interleave.
#pragma once

#include <mutex>
#include <ostream>
#include <string_view>

namespace nvc::output {

class LineWriter {
  public:
    explicit LineWriter(std::ostream& out) : out_(out) {}

    // Writes `line` and a newline; false once the stream has failed.
    bool Write(std::string_view line) {
        std::lock_guard guard(lock_);
        out_ << line << '\n';
        out_.flush();
        return static_cast<bool>(out_);
    }

  private:
    std::mutex lock_;
    std::ostream& out_;
};

}  // namespace nvc::output
