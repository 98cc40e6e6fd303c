// Conversion of overlay geometry between device-independent and physical pixels.
#include "region_geometry.h"

#include <QTest>

#include <cmath>
#include <vector>

using tavro::Placement;
using tavro::ScreenScale;

namespace {

// A screen given the way a monitor is configured: physical rectangle and scale.
ScreenScale monitor(int left, int top, int width, int height, double ratio)
{
    return {QRect(left, top, static_cast<int>(std::lround(width / ratio)),
                  static_cast<int>(std::lround(height / ratio))),
            ratio};
}

const Placement FIRST{{200, 150}, {640, 400}};

} // namespace

class TestRegionGeometry : public QObject
{
    Q_OBJECT

private slots:
    void first_placement_round_trip_data();
    void first_placement_round_trip();
    void positions_on_one_screen_data();
    void positions_on_one_screen();
    void every_physical_position_survives_data();
    void every_physical_position_survives();
    void monitors_left_and_above_the_primary_data();
    void monitors_left_and_above_the_primary();
    void physical_lookup_uses_physical_size();
    void gap_between_scaled_screens_takes_nearest();
    void unusable_screens_leave_placement_alone();
    void region_record_members_in_order();
};

void TestRegionGeometry::first_placement_round_trip_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("100%") << 1.0 << 0;
    QTest::newRow("125%") << 1.25 << 0;
    QTest::newRow("150%") << 1.5 << 1;
    QTest::newRow("200%") << 2.0 << 0;
}

// The overlay is placed through Qt at 200,150 640x400 and read back: exact at whole
// scales and where the numbers divide, within one pixel elsewhere.
void TestRegionGeometry::first_placement_round_trip()
{
    QFETCH(double, ratio);
    QFETCH(int, tolerance);
    const std::vector<ScreenScale> screens{monitor(0, 0, 3840, 2160, ratio)};
    const Placement logical = tavro::placement_to_logical(FIRST, screens);
    const Placement back = tavro::placement_to_physical(logical, screens);
    QVERIFY2(std::abs(back.corner.x() - 200) <= tolerance,
             qPrintable(QString::number(back.corner.x())));
    QVERIFY(std::abs(back.corner.y() - 150) <= tolerance);
    QVERIFY(std::abs(back.interior.width() - 640) <= tolerance);
    QVERIFY(std::abs(back.interior.height() - 400) <= tolerance);
}

void TestRegionGeometry::positions_on_one_screen_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QPoint>("logical");
    QTest::addColumn<QPoint>("physical");
    QTest::newRow("100%") << 1.0 << QPoint(200, 150) << QPoint(200, 150);
    QTest::newRow("125%") << 1.25 << QPoint(160, 120) << QPoint(200, 150);
    QTest::newRow("125% between pixels") << 1.25 << QPoint(161, 121) << QPoint(201, 151);
    QTest::newRow("150%") << 1.5 << QPoint(133, 100) << QPoint(200, 150);
    QTest::newRow("200%") << 2.0 << QPoint(100, 75) << QPoint(200, 150);
    QTest::newRow("200% far corner") << 2.0 << QPoint(959, 539) << QPoint(1918, 1078);
}

void TestRegionGeometry::positions_on_one_screen()
{
    QFETCH(double, ratio);
    QFETCH(QPoint, logical);
    QFETCH(QPoint, physical);
    const ScreenScale screen = monitor(0, 0, 1920, 1080, ratio);
    QCOMPARE(tavro::to_physical(logical, screen), physical);
}

void TestRegionGeometry::every_physical_position_survives_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("100%") << 1.0 << 0;
    QTest::newRow("125%") << 1.25 << 1;
    QTest::newRow("150%") << 1.5 << 1;
    QTest::newRow("200%") << 2.0 << 1;
}

// Through device-independent pixels no position drifts by more than a pixel.
void TestRegionGeometry::every_physical_position_survives()
{
    QFETCH(double, ratio);
    QFETCH(int, tolerance);
    const ScreenScale screen = monitor(-1000, 0, 3000, 2000, ratio);
    int worst = 0;
    for (int x = -1000; x < 2000; ++x) {
        const QPoint back = tavro::to_physical(tavro::to_logical({x, x / 2}, screen), screen);
        worst = std::max({worst, std::abs(back.x() - x), std::abs(back.y() - x / 2)});
    }
    QVERIFY2(worst <= tolerance, qPrintable(QString::number(worst)));
}

