/*
 * Drives the simulated USB bus the way a function driver would. The fixture attaches a simulated
 * panel, reads and selects its configuration, then sends interrupt-in transfers through reused
 * IRPs. Time moves only when a test advances the manual clock or calls the backend's Poll, so each
 * test decides when the panel produces data and when pending transfers complete. The fixture's
 * destructor removes the device and then checks that no pool tagged USBD remains. A last test
 * repeats the transfer path on the real clock, where cancels race the poller's timer thread.
 */
#include "platform/usb/bus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/control_codes.h"
#include "common/frames.h"
#include "platform/kernel/kernel.h"
#include "platform/usb/usbd.h"
#include "sim/usb_backend.h"
#include "sim/usb_poller.h"
#include "tests/support/kernel_test.h"

namespace nvc::usb {
namespace {

using namespace nvc::kernel;
using Bytes = std::vector<std::uint8_t>;

// Parses a gesture script and takes its GestureScript alternative. std::get throws
// std::bad_variant_access if parsing yields the other alternative, so a bad script fails the test
// by exception.
sim::GestureScript Script(std::string_view text) {
    return std::get<sim::GestureScript>(sim::ParseGestureScript(text));
}

// One reused request carrying interrupt transfers, completed into a completion routine that
// keeps the request, as a function driver's reader does.
struct InterruptReader {
    // The IRP gets one stack location per driver in the device's stack and is not charged to
    // quota. It is reused across every Start and freed only by the destructor.
    explicit InterruptReader(PDEVICE_OBJECT device)
        : device(device), irp(IoAllocateIrp(device->StackSize, FALSE)) {}
    ~InterruptReader() { IoFreeIrp(irp); }

    // Rearms the one IRP for a new interrupt-in read into buffer. The default length of 8 matches
    // the pipe's 8-byte maximum packet. USBD_SHORT_TRANSFER_OK lets a shorter packet succeed, such
    // as the 2-byte tail in InformationFrameArrivesOverSeveralTransfers. After the call, returned
    // holds STATUS_PENDING when the bus queued the transfer.
    void Start(USBD_PIPE_HANDLE pipe, std::uint32_t length = 8) {
        // Resets the IRP so it can be sent again. Its status starts as STATUS_NOT_SUPPORTED until
        // a driver sets it.
        IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
        UsbBuildInterruptOrBulkTransferRequest(
            &urb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), pipe, buffer.data(), nullptr, length,
            USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = &urb;
        // The three TRUEs call Done on success, error and cancel, so every ending is recorded.
        IoSetCompletionRoutine(irp, &Done, this, TRUE, TRUE, TRUE);
        // Cleared before the call because Done can run inside IoCallDriver, for example after an
        // unplug or when the IRP was already cancelled.
        done = false;
        returned = IoCallDriver(device, irp);
    }

    // Records how the bus ended the transfer. Returning STATUS_MORE_PROCESSING_REQUIRED stops
    // completion there, so the IRP stays with the reader for the next Start or the destructor.
    // completions lets tests check that a cancel ends the transfer exactly once.
    static NTSTATUS Done(PDEVICE_OBJECT, PIRP irp, PVOID context) {
        auto* self = static_cast<InterruptReader*>(context);
        self->done = true;
        ++self->completions;
        self->status = irp->IoStatus.Status;
        // Tests expect DISPATCH_LEVEL here when the poller's DPC completes the transfer.
        self->irql = KeGetCurrentIrql();
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    // The bus rewrites TransferBufferLength with the count actually received, so the copy stops
    // there, e.g. at 2 bytes for a short packet, rather than at the 300-byte buffer size.
    Bytes Received() const {
        auto n = urb.UrbBulkOrInterruptTransfer.TransferBufferLength;
        return Bytes(buffer.begin(), buffer.begin() + n);
    }

    PDEVICE_OBJECT device;
    PIRP irp;
    URB urb{};
    // 300 bytes is larger than the 256-byte maximum transfer size that Configure asks for, so any
    // accepted length fits.
    std::vector<std::uint8_t> buffer = Bytes(300);
    NTSTATUS returned = 0;
    bool done = false;
    int completions = 0;
    NTSTATUS status = 0;
    KIRQL irql = 0;
};

// Checking mode fails the test on any broken kernel rule (an IRP completed twice, pool left
// behind, a pending request on a deleted device); the clock is manual.
class BusTest : public kernel::testing::KernelTest {
  protected:
    // A subclass may pass its own panel configuration. The bus expands the short instance id into
    // the full instance path checked in DeviceDescriptorAndInstancePath.
    explicit BusTest(const sim::PanelConfig& config = {}) : backend(config) {
        device = bus.Attach(backend, u"5&1a2b&0&1");
    }
    ~BusTest() override {
        // Runs before the pool check, so any transfer still pending is ended first and its pool
        // can be accounted for.
        bus.Remove(device);
        EXPECT_TRUE(CheckPoolClean(MakePoolTag("USBD"), "test"));
    }

