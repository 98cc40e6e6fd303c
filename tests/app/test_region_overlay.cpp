// The region overlay on the offscreen platform, at the scale QT_SCALE_FACTOR gives.
#include "region_geometry.h"
#include "region_overlay.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

using tavro::RegionOverlay;
using tavro::Value;

namespace {

// What the overlays handed over, and what the handler answers.
struct Locks
{
    std::vector<Value> regions;
    std::vector<int> open_during_call; // visible overlays while the handler ran
    bool answer = true;
    bool fail_by_throwing = false;
};

QLabel *label_of(QWidget *overlay)
{
    return overlay->findChild<QLabel *>(QStringLiteral("region_overlay_label"));
}

QPushButton *button_of(QWidget *overlay)
{
    return overlay->findChild<QPushButton *>(QStringLiteral("lock_region"));
}

void run_deferred_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double ratio()
{
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

// Whole scales and 125% reproduce the first placement exactly.
int tolerance()
{
    const double r = ratio();
    return r == std::floor(r) || r == 1.25 ? 0 : 1;
}

void expect_region(const Value &region, int left, int top, int width, int height)
{
    QCOMPARE(QString::fromStdString(region.dump()).left(8), QStringLiteral("{\"left\":"));
    const int t = tolerance();
    QVERIFY2(std::abs(region["left"].get<int>() - left) <= t, region.dump().c_str());
    QVERIFY2(std::abs(region["top"].get<int>() - top) <= t, region.dump().c_str());
    QVERIFY2(std::abs(region["width"].get<int>() - width) <= t, region.dump().c_str());
    QVERIFY2(std::abs(region["height"].get<int>() - height) <= t, region.dump().c_str());
}

} // namespace

class TestRegionOverlay : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void builds_the_window();
    void lays_out_label_and_button();
    void lock_hands_over_the_first_placement();
    void lock_reads_moved_and_resized_overlay();
    void failed_store_keeps_overlay_open();
    void closing_by_frame_stores_nothing();
    void two_overlays_lock_each_their_own();
    void destroyed_with_master();

private:
    RegionOverlay *open_overlay();
    int open_overlays() const;

    std::unique_ptr<QWidget> master;
    Locks locks;
};

void TestRegionOverlay::init()
{
    master = std::make_unique<QWidget>();
    master->show();
    locks = Locks{};
}

void TestRegionOverlay::cleanup()
{
    master.reset();
    run_deferred_deletes();
}

RegionOverlay *TestRegionOverlay::open_overlay()
{
    return new RegionOverlay(master.get(), [this](const Value &region) {
        locks.regions.push_back(region);
        locks.open_during_call.push_back(open_overlays());
        if (locks.fail_by_throwing)
            throw std::runtime_error("save failed");
        return locks.answer;
    });
}

int TestRegionOverlay::open_overlays() const
{
    int n = 0;
    for (const auto *o : master->findChildren<RegionOverlay *>())
        n += o->isVisible() ? 1 : 0;
    return n;
}

