// Reading a panel's settings from the driver's service key: the 11 common values from
// "Default" and the 60 per-panel values from "USB" + the device's name, each into its fixed
// 32-bit slot. Missing keys are created empty; missing values keep what their slot held.
#pragma once

#include <array>

#include "common/registry_names.h"
#include "driver/pipeline/touch_device_context.h"
#include "platform/kernel/ntdef.h"
#include "platform/kernel/registry.h"

namespace nvc {

inline constexpr std::size_t kSettingNameChars = 20;  // with the terminating zero

// One value to read: the registry type its slot expects and its name.
struct SettingEntry {
    kernel::ULONG Type;
    kernel::WCHAR Name[kSettingNameChars];
};

namespace detail {
template <std::size_t First, std::size_t Count>
constexpr std::array<SettingEntry, Count> MakeSettingEntries() {
    std::array<SettingEntry, Count> entries{};
    for (std::size_t i = 0; i < Count; ++i) {
        const std::string_view name = kDeviceSettingsNames[First + i];
        entries[i].Type = kernel::REG_DWORD;
        for (std::size_t c = 0; c < name.size() && c + 1 < kSettingNameChars; ++c)
            entries[i].Name[c] = static_cast<kernel::WCHAR>(name[c]);
    }
    return entries;
}
}  // namespace detail

inline constexpr auto kCommonSettingEntries = detail::MakeSettingEntries<0, kCommonSettingCount>();
inline constexpr auto kDeviceSettingEntries =
    detail::MakeSettingEntries<kCommonSettingCount, kDeviceSettingCount>();

// Reads both keys under `serviceKeyPath` (the registry path given to the driver's entry) into
// a copy of the device's settings and publishes the copy at once, so mapping never sees half
// old and half new values; then refreshes the driver-wide sound copies if the device key was
// read. Returns the status of the last value read, or of the key that could not be opened.
kernel::NTSTATUS ReadDeviceSettings(TouchDeviceContext& d,
                                    const kernel::UNICODE_STRING& serviceKeyPath);

}  // namespace nvc