    // Sends a block synchronously, as a function driver's SubmitUrbSync does.
    NTSTATUS Submit(URB* urb) {
        // The event and status block live on this stack frame. The I/O manager sets them when the
        // built IRP completes, and the IRP itself is never freed here.
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        IO_STATUS_BLOCK iosb{};
        // TRUE builds an internal device control request, which is the major function the bus
        // serves URBs on.
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, device, nullptr, 0,
                                                 nullptr, 0, TRUE, &event, &iosb);
        // The bus reads the URB from Argument1 of its own stack location.
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
        NTSTATUS status = IoCallDriver(device, irp);
        // If the bus did not pend the request, its returned status is final and the event is never
        // waited on.
        if (status == STATUS_PENDING) {
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
            status = iosb.Status;
        }
        return status;
    }

    // Index 0 and language id 0. Afterwards out is shrunk to the length the bus reported, so
    // callers see the real descriptor size. For example, an 18-byte device descriptor leaves out
    // at 18.
    NTSTATUS ReadDescriptor(std::uint8_t type, Bytes& out) {
        URB urb;
        UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST), type, 0, 0,
                                     out.data(), nullptr, static_cast<std::uint32_t>(out.size()),
                                     nullptr);
        NTSTATUS status = Submit(&urb);
        out.resize(urb.UrbControlDescriptorRequest.TransferBufferLength);
        return status;
    }

    // Reads the configuration (twice when it is longer than a first 521-byte read) and selects
    // it; returns the interrupt pipe.
    USBD_PIPE_HANDLE Configure() {
        Bytes config(521);
        EXPECT_EQ(ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, config), STATUS_SUCCESS);
        // Bytes 2 and 3 hold wTotalLength, little-endian. For example, 0x58 and 0x02 give 600,
        // which is more than 521, so the whole descriptor is read again at full size.
        std::size_t total = config[2] | config[3] << 8;
        if (total > 521) {
            config.assign(total, 0);
            EXPECT_EQ(ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, config), STATUS_SUCCESS);
            EXPECT_EQ(config.size(), total);
        }
        // Kept in the fixture because the select block points into this storage and the bus parses
        // it on submit. SelectionRefusesEntriesThatDoNotFitTheBlock also reuses it later.
        configuration = config;
        auto* descriptor = reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(configuration.data());
        // The -1 arguments match any interface number, alternate setting, class, subclass and
        // protocol.
        EXPECT_NE(USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, -1, -1, -1, -1, -1),
                  nullptr);
        std::uint16_t size = 0;
        // Allocates the block from pool. The pipe information is copied out below before the block
        // is freed.
        URB* select = USBD_CreateConfigurationRequest(descriptor, &size);
        if (select == nullptr) {
            ADD_FAILURE() << "no select-configuration block";
            return nullptr;
        }
        USBD_INTERFACE_INFORMATION& itf = select->UrbSelectConfiguration.Interface;
        EXPECT_EQ(itf.NumberOfPipes, 1u);
        // The bus keeps this 256-byte limit and later refuses longer transfers, e.g. 257 in
        // MalformedBlocksAreRefused.
        itf.Pipes[0].MaximumTransferSize = 256;
        EXPECT_EQ(Submit(select), STATUS_SUCCESS);
        EXPECT_EQ(select->UrbHeader.Status, USBD_STATUS_SUCCESS);
        EXPECT_NE(select->UrbSelectConfiguration.ConfigurationHandle, nullptr);
        USBD_PIPE_INFORMATION pipe = itf.Pipes[0];
        ExFreePool(select);
        EXPECT_EQ(pipe.EndpointAddress, 0x81);
        EXPECT_EQ(pipe.PipeType, UsbdPipeTypeInterrupt);
        EXPECT_EQ(pipe.MaximumPacketSize, 8);
        EXPECT_EQ(pipe.MaximumTransferSize, 256u);
        return pipe.PipeHandle;
    }

    // Sends a vendor request to the endpoint recipient and reads the reply into scratch, so length
    // must stay within its 24 bytes. The tests then read the command's answer as data on the
    // interrupt pipe.
    NTSTATUS Vendor(std::uint8_t request, std::uint32_t length, URB* urb) {
        UsbBuildVendorRequest(urb, URB_FUNCTION_VENDOR_ENDPOINT,
                              sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                              USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0, request, 0, 0,
                              scratch, nullptr, length, nullptr);
        return Submit(urb);
    }

    // Built by hand from a zeroed URB. It clears a stall so the next transfer can succeed. Once
    // the device is deconfigured, the old handle is refused with STATUS_INVALID_PARAMETER.
    NTSTATUS ResetPipe(USBD_PIPE_HANDLE pipe) {
        URB urb{};
        urb.UrbPipeRequest.Hdr.Length = sizeof(URB_PIPE_REQUEST);
        urb.UrbPipeRequest.Hdr.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
        urb.UrbPipeRequest.PipeHandle = pipe;
        return Submit(&urb);
    }

    SimBackend backend;
    UsbBus bus;
    PDEVICE_OBJECT device = nullptr;
    Bytes configuration;
    std::uint8_t scratch[24] = {};
};

