// A stand-in for the main window the device link talks to: a manual clock, a message port the
// test pumps, and a record of everything the link shows or asks for.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/setting_values.h"
#include "platform/ui/message_port.h"
#include "platform/ui/scheduler.h"
#include "utility/link/link_host.h"

namespace nvc::link::testing {

struct Panel {
    std::string hw;
    std::string key;
    std::string model;
    std::uint8_t version = 0;
    std::uint16_t checksum = 0;
    std::int16_t retry = 0;
};

// Implements LinkHost by recording each argument in a public field or returning one, so a test
// sets state before calling the link and inspects it afterwards. Time moves only when Pause
// advances scheduler. Posted messages run only inside DoEvents and Pause.
class FakeMainWindow final : public LinkHost {
  public:
    FakeMainWindow() {
        // The search timer counts a tick and then disables itself, so each firing leaves it off
        // until the link turns it on again.
        search.OnTick([this] {
            ++searchTicks;
            search.SetEnabled(false);
        });
    }

    // Runs the test hook first, then drains posted messages without moving the clock.
    void DoEvents() override {
        if (onDoEvents) onDoEvents();
        port.Dispatch();
    }
    // Records the wait and runs the hook before the clock moves. It then advances exactly ms and
    // dispatches, so a 50 ms pause fires timers due within 50 ms and handles posted replies before
    // returning.
    void Pause(std::int32_t ms) override {
        pauses.push_back(ms);
        if (onPause) onPause(ms);
        scheduler.Advance(ms);
        port.Dispatch();
    }
    texts::Language TextLanguage() const override { return language; }
    void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void SetActiveDeviceLabel(const std::string& text) override { label = text; }
    void ShowMessageBox(const std::string& text) override { boxes.push_back(text); }
    std::int32_t ShowMsgForm(const std::string& text, std::int16_t, std::int32_t delayMs,
                             bool modal) override {
        // Encodes each call as text|delay, with |modal appended when modal, e.g. ("Wait", 500,
        // true) gives "Wait|500|modal". The second argument is dropped and the result is always 0.
        msgForms.push_back(text + "|" + std::to_string(delayMs) + (modal ? "|modal" : ""));
        return 0;
    }
    ui::Timer& SearchTimer() override { return search; }
    void SetSearchMode(std::int16_t mode) override { searchMode = mode; }
    std::int16_t ActiveDevice() const override { return active; }
    std::int16_t CurIoDevice() const override { return current; }
    std::size_t DeviceCount() const override { return panels.size(); }
    // An index outside panels gives nullopt instead of throwing; all three lookups share Valid.
    std::optional<std::string> HwInputString(std::int16_t i) const override {
        return Valid(i) ? std::optional(panels[i].hw) : std::nullopt;
    }
    std::optional<std::string> ModelName(std::int16_t i) const override {
        return Valid(i) ? std::optional(panels[i].model) : std::nullopt;
    }
    std::optional<std::string> DeviceKey(std::int16_t i) const override {
        return Valid(i) ? std::optional(panels[i].key) : std::nullopt;
    }
    bool StoreInformation(std::int16_t i, const InformationFrame& info) override {
        // storeFails makes the store fail even for a valid index. A failed store writes nothing.
        if (!Valid(i) || storeFails) return false;
        panels[i].model = info.modelName;
        panels[i].version = info.version;
        panels[i].checksum = info.checksum;
        return true;
    }
    void SetRetryCount(std::int16_t i, std::int16_t count) override {
        if (Valid(i)) panels[i].retry = count;
    }
    std::size_t ListRowCount() const override { return rowKeys.size(); }
    // at throws for a row past rowKeys.
    std::string ListRowKey(std::size_t row) const override { return rowKeys.at(row); }
    void SetListRowStatus(std::size_t row, const std::string& text) override {
        // Grows rowStatus to match rowKeys on write, so unwritten rows read as empty strings.
        // Three keys and a write to row 0 give {"yes", "", ""}. Until some write happens,
        // rowStatus stays empty.
        rowStatus.resize(rowKeys.size());
        rowStatus.at(row) = text;
    }
    void UnloadCalibrationScreen() override { ++calibUnloads; }
    void UpdateTouchData(const std::vector<std::uint8_t>& frame) override {
        touchFrames.push_back(frame);
    }
    std::int16_t BtnSel() const override { return btnSel; }
    void MouseBtnSelect(std::int16_t sel, bool isSend) override {
        btnSelects.emplace_back(sel, isSend);
        // Stored so that BtnSel returns the link's last selection.
        btnSel = sel;
    }
    void EndProcess() override { ++endProcess; }

    // One panel with a proper instance path, listed in row 1.
    void AddPanel(std::string model = "") {
        // The index n ends both the instance path and the key, so each added panel is distinct.
        // The row key is appended in the same order, so row i matches panel i until a test
        // rewrites rowKeys.
        const auto n = std::to_string(panels.size());
        panels.push_back({"USB\\Vid_1a2b&Pid_0c0d\\6&2b3c&0&" + n, "2026121222000" + n, model});
        rowKeys.push_back(panels.back().key);
    }

    ui::ManualScheduler scheduler;
    ui::MessagePort port;
    ui::Timer search{scheduler};
    int searchTicks = 0;
    std::int16_t searchMode = SEARCH_DEFAULT;
    // -1 means no panel; Valid rejects negative indices, so lookups on it return nullopt.
    std::int16_t active = -1;
    std::int16_t current = -1;
    std::vector<Panel> panels;
    std::vector<std::string> rowKeys;
    std::vector<std::string> rowStatus;
    bool storeFails = false;
    texts::Language language;
    std::vector<std::string> statusTexts;
    std::string label;
    std::vector<std::string> boxes;
    std::vector<std::string> msgForms;
    std::vector<std::int32_t> pauses;
    std::vector<std::vector<std::uint8_t>> touchFrames;
    int calibUnloads = 0;
    std::int16_t btnSel = button_select::kLeft;
    std::vector<std::pair<std::int16_t, bool>> btnSelects;
    int endProcess = 0;
    // Optional hooks; an empty function means no action.
    std::function<void(std::int32_t)> onPause;
    std::function<void()> onDoEvents;

  private:
    // The sign check comes before the cast, so a negative index cannot wrap to a large size_t.
    bool Valid(std::int16_t i) const {
        return i >= 0 && static_cast<std::size_t>(i) < panels.size();
    }
};

}  // namespace nvc::link::testing
