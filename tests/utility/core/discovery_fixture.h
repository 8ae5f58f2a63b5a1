// The main window against the in-process driver stand-in, on the manual clock: the ENUM list
// in a private store, the panels' answers delivered by the test, the select and reload
// requests recorded by panel path.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>
#include <chrono>
#include <memory>

#include "common/control_codes.h"
#include "common/frames.h"
#include "tests/support/fake_control_host.h"
#include "tests/utility/core/main_window_fixture.h"
#include "utility/core/discovery.h"

namespace nvc::core::testing {

using namespace std::chrono_literals;

inline const std::string kPath1 = "USB\\Vid_1a2b&Pid_0c0d\\6&2b3c&0&1";
inline const std::string kPath2 = "USB\\Vid_1a2b&Pid_0c0d\\6&2b3c&0&2";
inline const std::string kPath3 = "USB\\Vid_1a2b&Pid_0c0d\\6&2b3c&0&3";

class DiscoveryFixture : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        device = std::make_unique<nvc::testing::FakeControlHost>();  // after the fixture's dir
        device->SetScript([this](std::uint32_t code, const std::vector<std::uint8_t>& input) {
            if (code == IOCTL_SELECT_DEVICE) {
                selects.push_back(PathOfSelect(input));
                if (failSelect && failSelect(selects.back()))
                    return nvc::testing::ControlReply{STATUS_UNSUCCESSFUL, {}};
            }
            if (code == IOCTL_CALIB_END) selects.push_back("reload");
            return nvc::testing::ControlReply{};
        });
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        device.reset();
    }

    MainWindow& Begin() {
        Start();
        window->timeText = [] { return std::string("20261213030000"); };
        return *window;
    }
    static void Enum(const std::vector<std::string>& paths) {
        PutDword(kEnumSubkey, "COUNT", static_cast<std::int32_t>(paths.size()));
        for (std::size_t i = 0; i < paths.size(); ++i)
            PutText(kEnumSubkey, std::to_string(i), paths[i]);
    }
    static std::string PathOfSelect(const std::vector<std::uint8_t>& input) {
        std::string key;
        for (std::size_t i = 0; i < input.size(); i += 2) key += static_cast<char>(input[i]);
        for (const std::string& p : {kPath1, kPath2, kPath3})
            if ("USB#" + p.substr(22) == key) return p;
        return key;
    }
    // Runs the clock until discovery waits for an information frame; false when it never does.
    bool UntilAsked(std::int64_t limitMs = 10000) {
        for (std::int64_t t = 0; t < limitMs; ++t) {
            // The reader thread's read reaches the stand-in in real time.
            if (window->Link().ReadHandle()) return device->WaitForHeldRead();
            scheduler.Advance(1);
        }
        return false;
    }
    // The asked panel answers with `model`.
    void Answer(std::string_view model, std::uint8_t version = 2, std::uint16_t sum = 0x1234) {
        ASSERT_TRUE(UntilAsked());
        const auto frame = EncodeInformationFrame(version, sum, model);
        device->QueueFrame({frame.begin(), frame.end()});
        ASSERT_EQ(window->Port().WaitAndDispatch(2000ms), 1u);
        scheduler.Advance(1);
    }
    // Runs the clock until discovery is idle again (state 0, nothing waiting).
    void UntilIdle() {
        for (int t = 0; t < 10000; ++t) {
            scheduler.Advance(1);
            if (window->SearchMode() == SEARCH_DEFAULT && !window->Link().ReadHandle() &&
                window->Link().SendQueueLength() == 0)
                return;
        }
        FAIL() << "discovery never came back to idle";
    }
    std::vector<std::string> Row(int row) const {
        std::vector<std::string> texts;
        const QTreeWidgetItem* item = window->DeviceList().topLevelItem(row);
        if (!item) return texts;
        for (int c = 0; c < 7; ++c) texts.push_back(item->text(c).toStdString());
        return texts;
    }
    int Rows() const { return window->DeviceList().topLevelItemCount(); }
    bool ShownActive(int row) const {
        const QTreeWidgetItem* item = window->DeviceList().topLevelItem(row);
        return item->font(0).bold() && item->foreground(0).color() == QColor(255, 0, 0);
    }
    std::string ActiveLabel() const {
        return Find<QLabel>("la_ActiveDevice")->text().toStdString();
    }
    const cDeviceInfo& Panel(std::size_t i) const { return window->Panels().items.at(i); }

    std::unique_ptr<nvc::testing::FakeControlHost> device;
    std::vector<std::string> selects;
    std::function<bool(const std::string&)> failSelect;
};

}  // namespace nvc::core::testing
