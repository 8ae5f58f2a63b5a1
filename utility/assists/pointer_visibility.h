// The X pointer made to match the cursor scheme: hidden on every screen while the transparent
// scheme is active, shown again otherwise. The X server keeps a pointer hidden only for as long
// as the program that hid it stays connected, so the running utility (or its agent) holds it.
// Off X11 (no X display) nothing happens; on Wayland, where only the compositor draws the
// pointer, hiding is refused and that is said once.
#pragma once

#include <QImage>

namespace nvc::assists {

class PointerVisibility {
  public:
    PointerVisibility() = default;
    ~PointerVisibility();
    PointerVisibility(const PointerVisibility&) = delete;
    PointerVisibility& operator=(const PointerVisibility&) = delete;

    // Hides or shows the pointer; hiding twice hides once.
    void SetHidden(bool hidden);
    bool Hidden() const { return hidden_; }
    // The pointer's current image as the X server gives it, empty while this program has it
    // hidden (the server still reports the image it would show) or off X11.
    QImage CurrentImage() const;

  private:
    bool hidden_ = false;
};

}  // namespace nvc::assists
