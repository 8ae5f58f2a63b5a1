// Names that driver, utility and the driver host agree on: the service key and its subkeys,
// every value name, the Run value, the device interface, the control device and the
// registered window message.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace nvc {

// HKEY_LOCAL_MACHINE relative path of the driver's service key; subkeys are appended.
inline constexpr std::string_view kServiceKeyPath =
    "SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb\\";
// The same key as the system names it to the driver's entry point.
inline constexpr std::string_view kServiceRegistryPath =
    "\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb";
inline constexpr std::string_view kDefaultSubkey = "Default";
inline constexpr std::string_view kEnumSubkey = "ENUM";
inline constexpr std::string_view kEnumCountValue = "COUNT";
// A panel's subkey is this prefix followed by its instance identifier.
inline constexpr std::string_view kDeviceSubkeyPrefix = "USB#";
inline constexpr std::string_view kDeviceIdValue = "ID";
// In the service key: the displays of the desktop in the absolute pointer space, written by the
// utility of the session whenever its displays change (see EncodeDisplayRects); the driver
// host's kernel pointer device spans them.
inline constexpr std::string_view kDisplayRectsValue = "DisplayRects";

// A panel's instance path is "USB\Vid_vvvv&Pid_pppp\" (hexadecimal digits, letters in any
// case) followed by a non-empty instance identifier.
inline constexpr std::size_t kInstancePrefixLength = 22;

constexpr bool IsPanelInstancePath(std::string_view path) {
    if (path.size() <= kInstancePrefixLength) return false;
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    const auto matches = [&](std::size_t at, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (lower(path[at + i]) != text[i]) return false;
        return true;
    };
    const auto hex4 = [&](std::size_t at) {
        for (std::size_t i = at; i < at + 4; ++i) {
            const char c = lower(path[i]);
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        }
        return true;
    };
    return matches(0, "usb\\vid_") && hex4(8) && matches(12, "&pid_") && hex4(17) &&
           path[21] == '\\';
}

// The Run value is each user's own, as the autostart entry it is mirrored to: what a user's
// boxes show is that user's next logon, and changing them changes no other user's.
inline constexpr std::string_view kRunRoot = "HKCU";
inline constexpr std::string_view kRunKeyPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValueName = "Nelvacorde(ru)";
// A Run value by its full path, as calls by path take it.
inline std::string RunValuePath(std::string_view name = kRunValueName) {
    return std::string(kRunRoot) + "\\" + std::string(kRunKeyPath) + "\\" + std::string(name);
}

// Per-panel settings as the driver keeps them: 11 common values from "Default", then 60 from
// the panel's own subkey, each one signed 32-bit slot, in this order.
inline constexpr std::size_t kCommonSettingCount = 11;
inline constexpr std::size_t kDeviceSettingCount = 60;
inline constexpr std::size_t kDeviceSettingsSlots = kCommonSettingCount + kDeviceSettingCount;

inline constexpr std::array<std::string_view, kDeviceSettingsSlots> kDeviceSettingsNames = {
    "DblHeight",     "DblTime",       "DblWidth",     "Mode",       "Sound",      "SoundFrequency",
    "SoundDuration", "LogonSecurity", "LongP_RClick", "LongP_Time", "LongP_Area", "CalibX0",
    "CalibX1",       "CalibX2",       "CalibX3",      "CalibX4",    "CalibX5",    "CalibX6",
    "CalibX7",       "CalibX8",       "CalibX9",      "CalibX10",   "CalibX11",   "CalibX12",
    "CalibX13",      "CalibX14",      "CalibX15",     "CalibX16",   "CalibX17",   "CalibX18",
    "CalibX19",      "CalibX20",      "CalibX21",     "CalibX22",   "CalibX23",   "CalibX24",
    "CalibY0",       "CalibY1",       "CalibY2",      "CalibY3",    "CalibY4",    "CalibY5",
    "CalibY6",       "CalibY7",       "CalibY8",      "CalibY9",    "CalibY10",   "CalibY11",
    "CalibY12",      "CalibY13",      "CalibY14",     "CalibY15",   "CalibY16",   "CalibY17",
    "CalibY18",      "CalibY19",      "CalibY20",     "CalibY21",   "CalibY22",   "CalibY23",
    "CalibY24",      "OffsetX",       "OffsetY",      "ScrMaxResX", "ScrMaxResY", "TouchMode",
    "Rotation",      "DisplayDevice", "CalibMode",    "uOffsetX",   "uOffsetY",
};

// Slot indexes (0-based) into DeviceSettings.
namespace slot {
inline constexpr std::size_t DblHeight = 0, DblTime = 1, DblWidth = 2, Mode = 3, Sound = 4,
                             SoundFrequency = 5, SoundDuration = 6, LogonSecurity = 7,
                             LongP_RClick = 8, LongP_Time = 9, LongP_Area = 10, CalibX0 = 11,
                             CalibY0 = 36, OffsetX = 61, OffsetY = 62, ScrMaxResX = 63,
                             ScrMaxResY = 64, TouchMode = 65, Rotation = 66, DisplayDevice = 67,
                             CalibMode = 68, uOffsetX = 69, uOffsetY = 70;
}  // namespace slot

// "Default": the common values in the order the utility reads and writes them.
inline constexpr std::array<std::string_view, 10> kCommonValueNames = {
    "DblTime",       "DblWidth",      "DblHeight",    "Sound",      "SoundFrequency",
    "SoundDuration", "LogonSecurity", "LongP_RClick", "LongP_Time", "LongP_Area",
};
// Read by the driver from "Default" only; the utility neither writes nor reads it.
inline constexpr std::string_view kModeValueName = "Mode";

// Device interface class registered for each panel.
inline constexpr std::string_view kTouchInterfaceGuid = "{4182780D-4DA1-45D2-A885-EC168926F03B}";

// Control device: kernel name, its link, and the name a program opens.
inline constexpr std::string_view kControlDeviceName = "\\Device\\Nelvacorde001";
inline constexpr std::string_view kControlDeviceLink = "\\DosDevices\\Nelvacorde001";
inline constexpr std::string_view kControlDeviceUserName = "\\\\.\\Nelvacorde001";
inline constexpr std::string_view kControlDeviceBaseName = "Nelvacorde001";

// Window message registered between the utility's reader thread and its main window.
inline constexpr std::string_view kLinkMessageName = "Vexo50MsgName";

// Pool tag of every driver allocation ("Wdm ").
inline constexpr std::string_view kDriverPoolTag = "Wdm ";

// Environment variables that place the shared stores of this Linux system.
inline constexpr const char* kRegistryEnv = "NVC_REGISTRY";
inline constexpr const char* kDeviceDirEnv = "NVC_DEVICE_DIR";

}  // namespace nvc
