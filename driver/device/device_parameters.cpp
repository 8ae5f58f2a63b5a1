/*
 * Loads a panel's settings from the registry under the driver's service key. ReadDeviceSettings
 * opens the service key and copies the published settings. It fills the common slots from
 * "Default" and the per-panel slots from the panel's own key, both through ReadValues, then
 * publishes the copy. OpenKeyCreatingPath creates the keys along a path before opening its last
 * one. ReadValues walks an entry table in step with a run of 32-bit slots.
 */
#include "driver/device/device_parameters.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "driver/pipeline/mouse_delivery.h"
#include "platform/kernel/dispatcher.h"

namespace nvc {

using namespace kernel;

namespace {

// Every name must leave room for its terminating zero, so MakeSettingEntries never cuts one short
// and the query buffer below always fits the name.
static_assert([] {
    for (std::string_view name : kDeviceSettingsNames)
        if (name.size() >= kSettingNameChars) return false;
    return true;
}());

NTSTATUS CreateKey(HANDLE root, std::u16string_view path, HANDLE* key) {
    UNICODE_STRING name = MakeUnicodeString(path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root,
                               nullptr);
    ULONG disposition;
    return ZwCreateKey(key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       &disposition);
}

// Creates (or opens) every key on `path` below `root`, keeping only the last one open.
NTSTATUS OpenKeyCreatingPath(HANDLE root, std::u16string_view path, HANDLE* key) {
    // For "A\B\C" this creates "A" and then "A\B", closing each at once; a failed prefix is
    // skipped, and the final CreateKey's status is the one reported.
    for (std::size_t cut = path.find(u'\\'); cut != std::u16string_view::npos;
         cut = path.find(u'\\', cut + 1)) {
        HANDLE prefix;
        if (NT_SUCCESS(CreateKey(root, path.substr(0, cut), &prefix))) ZwClose(prefix);
    }
    return CreateKey(root, path, key);
}

// Reads each entry's value into its slot: data of up to 4 bytes replaces the slot's first
// bytes; a missing value or longer data leaves the slot as it was.
template <std::size_t N>
NTSTATUS ReadValues(HANDLE key, const std::array<SettingEntry, N>& entries, std::int32_t* slots) {
    NTSTATUS status = STATUS_SUCCESS;
    for (const SettingEntry& entry : entries) {
        std::u16string_view name(entry.Name);
        UNICODE_STRING valueName = MakeUnicodeString(name);
        constexpr ULONG fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
        alignas(KEY_VALUE_FULL_INFORMATION)
            UCHAR buffer[fixed + kSettingNameChars * sizeof(WCHAR) + sizeof(std::int32_t)];
        // The query asks only for the fixed header, the name and 4 bytes of data.
        const ULONG size = fixed + valueName.Length + sizeof(std::int32_t);
        ULONG needed;
        status = ZwQueryValueKey(key, &valueName, KeyValueFullInformation, buffer, size, &needed);
        if (NT_SUCCESS(status)) {
            KEY_VALUE_FULL_INFORMATION info;
            // The header is copied into an aligned structure before its fields are read.
            std::memcpy(&info, buffer, fixed);
            // The data must lie wholly within the queried bytes before it is copied into the slot.
            if (info.DataLength <= sizeof(std::int32_t) && info.DataOffset <= size &&
                info.DataLength <= size - info.DataOffset)
                std::memcpy(slots, buffer + info.DataOffset, info.DataLength);
        }
        // The slot advances even when the query fails, so each entry stays paired with its slot.
        ++slots;
    }
    return status;
}

}  // namespace

NTSTATUS ReadDeviceSettings(TouchDeviceContext& d, const UNICODE_STRING& serviceKeyPath) {
    UNICODE_STRING path = serviceKeyPath;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    HANDLE service;
    NTSTATUS status = ZwOpenKey(&service, KEY_READ, &attributes);
    if (!NT_SUCCESS(status)) return status;

    // Starts from the published values, so a value that cannot be read keeps its current setting.
    DeviceSettings settings = ReadSettings(d).values;
    HANDLE key;
    if (NT_SUCCESS(OpenKeyCreatingPath(service, u"Default", &key))) {
        status = ReadValues(key, kCommonSettingEntries, &settings[0]);
        ZwClose(key);
    }
    // The name ends at its first zero, or at the array's end when it has none.
    const WCHAR* const nameEnd = std::find(std::begin(d.DeviceName), std::end(d.DeviceName), u'\0');
    const std::u16string deviceKey =
        u"USB" + std::u16string(std::cbegin(d.DeviceName), nameEnd) + u"\\";
    const NTSTATUS deviceStatus = OpenKeyCreatingPath(service, deviceKey, &key);
    if (NT_SUCCESS(deviceStatus)) {
        status = ReadValues(key, kDeviceSettingEntries, &settings[kCommonSettingCount]);
        ZwClose(key);
    } else {
        // A failed device key overrides the status that "Default" returned.
        status = deviceStatus;
    }
    PublishSettings(d, settings);
    if (NT_SUCCESS(deviceStatus))
        SetSoundSettings(settings[slot::Sound], settings[slot::SoundFrequency],
                         settings[slot::SoundDuration]);
    ZwClose(service);
    return status;
}

}  // namespace nvc
