/*
 * Checks the pure helpers of the libusb backend, which parse vendor:product ids, build vendor
 * control request types and map libusb results to USBD statuses. It then starts a real LibusbWatch
 * for an id no panel carries. The watch tests accept a host where libusb cannot start, asking only
 * for a reason then. Otherwise they check that no report arrives and that the event thread stops
 * being scheduled once idle.
 */
#include "platform/usb/libusb_backend.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/thread_switches.h"

namespace nvc::usb {
namespace {

using nvc::testing::SwitchesOfThread;

TEST(LibusbBackend, ParsesVendorAndProductIds) {
    // Hex digits are taken in either case, and the full range from 0000 to FFFF is accepted on
    // each side.
    EXPECT_EQ(ParseUsbId("2e5a:7701"), (UsbId{0x2E5A, 0x7701}));
    EXPECT_EQ(ParseUsbId("FFFF:0000"), (UsbId{0xFFFF, 0x0000}));
    // Each side must be exactly four hex digits around a single colon. Three or five digits, a
    // sign, a leading blank, a non-hex letter or another separator all give no id.
    for (const char* bad : {"", "2e5a7701", "2e5a:770", "2e5a:77011", "2e5g:7701", "+e5a:7701",
                            "2e5a-7701", " 2e5a:7701", "2e5a:-701"})
        EXPECT_FALSE(ParseUsbId(bad)) << bad;
}

TEST(LibusbBackend, ParsesListsOfIds) {
    struct Case {
        const char* text;
        // Holds the expected list, or nullopt where the whole text must be rejected.
        std::optional<std::vector<UsbId>> ids;
    };
    // Duplicates are kept in order rather than merged. An empty text, an empty entry anywhere, a
    // blank after a comma or another separator rejects the text, and one bad id fails the whole
    // list.
    const Case cases[] = {
        {"2e5a:7701", std::vector<UsbId>{{0x2E5A, 0x7701}}},
        {"2e5a:7701,2e5a:7702", std::vector<UsbId>{{0x2E5A, 0x7701}, {0x2E5A, 0x7702}}},
        {"2e5a:7701,2e5a:7701", std::vector<UsbId>{{0x2E5A, 0x7701}, {0x2E5A, 0x7701}}},
        {"", std::nullopt},
        {",", std::nullopt},
        {"2e5a:7701,", std::nullopt},
        {",2e5a:7701", std::nullopt},
        {"2e5a:7701,,2e5a:7702", std::nullopt},
        {"2e5a:7701, 2e5a:7702", std::nullopt},
        {"2e5a:7701,2e5a:77xx", std::nullopt},
        {"2e5a:7701;2e5a:7702", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseUsbIdList(c.text), c.ids) << c.text;
}

TEST(LibusbBackend, VendorRequestsGoToTheEndpointRecipient) {
    // By the USB request type byte, 0xC2 is device-to-host (0x80), vendor (0x40) and endpoint
    // recipient (0x02). The host-to-device form drops 0x80, giving 0x42.
    EXPECT_EQ(VendorEndpointRequestType(true), 0xC2);
    EXPECT_EQ(VendorEndpointRequestType(false), 0x42);
}

TEST(LibusbBackend, MapsLibusbResultsToUsbdStatus) {
    struct Case {
        int error;
        USBD_STATUS status;
    };
    // A positive result, 18 here, counts as success just like zero. Timeouts and I/O errors both
    // map to not responding, and an access error maps to a generic request failure.
    const Case errors[] = {
        {0, USBD_STATUS_SUCCESS},
        {18, USBD_STATUS_SUCCESS},
        {LIBUSB_ERROR_PIPE, USBD_STATUS_STALL_PID},
        {LIBUSB_ERROR_NO_DEVICE, USBD_STATUS_DEVICE_GONE},
        {LIBUSB_ERROR_TIMEOUT, USBD_STATUS_DEV_NOT_RESPONDING},
        {LIBUSB_ERROR_IO, USBD_STATUS_DEV_NOT_RESPONDING},
        {LIBUSB_ERROR_BUSY, USBD_STATUS_ERROR_BUSY},
        {LIBUSB_ERROR_INVALID_PARAM, USBD_STATUS_INVALID_PARAMETER},
        {LIBUSB_ERROR_OVERFLOW, USBD_STATUS_BUFFER_OVERRUN},
        {LIBUSB_ERROR_ACCESS, USBD_STATUS_REQUEST_FAILED},
    };
    for (const Case& c : errors) EXPECT_EQ(UsbdStatusFromLibusbError(c.error), c.status) << c.error;

    // Transfer statuses have their own table. Cancellation maps to USBD_STATUS_CANCELED, and error
    // and timeout share not responding as above.
    const Case transfers[] = {
        {LIBUSB_TRANSFER_COMPLETED, USBD_STATUS_SUCCESS},
        {LIBUSB_TRANSFER_CANCELLED, USBD_STATUS_CANCELED},
        {LIBUSB_TRANSFER_STALL, USBD_STATUS_STALL_PID},
        {LIBUSB_TRANSFER_NO_DEVICE, USBD_STATUS_DEVICE_GONE},
        {LIBUSB_TRANSFER_OVERFLOW, USBD_STATUS_BUFFER_OVERRUN},
        {LIBUSB_TRANSFER_ERROR, USBD_STATUS_DEV_NOT_RESPONDING},
        {LIBUSB_TRANSFER_TIMED_OUT, USBD_STATUS_DEV_NOT_RESPONDING},
    };
    for (const Case& c : transfers)
        EXPECT_EQ(UsbdStatusFromTransferStatus(c.error), c.status) << c.error;
}

TEST(LibusbBackend, WatchingForAnAbsentPanelReportsNothing) {
    // No device has vendor id 0000; panels present at start are reported before Start returns.
    // On a machine without USB access libusb may not start at all: then a reason is given.
    int reports = 0;
    std::string error;
    // Vendor and product 0000 match no device, so no callback may run while Start enumerates what
    // is present.
    auto watch = LibusbWatch::Start(
        {{0x0000, 0x0000}}, [&](const LibusbDevice&, bool) { ++reports; }, &error);
    // A null watch must come with a reason in error.
    if (!watch) {
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(reports, 0);
}

// With no panel and nothing plugged in, the event thread sleeps: a host with a real panel that
// nobody touches does not wake. A tick in its wait shows as a switch within the second.
TEST(LibusbBackend, TheEventThreadSleepsWhileNothingHappens) {
    std::string error;
    auto watch = LibusbWatch::Start(
        {{0x0000, 0x0000}}, [](const LibusbDevice&, bool) {}, &error);
    if (!watch) GTEST_SKIP() << "libusb does not start here: " << error;
    std::optional<long> before;
    // Waits up to 100 steps of 10 ms, about a second, for the named event thread to exist before
    // counting.
    for (int i = 0; i < 100 && !before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        before = SwitchesOfThread(LibusbWatch::kEventThreadName);
    }
    ASSERT_TRUE(before) << "no thread named " << LibusbWatch::kEventThreadName;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into its wait
    before = SwitchesOfThread(LibusbWatch::kEventThreadName);
    // Counts taken 1.5 s apart must match; any periodic tick in the wait would add switches
    // between them.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(SwitchesOfThread(LibusbWatch::kEventThreadName), before);
}

}  // namespace
}  // namespace nvc::usb
