#include "region_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif QT_CONFIG(xcb)
#include <array>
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
    if (!usable(screen.ratio))
        return screen.geometry;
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
    const ScreenScale *s = screen_at_logical(screens, logical.outer);
    if (!s || !usable(s->ratio))
        return logical;
    return {to_physical(logical.outer, *s), to_physical(logical.interior, s->ratio)};
}

Placement placement_to_logical(const Placement &physical, std::span<const ScreenScale> screens)
{
    const ScreenScale *s = screen_at_physical(screens, physical.outer);
    if (!s || !usable(s->ratio))
        return physical;
    return {to_logical(physical.outer, *s), to_logical(physical.interior, s->ratio)};
}

Value region_record(const Placement &physical)
{
    Value region = Value::object();
    region["left"] = physical.outer.x();
    region["top"] = physical.outer.y();
    region["width"] = physical.interior.width();
    region["height"] = physical.interior.height();
    return region;
}

std::vector<ScreenScale> current_screens()
{
    std::vector<ScreenScale> screens;
    for (const QScreen *s : QGuiApplication::screens())
        screens.push_back({s->geometry(), s->devicePixelRatio()});
    return screens;
}

#if defined(Q_OS_WIN)

// Per-monitor DPI awareness (Qt's default) makes both rectangles physical.
std::optional<Placement> native_placement(const QWidget &window)
{
    // Other platforms (offscreen) hand out window ids that are no window handles.
    if (QGuiApplication::platformName() != QLatin1String("windows") ||
        !window.testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const HWND hwnd = reinterpret_cast<HWND>(window.winId());
    RECT outer{};
    RECT client{};
    if (!GetWindowRect(hwnd, &outer) || !GetClientRect(hwnd, &client))
        return std::nullopt;
    return Placement{{outer.left, outer.top},
                     {client.right - client.left, client.bottom - client.top}};
}

#elif QT_CONFIG(xcb)

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// left, right, top, bottom as the window manager puts them on the client window; zeros
// when there is no window manager or it has not framed the window yet.
std::array<std::uint32_t, 4> frame_extents(xcb_connection_t *c, xcb_window_t w)
{
    std::array<std::uint32_t, 4> extents{};
    const char name[] = "_NET_FRAME_EXTENTS";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return extents;
    Reply<xcb_get_property_reply_t> prop(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (!prop || prop->format != 32 || xcb_get_property_value_length(prop.get()) != 16)
        return extents;
    const auto *v = static_cast<const std::uint32_t *>(xcb_get_property_value(prop.get()));
    std::copy(v, v + 4, extents.begin());
    return extents;
}

} // namespace

// Qt's device-independent geometry cannot hold an odd physical position at scale 2, so
// the X server and the window manager are asked instead.
std::optional<Placement> native_placement(const QWidget &window)
{
    // Other platforms (offscreen) may offer an X connection too, but not X windows.
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        !window.testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t *c = x11->connection();
    const auto w = static_cast<xcb_window_t>(window.winId());

    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (!geometry)
        return std::nullopt;
    Reply<xcb_translate_coordinates_reply_t> corner(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, w, geometry->root, 0, 0), nullptr));
    if (!corner)
        return std::nullopt;
    const auto extents = frame_extents(c, w);
    const QPoint client(corner->dst_x, corner->dst_y);
    return Placement{client - QPoint(static_cast<int>(extents[0]), static_cast<int>(extents[2])),
                     {geometry->width, geometry->height}};
}

#else

std::optional<Placement> native_placement(const QWidget &)
{
    return std::nullopt;
}

#endif

} // namespace tavro
