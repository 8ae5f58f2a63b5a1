#include "host/output/uinput_output.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "host/output/input_events.h"
#include "host/output/open_result.h"
#include "host/output/unique_fd.h"

namespace nvc::output {

namespace {

std::uint16_t ButtonCode(Button button) {
    return button == Button::Left ? BTN_LEFT : BTN_RIGHT;
}

// A host killed with a button down leaves nothing held here: the kernel closes the uinput file of
// a killed process, which destroys the device, and the input core reports every key and button
// still down as released before the device goes, so the desktop sees the button let go.
class UinputPointerOutput final : public PointerOutput {
  public:
    explicit UinputPointerOutput(UniqueFd device) : device_(std::move(device)) {}
    ~UinputPointerOutput() override { ::ioctl(device_.get(), UI_DEV_DESTROY); }

    // One write per record, which uinput takes whole, so several panels need no lock here.
    bool Deliver(const PointerRecord& record) override {
        return WriteUinputRecord(device_.get(), record);
    }

  private:
    UniqueFd device_;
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
std::string CreateDevice(int fd) {
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::strncpy(setup.name, kUinputDeviceName, sizeof setup.name - 1);
    auto axis = [](std::uint16_t code) {
        uinput_abs_setup abs{};
        abs.code = code;
        abs.absinfo.minimum = 0;
        abs.absinfo.maximum = kAbsoluteMax;
        return abs;
    };
    const uinput_abs_setup xAxis = axis(ABS_X);
    const uinput_abs_setup yAxis = axis(ABS_Y);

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

bool WriteUinputRecord(int fd, const PointerRecord& record) {
    // Two axes, then at most four transitions of two events each.
    std::array<input_event, 2 + 2 * kButtonTransitions.size()> events{};
    std::size_t count = 0;
    auto add = [&](std::uint16_t type, std::uint16_t code, std::int32_t value) {
        events[count++] = MakeEvent(type, code, value);
    };
    if (IsAbsolute(record)) {
        add(EV_ABS, ABS_X, std::clamp(record.x, 0, kAbsoluteMax));
        add(EV_ABS, ABS_Y, std::clamp(record.y, 0, kAbsoluteMax));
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
    const std::string failure = CreateDevice(device.get());
    if (!failure.empty()) {
        return OpenFailed(error, "cannot create a pointer device on " + path + ": " + failure);
    }
    return std::make_unique<UinputPointerOutput>(std::move(device));
}

}  // namespace nvc::output