TEST_F(BusTest, DeviceDescriptorAndInstancePath) {
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->InstancePath, u"USB\\Vid_2e5a&Pid_7701\\5&1a2b&0&1");
    Bytes d(18);
    // A device descriptor is 18 bytes, and the bus returns it whole.
    ASSERT_EQ(ReadDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, d), STATUS_SUCCESS);
    ASSERT_EQ(d.size(), 18u);
    EXPECT_EQ(d[1], USB_DEVICE_DESCRIPTOR_TYPE);
    Bytes none(18);
    // The bus has no string descriptor to give at index 0 and fails the request.
    EXPECT_EQ(ReadDescriptor(USB_STRING_DESCRIPTOR_TYPE, none), STATUS_UNSUCCESSFUL);
}

// SimPoller ties the backend's polling to the manual clock, so transfers complete only as the
// clock advances.
TEST_F(BusTest, InformationFrameArrivesOverSeveralTransfers) {
    USBD_PIPE_HANDLE pipe = Configure();
    SimPoller poller(backend);
    InterruptReader reader(device);
    reader.Start(pipe);
    EXPECT_EQ(reader.returned, STATUS_PENDING);
    clock.Advance(5);
    EXPECT_FALSE(reader.done);  // nothing to send yet

    URB urb;
    // The command gives the panel something to send on the interrupt pipe.
    ASSERT_EQ(Vendor(0x55, 1, &urb), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_SUCCESS);
    std::vector<Bytes> transfers;
    // Advances 1 ms at a time for at most 10 ms. Each completed transfer is collected and the
    // reader restarted, and the loop stops after three transfers.
    for (int ms = 0; ms < 10 && transfers.size() < 3; ++ms) {
        clock.Advance(1);
        if (!reader.done) continue;
        EXPECT_EQ(reader.status, STATUS_SUCCESS);
        EXPECT_EQ(reader.irql, DISPATCH_LEVEL);
        transfers.push_back(reader.Received());
        reader.Start(pipe);
    }
    ASSERT_EQ(transfers.size(), 3u);
    EXPECT_EQ(transfers[0].size(), 8u);
    EXPECT_EQ(transfers[1].size(), 8u);
    // 8 + 8 + 2 = 18 bytes: the frame is split at the 8-byte maximum packet, and the short last
    // piece is allowed by USBD_SHORT_TRANSFER_OK.
    EXPECT_EQ(transfers[2].size(), 2u);
    Bytes frame;
    for (auto& t : transfers) frame.insert(frame.end(), t.begin(), t.end());
    EXPECT_EQ(DecodeInformationFrame(frame), (InformationFrame{2, 0x1234, "TR1234"}));
    // Ends the restarted read, which would otherwise still be pending when the fixture removes the
    // device.
    IoCancelIrp(reader.irp);
    EXPECT_EQ(reader.status, STATUS_CANCELLED);
}

