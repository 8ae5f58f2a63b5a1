// What the device link needs from the main window and the windows it owns. Every call comes on
// the main window's thread. The main window implements it; tests plug in doubles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/frames.h"
#include "platform/ui/timer.h"
#include "utility/link/search_state.h"
#include "utility/texts/text_table.h"

namespace nvc::link {

class LinkHost {
  public:
    virtual ~LinkHost() = default;

    // Lets pending window messages run (the reader's hand-offs among them).
    virtual void DoEvents() = 0;
    // Waits `ms` while window messages and timers keep running.
    virtual void Pause(std::int32_t ms) = 0;

    // The language the link's status texts and messages are chosen in.
    virtual texts::Language TextLanguage() const = 0;
    virtual void SetStatusText(const std::string& text) = 0;         // la_status
    virtual void SetActiveDeviceLabel(const std::string& text) = 0;  // la_ActiveDevice
    // A message box titled "Nelvacorde" with the information icon.
    virtual void ShowMessageBox(const std::string& text) = 0;
    // The timed message form: 6 or 7 when shown modally, else 0.
    virtual std::int32_t ShowMsgForm(const std::string& text, std::int16_t buttons,
                                     std::int32_t delayMs, bool modal) = 0;

    // Discovery.
    virtual ui::Timer& SearchTimer() = 0;  // Tm_Search
    virtual void SetSearchMode(std::int16_t mode) = 0;
    virtual std::int16_t ActiveDevice() const = 0;  // mActiveDevice, -1 none
    virtual std::int16_t CurIoDevice() const = 0;   // mCurIoDevice, -1 none

    // The known panels (cDeviceInfo records), 0-based.
    virtual std::size_t DeviceCount() const = 0;
    virtual std::optional<std::string> HwInputString(std::int16_t index) const = 0;
    virtual std::optional<std::string> ModelName(std::int16_t index) const = 0;
    virtual std::optional<std::string> DeviceKey(std::int16_t index) const = 0;
    // Stores the model name, version and checksum in the record and refreshes its list row;
    // false when the record cannot be fetched.
    virtual bool StoreInformation(std::int16_t index, const InformationFrame& info) = 0;
    virtual void SetRetryCount(std::int16_t index, std::int16_t count) = 0;

    // Rows of the device list.
    virtual std::size_t ListRowCount() const = 0;
    virtual std::string ListRowKey(std::size_t row) const = 0;
    virtual void SetListRowStatus(std::size_t row, const std::string& text) = 0;  // sub-item 5

    // The calibration screen, while one is open.
    virtual void UnloadCalibrationScreen() = 0;
    virtual void UpdateTouchData(const std::vector<std::uint8_t>& frame) = 0;

    // The button selection (gBtnSel) and its one operation.
    virtual std::int16_t BtnSel() const = 0;
    virtual void MouseBtnSelect(std::int16_t btnsel, bool isSend) = 0;

    // The program ends (last step of AllTerminate).
    virtual void EndProcess() = 0;
};

}  // namespace nvc::link
