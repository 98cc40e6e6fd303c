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

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct Disconnect
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};

int saver_state(xcb_connection_t *connection, xcb_window_t root)
{
    std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> info(
        xcb_screensaver_query_info_reply(connection, xcb_screensaver_query_info(connection, root),
                                         nullptr),
        &std::free);
    return info ? info->state : -1;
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
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(name.c_str(), nullptr));
    ASSERT_EQ(xcb_connection_has_error(connection.get()), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    // The screen saver starts after a second without input.
    xcb_set_screen_saver(connection.get(), 1, 0, XCB_BLANKING_NOT_PREFERRED, XCB_EXPOSURES_ALLOWED);
    xcb_force_screen_saver(connection.get(), XCB_SCREEN_SAVER_RESET);
    xcb_flush(connection.get());

    const auto keep = tavro::platform_keep_awake();
    keep->hold();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(saver_state(connection.get(), root), XCB_SCREENSAVER_STATE_OFF);
    keep->release();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(saver_state(connection.get(), root), XCB_SCREENSAVER_STATE_ON);
}

#endif
