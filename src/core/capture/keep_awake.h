// Keeps the display on and the system awake while a capture run is on: a screen that
// locks, blanks or switches off gives black frames to every grab. One file per platform:
// on Windows the UI thread's execution state, on X11 the screen saver suspended.
#pragma once

#include <memory>

namespace tavro {

class KeepAwake
{
public:
    virtual ~KeepAwake() = default;
    // Asks for the display and the system to stay on until `release`; again while held
    // does nothing.
    virtual void hold() = 0;
    // Lets the power settings have their way again.
    virtual void release() = 0;
};

// The platform's. Its `hold` and `release` are called on one thread, the UI thread: Windows
// keeps the request with the thread that made it.
std::shared_ptr<KeepAwake> platform_keep_awake();

} // namespace tavro