// There is no poller here; each backend.Poll call is a single step at the given time.
TEST_F(BusTest, TouchReportsSpanTransfers) {
    USBD_PIPE_HANDLE pipe = Configure();
    backend.WithPanel(
        [](sim::SimulatedPanel& p) { p.Play(Script("screen 10 10\nhold 0 0 30"), 0); });
    // Let three reports queue up before the first transfer asks for them.
    backend.Poll(0);
    backend.Poll(10);
    backend.Poll(20);
    InterruptReader reader(device);
    std::vector<Bytes> transfers;
    for (int i = 0; i < 2; ++i) {
        reader.Start(pipe);
        // No new report is added at the same time (the 15 bytes read are three 5-byte reports),
        // but the poll hands queued bytes to the transfer just started.
        backend.Poll(20);
        ASSERT_TRUE(reader.done);
        transfers.push_back(reader.Received());
    }
    // Reads are 8 bytes and reports are 5, so reports straddle transfers. The first read holds one
    // report plus 3 bytes of the next, and the second read holds the remaining 2 bytes plus the
    // third report, 7 bytes in all.
    EXPECT_EQ(transfers[0], (Bytes{0xC0, 121, 0, 0x7B, 3, 0xC1, 121, 0}));
    EXPECT_EQ(transfers[1], (Bytes{0x7B, 3, 0xC1, 121, 0, 0x7B, 3}));
}

TEST_F(BusTest, CancelEndsAPendingTransferOnceAndTheRequestCanBeReused) {
    USBD_PIPE_HANDLE pipe = Configure();
    InterruptReader reader(device);
    reader.Start(pipe);
    ASSERT_FALSE(reader.done);
    // IoCancelIrp returns TRUE because the bus set a cancel routine, and Done runs before
    // IoCancelIrp returns.
    EXPECT_TRUE(IoCancelIrp(reader.irp));
    EXPECT_TRUE(reader.done);
    EXPECT_EQ(reader.completions, 1);
    EXPECT_EQ(reader.status, STATUS_CANCELLED);
    EXPECT_EQ(reader.urb.UrbHeader.Status, USBD_STATUS_CANCELED);
    // The transfer has already ended, so there is no cancel routine and no second completion.
    EXPECT_FALSE(IoCancelIrp(reader.irp));  // nothing left to cancel
    EXPECT_EQ(reader.completions, 1);

    URB urb;
    // The status is not checked here; the poll below shows whether the answer reached the reused
    // IRP.
    Vendor(0x55, 1, &urb);
    reader.Start(pipe);
    backend.Poll(1);
    EXPECT_EQ(reader.status, STATUS_SUCCESS);
    EXPECT_EQ(reader.Received().size(), 8u);
}

TEST_F(BusTest, ARequestCancelledBeforeItArrivesIsCancelledAtOnce) {
    USBD_PIPE_HANDLE pipe = Configure();
    InterruptReader reader(device);
    // Cancel is set after IoReuseIrp, because reuse clears the flag.
    IoReuseIrp(reader.irp, STATUS_SUCCESS);
    reader.irp->Cancel = TRUE;  // IoCancelIrp came before the request was sent
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(reader.irp);
    UsbBuildInterruptOrBulkTransferRequest(&reader.urb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipe, reader.buffer.data(), nullptr, 8,
                                           USBD_TRANSFER_DIRECTION_IN, nullptr);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = &reader.urb;
    IoSetCompletionRoutine(reader.irp, &InterruptReader::Done, &reader, TRUE, TRUE, TRUE);
    // The bus still reports STATUS_PENDING, but the completion has already run by the time
    // IoCallDriver returns.
    EXPECT_EQ(IoCallDriver(device, reader.irp), STATUS_PENDING);
    EXPECT_EQ(reader.status, STATUS_CANCELLED);
    EXPECT_EQ(reader.completions, 1);
}

