// An emulated panel on an emulated USB bus, for running the real nvchost against it without
// hardware. It makes a umockdev testbed (run it under umockdev-wrapper so that device arrivals
// send uevents), prints the testbed's folder, and then obeys one command a line on its
// standard input, answering "ok" or "error ..." on its standard output:
//   plug [busy]      a panel arrives at the next address (2, 3, ...; a new one each time, as
//                    a real bus gives): a sysfs device, its /dev/bus/usb node and an ioctl
//                    handler that plays usbdevfs to libusb. A busy panel's interface is
//                    claimed by someone else already.
//   unplug A         the panel at address A leaves: its transfers end, its requests fail with
//                    ENODEV, a "remove" uevent, and its sysfs device goes
//   tap A X Y        the panel at address A plays a tap (1024 x 768 screen pixels)
// Behind the usbdevfs requests is the simulated controller: descriptors, vendor commands and
// the byte stream on the interrupt pipe are the simulated panel's own.
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "sim/descriptors.h"
#include "sim/gesture_script.h"
#include "sim/panel.h"

namespace {

using nvc::USBD_STATUS;
using nvc::USBD_SUCCESS;

constexpr std::uint8_t kGetDescriptor = 6;

std::uint64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One URB the panel holds: the client's request block and its data buffer (both mirrored
// from the client's memory, one reference each), and whether it has been answered.
struct Urb {
    UMockdevIoctlData* block = nullptr;
    UMockdevIoctlData* buffer = nullptr;  // resolved from block; none for an empty buffer
    bool answered = false;

