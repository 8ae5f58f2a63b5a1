/*
 * Holds the plain helpers of panel discovery. It covers names for the search states, keys for
 * newly listed panels, and the fixed-width number texts that ActiveDeviceText builds a panel's
 * label from. Nothing here keeps state between calls.
 */
#include "utility/core/discovery.h"

#include <array>
#include <cstdio>

namespace nvc::core {

// The name is found by the mode's number, so position k must hold the name of state k.
std::string_view SearchModeName(std::int32_t mode) {
    static constexpr std::array<std::string_view, 8> kNames = {"SEARCH_DEFAULT",
                                                               "SEARCH_GET_DEVICE_CONFIG",
                                                               "SERACH_SELECT_DEVICE_FAIL",
                                                               "SEARCH_GET_INFO",
                                                               "SEARCH_GET_INFO_FAIL",
                                                               "SEARCH_GET_RES",
                                                               "SEARCH_GET_RES_FAIL",
                                                               "SEARCH_WAIT_OK"};
    if (mode < 0 || mode >= static_cast<std::int32_t>(kNames.size())) return "???";
    return kNames[static_cast<std::size_t>(mode)];
}

// For example, "129" gives "130" and "99" gives "100". An empty key gives "1", because the value
// stays 0.
std::string NextDeviceKey(const std::string& key) {
    // Keys are digits only; one that is not counts as 0.
    std::uint64_t value = 0;
    for (const char c : key) {
        // A key with any non-digit is treated as 0, so "12a" gives "1".
        if (c < '0' || c > '9') return "1";
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return std::to_string(value + 1);
}

std::string NewDeviceKey(std::string_view timeText, std::size_t known,
                         const std::function<bool(const std::string&)>& taken) {
    // With a time text of "123" and 4 known panels, the first try is "1234", then "1235" and so on
    // while `taken` says yes.
    std::string key = std::string(timeText) + std::to_string(known);
    while (taken(key)) key = NextDeviceKey(key);
    return key;
}

std::string TwoDigits(std::int32_t value) {
    char text[16];
    // %02d pads only to two digits: 7 gives "07", -1 gives "-1" and 123 gives "123". The 16-byte
    // buffer holds any int32.
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string CheckSumText(std::uint16_t checkSum) {
    char text[8];
    // A uint16 never needs more than four hexadecimal digits, so %04X always prints exactly four,
    // and 8 bytes hold them plus the terminator.
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(checkSum));
    return text;
}

std::string ActiveDeviceText(std::int32_t position, std::string_view path,
                             std::string_view modelName) {
    // Index 22 is the 23rd character, where the search for "&" starts.
    constexpr std::size_t kInstanceFrom = 22;
    std::string text = "#" + TwoDigits(position) + " -  ";
    // The path's head is shown only if it is longer than 22 characters and has an "&" at or after
    // index 22. The head runs up to and includes that "&".
    if (path.size() > kInstanceFrom) {
        if (const auto amp = path.find('&', kInstanceFrom); amp != std::string_view::npos)
            text += path.substr(0, amp + 1);
    }
    text += "...";
    // A path shorter than three characters is shown whole. For example, position 3 with path "ABC"
    // and no head gives "#03 -  ...ABC /" followed by the model.
    text += path.substr(path.size() >= 3 ? path.size() - 3 : 0);
    text += " /";
    text += modelName;
    return text;
}

}  // namespace nvc::core
