// Grabbing a rectangle of the virtual desktop; one grabber per capture run, opened,
// used and released on the capture thread.
#pragma once

#include "bgra_image.h"

#include <memory>

namespace tavro {

// Screen pixels of the virtual desktop; left and top may be negative.
struct CaptureRect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class ScreenGrabber
{
public:
    virtual ~ScreenGrabber() = default;
    // The pixels stay valid until the next grab or the grabber's end. Parts of the
    // rectangle outside the screen are black. Throws std::runtime_error on failure.
    virtual BgraImage grab(const CaptureRect &rect) = 0;
};

// The platform's grabber (X11 from DISPLAY, GDI on Windows); throws std::runtime_error.
std::unique_ptr<ScreenGrabber> open_screen_grabber();

} // namespace tavro
