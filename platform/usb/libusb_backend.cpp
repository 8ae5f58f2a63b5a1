/*
 * Connects the backend interface to libusb. The free functions parse "vvvv:pppp" ids and turn
 * libusb error codes and transfer statuses into USBD statuses. LibusbDevice counts libusb
 * references so that a device outlives libusb's own lists. LibusbWatch owns the context, reports
 * panels through hotplug callbacks or through one scan at start, and runs one event thread until
 * it is destroyed. Each LibusbBackend reuses a single transfer for interrupt IN: TransferDone runs
 * on that event thread and clears inFlight_ under mutex_, and any DEVICE_GONE status fires the
 * unplug handler once. Backends must be destroyed before the watch, because their cancellations
 * complete only on its thread.
 */
#include "platform/usb/libusb_backend.h"

#include <libusb.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

namespace nvc::usb {
namespace {

// Applies to each synchronous control transfer; when it expires, libusb returns
// LIBUSB_ERROR_TIMEOUT, which becomes USBD_STATUS_DEV_NOT_RESPONDING.
constexpr unsigned kControlTimeoutMs = 1000;
// Claimed in Open and released in the backend's destructor; SetConfiguration relies on it staying
// claimed.
constexpr int kInterface = 0;

// libusb's request-type parts are separate enumerations; combine them as plain bits.
template <typename... E>
constexpr std::uint8_t RequestType(E... parts) {
    // The fold ORs every part, e.g. LIBUSB_ENDPOINT_IN (0x80) | LIBUSB_REQUEST_TYPE_VENDOR (0x40)
    // | LIBUSB_RECIPIENT_ENDPOINT (0x02) = 0xC2.
    return static_cast<std::uint8_t>((static_cast<unsigned>(parts) | ...));
}

}  // namespace

std::optional<UsbId> ParseUsbId(std::string_view text) {
    // from_chars in base 16 takes either case and rejects a sign or a "0x" prefix, and all four
    // characters must be consumed; four digits always fit 16 bits, so there is no range error.
    auto hex4 = [](std::string_view part, std::uint16_t& out) {
        if (part.size() != 4) return false;
        auto [end, ec] = std::from_chars(part.data(), part.data() + 4, out, 16);
        return ec == std::errc{} && end == part.data() + 4;
    };
    UsbId id;
    // The length and colon checks come first, so both substr calls are in range; e.g. "2e5a:7701"
    // gives vendor 0x2E5A and product 0x7701.
    if (text.size() != 9 || text[4] != ':' || !hex4(text.substr(0, 4), id.vendor) ||
        !hex4(text.substr(5), id.product))
        return std::nullopt;
    return id;
}

// Empty text, an empty piece or a trailing comma fails, because ParseUsbId("") fails; duplicate
// ids are kept.
std::optional<std::vector<UsbId>> ParseUsbIdList(std::string_view text) {
    std::vector<UsbId> ids;
    for (;;) {
        const std::size_t comma = text.find(',');
        // With no comma left, substr(0, npos) takes the rest of the text as the last id.
        auto id = ParseUsbId(text.substr(0, comma));
        if (!id) return std::nullopt;
        ids.push_back(*id);
        if (comma == std::string_view::npos) return ids;
        // For "2e5a:7701,2e5a:7702", this drops the first 10 characters and loops on "2e5a:7702".
        text.remove_prefix(comma + 1);
    }
}

// Gives 0xC2 for IN and 0x42 for OUT.
std::uint8_t VendorEndpointRequestType(bool in) {
    return RequestType(in ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT, LIBUSB_REQUEST_TYPE_VENDOR,
                       LIBUSB_RECIPIENT_ENDPOINT);
}

USBD_STATUS UsbdStatusFromLibusbError(int error) {
    // Control transfers return a byte count on success, so callers can pass their raw result here
    // without checking its sign.
    if (error >= 0) return USBD_STATUS_SUCCESS;
    switch (error) {
        case LIBUSB_ERROR_PIPE:
            return USBD_STATUS_STALL_PID;
        case LIBUSB_ERROR_NO_DEVICE:
            return USBD_STATUS_DEVICE_GONE;
        case LIBUSB_ERROR_TIMEOUT:
        case LIBUSB_ERROR_IO:
            return USBD_STATUS_DEV_NOT_RESPONDING;
        case LIBUSB_ERROR_BUSY:
            return USBD_STATUS_ERROR_BUSY;
        case LIBUSB_ERROR_INVALID_PARAM:
            return USBD_STATUS_INVALID_PARAMETER;
        case LIBUSB_ERROR_OVERFLOW:
            return USBD_STATUS_BUFFER_OVERRUN;
        default:
            // Any other code, such as LIBUSB_ERROR_ACCESS or LIBUSB_ERROR_NO_MEM, becomes a
            // generic failure.
            return USBD_STATUS_REQUEST_FAILED;
    }
}

USBD_STATUS UsbdStatusFromTransferStatus(int transferStatus) {
    switch (transferStatus) {
        case LIBUSB_TRANSFER_COMPLETED:
            return USBD_STATUS_SUCCESS;
        case LIBUSB_TRANSFER_CANCELLED:
            return USBD_STATUS_CANCELED;
        case LIBUSB_TRANSFER_STALL:
            return USBD_STATUS_STALL_PID;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return USBD_STATUS_DEVICE_GONE;
        case LIBUSB_TRANSFER_OVERFLOW:
            return USBD_STATUS_BUFFER_OVERRUN;
        // A transaction error or timeout: the device did not answer.
        case LIBUSB_TRANSFER_ERROR:
        case LIBUSB_TRANSFER_TIMED_OUT:
            return USBD_STATUS_DEV_NOT_RESPONDING;
        default:
            return USBD_STATUS_REQUEST_FAILED;
    }
}

// A null pointer is allowed and holds no reference, just like the default object.
LibusbDevice::LibusbDevice(libusb_device* device) : device_(device) {
    if (device_) libusb_ref_device(device_);
}

// Delegating to the pointer constructor makes the copy take its own reference.
LibusbDevice::LibusbDevice(const LibusbDevice& other) : LibusbDevice(other.device_) {}

// The by-value parameter already holds a reference; after the swap, its destructor drops the old
// one, which also makes self-assignment harmless.
LibusbDevice& LibusbDevice::operator=(LibusbDevice other) {
    std::swap(device_, other.device_);
    return *this;
}

LibusbDevice::~LibusbDevice() {
    if (device_) libusb_unref_device(device_);
}

std::string LibusbDevice::Location() const {
    if (!device_) return "no device";
    return "bus " + std::to_string(libusb_get_bus_number(device_)) + " address " +
           std::to_string(libusb_get_device_address(device_));
}

// If any registration fails, the returned nullptr destroys the watch, whose destructor deregisters
// the callbacks added so far, stops the event thread and exits libusb.
std::unique_ptr<LibusbWatch> LibusbWatch::Start(std::vector<UsbId> ids, Handler handler,
                                                std::string* error) {
    libusb_context* context = nullptr;
    // When init fails, no context exists, so there is nothing to clean up.
    if (int r = libusb_init(&context); r < 0) {
        if (error) *error = std::string("cannot start libusb: ") + libusb_strerror(r);
        return nullptr;
    }
    std::unique_ptr<LibusbWatch> watch(
        new LibusbWatch(context, std::move(ids), std::move(handler)));
    if (watch->hotplug_) {
        // Registering with enumeration reports the panels present now, on this thread.
        for (const UsbId& id : watch->ids_) {
            // One registration per id, matching vendor and product with any device class;
            // watch.get() becomes the callback's self pointer.
            libusb_hotplug_callback_handle handle = 0;
            const int r = libusb_hotplug_register_callback(
                context,
                static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                  LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                LIBUSB_HOTPLUG_ENUMERATE, id.vendor, id.product, LIBUSB_HOTPLUG_MATCH_ANY,
                [](libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self) {
                    static_cast<LibusbWatch*>(self)->Report(
                        device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
                    // A nonzero return would make libusb drop this registration.
                    return 0;  // stay registered
                },
                watch.get(), &handle);
            if (r < 0) {
                if (error)
                    *error = std::string("cannot watch for USB panels: ") + libusb_strerror(r);
                return nullptr;
            }
            watch->callbacks_.push_back(handle);
        }
    } else {
        // Without hotplug, only a single pass over the devices present now is made, filtered by
        // Wanted.
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context, &list);
        for (ssize_t i = 0; i < count; ++i)
            if (watch->Wanted(list[i])) watch->Report(list[i], true);
        // A negative count is an error that leaves no list to free; freeing with 1 drops libusb's
        // references, while each reported LibusbDevice keeps its own.
        if (count >= 0) libusb_free_device_list(list, 1);
    }
    return watch;
}

// hotplug_ is set in the initializer list, so Start can read it once the body has started the
// thread.
LibusbWatch::LibusbWatch(libusb_context* context, std::vector<UsbId> ids, Handler handler)
    : context_(context),
      ids_(std::move(ids)),
      handler_(std::move(handler)),
      hotplug_(libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0) {
    events_ = std::thread([this] {
        pthread_setname_np(pthread_self(), kEventThreadName);
        // An idle panel leaves the thread asleep: no tick. A stop's interruption stays pending
        // until a wait takes it, so one made before the wait begins ends the wait at once. The
        // longest wait libusb can count in milliseconds, about 24 days.
        timeval longest{std::numeric_limits<int>::max() / 1000, 0};
        while (!stopping_) libusb_handle_events_timeout_completed(context_, &longest, nullptr);
    });
}

LibusbWatch::~LibusbWatch() {
    // Deregistering first stops hotplug callbacks from reaching the handler while the watch is
    // being torn down.
    for (int handle : callbacks_) libusb_hotplug_deregister_callback(context_, handle);
    // Must be set before the interruption so the loop, once woken, sees it and exits.
    stopping_ = true;
    libusb_interrupt_event_handler(context_);
    // Joined before libusb_exit so no event handling runs on a context that is gone.
    events_.join();
    libusb_exit(context_);
}

bool LibusbWatch::Wanted(libusb_device* device) const {
    libusb_device_descriptor descriptor{};
    // A device whose descriptor cannot be read is never reported.
    if (libusb_get_device_descriptor(device, &descriptor) < 0) return false;
    return std::any_of(ids_.begin(), ids_.end(), [&](const UsbId& id) {
        return id.vendor == descriptor.idVendor && id.product == descriptor.idProduct;
    });
}

void LibusbWatch::Report(libusb_device* device, bool arrived) {
    // The temporary LibusbDevice takes its own reference, so the handler may keep copies after
    // libusb frees its list.
    handler_(LibusbDevice(device), arrived);
}

// Each failure undoes the earlier steps in reverse order, so a failed open leaves nothing claimed
// or open.
std::unique_ptr<LibusbBackend> LibusbWatch::Open(const LibusbDevice& device, std::string* error) {
    libusb_device_handle* handle = nullptr;
    if (int r = libusb_open(device.Get(), &handle); r < 0) {
        if (error) *error = libusb_strerror(r);
        return nullptr;
    }
    // Makes libusb detach a kernel driver when the interface is claimed and reattach it on
    // release.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (int r = libusb_claim_interface(handle, kInterface); r < 0) {
        if (error) *error = std::string("cannot claim its interface: ") + libusb_strerror(r);
        libusb_close(handle);
        return nullptr;
    }
    // Zero isochronous packets, enough for an interrupt transfer.
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
        if (error) *error = "out of memory for a USB transfer";
        libusb_release_interface(handle, kInterface);
        libusb_close(handle);
        return nullptr;
    }
    // The backend now owns the handle and the transfer and frees both in its destructor.
    return std::unique_ptr<LibusbBackend>(new LibusbBackend(handle, transfer));
}