    usbdevfs_urb& Fields() const { return *reinterpret_cast<usbdevfs_urb*>(block->data); }
    void Release() {
        if (buffer) g_object_unref(buffer);
        if (block) g_object_unref(block);
    }
};

// One plugged panel: the simulated controller behind one device node. Its requests come on
// umockdev's worker thread, commands from the main thread; the mutex serialises them.
class EmulatedPanel {
  public:
    explicit EmulatedPanel(bool busy) : handler_(umockdev_ioctl_base_new()), busy_(busy) {
        g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedPanel::HandleIoctl), this);
    }
    ~EmulatedPanel() {
        for (Urb& urb : urbs_) urb.Release();
        g_object_unref(handler_);
    }

    UMockdevIoctlBase* Handler() const { return handler_; }

    // As the kernel does when a device goes: transfers still running end with ESHUTDOWN and
    // can be reaped; every other request fails with ENODEV from now on.
    void Unplug() {
        std::lock_guard lock(mutex_);
        gone_ = true;
        for (Urb& urb : urbs_) {
            if (!urb.answered) Complete(urb, -ESHUTDOWN, 0);
        }
    }

    bool Play(const std::string& script, std::string* error) {
        auto parsed = nvc::sim::ParseGestureScript(script);
        if (auto* e = std::get_if<nvc::sim::ScriptError>(&parsed)) {
            *error = e->Text();
            return false;
        }
        std::lock_guard lock(mutex_);
        panel_.Play(std::get<nvc::sim::GestureScript>(parsed), NowMs());
        return true;
    }

  private:
    static gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        auto* panel = static_cast<EmulatedPanel*>(self);
        std::lock_guard lock(panel->mutex_);
        const int error = panel->Answer(umockdev_ioctl_client_get_request(client),
                                        umockdev_ioctl_client_get_arg(client));
        if (error < 0) return FALSE;  // not ours: umockdev says so to the client
        umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
        return TRUE;
    }

    // 0 or an errno for the request; -1 for a request the panel does not know.
    int Answer(gulong request, UMockdevIoctlData* arg) {
        if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) return Reap(arg);
        if (gone_) return ENODEV;
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, 4, nullptr);
                if (caps == nullptr) return EFAULT;
                const std::uint32_t value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
                std::memcpy(caps->data, &value, sizeof value);
                g_object_unref(caps);
                return 0;
            }
            case USBDEVFS_CLAIMINTERFACE:
            case USBDEVFS_DISCONNECT_CLAIM:
                return busy_ ? EBUSY : 0;
            case USBDEVFS_RELEASEINTERFACE:
            case USBDEVFS_RESETEP:
                return 0;
            case USBDEVFS_CLEAR_HALT:
                panel_.ResetPipe();
                return 0;
            case USBDEVFS_IOCTL:
                return ENODATA;  // no kernel driver to give the interface back to
            case USBDEVFS_SUBMITURB:
                return Submit(arg);
            case USBDEVFS_DISCARDURB:
                return Discard(*reinterpret_cast<gulong*>(arg->data));
            default:
                std::cerr << "emulated panel: unknown usbdevfs request 0x" << std::hex << request
                          << std::dec << "\n";
                return -1;
        }
    }

    int Submit(UMockdevIoctlData* arg) {
        Urb urb;
        urb.block = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (urb.block == nullptr) return EFAULT;
        const usbdevfs_urb& fields = urb.Fields();
        urb.buffer = umockdev_ioctl_data_resolve(urb.block, offsetof(usbdevfs_urb, buffer),
                                                 static_cast<gsize>(fields.buffer_length), nullptr);
        const bool control = fields.type == USBDEVFS_URB_TYPE_CONTROL && urb.buffer != nullptr &&
                             fields.buffer_length >= 8;
        const bool interrupt = fields.type == USBDEVFS_URB_TYPE_INTERRUPT &&
                               fields.endpoint == nvc::sim::kInterruptEndpointAddress &&
                               urb.buffer != nullptr;
        if (!control && !interrupt) {
            urb.Release();
            return EINVAL;
        }
        if (control) Control(urb);
        urbs_.push_back(urb);
        return 0;
    }

    // A control transfer is answered at once: setup packet, then the data stage.
    void Control(Urb& urb) {
        std::uint8_t* setup = urb.buffer->data;
        const std::uint8_t requestType = setup[0];
        const std::uint8_t request = setup[1];
        const std::uint16_t value = static_cast<std::uint16_t>(setup[2] | setup[3] << 8);
        const std::uint16_t index = static_cast<std::uint16_t>(setup[4] | setup[5] << 8);
        const std::uint16_t length = static_cast<std::uint16_t>(setup[6] | setup[7] << 8);
        std::span<std::uint8_t> data(setup + 8,
                                     std::min<std::size_t>(length, urb.buffer->data_len - 8));
        USBD_STATUS status = nvc::USBD_STATUS_SUCCESS;
        std::size_t moved = 0;
        if ((requestType & 0x60) == 0x40) {
            status = panel_.VendorCommand({request, value, index, length});
        } else if (requestType == 0x80 && request == kGetDescriptor) {
            status = panel_.GetDescriptor(static_cast<std::uint8_t>(value >> 8),
                                          static_cast<std::uint8_t>(value), data, moved);
        }
        // Anything else (the configuration the panel already has) simply succeeds.
        Answered(urb, status, moved);
    }

    void Answered(Urb& urb, USBD_STATUS status, std::size_t length) {
        Complete(urb,
                 USBD_SUCCESS(status)                     ? 0
                 : status == nvc::USBD_STATUS_STALL_PID   ? -EPIPE
                 : status == nvc::USBD_STATUS_DEVICE_GONE ? -ENODEV
                                                          : -EPROTO,
                 length);
    }

    // The URB's outcome as usbdevfs gives it: a negative errno or 0, and the bytes moved.
    static void Complete(Urb& urb, int status, std::size_t length) {
        urb.Fields().status = status;
        urb.Fields().actual_length = static_cast<int>(length);
        urb.answered = true;
    }

    // Hands back the oldest answered URB; an interrupt URB is answered when the controller
    // has something to send by now.
    int Reap(UMockdevIoctlData* arg) {
        panel_.Tick(NowMs());
        // Only the oldest waiting transfer reads the controller's stream, as on the bus.
        auto waiting =
            std::find_if(urbs_.begin(), urbs_.end(), [](const Urb& u) { return !u.answered; });
        if (!gone_ && waiting != urbs_.end()) {
            if (auto r = panel_.ReadInterrupt(
                    std::span(waiting->buffer->data, waiting->buffer->data_len)))
                Answered(*waiting, r->status, r->length);
        }
        auto it = std::find_if(urbs_.begin(), urbs_.end(), [](const Urb& u) { return u.answered; });
        if (it == urbs_.end()) return gone_ ? ENODEV : EAGAIN;
        UMockdevIoctlData* target = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        if (target == nullptr) return EFAULT;
        // The client's pointer now names its request block, whose changes go back with it.
        umockdev_ioctl_data_set_ptr(target, 0, it->block);
        g_object_unref(target);
        it->Release();
        urbs_.erase(it);
        return 0;
    }

    int Discard(gulong clientAddress) {
        auto it = std::find_if(urbs_.begin(), urbs_.end(), [&](const Urb& u) {
            return u.block->client_addr == clientAddress && !u.answered;
        });
        if (it == urbs_.end()) return EINVAL;
        Complete(*it, -ENOENT, 0);
        return 0;
    }

    UMockdevIoctlBase* handler_;
    std::mutex mutex_;
    nvc::sim::SimulatedPanel panel_;
    std::vector<Urb> urbs_;
    const bool busy_;
    bool gone_ = false;
};

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

