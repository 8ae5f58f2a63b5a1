/*
 * Plays the mouse class driver for the host's touch devices. Connect creates a class device whose
 * extension leads back to its Port and to the output, opens the touch device, and gives it the
 * Service callback through IOCTL_INTERNAL_MOUSE_CONNECT. The driver calls Service, which passes
 * each record on and keeps track of pressed buttons and the last absolute position under the
 * port's own mutex. Teardown is in two steps: Disconnect closes the handle before the device is
 * removed, and Release runs after removal to let go of held buttons and delete the class device.
 * mutex_ guards only the ports_ list.
 */
#include "host/core/mouse_class.h"

#include <algorithm>
#include <string>

#include "host/core/sync_irp.h"

namespace nvc::host {

using namespace kernel;

struct MouseClass::Port {
    PDEVICE_OBJECT touch = nullptr;
    PDEVICE_OBJECT classDevice = nullptr;
    FILE_OBJECT file{};
    // Set only once the create succeeded, so Disconnect sends no cleanup or close for a port whose
    // open failed.
    bool open = false;
    // What this device has pressed and not yet released, and where it last put the pointer,
    // so that a device that goes away mid-touch can be made to let go.
    std::mutex mutex;
    std::uint8_t held = 0;  // a bit per output::Button
    // A device that presses before sending any absolute record is released at (0, 0).
    output::PointerRecord last{MOUSE_MOVE_ABSOLUTE, 0, 0, 0};
};

namespace {

// Lives in the class device's DeviceExtension. It is how the static Service finds its port and
// output from the device it is handed.
struct ClassExtension {
    MouseClass::Port* port;
    output::PointerOutput* output;
    StampedPointerOutput* stamped;  // the same output when it takes stamps, else null
};

// A button whose value is 2 gives the mask 4.
std::uint8_t Bit(output::Button button) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(button));
}

}  // namespace

// The cast is done once: it yields null when the output takes no stamps.
MouseClass::MouseClass(output::PointerOutput& output)
    : output_(output),
      stamped_(dynamic_cast<StampedPointerOutput*>(&output)),
      driver_(IoCreateDriver(u"\\Driver\\Mouclass", MakePoolTag("Mcls"))) {}

MouseClass::~MouseClass() {
    // Touch devices are collected under mutex_ and handled after it is unlocked, since Disconnect
    // and Release lock mutex_ themselves.
    std::vector<PDEVICE_OBJECT> touches;
    {
        std::lock_guard lock(mutex_);
        for (auto& p : ports_) touches.push_back(p->touch);
    }
    for (PDEVICE_OBJECT t : touches) {
        Disconnect(t);
        Release(t);
    }
    IoDeleteDriver(driver_);
}

void MouseClass::Service(PDEVICE_OBJECT classDevice, MOUSE_INPUT_DATA* start, MOUSE_INPUT_DATA* end,
                         std::uint32_t* consumed) {
    // The class driver's queue is only safe to touch at DISPATCH_LEVEL.
    if (KeGetCurrentIrql() != DISPATCH_LEVEL)
        ReportViolation("MOUSE_CLASS_SERVICE_IRQL", "class service called at IRQL " +
                                                        std::to_string(KeGetCurrentIrql()) +
                                                        " instead of DISPATCH_LEVEL");
    auto* ext = static_cast<ClassExtension*>(classDevice->DeviceExtension);
    Port& port = *ext->port;
    std::lock_guard lock(port.mutex);
    for (MOUSE_INPUT_DATA* r = start; r < end; ++r) {
        const output::PointerRecord record{r->Flags, r->ButtonFlags, r->LastX, r->LastY};
        // Each transition flag in the record sets or clears its button's bit. A press flag sets
        // the bit, and a release flag clears it.
        for (const auto& t : output::kButtonTransitions) {
            if ((record.buttonFlags & t.flag) == 0) continue;
            port.held = t.pressed ? port.held | Bit(t.button) : port.held & ~Bit(t.button);
        }
        // Only absolute records move the release point.
        if (output::IsAbsolute(record)) port.last = record;
        if (ext->stamped != nullptr)
            ext->stamped->Deliver(record, r->ExtraInformation);
        else
            ext->output->Deliver(record);
    }
    *consumed += static_cast<std::uint32_t>(end - start);
}