// A stall fails the pending read. Once the pipe is reset, the command's answer still arrives
// without a new command.
TEST_F(BusTest, StallFailsTheTransferUntilThePipeIsReset) {
    USBD_PIPE_HANDLE pipe = Configure();
    InterruptReader reader(device);
    reader.Start(pipe);
    backend.WithPanel([](sim::SimulatedPanel& p) {
        p.Stall();
        p.VendorCommand({.request = 0x55, .length = 1});
    });
    backend.Poll(1);
    EXPECT_EQ(reader.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(reader.urb.UrbHeader.Status, USBD_STATUS_STALL_PID);
    EXPECT_EQ(ResetPipe(pipe), STATUS_SUCCESS);
    reader.Start(pipe);
    backend.Poll(2);
    EXPECT_EQ(reader.status, STATUS_SUCCESS);
    EXPECT_EQ(reader.Received().size(), 8u);
}

// The pending interrupt read and the control request report the lost panel with different URB
// statuses, as checked below.
TEST_F(BusTest, NotRespondingIsReportedAsTheDriverExpects) {
    USBD_PIPE_HANDLE pipe = Configure();
    InterruptReader reader(device);
    reader.Start(pipe);
    backend.WithPanel([](sim::SimulatedPanel& p) { p.SetResponding(false); });
    backend.Poll(1);
    EXPECT_EQ(reader.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(reader.urb.UrbHeader.Status, NtStatus(0xC0000005));
    URB urb;
    EXPECT_EQ(Vendor(0x55, 1, &urb), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_DEV_NOT_RESPONDING);
}

// The unplug handler runs once during the poll that notices the removal.
TEST_F(BusTest, UnplugInTheMiddleOfATransfer) {
    USBD_PIPE_HANDLE pipe = Configure();
    int unplugs = 0;
    backend.OnUnplug([&] { ++unplugs; });
    InterruptReader reader(device);
    reader.Start(pipe);
    backend.WithPanel([](sim::SimulatedPanel& p) { p.Unplug(); });
    backend.Poll(1);
    EXPECT_EQ(unplugs, 1);
    EXPECT_EQ(reader.status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(reader.urb.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    // No poll is needed: after the unplug, the bus completes new transfers inside IoCallDriver,
    // and descriptor reads and pipe resets fail the same way.
    reader.Start(pipe);
    EXPECT_EQ(reader.status, STATUS_DEVICE_NOT_CONNECTED);
    Bytes d(18);
    EXPECT_EQ(ReadDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, d), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(ResetPipe(pipe), STATUS_DEVICE_NOT_CONNECTED);
}

// busy keeps a transfer pending on the pipe throughout, which is the only thing that makes the
// pipe-busy case fail. Each case starts from a well-formed 8-byte read on the configured pipe and
// spoils one field. The cases after pipe-busy still get their own status, so the bus checks those
// fields before the pipe's busy state.
TEST_F(BusTest, MalformedBlocksAreRefused) {
    USBD_PIPE_HANDLE pipe = Configure();
    InterruptReader busy(device);
    busy.Start(pipe);
    struct Case {
        const char* what;
        void (*spoil)(URB&, USBD_PIPE_HANDLE);
        USBD_STATUS status;
    };
    // unknown pipe uses the URB's own address as a handle the bus never issued, and chained links
    // the URB to itself.
    const Case cases[] = {
        {"unknown function", [](URB& u, USBD_PIPE_HANDLE) { u.UrbHeader.Function = 0x0077; },
         USBD_STATUS_INVALID_URB_FUNCTION},
        {"32-bit length", [](URB& u, USBD_PIPE_HANDLE) { u.UrbHeader.Length = 72; },
         USBD_STATUS_INVALID_PARAMETER},
        {"unknown pipe",
         [](URB& u, USBD_PIPE_HANDLE) { u.UrbBulkOrInterruptTransfer.PipeHandle = &u; },
         USBD_STATUS_INVALID_PIPE_HANDLE},
        {"pipe busy", [](URB&, USBD_PIPE_HANDLE) {}, USBD_STATUS_ERROR_BUSY},
        {"no buffer",
         [](URB& u, USBD_PIPE_HANDLE) { u.UrbBulkOrInterruptTransfer.TransferBuffer = nullptr; },
         USBD_STATUS_INVALID_PARAMETER},
        {"zero length",
         [](URB& u, USBD_PIPE_HANDLE) { u.UrbBulkOrInterruptTransfer.TransferBufferLength = 0; },
         USBD_STATUS_INVALID_PARAMETER},
        {"beyond the pipe's transfer size",
         [](URB& u, USBD_PIPE_HANDLE) { u.UrbBulkOrInterruptTransfer.TransferBufferLength = 257; },
         USBD_STATUS_INVALID_PARAMETER},
        {"chained", [](URB& u, USBD_PIPE_HANDLE) { u.UrbBulkOrInterruptTransfer.UrbLink = &u; },
         USBD_STATUS_INVALID_PARAMETER},
    };
    std::uint8_t buffer[300];
    for (const Case& c : cases) {
        URB urb;
        UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER), pipe,
                                               buffer, nullptr, 8, USBD_TRANSFER_DIRECTION_IN,
                                               nullptr);
        c.spoil(urb, pipe);
        // The NT status must be the mapping of the USBD status, and the URB header must carry the
        // USBD status itself.
        EXPECT_EQ(Submit(&urb), NtStatusFromUsbd(c.status)) << c.what;
        EXPECT_EQ(urb.UrbHeader.Status, c.status) << c.what;
    }
    // With no URB there is nowhere to write a USBD status, so only the NT status is checked.
    EXPECT_EQ(Submit(nullptr), STATUS_INVALID_PARAMETER);
    IoCancelIrp(busy.irp);
}

// A select-configuration block with no configuration descriptor deconfigures the device. It is
// refused with STATUS_DEVICE_BUSY while a transfer is pending, and succeeds after the cancel.
TEST_F(BusTest, DeconfiguringWaitsForTransfersAndInvalidatesThePipe) {
    USBD_PIPE_HANDLE pipe = Configure();
    URB urb{};
    urb.UrbSelectConfiguration.Hdr.Length = sizeof(URB_SELECT_CONFIGURATION);
    urb.UrbSelectConfiguration.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    InterruptReader reader(device);
    reader.Start(pipe);
    EXPECT_EQ(Submit(&urb), STATUS_DEVICE_BUSY);
    IoCancelIrp(reader.irp);
    EXPECT_EQ(Submit(&urb), STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbSelectConfiguration.ConfigurationHandle, nullptr);
    // The pipe handle from Configure is no longer recognised after deconfiguration.
    EXPECT_EQ(ResetPipe(pipe), STATUS_INVALID_PARAMETER);
}

TEST_F(BusTest, SelectionRefusesEntriesThatDoNotFitTheBlock) {
    Configure();
    auto* descriptor = reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(configuration.data());
    std::uint16_t size = 0;
    URB* select = USBD_CreateConfigurationRequest(descriptor, &size);
    ASSERT_NE(select, nullptr);
    // This length claims far more than the block holds.
    select->UrbSelectConfiguration.Interface.Length = 0xFFF0;
    EXPECT_EQ(Submit(select), STATUS_INVALID_PARAMETER);
    // GET_USBD_INTERFACE_SIZE(1) is the entry size for one pipe, which is what the panel's
    // interface has. Interface number 3 does not exist in the configuration.
    select->UrbSelectConfiguration.Interface.Length = GET_USBD_INTERFACE_SIZE(1);
    select->UrbSelectConfiguration.Interface.InterfaceNumber = 3;
    EXPECT_EQ(Submit(select), STATUS_INVALID_PARAMETER);
    ExFreePool(select);
}

TEST_F(BusTest, PlugAndPlayRequestsSucceed) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    // Seeds STATUS_NOT_SUPPORTED, so a request the bus leaves alone returns that status unchanged.
    IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_START_DEVICE;
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_SUCCESS);
    IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
    next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = 0x09;  // a query the bus leaves alone
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_NOT_SUPPORTED);
    IoFreeIrp(irp);
}