class Bus {
  public:
    Bus() : testbed_(umockdev_testbed_new()) {}
    ~Bus() {
        panels_.clear();
        g_object_unref(testbed_);
    }
    std::string Folder() const {
        gchar* dir = umockdev_testbed_get_root_dir(testbed_);
        std::string folder = dir;
        g_free(dir);
        return folder;
    }

    bool Plug(bool busy, std::string* error) {
        const unsigned address = ++lastAddress_;
        char node[32];
        std::snprintf(node, sizeof node, "bus/usb/001/%03u", address);
        const std::string devnode = std::string("/dev/") + node;
        auto panel = std::make_unique<EmulatedPanel>(busy);
        GError* gerror = nullptr;
        // The handler first, so that the node answers as soon as the arrival is announced.
        if (!umockdev_testbed_attach_ioctl(testbed_, devnode.c_str(), panel->Handler(), &gerror))
            return Fail(gerror, error);
        const nvc::sim::DescriptorConfig descriptors;
        std::vector<std::uint8_t> all = nvc::sim::BuildDeviceDescriptor(descriptors);
        const auto configuration = nvc::sim::BuildConfigurationDescriptor(descriptors);
        all.insert(all.end(), configuration.begin(), configuration.end());
        std::ostringstream device;
        device << "P: " << DevicePath(address) << "\n"
               << "N: " << node << "\n"
               << "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
               << "E: DEVNAME=" << devnode << "\n"
               << "E: BUSNUM=001\nE: DEVNUM=" << (node + 12) << "\n"
               << "A: busnum=1\\n\nA: devnum=" << address << "\\n\n"
               << "A: bConfigurationValue=1\\n\nA: speed=12\\n\n"
               << "H: descriptors=" << Hex(all) << "\n";
        if (!umockdev_testbed_add_from_string(testbed_, device.str().c_str(), &gerror))
            return Fail(gerror, error);
        plugged_[address] = panel.get();
        panels_.push_back(std::move(panel));
        return true;
    }

    bool Unplug(unsigned address, std::string* error) {
        EmulatedPanel* panel = Find(address, error);
        if (!panel) return false;
        // Like a real bus: the open device fails first, then the removal is announced.
        panel->Unplug();
        const std::string syspath = "/sys" + DevicePath(address);
        umockdev_testbed_uevent(testbed_, syspath.c_str(), "remove");
        umockdev_testbed_remove_device(testbed_, syspath.c_str());
        plugged_.erase(address);
        return true;
    }

    bool Tap(unsigned address, int x, int y, std::string* error) {
        EmulatedPanel* panel = Find(address, error);
        return panel && panel->Play("screen 1024 768\ntap " + std::to_string(x) + " " +
                                        std::to_string(y) + "\n",
                                    error);
    }

  private:
    // Each device at the top of the tree, so that libusb looks for no hub above it.
    static std::string DevicePath(unsigned address) {
        return "/devices/usb" + std::to_string(address);
    }

    EmulatedPanel* Find(unsigned address, std::string* error) const {
        auto it = plugged_.find(address);
        if (it != plugged_.end()) return it->second;
        *error = "no panel is plugged at address " + std::to_string(address);
        return nullptr;
    }

    static bool Fail(GError* gerror, std::string* error) {
        *error = gerror ? gerror->message : "umockdev refused";
        if (gerror) g_error_free(gerror);
        return false;
    }

    UMockdevTestbed* testbed_;
    unsigned lastAddress_ = 1;  // the root hub's
    std::map<unsigned, EmulatedPanel*> plugged_;
    // A panel unplugged stays until the end: its client may still hold the node open.
    std::vector<std::unique_ptr<EmulatedPanel>> panels_;
};

}  // namespace

int main() {
    Bus bus;
    std::cout << "folder " << bus.Folder() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        std::string error = "usage: plug [busy], unplug ADDRESS, tap ADDRESS X Y";
        bool ok = false;
        unsigned address = 0;
        int x = 0, y = 0;
        std::string option;
        if (verb == "plug") {
            in >> option;
            ok = (option.empty() || option == "busy") && bus.Plug(option == "busy", &error);
        } else if (verb == "unplug" && in >> address) {
            ok = bus.Unplug(address, &error);
        } else if (verb == "tap" && in >> address >> x >> y) {
            ok = bus.Tap(address, x, y, &error);
        }
        std::cout << (ok ? "ok" : "error " + error) << std::endl;
    }
    return 0;
}
