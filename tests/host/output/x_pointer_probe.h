// Where the X pointer is, seen by a client of its own, for the tests of the X pointer output.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <X11/Xlib.h>

namespace nvc::output {

struct PointerState {
    int x;
    int y;
    unsigned int mask;
};

inline PointerState QueryPointer(Display* display) {
    Window root = 0;
    Window child = 0;
    PointerState state{-1, -1, 0};
    int windowX = 0;
    int windowY = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &state.x, &state.y, &windowX,
                  &windowY, &state.mask);
    return state;
}

// The output only flushes its own connection, so the server may answer another client's
// query before it has played the fake events: ask again for a short, bounded while.
inline PointerState AwaitPointer(Display* display,
                                 const std::function<bool(const PointerState&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    PointerState state = QueryPointer(display);
    while (!done(state) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state = QueryPointer(display);
    }
    return state;
}

}  // namespace nvc::output