LibusbBackend::LibusbBackend(libusb_device_handle* handle, libusb_transfer* transfer)
    : handle_(handle), transfer_(transfer) {}

// Destroying the backend from inside its own completion would wait forever, since completing_
// stays true until that completion returns.
LibusbBackend::~LibusbBackend() {
    {
        // The watch's event thread runs until every backend is gone, so the cancellation (or
        // the device's disappearance) always completes the transfer.
        std::unique_lock lock(mutex_);
        // Set under the lock, so any later StartInterruptIn is refused with USBD_STATUS_CANCELED.
        closing_ = true;
        if (inFlight_) libusb_cancel_transfer(transfer_);
        idle_.wait(lock, [this] { return !inFlight_ && !completing_; });
    }
    libusb_free_transfer(transfer_);
    libusb_release_interface(handle_, kInterface);
    libusb_close(handle_);
}

TransferResult LibusbBackend::GetDescriptor(std::uint8_t type, std::uint8_t index,
                                            std::uint16_t languageId, std::span<std::uint8_t> out) {
    // wValue carries the type in its high byte and the index in its low byte, e.g. type 0x02,
    // index 0 gives 0x0200; wLength is 16 bits, so larger buffers are capped at 0xFFFF.
    int r = libusb_control_transfer(
        handle_,
        RequestType(LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_TYPE_STANDARD, LIBUSB_RECIPIENT_DEVICE),
        LIBUSB_REQUEST_GET_DESCRIPTOR, static_cast<std::uint16_t>(type << 8 | index), languageId,
        out.data(), static_cast<std::uint16_t>(std::min<std::size_t>(out.size(), 0xFFFF)),
        kControlTimeoutMs);
    // Only DEVICE_GONE has an effect there: it fires the unplug handler, at most once.
    if (r < 0) ReportGone(UsbdStatusFromLibusbError(r));
    return {UsbdStatusFromLibusbError(r), r < 0 ? 0 : static_cast<std::size_t>(r)};
}

