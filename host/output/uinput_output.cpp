#include "host/output/uinput_output.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "host/output/input_events.h"
#include "host/output/open_result.h"
#include "host/output/unique_fd.h"

namespace nvc::output {

namespace {

std::uint16_t ButtonCode(Button button) {
    return button == Button::Left ? BTN_LEFT : BTN_RIGHT;
}

std::string CreateDevice(int fd, const UnitRect& span);

// A host killed with a button down leaves nothing held here: the kernel closes the uinput file of
// a killed process, which destroys the device, and the input core reports every key and button
// still down as released before the device goes, so the desktop sees the button let go.
class UinputPointerOutput final : public PointerOutput {
  public:
    UinputPointerOutput(std::string path, UniqueFd device)
        : path_(std::move(path)), device_(std::move(device)) {}
    ~UinputPointerOutput() override { ::ioctl(device_.get(), UI_DEV_DESTROY); }

    // One write per record, which uinput takes whole; the lock only keeps the device from being
    // replaced under a write.
    bool Deliver(const PointerRecord& record) override {
        std::lock_guard guard(lock_);
        return WriteUinputRecord(device_.get(), record, span_);
    }

    // The new device is made before the old one goes, so records keep a device to go to. A
    // button held across the change is released with the old device.
    bool FollowDesktop(std::span<const UnitRect> displays, std::string* error) override {
        const UnitRect span = DesktopSpan(displays);
        {
            std::lock_guard guard(lock_);
            if (span == span_) return true;
        }
        UniqueFd device(::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        const std::string failure = device ? CreateDevice(device.get(), span)
                                           : "cannot open " + path_ + ": " + std::strerror(errno);
        if (!failure.empty()) {
            *error = "the pointer device keeps its ranges: " + failure;
            return false;
        }
        std::lock_guard guard(lock_);
        std::swap(device_, device);
        span_ = span;
        ::ioctl(device.get(), UI_DEV_DESTROY);
        return true;
    }

  private:
    const std::string path_;
    std::mutex lock_;
    UniqueFd device_;
    UnitRect span_ = kPrimaryUnits;
};

// Declares the axes and buttons and creates the device; the reason on failure.
//
// The device has the shape of a virtual machine's absolute USB tablet: ABS_X and ABS_Y with
// BTN_LEFT and BTN_RIGHT, no BTN_TOUCH, no pen or finger tools, no INPUT_PROP_DIRECT. udev's
// input_id classifies absolute axes with a mouse button and no stylus, pen or finger tool as
// ID_INPUT_MOUSE (the branch written for such tablets), and libinput then makes it a pointer
// that reports absolute motion, mapped over the whole screen. The touch-screen shape
// (BTN_TOUCH, INPUT_PROP_DIRECT) would not do: libinput turns it into touch events, which
// carry no right button, and the driver's long-press right click must reach the desktop as
// one. The panel's touches already arrive as press, move and release records, so the pointer
// follows the pen as it would on a touch screen.
std::string CreateDevice(int fd, const UnitRect& span) {
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::strncpy(setup.name, kUinputDeviceName, sizeof setup.name - 1);
    const auto [xAxis, yAxis] = UinputAxes(span);

    struct Step {
        unsigned long request;
        unsigned long argument;
        const void* pointer;
        const char* what;
    };
    const Step steps[] = {
        {UI_SET_EVBIT, EV_SYN, nullptr, "UI_SET_EVBIT EV_SYN"},
        {UI_SET_EVBIT, EV_KEY, nullptr, "UI_SET_EVBIT EV_KEY"},
        {UI_SET_EVBIT, EV_ABS, nullptr, "UI_SET_EVBIT EV_ABS"},
        {UI_SET_KEYBIT, BTN_LEFT, nullptr, "UI_SET_KEYBIT BTN_LEFT"},
        {UI_SET_KEYBIT, BTN_RIGHT, nullptr, "UI_SET_KEYBIT BTN_RIGHT"},
        {UI_SET_ABSBIT, ABS_X, nullptr, "UI_SET_ABSBIT ABS_X"},
        {UI_SET_ABSBIT, ABS_Y, nullptr, "UI_SET_ABSBIT ABS_Y"},
        {UI_ABS_SETUP, 0, &xAxis, "UI_ABS_SETUP ABS_X"},
        {UI_ABS_SETUP, 0, &yAxis, "UI_ABS_SETUP ABS_Y"},
        {UI_DEV_SETUP, 0, &setup, "UI_DEV_SETUP"},
        {UI_DEV_CREATE, 0, nullptr, "UI_DEV_CREATE"},
    };
    for (const Step& step : steps) {
        const int result = step.pointer != nullptr ? ::ioctl(fd, step.request, step.pointer)
                                                   : ::ioctl(fd, step.request, step.argument);
        if (result < 0) return std::string(step.what) + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace

UnitRect DesktopSpan(std::span<const UnitRect> displays) {
    UnitRect span = kPrimaryUnits;
    for (const UnitRect& d : displays) {
        span.left = std::min(span.left, d.left);
        span.top = std::min(span.top, d.top);
        span.right = std::max(span.right, d.right);
        span.bottom = std::max(span.bottom, d.bottom);
    }
    return span;
}

std::array<uinput_abs_setup, 2> UinputAxes(const UnitRect& span) {
    std::array<uinput_abs_setup, 2> axes{};
    axes[0].code = ABS_X;
    axes[0].absinfo.minimum = span.left;
    axes[0].absinfo.maximum = span.right;
    axes[1].code = ABS_Y;
    axes[1].absinfo.minimum = span.top;
    axes[1].absinfo.maximum = span.bottom;
    return axes;
}

bool WriteUinputRecord(int fd, const PointerRecord& record, const UnitRect& span) {
    // Two axes, then at most four transitions of two events each.
    std::array<input_event, 2 + 2 * kButtonTransitions.size()> events{};
    std::size_t count = 0;
    auto add = [&](std::uint16_t type, std::uint16_t code, std::int32_t value) {
        events[count++] = MakeEvent(type, code, value);
    };
    if (IsAbsolute(record)) {
        add(EV_ABS, ABS_X, std::clamp(record.x, span.left, span.right));
        add(EV_ABS, ABS_Y, std::clamp(record.y, span.top, span.bottom));
    }
    for (const ButtonTransition& transition : kButtonTransitions) {
        if ((record.buttonFlags & transition.flag) == 0) continue;
        add(EV_KEY, ButtonCode(transition.button), transition.pressed ? 1 : 0);
        add(EV_SYN, SYN_REPORT, 0);
    }
    if (count == 0) return true;
    if (events[count - 1].type != EV_SYN) add(EV_SYN, SYN_REPORT, 0);
    return WriteEvents(fd, std::span(events.data(), count));
}

std::unique_ptr<PointerOutput> OpenUinputPointerOutput(const std::string& path,
                                                       std::string* error) {
    UniqueFd device(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!device) return OpenFailed(error, "cannot open " + path + ": " + std::strerror(errno));
    const std::string failure = CreateDevice(device.get(), kPrimaryUnits);
    if (!failure.empty()) {
        return OpenFailed(error, "cannot create a pointer device on " + path + ": " + failure);
    }
    return std::make_unique<UinputPointerOutput>(path, std::move(device));
}

}  // namespace nvc::output
