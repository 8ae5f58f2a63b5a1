// The plain parts of panel discovery: the states' names, the keys the panels are listed
// under, and the texts a listed or active panel is shown with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nvc::core {

// Discovery states (mSearchMode). 5 and 6 are never entered.
enum SearchState : std::int16_t {
    SEARCH_DEFAULT = 0,
    SEARCH_GET_DEVICE_CONFIG = 1,
    SERACH_SELECT_DEVICE_FAIL = 2,
    SEARCH_GET_INFO = 3,
    SEARCH_GET_INFO_FAIL = 4,
    SEARCH_GET_RES = 5,
    SEARCH_GET_RES_FAIL = 6,
    SEARCH_WAIT_OK = 7,
};

// "???" for a number outside 0..7.
std::string_view SearchModeName(std::int32_t mode);

// A new panel's key: `timeText` ("yyyymmddhhMMss") followed by the number of panels known
// before it; a key already `taken` is read as a number and increased by 1 until it is free.
std::string NewDeviceKey(std::string_view timeText, std::size_t known,
                         const std::function<bool(const std::string&)>& taken);
// The key read as a number, plus 1.
std::string NextDeviceKey(const std::string& key);

// Two digits at least: 1 gives "01".
std::string TwoDigits(std::int32_t value);
// Exactly four upper-case hexadecimal digits (the last four).
std::string CheckSumText(std::uint16_t checkSum);

// la_ActiveDevice for the panel at `position` (1-based): "#", the position, " -  ", the path
// up to its first "&" from the 23rd character on, "...", the path's last three characters,
// " /" and the model. Every "&" stays single: the label shows its text as it is and takes no
// access key from it.
std::string ActiveDeviceText(std::int32_t position, std::string_view path,
                             std::string_view modelName);

}  // namespace nvc::core