TEST_F(BusTest, RemovingTheDeviceEndsAPendingTransfer) {
    USBD_PIPE_HANDLE pipe = Configure();
    InterruptReader reader(device);
    reader.Start(pipe);
    // Removing the device cancels the pending transfer.
    bus.Remove(device);
    EXPECT_EQ(reader.status, STATUS_CANCELLED);
    // Cleared so the fixture's destructor does not remove the same device again.
    device = nullptr;
}

// Pads the panel's configuration descriptor to 600 bytes, more than Configure's first 521-byte
// read.
class LongConfigurationBusTest : public BusTest {
  protected:
    static sim::PanelConfig Long() {
        sim::PanelConfig c;
        c.descriptors.configurationLength = 600;
        return c;
    }
    LongConfigurationBusTest() : BusTest(Long()) {}
};

TEST_F(LongConfigurationBusTest, A600ByteConfigurationIsReadTwiceAndSelected) {
    Bytes first(521);
    ASSERT_EQ(ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, first), STATUS_SUCCESS);
    EXPECT_EQ(first.size(), 521u);
    // The first read is cut to 521 bytes, yet wTotalLength still says 600, which makes Configure
    // read again.
    EXPECT_EQ(first[2] | first[3] << 8, 600);
    USBD_PIPE_HANDLE pipe = Configure();
    EXPECT_EQ(configuration.size(), 600u);
    EXPECT_NE(pipe, nullptr);
}

