// The uinput output against the kernel's own uinput, where this machine has a writable
// /dev/uinput (elsewhere the test is skipped and says so; the pipe tests still cover the
// events written). It checks the device as udev and libinput see it, reads a record back, and
// sees the device made again with the ranges of a new desktop layout.
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/output/uinput_output.h"
#include "host/output/unique_fd.h"

namespace nvc::output {
namespace {

bool Has(const std::vector<unsigned char>& bits, unsigned code) {
    return code / 8 < bits.size() && (bits[code / 8] >> (code % 8) & 1) != 0;
}

// The event node of the newest input device with our name, or an empty descriptor.
UniqueFd OpenOurEventNode() {
    UniqueFd found;
    int newest = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input")) {
        const std::string name = entry.path().filename();
        if (!name.starts_with("event")) continue;
        UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        std::array<char, 256> device{};
        if (!fd || ::ioctl(fd.get(), EVIOCGNAME(device.size() - 1), device.data()) < 0) continue;
        const int number = std::atoi(name.c_str() + 5);
        if (std::string(device.data()) == kUinputDeviceName && number > newest) {
            newest = number;
            found = std::move(fd);
        }
    }
    return found;
}

std::vector<unsigned char> Bits(int fd, unsigned type, unsigned max) {
    std::vector<unsigned char> bits(max / 8 + 1);
    EXPECT_GE(::ioctl(fd, EVIOCGBIT(type, bits.size()), bits.data()), 0);
    return bits;
}

TEST(UinputDeviceTest, IsAnAbsolutePointerOfThePanelsNameAndCarriesRecords) {
    if (::access(kUinputPath, W_OK) != 0) {
        std::printf("SKIP: %s is missing or not writable on this machine\n", kUinputPath);
        GTEST_SKIP() << kUinputPath << " is missing or not writable";
    }
    std::string error;
    const std::unique_ptr<PointerOutput> output = OpenUinputPointerOutput(kUinputPath, &error);
    ASSERT_NE(output, nullptr) << error;
    UniqueFd node;
    for (int i = 0; i < 200 && !node; ++i) {  // the node appears shortly after creation
        node = OpenOurEventNode();
        if (!node) ::usleep(10000);
    }
    ASSERT_TRUE(node) << "no /dev/input/event node named " << kUinputDeviceName;

    // What udev's input_id looks at to call it an absolute mouse, and nothing that would make
    // it a touch screen, tablet or touchpad.
    const auto keys = Bits(node.get(), EV_KEY, KEY_MAX);
    EXPECT_TRUE(Has(keys, BTN_LEFT));
    EXPECT_TRUE(Has(keys, BTN_RIGHT));
    for (const unsigned code : {BTN_TOUCH, BTN_TOOL_PEN, BTN_STYLUS, BTN_TOOL_FINGER})
        EXPECT_FALSE(Has(keys, code)) << code;
    const auto axes = Bits(node.get(), EV_ABS, ABS_MAX);
    for (const unsigned code : {ABS_X, ABS_Y}) {
        EXPECT_TRUE(Has(axes, code)) << code;
        input_absinfo info{};
        ASSERT_EQ(::ioctl(node.get(), EVIOCGABS(code), &info), 0);
        EXPECT_EQ(info.minimum, 0);
        EXPECT_EQ(info.maximum, 65535);
    }
    EXPECT_FALSE(Has(axes, ABS_MT_POSITION_X));
    std::vector<unsigned char> props(INPUT_PROP_MAX / 8 + 1);
    ASSERT_GE(::ioctl(node.get(), EVIOCGPROP(props.size()), props.data()), 0);
    EXPECT_FALSE(Has(props, INPUT_PROP_DIRECT));
    EXPECT_FALSE(Has(props, INPUT_PROP_POINTER));

    // A press at a point comes out as the position, the button and a report.
    ASSERT_TRUE(output->Deliver({0x0001, 0x0001, 1234, 4321}));
    std::vector<std::array<int, 3>> events;
    for (pollfd p{node.get(), POLLIN, 0};
         ::poll(&p, 1, 2000) > 0 && (events.empty() || events.back()[0] != EV_SYN);) {
        input_event e{};
        while (::read(node.get(), &e, sizeof e) == sizeof e)
            events.push_back({e.type, e.code, e.value});
    }
    EXPECT_EQ(events, (std::vector<std::array<int, 3>>{{EV_ABS, ABS_X, 1234},
                                                       {EV_ABS, ABS_Y, 4321},
                                                       {EV_KEY, BTN_LEFT, 1},
                                                       {EV_SYN, SYN_REPORT, 0}}));
    ASSERT_TRUE(output->Deliver({0x0001, 0x0002, 1234, 4321}));  // release, for the desktop
}

// A new desktop layout makes the device again, its axes spanning every display.
TEST(UinputDeviceTest, FollowsTheDesktopWithNewRanges) {
    if (::access(kUinputPath, W_OK) != 0) {
        std::printf("SKIP: %s is missing or not writable on this machine\n", kUinputPath);
        GTEST_SKIP() << kUinputPath << " is missing or not writable";
    }
    std::string error;
    const std::unique_ptr<PointerOutput> output = OpenUinputPointerOutput(kUinputPath, &error);
    ASSERT_NE(output, nullptr) << error;
    const std::vector<UnitRect> leftOf{{0, 0, 65535, 65535}, {-81919, 0, 0, 87380}};
    ASSERT_TRUE(output->FollowDesktop(leftOf, &error)) << error;

    // The old device may still be going and the new one may take a lower number: the node
    // wanted is the one with the new ranges.
    UniqueFd node;
    for (int i = 0; i < 200 && !node; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator("/dev/input")) {
            if (!entry.path().filename().string().starts_with("event")) continue;
            UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            std::array<char, 256> name{};
            input_absinfo x{};
            if (fd && ::ioctl(fd.get(), EVIOCGNAME(name.size() - 1), name.data()) >= 0 &&
                std::string(name.data()) == kUinputDeviceName &&
                ::ioctl(fd.get(), EVIOCGABS(ABS_X), &x) == 0 && x.minimum == -81919) {
                node = std::move(fd);
                break;
            }
        }
        if (!node) ::usleep(10000);
    }
    ASSERT_TRUE(node) << "no device with the new ranges";
    input_absinfo x{};
    input_absinfo y{};
    ASSERT_EQ(::ioctl(node.get(), EVIOCGABS(ABS_X), &x), 0);
    ASSERT_EQ(::ioctl(node.get(), EVIOCGABS(ABS_Y), &y), 0);
    EXPECT_EQ(x.maximum, 65535);
    EXPECT_EQ(y.minimum, 0);
    EXPECT_EQ(y.maximum, 87380);
}

}  // namespace
}  // namespace nvc::output
