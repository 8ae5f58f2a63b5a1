// The mouse class driver as the host plays it: for every touch device it creates a class
// device, opens the touch device, connects with IOCTL_INTERNAL_MOUSE_CONNECT and passes every
// absolute mouse record the driver hands its service callback on to a pointer output.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "host/output/pointer_output.h"
#include "platform/kernel/kernel.h"
#include "platform/mouse/mouse_class.h"

namespace nvc::host {

// A pointer output that also takes each record's transfer stamp (the record's
// ExtraInformation: TransferStamp of the completion of the transfer it came from, 0 for none).
class StampedPointerOutput : public output::PointerOutput {
  public:
    virtual bool Deliver(const output::PointerRecord& record, std::uint32_t transferStamp) = 0;
    bool Deliver(const output::PointerRecord& record) override { return Deliver(record, 0); }
};

class MouseClass {
  public:
    // A StampedPointerOutput gets each record's transfer stamp with it.
    explicit MouseClass(output::PointerOutput& output);
    ~MouseClass();
    MouseClass(const MouseClass&) = delete;
    MouseClass& operator=(const MouseClass&) = delete;

    // Opens `touchDevice` and connects to it; the status of the first step that failed.
    NTSTATUS Connect(kernel::PDEVICE_OBJECT touchDevice);
    // Closes the class's handle on `touchDevice`, before the device is removed.
    void Disconnect(kernel::PDEVICE_OBJECT touchDevice);
    // Deletes the class device once `touchDevice` is gone: the driver may call the service
    // until its device is removed. Buttons the device left pressed are released first.
    void Release(kernel::PDEVICE_OBJECT touchDevice);

    struct Port;

  private:
    using Ports = std::vector<std::unique_ptr<Port>>;
    // The port of `touchDevice`, or end(); mutex_ held.
    Ports::iterator PortOf(kernel::PDEVICE_OBJECT touchDevice);
    Port* Find(kernel::PDEVICE_OBJECT touchDevice);
    static void Service(kernel::PDEVICE_OBJECT classDevice, MOUSE_INPUT_DATA* start,
                        MOUSE_INPUT_DATA* end, std::uint32_t* consumed);

    output::PointerOutput& output_;
    StampedPointerOutput* const stamped_;  // output_ when it takes stamps
    kernel::PDRIVER_OBJECT driver_;
    std::mutex mutex_;
    Ports ports_;
};

}  // namespace nvc::host