USBD_STATUS LibusbBackend::SetConfiguration(std::uint8_t value) {
    // The interface is claimed on the active configuration; asking for it again is a no-op,
    // and a panel has only the one.
    int current = 0;
    // Reads the active configuration first, so an unchanged value never reaches
    // libusb_set_configuration.
    int r = libusb_get_configuration(handle_, &current);
    if (r < 0) return UsbdStatusFromLibusbError(r);
    if (current == value) return USBD_STATUS_SUCCESS;
    return UsbdStatusFromLibusbError(libusb_set_configuration(handle_, value));
}

TransferResult LibusbBackend::SendVendorRequest(const VendorRequest& request,
                                                std::span<std::uint8_t> data) {
    int r = libusb_control_transfer(
        handle_, VendorEndpointRequestType(request.in), request.request, request.value,
        request.index, data.data(),
        static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), 0xFFFF)), kControlTimeoutMs);
    if (r < 0) ReportGone(UsbdStatusFromLibusbError(r));
    return {UsbdStatusFromLibusbError(r), r < 0 ? 0 : static_cast<std::size_t>(r)};
}

void LibusbBackend::StartInterruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                     InterruptCompletion done) {
    // A refusal is reported to `done` synchronously on the caller's thread, after the lock is
    // released.
    USBD_STATUS refused = USBD_STATUS_SUCCESS;
    {
        std::lock_guard lock(mutex_);
        if (closing_) {
            refused = USBD_STATUS_CANCELED;
        } else if (inFlight_) {
            refused = USBD_STATUS_ERROR_BUSY;
        } else {
            // Timeout 0 means no timeout; `buffer` must stay valid until the completion runs.
            libusb_fill_interrupt_transfer(transfer_, handle_, endpoint, buffer.data(),
                                           static_cast<int>(buffer.size()), &TransferDone, this, 0);
            int r = libusb_submit_transfer(transfer_);
            if (r < 0) {
                refused = UsbdStatusFromLibusbError(r);
            } else {
                // Set while still holding mutex_, so a completion that arrives at once waits in
                // TransferDone until done_ is stored.
                inFlight_ = true;
                done_ = std::move(done);
                return;
            }
        }
    }
    // Called outside the lock, so `done` or the unplug handler may call back into the backend.
    ReportGone(refused);
    done({refused, 0});
}

