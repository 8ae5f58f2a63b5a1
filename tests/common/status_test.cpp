/*
 * Pins down the control code values and the mapping from driver statuses to the Win32 errors that
 * programs see.
 */
#include "common/status.h"
#include "common/control_codes.h"

#include <gtest/gtest.h>

namespace nvc {
namespace {

TEST(ControlCodes, MatchTheCodesProgramsBuildFromFunctionNumbers) {
    const struct {
        std::uint32_t code, expected;
    } cases[] = {
        {IOCTL_MOUS_EEVENT, 0x000F2024},      {IOCTL_VENDOR_REQUEST, 0x000F203C},
        {IOCTL_RESET_PIPE, 0x000F2060},       {IOCTL_WAITINT, 0x000F2064},
        {IOCTL_CALIB_START, 0x000F2068},      {IOCTL_CALIB_END, 0x000F206C},
        {IOCTL_START_INT, 0x000F2070},        {IOCTL_STOP_INT, 0x000F2074},
        {IOCTL_TOUCH_DISABLE, 0x000F2078},    {IOCTL_TOUCH_ENABLE, 0x000F207C},
        {IOCTL_SET_RIGHT_BUTTON, 0x000F209C}, {IOCTL_SELECT_DEVICE, 0x000F20A0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, c.expected);
    // The size check makes any code added to kControlCodes without a row in this table fail the
    // test.
    EXPECT_EQ(std::size(kControlCodes), std::size(cases));
}

TEST(Status, DriverStatusesReachProgramsAsTheirWin32Errors) {
    EXPECT_EQ(Win32ErrorFromStatus(STATUS_CANCELLED), 995u);
    EXPECT_EQ(Win32ErrorFromStatus(STATUS_DEVICE_BUSY), 170u);
    EXPECT_EQ(Win32ErrorFromStatus(STATUS_DEVICE_NOT_CONNECTED), 1167u);
    EXPECT_EQ(Win32ErrorFromStatus(STATUS_NO_SUCH_DEVICE), 2u);
    EXPECT_EQ(Win32ErrorFromStatus(STATUS_SUCCESS), 0u);
    // A status the mapping does not know reaches programs as ERROR_MR_MID_NOT_FOUND.
    EXPECT_EQ(Win32ErrorFromStatus(NtStatus(0xC0FFEE00)), ERROR_MR_MID_NOT_FOUND);
    // STATUS_PENDING counts as success for NT_SUCCESS, so a pending request is not reported as a
    // failure.
    EXPECT_TRUE(NT_SUCCESS(STATUS_PENDING));
    EXPECT_FALSE(NT_SUCCESS(STATUS_CANCELLED));
}

}  // namespace
}  // namespace nvc
