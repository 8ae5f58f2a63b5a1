// The controller frames the utility builds and parses.
#include <chrono>
#include <cstdio>

#include "common/frames.h"
#include "common/registry_names.h"
#include "utility/link/device_link.h"
#include "utility/link/link_texts.h"

namespace nvc::link {

std::optional<std::vector<std::uint8_t>> DeviceSelectKey(std::string_view hwInputString) {
    if (!IsPanelInstancePath(hwInputString)) return std::nullopt;
    const std::string key = "USB#" + std::string(hwInputString.substr(kInstancePrefixLength));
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
    // Discovery waits for this frame with its timer stopped: whatever happens here, it has to
    // run again, soon after a frame it could use and a little later after one it could not.
    std::int32_t resumeMs = 10;
    struct Resume {
        DeviceLink& link;
        std::int32_t& ms;
        ~Resume() { link.StartFormTimer(kSearchTimer, ms, ""); }
    } resume{*this, resumeMs};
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
        host_.ShowMessageBox(UnknownDeviceText(host_.TextLanguage()));
        host_.SetSearchMode(SEARCH_GET_DEVICE_CONFIG);
        return;
    }
    if (!host_.StoreInformation(current, *info)) {
        host_.ShowMessageBox(ListMismatchText(host_.TextLanguage()));
        return;
    }
    // The panel is judged by the name it sent; an empty one names no known kind.
    if (ModelKindOf(info->modelName) != 2) {
        host_.SetSearchMode(SEARCH_GET_INFO_FAIL);
        host_.SetRetryCount(current, 4);
    } else {
        // Rows and panels can stand in different orders: the row is the one with its key.
        const auto key = host_.DeviceKey(current);
        for (std::size_t row = 0; row < host_.ListRowCount(); ++row) {
            if (host_.ListRowKey(row) != key) continue;
            host_.SetListRowStatus(row, "yes");
            break;
        }
    }
    resumeMs = 1;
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
    constexpr auto kTriesWithin = std::chrono::milliseconds(3000);
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        if (std::chrono::steady_clock::now() - start >= kTriesWithin) break;
        host_.Pause(20);
        if (host_.DeviceCount() >= 1) ok = gate_.Send(enable == 1);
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