class GesturePlaybackTest : public BusTest {};

TEST_F(GesturePlaybackTest, AScriptPlaysOnTheManualClock) {
    USBD_PIPE_HANDLE pipe = Configure();
    backend.WithPanel([&](sim::SimulatedPanel& p) {
        // The script waits 10 ms and then drags corner to corner over 100 ms, so the 200 ms loop
        // below covers all of it.
        p.Play(Script("screen 1024 768\nwait 10\ndrag 0 0 1023 767 100\n"), clock.Now() / 10'000);
    });
    SimPoller poller(backend);
    InterruptReader reader(device);
    reader.Start(pipe);
    Bytes stream;
    // Each completed read is appended to one stream and the reader restarted, so reports split
    // across reads join up again.
    for (int ms = 0; ms < 200; ++ms) {
        clock.Advance(1);
        if (!reader.done) continue;
        Bytes got = reader.Received();
        stream.insert(stream.end(), got.begin(), got.end());
        reader.Start(pipe);
    }
    ASSERT_EQ(stream.size() % kTouchReportLength, 0u);
    std::vector<TouchReport> reports;
    for (std::size_t i = 0; i < stream.size(); i += kTouchReportLength)
        reports.push_back(*DecodeTouchReport(std::span(stream).subspan(i, kTouchReportLength)));
    ASSERT_EQ(reports.size(), 11u);  // press, 9 moves, release
    // The panel samples on its own 10 ms grid, here 1 ms into the drag.
    EXPECT_EQ(reports.front(), (TouchReport{kTouchPress, 129, 883}));
    EXPECT_EQ(reports.back().status, kTouchRelease);
    EXPECT_GT(reports.back().x, 800);  // near the right edge, 90 ms into 100
    EXPECT_LT(reports.back().y, 250);
    IoCancelIrp(reader.irp);
}

// An idle panel is not polled: the poll timer rests until something gives it work (a script,
// a command, a new transfer), and rests again once that is done.
TEST_F(GesturePlaybackTest, PollingRestsWhileThePanelHasNothingToDo) {
    USBD_PIPE_HANDLE pipe = Configure();
    SimPoller poller(backend);
    InterruptReader reader(device);
    reader.Start(pipe);
    clock.Advance(5);
    // Even with a read pending, the poller has armed no timer.
    EXPECT_EQ(clock.PendingTimers(), 0u) << "idle panel still polled";

    backend.WithPanel([&](sim::SimulatedPanel& p) {
        p.Play(Script("screen 1024 768\ntap 10 10"), clock.Now() / 10'000);
    });
    // Playing a script arms exactly one poll timer.
    EXPECT_EQ(clock.PendingTimers(), 1u) << "a script did not restart polling";
    int transfers = 0;
    for (int ms = 0; ms < 100; ++ms) {
        clock.Advance(1);
        if (!reader.done) continue;
        ++transfers;
        reader.Start(pipe);
    }
    EXPECT_GT(transfers, 0);
    // The tap's reports have been delivered and the reader is pending again, yet no timer remains.
    EXPECT_EQ(clock.PendingTimers(), 0u) << "polling went on after the tap";

    URB urb;
    ASSERT_EQ(Vendor(0x55, 1, &urb), STATUS_SUCCESS);
    // One millisecond after the command its answer has been delivered, so the command rearmed
    // polling.
    clock.Advance(1);
    EXPECT_TRUE(reader.done) << "a command's answer did not restart polling";
    IoCancelIrp(reader.irp);
}

}  // namespace
}  // namespace nvc::usb