// The endpoint is ignored because only the one transfer exists; cancellation is asynchronous, and
// TransferDone later reports USBD_STATUS_CANCELED.
void LibusbBackend::CancelInterruptIn(std::uint8_t /*endpoint*/) {
    std::lock_guard lock(mutex_);
    if (inFlight_) libusb_cancel_transfer(transfer_);
}

void LibusbBackend::TransferDone(libusb_transfer* transfer) {
    auto* self = static_cast<LibusbBackend*>(transfer->user_data);
    const USBD_STATUS status = UsbdStatusFromTransferStatus(transfer->status);
    // The byte count is passed on only on success; every other status reports 0 bytes.
    const TransferResult result{status, status == USBD_STATUS_SUCCESS
                                            ? static_cast<std::size_t>(transfer->actual_length)
                                            : 0};
    InterruptCompletion done;
    {
        std::lock_guard lock(self->mutex_);
        self->inFlight_ = false;
        // inFlight_ is already false, so completing_ is what keeps the destructor waiting until
        // `done` has returned.
        self->completing_ = true;
        // Emptying done_ makes each completion callback run at most once.
        done = std::exchange(self->done_, nullptr);
    }
    // The completion may start the next transfer.
    if (done) done(result);
    // A transfer that found the device gone fires the unplug handler after the completion has seen
    // the status.
    self->ReportGone(status);
    std::lock_guard lock(self->mutex_);
    self->completing_ = false;
    // Wakes the destructor, whose condition is now met unless a restarted transfer is in flight.
    self->idle_.notify_all();
}

USBD_STATUS LibusbBackend::ResetPipe(std::uint8_t endpoint) {
    // Synchronous; clears the halt on the endpoint and maps the result like any libusb error.
    return UsbdStatusFromLibusbError(libusb_clear_halt(handle_, endpoint));
}

void LibusbBackend::OnUnplug(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    // Set under the lock because ReportGone reads it on the event thread; a handler set after the
    // unplug was already reported never runs.
    unplugHandler_ = std::move(handler);
}

void LibusbBackend::ReportGone(USBD_STATUS status) {
    if (status != USBD_STATUS_DEVICE_GONE) return;
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // unplugReported_ makes the handler run once, whichever of the control, submit or
        // completion paths saw the device go first.
        if (unplugReported_) return;
        unplugReported_ = true;
        handler = unplugHandler_;
    }
    // Called on a copy, outside the lock, so the handler may call back into the backend.
    if (handler) handler();
}

}  // namespace nvc::usb
