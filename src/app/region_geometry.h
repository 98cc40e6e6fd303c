// Window geometry between Qt's device-independent pixels and the physical pixels of the
// virtual desktop, the pixels of the region record and of the grabber.
#pragma once

#include "value.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <span>
#include <vector>

class QWidget;

namespace tavro {

// One monitor as Qt describes it. Qt keeps a screen's top-left corner at its physical
// position and scales only what lies inside the screen, so the corner of `geometry`
// is physical while its size and everything within it are device-independent.
struct ScreenScale
{
    QRect geometry;
    double ratio = 1.0; // physical pixels per device-independent pixel
};

// Where a top-level window's interior lies on the screen: the top-left corner of the
// area inside its frame and below its title bar, and that area's size. This is the
// rectangle the user frames, so it is the rectangle that gets captured.
struct Placement
{
    QPoint corner;
    QSize interior;

    bool operator==(const Placement &) const = default;
};

// The screen's rectangle in physical pixels.
QRect physical_geometry(const ScreenScale &screen);

QPoint to_physical(QPoint logical, const ScreenScale &screen);
QPoint to_logical(QPoint physical, const ScreenScale &screen);
QSize to_physical(QSize logical, double ratio);
QSize to_logical(QSize physical, double ratio);

// The screen holding a point, else the nearest one; nullptr when there is no screen.
const ScreenScale *screen_at_logical(std::span<const ScreenScale> screens, QPoint logical);
const ScreenScale *screen_at_physical(std::span<const ScreenScale> screens, QPoint physical);

// The screen under the corner decides the scale of the whole placement. Without screens
// the placement is taken as it is.
Placement placement_to_physical(const Placement &logical, std::span<const ScreenScale> screens);
Placement placement_to_logical(const Placement &physical, std::span<const ScreenScale> screens);

// {left, top, width, height}, in this order.
Value region_record(const Placement &physical);

// The screens of the running application.
std::vector<ScreenScale> current_screens();

// The window's physical placement as the window system has it: the client area's origin
// on the screen and its size on Windows, the client window's position on the root window
// and its size on X11. nullopt where neither is there (offscreen) or the window has no
// native window yet.
std::optional<Placement> native_placement(const QWidget &window);

// Puts the window's interior exactly at `physical` through the window system, frame
// around it, for placements that Qt's device-independent geometry cannot hold (640 at
// 150 % on Windows). False where this is not done (X11, offscreen).
bool set_native_placement(QWidget &window, const Placement &physical);

} // namespace tavro
