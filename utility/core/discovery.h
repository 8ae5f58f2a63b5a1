// The plain parts of panel discovery: the states' names, the keys the panels are listed
// under, and the texts a listed or active panel is shown with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "utility/link/search_state.h"

namespace nvc::core {

// The discovery states live with the link, which sets them too.
using link::SearchState;
using enum link::SearchState;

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
