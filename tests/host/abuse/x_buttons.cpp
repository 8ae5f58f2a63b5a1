// Prints the X pointer buttons that are down on $DISPLAY, as "buttons: 1 3" or "buttons: none":
// the abuse suite reads back what a killed host left held.
#include <X11/Xlib.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "nvc_xbuttons: cannot open the X display\n");
        return 1;
    }
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX,
                  &windowY, &mask);
    XCloseDisplay(display);
    std::printf("buttons:");
    const unsigned int masks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
    bool any = false;
    for (unsigned int button = 1; button <= 5; ++button) {
        if ((mask & masks[button - 1]) == 0) continue;
        std::printf(" %u", button);
        any = true;
    }
    std::printf(any ? "\n" : " none\n");
    return 0;
}
