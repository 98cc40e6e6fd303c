#include "region_overlay.h"

#include "region_geometry.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace tavro {

namespace {

// The interior at 200,150 and 640x400 in physical pixels, whatever region is stored: an
// overlay locked where it opened gives the default region.
const Placement FIRST_PLACEMENT{{200, 150}, {640, 400}};

} // namespace

RegionOverlay::RegionOverlay(QWidget *master, LockHandler on_lock_)
    : QWidget(master, Qt::Window | Qt::WindowStaysOnTopHint)
    , on_lock(std::move(on_lock_))
{
    setObjectName(QStringLiteral("region_overlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(u"TAVRO V46 — drag over MT5 chart, then Lock"));
    setWindowOpacity(0.35);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(QStringLiteral("#00c8c8")));
    setPalette(palette);
    setAutoFillBackground(true);

    auto *label = new QLabel(QStringLiteral(u"Drag & resize over the MT5 price chart only\n"
                                            u"(No indicators required) · then LOCK REGION"),
                             this);
    label->setObjectName(QStringLiteral("region_overlay_label"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background-color: #003333; color: white;"));
    label->setFont(QFont(QStringLiteral("Segoe UI"), 11, QFont::Bold));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto *button = new QPushButton(QStringLiteral("LOCK REGION"), this);
    button->setObjectName(QStringLiteral("lock_region"));
    // A border of its own makes the style draw the colour flat, without its bevel.
    button->setStyleSheet(QStringLiteral(
        "background-color: #00aa88; color: white; border: 1px solid #008066; padding: 4px 12px;"));
    connect(button, &QPushButton::clicked, this, [this] { _lock(); });

    // 8 around the label, 8 above and below the button; the two spaces between them add up.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(16);
    layout->addWidget(label, 1);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    // The user may shrink the overlay to a few pixels.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    // setGeometry() before show() places the interior; the frame goes around it. Where the
    // scale leaves it a pixel off (640 at 150 % is 426.7 device-independent pixels), the
    // window system puts it right.
    const std::vector<ScreenScale> screens = current_screens();
    const Placement first = placement_to_logical(FIRST_PLACEMENT, screens);
    setGeometry(QRect(first.corner, first.interior));
    show();
    if (placement_to_physical(first, screens) != FIRST_PLACEMENT) {
        set_native_placement(*this, FIRST_PLACEMENT);
    }
}

void RegionOverlay::_lock()
{
    const Placement placement = native_placement(*this).value_or(
        placement_to_physical({geometry().topLeft(), size()}, current_screens()));
    bool stored = false;
    try {
        stored = on_lock(region_record(placement));
    } catch (...) {
        // Nothing may cross the event loop; the failure keeps the overlay open.
    }
    if (stored) {
        close();
    }
}

} // namespace tavro
