#include "keep_awake.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace tavro {

namespace {

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

// The X server lifts a client's suspension when the client goes, so a connection of its
// own is held for as long as the screen saver is held off.
class ScreenSaverSuspended : public KeepAwake
{
public:
    ~ScreenSaverSuspended() override { release(); }

    void hold() override
    {
        if (display_) {
            return;
        }
        std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
        int event_base = 0, error_base = 0;
        if (!display || !XScreenSaverQueryExtension(display.get(), &event_base, &error_base)) {
            return; // no X server, or one without the extension: nothing to hold off
        }
        XScreenSaverSuspend(display.get(), True);
        XFlush(display.get());
        display_ = std::move(display);
    }

    void release() override
    {
        if (display_) {
            XScreenSaverSuspend(display_.get(), False);
            XFlush(display_.get());
            display_.reset();
        }
    }

private:
    std::unique_ptr<Display, DisplayCloser> display_;
};

} // namespace

std::shared_ptr<KeepAwake> platform_keep_awake()
{
    return std::make_shared<ScreenSaverSuspended>();
}

} // namespace tavro
