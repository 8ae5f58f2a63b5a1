// The USB bus as the touch driver's stack sees it: one physical device object per device,
// which takes IOCTL_INTERNAL_USB_SUBMIT_URB requests (the block in Others.Argument1) and carries
// them out on the device's backend. Descriptor, configuration, vendor and pipe-reset blocks
// complete before the dispatch returns; an interrupt transfer is pending until the device
// sends a packet (completed at DISPATCH_LEVEL, like a host controller's DPC) or the request is
// cancelled with IoCancelIrp. The block's Hdr.Status gets the USBD status, the request the
// matching NTSTATUS (STATUS_UNSUCCESSFUL for device errors). Power requests and the start, stop
// and remove family of plug-and-play requests succeed; other plug-and-play requests keep the
// status they came with. One interrupt transfer per pipe at a time.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/kernel/io.h"
#include "platform/usb/backend.h"

namespace nvc::usb {

class UsbBus {
  public:
    UsbBus();
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    // A device plugged in: its physical device object, with the instance path
    // "USB\Vid_vvvv&Pid_pppp\<instance>" from its device descriptor. Null when the descriptor
    // cannot be read. The backend must outlive the device object.
    kernel::PDEVICE_OBJECT Attach(DeviceBackend& backend, std::u16string_view instance);
    // The device leaves the bus: a transfer still pending is cancelled and waited for, and the
    // device object is deleted. Anything attached above must be gone.
    void Remove(kernel::PDEVICE_OBJECT device);

    kernel::PDRIVER_OBJECT Driver() const { return driver_; }

  private:
    kernel::PDRIVER_OBJECT driver_;
    std::vector<kernel::PDEVICE_OBJECT> devices_;
};

}  // namespace nvc::usb
