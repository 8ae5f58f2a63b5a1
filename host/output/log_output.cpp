/*
 * Renders pointer records as log lines. ButtonWord names the button flags, FormatRecord fills the
 * text or JSON pattern, and LogPointerOutput sends each line through a LineWriter.
 */
#include "host/output/log_output.h"

#include <cstdio>

namespace nvc::output {

std::string ButtonWord(std::uint16_t buttonFlags) {
    if (buttonFlags == 0) return "move";
    std::string word;
    auto append = [&word](const char* part) {
        if (!word.empty()) word += '+';
        word += part;
    };
    // known gathers every flag in kButtonTransitions. Words follow table order, so left-up with
    // right-down gives "left-up+right-down". Bits outside the table add a single "other", however
    // many there are.
    std::uint16_t known = 0;
    for (const ButtonTransition& transition : kButtonTransitions) {
        known |= transition.flag;
        if (buttonFlags & transition.flag) append(transition.word);
    }
    if (buttonFlags & ~known) append("other");
    return word;
}

std::string FormatRecord(const PointerRecord& record, LogFormat format) {
    const char* pattern = format == LogFormat::Json
                              ? R"({"flags":%u,"buttons":%u,"x":%d,"y":%d,"event":"%s"})"
                              : "flags=0x%04x buttons=0x%04x x=%d y=%d %s";
    // Longest line: two 16-bit flags, two 32-bit coordinates and every word of ButtonWord.
    char line[160];
    // unsigned{} widens the 16-bit flags to match %u and %x. snprintf truncates rather than
    // overruns if a line were ever longer.
    std::snprintf(line, sizeof line, pattern, unsigned{record.flags}, unsigned{record.buttonFlags},
                  record.x, record.y, ButtonWord(record.buttonFlags).c_str());
    return line;
}

bool LogPointerOutput::Deliver(const PointerRecord& record) {
    return out_.Write(FormatRecord(record, format_));
}

}  // namespace nvc::output