NTSTATUS MouseClass::Connect(PDEVICE_OBJECT touchDevice) {
    auto port = std::make_unique<Port>();
    port->touch = touchDevice;
    // The extension is sized to hold one ClassExtension.
    NTSTATUS status = IoCreateDevice(driver_, sizeof(ClassExtension), nullptr, FILE_DEVICE_MOUSE, 0,
                                     FALSE, &port->classDevice);
    // Nothing is stored yet, so there is nothing to undo.
    if (!NT_SUCCESS(status)) return status;
    *static_cast<ClassExtension*>(port->classDevice->DeviceExtension) = {port.get(), &output_,
                                                                         stamped_};
    port->file.DeviceObject = touchDevice;

    status = CallDriverSync(touchDevice, IRP_MJ_CREATE, 0, &port->file).status;
    if (NT_SUCCESS(status)) {
        port->open = true;
        CONNECT_DATA connect{port->classDevice, &MouseClass::Service};
        status = CallDriverSync(touchDevice, IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, &port->file,
                                [&](IO_STACK_LOCATION& s) {
                                    s.Parameters.DeviceIoControl.IoControlCode =
                                        IOCTL_INTERNAL_MOUSE_CONNECT;
                                    s.Parameters.DeviceIoControl.InputBufferLength = sizeof connect;
                                    s.Parameters.DeviceIoControl.Type3InputBuffer = &connect;
                                })
                     .status;
    }
    // The port is stored even when the open or connect failed, so that Release still deletes its
    // class device.
    std::lock_guard lock(mutex_);
    ports_.push_back(std::move(port));
    return status;
}

// The caller holds mutex_.
MouseClass::Ports::iterator MouseClass::PortOf(PDEVICE_OBJECT touchDevice) {
    return std::find_if(ports_.begin(), ports_.end(),
                        [&](const auto& p) { return p->touch == touchDevice; });
}

// The pointer is used after the lock is dropped. It stays valid until Release erases the port.
MouseClass::Port* MouseClass::Find(PDEVICE_OBJECT touchDevice) {
    std::lock_guard lock(mutex_);
    auto it = PortOf(touchDevice);
    return it == ports_.end() ? nullptr : it->get();
}

void MouseClass::Disconnect(PDEVICE_OBJECT touchDevice) {
    Port* port = Find(touchDevice);
    if (port == nullptr || !port->open) return;
    // Cleared first, so a second Disconnect does nothing.
    port->open = false;
    CallDriverSync(touchDevice, IRP_MJ_CLEANUP, 0, &port->file);
    CallDriverSync(touchDevice, IRP_MJ_CLOSE, 0, &port->file);
}

void MouseClass::Release(PDEVICE_OBJECT touchDevice) {
    std::unique_ptr<Port> port;
    {
        std::lock_guard lock(mutex_);
        auto it = PortOf(touchDevice);
        if (it == ports_.end()) return;
        port = std::move(*it);
        ports_.erase(it);
    }
    // The driver no longer calls the service: whatever the device still holds is let go where
    // the pointer is, or the desktop would keep the button down until the next touch.
    output::PointerRecord release = port->last;
    // If only the left button is held, the record carries just that button's release flag, at the
    // last absolute position.
    release.buttonFlags = 0;
    for (const auto& t : output::kButtonTransitions)
        if (!t.pressed && (port->held & Bit(t.button)) != 0) release.buttonFlags |= t.flag;
    // No record is sent when nothing is held.
    if (release.buttonFlags != 0) output_.Deliver(release);
    IoDeleteDevice(port->classDevice);
}

}  // namespace nvc::host
