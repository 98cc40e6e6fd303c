// The screen kept on while a run is held: on Windows the thread's execution state asks for
// the display and the system, and gives them back; on X11 the screen saver of an X server
// of the test's own (so no other test's screen blanks), set to start after a second, stays
// off while held and starts once let go.
#include "keep_awake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The state asked for now; asking for the same again changes nothing.
EXECUTION_STATE current_state()
{
    const EXECUTION_STATE state = SetThreadExecutionState(ES_CONTINUOUS);
    SetThreadExecutionState(state);
    return state;
}

} // namespace

TEST(KeepAwake, AsksWindowsForTheDisplayAndTheSystemAndGivesThemBack)
{
    const auto keep = tavro::platform_keep_awake();
    SetThreadExecutionState(ES_CONTINUOUS);
    keep->hold();
    EXPECT_EQ(current_state(), ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
    keep->hold();
    keep->release();
    EXPECT_EQ(current_state(), ES_CONTINUOUS);
    // Let go when it goes, too.
    keep->hold();
    const_cast<std::shared_ptr<tavro::KeepAwake> &>(keep).reset();
    EXPECT_EQ(current_state(), ES_CONTINUOUS);
}

#else

#include "child_process.h"
#include "environment.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <memory>

namespace {

int saver_state(Display *display)
{
    std::unique_ptr<XScreenSaverInfo, int (*)(void *)> info(XScreenSaverAllocInfo(), XFree);
    XScreenSaverQueryInfo(display, DefaultRootWindow(display), info.get());
    return info->state;
}

} // namespace

TEST(KeepAwake, HoldsTheScreenSaverOffWhileHeld)
{
    tavro::test::ChildProcess server(
        {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "64x64x24", "-nolisten", "tcp"},
        "/dev/null");
    const std::optional<std::string> number = server.read_line(std::chrono::seconds(30));
    ASSERT_TRUE(number) << "Xvfb did not start";
    const std::string name = ":" + *number;
    tavro::test::set_variable("DISPLAY", name);
    std::unique_ptr<Display, int (*)(Display *)> display(XOpenDisplay(name.c_str()), XCloseDisplay);
    ASSERT_TRUE(display);
    XSetScreenSaver(display.get(), 1, 0, DontPreferBlanking, AllowExposures);
    XResetScreenSaver(display.get());
    XFlush(display.get());

    const auto keep = tavro::platform_keep_awake();
    keep->hold();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(saver_state(display.get()), ScreenSaverOff);
    keep->release();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(saver_state(display.get()), ScreenSaverOn);
}

#endif