void TestRegionGeometry::monitors_left_and_above_the_primary_data()
{
    QTest::addColumn<double>("primary_ratio");
    QTest::addColumn<double>("other_ratio");
    QTest::addColumn<QPoint>("other_origin"); // physical
    QTest::addColumn<QPoint>("physical_corner");
    // Primary 2560x1440 at 0,0; the other monitor 2400x1350 physical.
    QTest::newRow("left, both 100%") << 1.0 << 1.0 << QPoint(-2400, 0) << QPoint(-300, 40);
    QTest::newRow("left 125%, primary 150%")
        << 1.5 << 1.25 << QPoint(-2400, 0) << QPoint(-2275, 65);
    QTest::newRow("left 200%, primary 100%")
        << 1.0 << 2.0 << QPoint(-2400, 0) << QPoint(-1000, 500);
    QTest::newRow("above 150%, primary 125%")
        << 1.25 << 1.5 << QPoint(0, -1350) << QPoint(300, -900);
    QTest::newRow("left, on its own edge") << 2.0 << 1.25 << QPoint(-2400, 0) << QPoint(-2400, 0);
}

// A window on the other monitor is converted with that monitor's scale, and its
// negative position keeps its sign.
void TestRegionGeometry::monitors_left_and_above_the_primary()
{
    QFETCH(double, primary_ratio);
    QFETCH(double, other_ratio);
    QFETCH(QPoint, other_origin);
    QFETCH(QPoint, physical_corner);
    const std::vector<ScreenScale> screens{
        monitor(0, 0, 2560, 1440, primary_ratio),
        monitor(other_origin.x(), other_origin.y(), 2400, 1350, other_ratio)};
    const Placement physical{physical_corner, {640, 400}};

    const Placement logical = tavro::placement_to_logical(physical, screens);
    QCOMPARE(tavro::screen_at_logical(screens, logical.corner), &screens[1]);
    QCOMPARE(logical.interior, tavro::to_logical(QSize(640, 400), other_ratio));
    const Placement back = tavro::placement_to_physical(logical, screens);
    const int tolerance = other_ratio == 1.0 ? 0 : 1;
    QVERIFY(std::abs(back.corner.x() - physical_corner.x()) <= tolerance);
    QVERIFY(std::abs(back.corner.y() - physical_corner.y()) <= tolerance);
    QVERIFY(back.corner.x() < 0 || back.corner.y() < 0);
}

// Part of a 150% screen lies beyond its device-independent size.
void TestRegionGeometry::physical_lookup_uses_physical_size()
{
    const std::vector<ScreenScale> screens{monitor(0, 0, 2560, 1440, 1.5),
                                           monitor(2560, 0, 1920, 1080, 1.0)};
    QCOMPARE(tavro::screen_at_physical(screens, {2000, 1200}), &screens[0]);
    QCOMPARE(tavro::screen_at_physical(screens, {2560, 0}), &screens[1]);
    QCOMPARE(tavro::physical_geometry(screens[0]), QRect(0, 0, 2560, 1440));
    const Placement p = tavro::placement_to_logical({{2000, 1000}, {300, 150}}, screens);
    QCOMPARE(p, (Placement{{1333, 667}, {200, 100}}));
}

// Mixed scales leave device-independent gaps between screens; a corner there belongs
// to the nearest screen.
void TestRegionGeometry::gap_between_scaled_screens_takes_nearest()
{
    const std::vector<ScreenScale> screens{monitor(0, 0, 2560, 1440, 1.5),
                                           monitor(2560, 0, 1920, 1080, 1.0)};
    QCOMPARE(tavro::screen_at_logical(screens, {2000, 100}), &screens[0]);
    QCOMPARE(tavro::screen_at_logical(screens, {2300, 100}), &screens[1]);
    QCOMPARE(tavro::screen_at_logical(screens, {-50, -20}), &screens[0]);
}

void TestRegionGeometry::unusable_screens_leave_placement_alone()
{
    const Placement p{{-5, 7}, {3, 2}};
    QCOMPARE(tavro::placement_to_physical(p, {}), p);
    QCOMPARE(tavro::placement_to_logical(p, {}), p);
    const std::vector<ScreenScale> broken{{QRect(0, 0, 100, 100), 0.0},
                                          {QRect(100, 0, 100, 100), std::nan("")}};
    QCOMPARE(tavro::placement_to_physical(p, broken), p);
    QCOMPARE(tavro::placement_to_logical({{150, 7}, {3, 2}}, broken),
             (Placement{{150, 7}, {3, 2}}));
    QVERIFY(tavro::screen_at_logical({}, {0, 0}) == nullptr);
}

void TestRegionGeometry::region_record_members_in_order()
{
    const tavro::Value r = tavro::region_record({{-1920, -40}, {640, 400}});
    QCOMPARE(QString::fromStdString(r.dump()),
             QStringLiteral(R"({"left":-1920,"top":-40,"width":640,"height":400})"));
    QVERIFY(r["left"].is_number_integer());
}

QTEST_APPLESS_MAIN(TestRegionGeometry)
#include "test_region_geometry.moc"