void TestRegionOverlay::builds_the_window()
{
    QPointer<RegionOverlay> overlay = open_overlay();
    QVERIFY(overlay->isVisible());
    QVERIFY(overlay->isWindow());
    QCOMPARE(overlay->parentWidget(), master.get());
    QVERIFY(overlay->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(overlay->windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(!overlay->isModal());
    QVERIFY(overlay->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(std::abs(overlay->windowOpacity() - 0.35) < 0.01);
    QCOMPARE(overlay->windowTitle(), QStringLiteral(u"TAVRO V46 — drag over MT5 chart, then Lock"));
    QCOMPARE(overlay->minimumSize(), QSize(0, 0));
    QCOMPARE(overlay->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    QLabel *label = label_of(overlay);
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral(u"Drag & resize over the MT5 price chart only\n"
                                           u"(No indicators required) · then LOCK REGION"));
    QCOMPARE(label->font().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(label->font().pointSize(), 11);
    QVERIFY(label->font().bold());
    QVERIFY(label->alignment() & Qt::AlignHCenter);
    QPushButton *button = button_of(overlay);
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("LOCK REGION"));

    // The colours as drawn: window, label and button backgrounds.
    const QImage image = overlay->grab().toImage();
    const auto colour_at = [&](QPoint p) {
        return QColor(image.pixel(p * image.devicePixelRatio())).name();
    };
    QCOMPARE(colour_at({2, 2}), QStringLiteral("#00c8c8"));
    QCOMPARE(colour_at(label->geometry().topLeft() + QPoint(2, 2)), QStringLiteral("#003333"));
    QCOMPARE(colour_at(button->geometry().topLeft() + QPoint(3, button->height() / 2)),
             QStringLiteral("#00aa88"));
}

void TestRegionOverlay::lays_out_label_and_button()
{
    QPointer<RegionOverlay> overlay = open_overlay();
    for (const QSize size : {QSize(500, 300), QSize(900, 700)}) {
        overlay->resize(size);
        QTest::qWait(0);
        const QRect label = label_of(overlay)->geometry();
        const QRect button = button_of(overlay)->geometry();
        QCOMPARE(label.topLeft(), QPoint(8, 8));
        QCOMPARE(label.width(), size.width() - 16);
        QCOMPARE(button.top() - (label.bottom() + 1), 16);
        QCOMPARE(size.height() - (button.bottom() + 1), 8);
        QVERIFY(std::abs(button.center().x() - size.width() / 2) <= 1);
        QCOMPARE(button.size(), button_of(overlay)->sizeHint());
    }
}

void TestRegionOverlay::lock_hands_over_the_first_placement()
{
    QPointer<RegionOverlay> overlay = open_overlay();
    // The interior opens on the default region; the frame lies around it.
    QVERIFY(overlay->frameGeometry().top() < overlay->geometry().top());
    QVERIFY(overlay->frameGeometry().left() < overlay->geometry().left());
    QTest::mouseClick(button_of(overlay), Qt::LeftButton);
    QCOMPARE(locks.regions.size(), 1u);
    expect_region(locks.regions[0], 200, 150, 640, 400);
    QCOMPARE(locks.open_during_call[0], 1);
    run_deferred_deletes();
    QVERIFY(overlay.isNull());
}

void TestRegionOverlay::lock_reads_moved_and_resized_overlay()
{
    QPointer<RegionOverlay> overlay = open_overlay();
    // A few pixels is allowed: no minimum size.
    for (const QSize size : {QSize(300, 120), QSize(3, 2)}) {
        locks.answer = false;
        overlay->resize(size);
        overlay->move(40, 60);
        QTest::qWait(0);
        button_of(overlay)->click(); // a 3x2 overlay leaves no room to click into
        const Value &region = locks.regions.back();
        // The interior's corner, not the frame's (offscreen they coincide).
        const QPoint corner = overlay->geometry().topLeft();
        expect_region(region, static_cast<int>(std::lround(corner.x() * ratio())),
                      static_cast<int>(std::lround(corner.y() * ratio())),
                      static_cast<int>(std::lround(size.width() * ratio())),
                      static_cast<int>(std::lround(size.height() * ratio())));
        QCOMPARE(overlay->size(), size);
    }
}

void TestRegionOverlay::failed_store_keeps_overlay_open()
{
    QPointer<RegionOverlay> overlay = open_overlay();
    locks.answer = false;
    QTest::mouseClick(button_of(overlay), Qt::LeftButton);
    locks.fail_by_throwing = true;
    QTest::mouseClick(button_of(overlay), Qt::LeftButton);
    run_deferred_deletes();
    QVERIFY(!overlay.isNull());
    QVERIFY(overlay->isVisible());

    locks.fail_by_throwing = false;
    locks.answer = true;
    QTest::mouseClick(button_of(overlay), Qt::LeftButton);
    run_deferred_deletes();
    QVERIFY(overlay.isNull());
    QCOMPARE(locks.regions.size(), 3u);
    QVERIFY(locks.regions[2] == locks.regions[0]);
}

void TestRegionOverlay::closing_by_frame_stores_nothing()
{
    QPointer<RegionOverlay> overlay = open_overlay();
    overlay->close();
    run_deferred_deletes();
    QVERIFY(overlay.isNull());
    QVERIFY(locks.regions.empty());
}

void TestRegionOverlay::two_overlays_lock_each_their_own()
{
    QPointer<RegionOverlay> first = open_overlay();
    QPointer<RegionOverlay> second = open_overlay();
    first->move(400, 300);
    first->resize(200, 100);
    QTest::qWait(0);

    QTest::mouseClick(button_of(second), Qt::LeftButton);
    run_deferred_deletes();
    QVERIFY(second.isNull());
    QVERIFY(!first.isNull() && first->isVisible());
    expect_region(locks.regions[0], 200, 150, 640, 400);
    QCOMPARE(locks.open_during_call[0], 2);

    QTest::mouseClick(button_of(first), Qt::LeftButton);
    run_deferred_deletes();
    QVERIFY(first.isNull());
    QCOMPARE(locks.regions.size(), 2u);
    QCOMPARE(locks.regions[1]["width"].get<int>(), static_cast<int>(std::lround(200 * ratio())));
    QVERIFY(locks.regions[1] != locks.regions[0]);
}

void TestRegionOverlay::destroyed_with_master()
{
    QPointer<RegionOverlay> overlay = open_overlay();
    master.reset();
    QVERIFY(overlay.isNull());
    QVERIFY(locks.regions.empty());
}

QTEST_MAIN(TestRegionOverlay)
#include "test_region_overlay.moc"
