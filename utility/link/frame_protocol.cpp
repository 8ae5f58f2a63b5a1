// The controller frames the utility builds and parses.
#include <chrono>
#include <cstdio>

#include "common/frames.h"
#include "utility/link/device_link.h"
#include "utility/link/link_texts.h"

namespace nvc::link {

namespace {

constexpr std::size_t kInstanceStart = 22;  // "USB\Vid_vvvv&Pid_pppp\" comes first

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool SameIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c) != lower[i]) return false;
    }
    return true;
}

bool IsUsbInstancePath(std::string_view path) {
    if (path.size() <= kInstanceStart) return false;
    auto hex4 = [&](std::size_t at) {
        for (std::size_t i = at; i < at + 4; ++i)
            if (!IsHex(path[i])) return false;
        return true;
    };
    return SameIgnoringCase(path.substr(0, 8), "usb\\vid_") && hex4(8) &&
           SameIgnoringCase(path.substr(12, 5), "&pid_") && hex4(17) && path[21] == '\\';
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DeviceSelectKey(std::string_view hwInputString) {
    if (!IsUsbInstancePath(hwInputString)) return std::nullopt;
    const std::string key = "USB#" + std::string(hwInputString.substr(kInstanceStart));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(key.size() * 2);
    for (const char c : key) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

void DeviceLink::Set_GetInformationFrame(std::int32_t delay) {
    constexpr std::int32_t kRequest[] = {kInformationFrameByte};
    SendComData(2, kFnVendorRequest, delay, 1, kRequest, true, false);
}

void DeviceLink::StartCalib() {
    SendComData(2, kFnCalibStart, 0, -1, std::nullopt, false, false);
}

void DeviceLink::StopCalib() {
    SendComData(2, kFnCalibEnd, 0, -1, std::nullopt, false, false);
}

void DeviceLink::Get_InformationFrame(const std::vector<std::uint8_t>& frame) {
    if (frame.size() < kInformationFrameLength) {
        char length[16];
        std::snprintf(length, sizeof length, "(%02zu)", frame.size());
        host_.SetActiveDeviceLabel(std::string(kLengthIsWrong) + length);
        return;
    }
    const auto info = DecodeInformationFrame(frame);
    if (!info) return;
    const std::int16_t current = host_.CurIoDevice();
    if (current < 0) return;
    if (host_.DeviceCount() == 0) {
        host_.ShowMessageBox(std::string(kText184));
        host_.SetSearchMode(1);
        return;
    }
    if (!host_.StoreInformation(current, *info)) {
        host_.ShowMessageBox(std::string(kText162));
        return;
    }
    // The panel is judged by the name it sent; an empty one names no known kind.
    if (ModelKindOf(info->modelName) != 2) {
        host_.SetSearchMode(4);
        host_.SetRetryCount(current, 4);
    } else if (static_cast<std::size_t>(current) < host_.ListRowCount()) {
        if (host_.ListRowKey(static_cast<std::size_t>(current)) != host_.DeviceKey(current)) return;
        host_.SetListRowStatus(static_cast<std::size_t>(current), "yes");
    }
    StartFormTimer(2, 1, "");
    host_.DoEvents();
}

std::int32_t DeviceLink::ModelKind(std::string_view modelName) const {
    if (!modelName.empty()) return ModelKindOf(modelName);
    const std::int16_t active = host_.ActiveDevice();
    if (active < 0) return 0;
    const auto stored = host_.ModelName(active);
    return stored ? ModelKindOf(*stored) : 0;
}

std::int32_t DeviceLink::Set_DeviceSelectFrame(std::int16_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= host_.DeviceCount()) return 0;
    const auto path = host_.HwInputString(index);
    const auto key = path ? DeviceSelectKey(*path) : std::nullopt;
    if (!key) return -1;  // not a panel's instance path: nothing to select it by
    return SendToDevice(2, kFnSelectDevice, *key, false, false);
}

bool DeviceLink::Set_TouchEnableFrame(std::int16_t enable, bool showMessage, bool modal) {
    const std::int32_t function = enable == 1 ? kFnTouchEnable : kFnTouchDisable;
    constexpr auto kTriesWithin = std::chrono::milliseconds(3000);
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        if (std::chrono::steady_clock::now() - start >= kTriesWithin) break;
        host_.Pause(20);
        if (host_.DeviceCount() >= 1)
            ok = SendToDevice(2, function, std::vector<std::uint8_t>{0}, false, true) == 0;
    }
    if (showMessage) {
        const std::string text = std::string("Nelvacorde Touch") +
                                 (enable == 1 ? "Enable.." : "Disable..") +
                                 (ok ? " ok " : " fail ");
        host_.ShowMsgForm(text, 1, ok ? 2000 : 3000, modal);
    }
    return ok;
}

}  // namespace nvc::link
