// Text as a JSON string, for nvctl's --json output.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace nvc::nvctl {

inline std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace nvc::nvctl
