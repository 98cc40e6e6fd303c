// The X11 grabber: MIT-SHM with one shared segment for the whole run, XGetImage where
// the display offers no shared memory (a remote display).
#pragma once

#include "screen_grabber.h"

#include <memory>

namespace tavro {

class X11Grabber : public ScreenGrabber
{
public:
    // Opens DISPLAY; throws std::runtime_error. Without `allow_shared_memory` every
    // frame is copied over the connection, as on a remote display.
    explicit X11Grabber(bool allow_shared_memory = true);
    ~X11Grabber() override;
    X11Grabber(const X11Grabber &) = delete;
    X11Grabber &operator=(const X11Grabber &) = delete;

    BgraImage grab(const CaptureRect &rect) override;

    // Whether frames come through the shared segment.
    bool shared_memory() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tavro
