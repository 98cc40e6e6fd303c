#include "keep_awake.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace tavro {

namespace {

struct ConnectionCloser
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};

// The X server lifts a client's suspension when the client goes, so a connection of its
// own is held for as long as the screen saver is held off. XCB, not Xlib: this connection
// opens and closes on the UI thread while the capture thread's grabber has one of its own,
// and XCB keeps no state between connections.
class ScreenSaverSuspended : public KeepAwake
{
public:
    ~ScreenSaverSuspended() override { release(); }

    void hold() override
    {
        if (connection_) {
            return;
        }
        std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(
            xcb_connect(nullptr, nullptr));
        if (xcb_connection_has_error(connection.get()) != 0) {
            return; // no X server: nothing to hold off
        }
        const xcb_query_extension_reply_t *extension =
            xcb_get_extension_data(connection.get(), &xcb_screensaver_id);
        if (extension == nullptr || !extension->present) {
            return;
        }
        // Suspend came with version 1.1 of the extension.
        xcb_screensaver_query_version_reply_t *version = xcb_screensaver_query_version_reply(
            connection.get(), xcb_screensaver_query_version(connection.get(), 1, 1), nullptr);
        const bool can_suspend =
            version != nullptr &&
            (version->server_major_version > 1 ||
             (version->server_major_version == 1 && version->server_minor_version >= 1));
        std::free(version);
        if (!can_suspend) {
            return;
        }
        xcb_screensaver_suspend(connection.get(), 1);
        xcb_flush(connection.get());
        connection_ = std::move(connection);
    }

    void release() override
    {
        if (connection_) {
            xcb_screensaver_suspend(connection_.get(), 0);
            xcb_flush(connection_.get());
            connection_.reset();
        }
    }

private:
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection_;
};

} // namespace

std::shared_ptr<KeepAwake> platform_keep_awake()
{
    return std::make_shared<ScreenSaverSuspended>();
}

} // namespace tavro