namespace nvc::usb {
namespace {

// The same bus on the real clock: the poller's DPC runs on the timer thread and completes the
// transfer there while the test thread waits (bounded) or cancels.
TEST(BusOnRealClock, TransfersCompleteFromTheTimerThreadAndCancelRaceFree) {
    // Checking mode holds for this test's scope, since there is no fixture here.
    kernel::testing::FailOnViolation checks;
    SimBackend backend;
    UsbBus bus;
    PDEVICE_OBJECT device = bus.Attach(backend, u"1");
    ASSERT_NE(device, nullptr);
    std::vector<std::uint8_t> config(64);
    URB urb;
    UsbBuildGetDescriptorRequest(&urb, sizeof(URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, config.data(), nullptr,
                                 64, nullptr);
    auto submit = [&](URB* u) {
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        IO_STATUS_BLOCK iosb{};
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, device, nullptr, 0,
                                                 nullptr, 0, TRUE, &event, &iosb);
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = u;
        NTSTATUS status = IoCallDriver(device, irp);
        return status == STATUS_PENDING ? iosb.Status : status;
    };
    ASSERT_EQ(submit(&urb), STATUS_SUCCESS);
    std::uint16_t size = 0;
    URB* select = USBD_CreateConfigurationRequest(
        reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(config.data()), &size);
    ASSERT_NE(select, nullptr);
    select->UrbSelectConfiguration.Interface.Pipes[0].MaximumTransferSize = 256;
    ASSERT_EQ(submit(select), STATUS_SUCCESS);
    USBD_PIPE_HANDLE pipe = select->UrbSelectConfiguration.Interface.Pipes[0].PipeHandle;
    ExFreePool(select);

    // The request reports its end through its user event and status block, which the I/O
    // manager sets once it is done with the request, so the test may reuse it at once.
    struct Reader {
        KEVENT done;
        IO_STATUS_BLOCK iosb{};
    } reader;
    // With no completion routine, the I/O manager sets the user event and status block when the
    // bus completes the IRP.
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    irp->UserEvent = &reader.done;
    irp->UserIosb = &reader.iosb;
    std::uint8_t buffer[8];
    URB transfer;
    auto start = [&] {
        // The previous completion left the event signaled, so it is reset before each send so that
        // a wait sees only the new ending.
        KeInitializeEvent(&reader.done, NotificationEvent, FALSE);
        IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
        UsbBuildInterruptOrBulkTransferRequest(&transfer, sizeof(URB_BULK_OR_INTERRUPT_TRANSFER),
                                               pipe, buffer, nullptr, 8, USBD_TRANSFER_DIRECTION_IN,
                                               nullptr);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = &transfer;
        IoCallDriver(device, irp);
    };
    // Bounds each wait, so a transfer that never ends fails the assertion instead of hanging the
    // test.
    LARGE_INTEGER twoSeconds = RelativeMilliseconds(2000);
    {
        // The poller lives only inside this block, so it is gone before the IRP is freed and the
        // device removed.
        SimPoller poller(backend);
        start();
        backend.WithPanel([](sim::SimulatedPanel& p) { p.VendorCommand({.request = 0x55}); });
        ASSERT_EQ(KeWaitForSingleObject(&reader.done, Executive, KernelMode, FALSE, &twoSeconds),
                  STATUS_SUCCESS);
        EXPECT_EQ(reader.iosb.Status, STATUS_SUCCESS);
        EXPECT_EQ(transfer.UrbBulkOrInterruptTransfer.TransferBufferLength, 8u);
        // Cancels racing the poller: each transfer ends exactly once, either way.
        for (int i = 0; i < 50; ++i) {
            start();
            IoCancelIrp(irp);
            ASSERT_EQ(
                KeWaitForSingleObject(&reader.done, Executive, KernelMode, FALSE, &twoSeconds),
                STATUS_SUCCESS);
            EXPECT_TRUE(reader.iosb.Status == STATUS_CANCELLED ||
                        reader.iosb.Status == STATUS_SUCCESS);
        }
    }
    IoFreeIrp(irp);
    bus.Remove(device);
}

}  // namespace
}  // namespace nvc::usb
