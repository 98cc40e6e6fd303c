#include "region_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif QT_CONFIG(xcb)
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#endif

namespace tavro {

namespace {

int scaled(int length, double factor)
{
    return static_cast<int>(std::lround(length * factor));
}

// Squared distance from a point to a rectangle; 0 inside.
long long distance_to(const QRect &r, QPoint p)
{
    const long long dx = p.x() < r.left() ? r.left() - p.x() : std::max(0, p.x() - r.right());
    const long long dy = p.y() < r.top() ? r.top() - p.y() : std::max(0, p.y() - r.bottom());
    return dx * dx + dy * dy;
}

template<typename Rect>
const ScreenScale *nearest(std::span<const ScreenScale> screens, QPoint p, Rect rect_of)
{
    const ScreenScale *best = nullptr;
    long long best_distance = std::numeric_limits<long long>::max();
    for (const ScreenScale &s : screens) {
        const long long d = distance_to(rect_of(s), p);
        if (d < best_distance) {
            best = &s;
            best_distance = d;
        }
    }
    return best;
}

bool usable(double ratio)
{
    return std::isfinite(ratio) && ratio > 0.0;
}

} // namespace

QRect physical_geometry(const ScreenScale &screen)
{
    if (!usable(screen.ratio)) {
        return screen.geometry;
    }
    // Qt rounds a screen's size to whole device-independent pixels; scaled back it may end
    // half a pixel beyond the monitor, on its neighbour.
    const auto extent = [&](int length) {
        return static_cast<int>(std::floor(length * screen.ratio));
    };
    return {screen.geometry.topLeft(),
            QSize(extent(screen.geometry.width()), extent(screen.geometry.height()))};
}

QPoint to_physical(QPoint logical, const ScreenScale &screen)
{
    const QPoint origin = screen.geometry.topLeft();
    const QPoint d = logical - origin;
    return origin + QPoint(scaled(d.x(), screen.ratio), scaled(d.y(), screen.ratio));
}

QPoint to_logical(QPoint physical, const ScreenScale &screen)
{
    const QPoint origin = screen.geometry.topLeft();
    const QPoint d = physical - origin;
    return origin + QPoint(scaled(d.x(), 1.0 / screen.ratio), scaled(d.y(), 1.0 / screen.ratio));
}

QSize to_physical(QSize logical, double ratio)
{
    return {scaled(logical.width(), ratio), scaled(logical.height(), ratio)};
}

QSize to_logical(QSize physical, double ratio)
{
    return {scaled(physical.width(), 1.0 / ratio), scaled(physical.height(), 1.0 / ratio)};
}

const ScreenScale *screen_at_logical(std::span<const ScreenScale> screens, QPoint logical)
{
    return nearest(screens, logical, [](const ScreenScale &s) { return s.geometry; });
}

const ScreenScale *screen_at_physical(std::span<const ScreenScale> screens, QPoint physical)
{
    return nearest(screens, physical, [](const ScreenScale &s) { return physical_geometry(s); });
}

Placement placement_to_physical(const Placement &logical, std::span<const ScreenScale> screens)
{
    const ScreenScale *s = screen_at_logical(screens, logical.corner);
    if (!s || !usable(s->ratio)) {
        return logical;
    }
    return {to_physical(logical.corner, *s), to_physical(logical.interior, s->ratio)};
}

Placement placement_to_logical(const Placement &physical, std::span<const ScreenScale> screens)
{
    const ScreenScale *s = screen_at_physical(screens, physical.corner);
    if (!s || !usable(s->ratio)) {
        return physical;
    }
    return {to_logical(physical.corner, *s), to_logical(physical.interior, s->ratio)};
}

Value region_record(const Placement &physical)
{
    Value region = Value::object();
    region["left"] = physical.corner.x();
    region["top"] = physical.corner.y();
    region["width"] = physical.interior.width();
    region["height"] = physical.interior.height();
    return region;
}

std::vector<ScreenScale> current_screens()
{
    std::vector<ScreenScale> screens;
    for (const QScreen *s : QGuiApplication::screens()) {
        screens.push_back({s->geometry(), s->devicePixelRatio()});
    }
    return screens;
}

#if defined(Q_OS_WIN)

// DPI awareness (Qt's default) makes the client rectangle and its origin physical.
std::optional<Placement> native_placement(const QWidget &window)
{
    // Other platforms (offscreen) hand out window ids that are no window handles.
    if (QGuiApplication::platformName() != QLatin1String("windows") ||
        !window.testAttribute(Qt::WA_WState_Created)) {
        return std::nullopt;
    }
    const HWND hwnd = reinterpret_cast<HWND>(window.winId());
    POINT origin{0, 0};
    RECT client{};
    if (!ClientToScreen(hwnd, &origin) || !GetClientRect(hwnd, &client)) {
        return std::nullopt;
    }
    return Placement{{origin.x, origin.y},
                     {client.right - client.left, client.bottom - client.top}};
}

bool set_native_placement(QWidget &window, const Placement &physical)
{
    const std::optional<Placement> now = native_placement(window);
    if (!now) {
        return false;
    }
    const HWND hwnd = reinterpret_cast<HWND>(window.winId());
    RECT outer{};
    if (!GetWindowRect(hwnd, &outer)) {
        return false;
    }
    // The frame keeps its thickness: the outer rectangle moves and grows with the interior.
    const QPoint frame_corner = now->corner - QPoint(outer.left, outer.top);
    const QSize frame_extra =
        QSize(outer.right - outer.left, outer.bottom - outer.top) - now->interior;
    const QPoint corner = physical.corner - frame_corner;
    const QSize size = physical.interior + frame_extra;
    return SetWindowPos(hwnd, nullptr, corner.x(), corner.y(), size.width(), size.height(),
                        SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

#elif QT_CONFIG(xcb)

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

// Qt's device-independent geometry cannot hold an odd physical position at scale 2, so
// the X server is asked instead.
std::optional<Placement> native_placement(const QWidget &window)
{
    // Other platforms (offscreen) may offer an X connection too, but not X windows.
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        !window.testAttribute(Qt::WA_WState_Created)) {
        return std::nullopt;
    }
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        return std::nullopt;
    }
    xcb_connection_t *c = x11->connection();
    const auto w = static_cast<xcb_window_t>(window.winId());

    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (!geometry) {
        return std::nullopt;
    }
    // Wherever the window manager has put its frame, the client window is the interior.
    Reply<xcb_translate_coordinates_reply_t> corner(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, w, geometry->root, 0, 0), nullptr));
    if (!corner) {
        return std::nullopt;
    }
    return Placement{{corner->dst_x, corner->dst_y}, {geometry->width, geometry->height}};
}

#else

std::optional<Placement> native_placement(const QWidget &)
{
    return std::nullopt;
}

#endif

#if !defined(Q_OS_WIN)

// Qt places the overlay exactly at the scales X desktops use; offscreen nothing is placed.
bool set_native_placement(QWidget &, const Placement &)
{
    return false;
}

#endif

} // namespace tavro
