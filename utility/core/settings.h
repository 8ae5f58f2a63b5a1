// The utility's in-memory copies of the stored settings: the common values (SavedCommon,
// EditedCommon), the active panel's edited record (DeviceRecord), each known panel's stored
// state (cDeviceInfo), the known panels themselves and the display table the device writes
// take their regulated rectangle from.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nvc::core {

inline constexpr std::size_t kCalibPairs = 25;
using CalibArray = std::array<std::int32_t, kCalibPairs>;

struct CommonSettings {
    std::int32_t DblTime = 0;
    std::int32_t DblWidth = 0;
    std::int32_t DblHeight = 0;
    std::int32_t Sound = 0;
    std::int32_t SoundFrequency = 0;
    std::int32_t SoundDuration = 0;
    std::int32_t AutoStartFlags = 0;  // bit 0 " /mon", bit 1 " /mouse" of the Run value
    std::int32_t LogonSecurity = 0;
    std::int32_t LongP_RClick = 0;
    std::int32_t LongP_Time = 0;
    std::int32_t LongP_Area = 0;

    friend bool operator==(const CommonSettings&, const CommonSettings&) = default;
};

// The ten values of "Default" the utility writes, in the order it writes them.
bool SameStoredValues(const CommonSettings& a, const CommonSettings& b);

struct DeviceRecord {
    std::uint8_t Version = 0;
    std::uint16_t CheckSum = 0;
    std::string ModelName;
    std::string HwInputString;
    std::int32_t TouchMode = 0;
    CalibArray CalibX{};
    CalibArray CalibY{};
    std::int32_t OffsetX = 0;
    std::int32_t OffsetY = 0;
    std::int32_t ScrMaxResX = 0;
    std::int32_t ScrMaxResY = 0;
    std::int32_t ScrMaxResX_Pixel = 0;
    std::int32_t ScrMaxResY_Pixel = 0;
    std::int32_t uOffsetX = 0;
    std::int32_t uOffsetY = 0;
    std::int32_t DisplayDevice = 0;
    std::int32_t Rotation = 0;
    std::int32_t CalibMode = 0;
    std::string ID;

    friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};

class cDeviceInfo {
  public:
    std::string HwInputString;
    std::string DeviceKey;
    std::string ModelName;
    std::uint8_t Version = 0;
    std::uint16_t CheckSum = 0;
    std::int16_t RetryCount = 0;
    std::int32_t TouchMode = 0;
    std::int32_t CalibMode = 0;
    CalibArray CalibX{};
    CalibArray CalibY{};
    std::int32_t OffsetX = 0;
    std::int32_t OffsetY = 0;
    std::int32_t uOffsetX = 0;
    std::int32_t uOffsetY = 0;
    std::int32_t ScrMaxResX_Mickey = 0;
    std::int32_t ScrMaxResY_Mickey = 0;
    std::int32_t ScrMaxResX_Pixel = 0;
    std::int32_t ScrMaxResY_Pixel = 0;
    std::int32_t Rotation = 0;
    std::int32_t DispDevice = 0;
    std::string ID;
};

// The known panels in list order, and which of them is active and which one the driver was
// last told to act on (-1 for none).
struct PanelCollection {
    std::vector<cDeviceInfo> items;
    std::int16_t mActiveDevice = -1;
    std::int16_t mCurIoDevice = -1;

    bool IsActiveDeviceValid() const {
        return mActiveDevice >= 0 && static_cast<std::size_t>(mActiveDevice) < items.size();
    }
};

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The displays of the desktop, up to four: pixel rectangles relative to the primary display's
// top-left corner, and each display's part of the absolute pointer space.
struct DisplayTable {
    static constexpr std::size_t kMaxDisplays = 4;
    std::int16_t DisplayCount = 0;
    std::int16_t PrimaryDisplay = 0;
    std::array<std::string, kMaxDisplays> DisplayName{};
    std::array<std::string, kMaxDisplays> DisplayString{};
    std::array<std::int32_t, kMaxDisplays> DisplayResX{};
    std::array<std::int32_t, kMaxDisplays> DisplayResY{};
    std::array<std::int16_t, kMaxDisplays> DisplayBpp{};
    std::array<std::int16_t, kMaxDisplays> DisplayNumber{};
    std::array<Rect, kMaxDisplays> MonitorRect{};
    std::array<Rect, kMaxDisplays> WorkRect{};
    std::array<Rect, kMaxDisplays> RegulatedRect{};
    // The primary display's top-left corner in desktop pixels.
    std::int32_t OriginX = 0;
    std::int32_t OriginY = 0;
};

}  // namespace nvc::core
