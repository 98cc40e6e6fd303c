// "Set chart region" and LOCK REGION through the main window: the region is stored in the
// settings record, saved and shown; a failed save keeps the overlay open.
#include "app.h"
#include "config.h"
#include "named_widget.h"
#include "region_overlay.h"
#include "secret_store.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace tavro;
using test_support::named;
namespace fs = std::filesystem;

namespace {

// A settings folder of its own and a window on it.
struct Desk
{
    QTemporaryDir dir;
    config::Paths paths;
    std::shared_ptr<config::SettingsStore> store;
    std::unique_ptr<App> app;

    explicit Desk(const std::string &file = {})
    {
        paths.CONFIG_DIR = fs::path(dir.path().toStdString()) / "TAVRO_Capture";
        paths.CONFIG_FILE = paths.CONFIG_DIR / "tavro_config.json";
        store =
            std::make_shared<config::SettingsStore>(paths, std::make_shared<MemorySecretStore>());
        store->create_folder();
        if (!file.empty())
            std::ofstream(paths.CONFIG_FILE, std::ios::binary) << file;
        app = std::make_unique<App>(store);
    }

    std::string file() const
    {
        std::ifstream in(paths.CONFIG_FILE, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Value saved_region() const { return parse_json(file())->at("region"); }

    QPointer<RegionOverlay> pick_region()
    {
        const auto before = app->findChildren<RegionOverlay *>();
        for (auto *b : app->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Set chart region"))
                b->click();
        for (auto *o : app->findChildren<RegionOverlay *>())
            if (!before.contains(o))
                return o;
        return nullptr;
    }

    // The settings folder cannot be made while a file stands in its place.
    void block_saving()
    {
        fs::remove_all(paths.CONFIG_DIR);
        std::ofstream(paths.CONFIG_DIR) << "in the way";
    }
    void allow_saving() { fs::remove(paths.CONFIG_DIR); }
};

// Puts the overlay's interior at `corner`, as the user would by dragging its frame.
void place(RegionOverlay *overlay, QPoint corner)
{
    overlay->setGeometry(QRect(corner, overlay->size()));
}

void lock(RegionOverlay *overlay)
{
    overlay->findChild<QPushButton *>(QStringLiteral("lock_region"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Value region(int left, int top, int width, int height)
{
    return Value{{"left", left}, {"top", top}, {"width", width}, {"height", height}};
}

} // namespace

class TestRegionHandlers : public QObject
{
    Q_OBJECT

private slots:
    void lock_stores_saves_and_shows_region();
    void overlay_opens_at_first_placement_whatever_is_stored();
    void two_overlays_last_lock_wins();
    void failed_save_keeps_overlay_open();
    void lock_leaves_unsaved_form_edits_unsaved();
    void closed_overlay_stores_nothing();
};

void TestRegionHandlers::lock_stores_saves_and_shows_region()
{
    Desk desk;
    QPointer<RegionOverlay> overlay = desk.pick_region();
    QVERIFY(overlay && overlay->isVisible());
    QVERIFY(!overlay->isModal());
    place(overlay, {-300, 40});
    overlay->resize(20, 10);
    lock(overlay);

    QVERIFY(overlay.isNull());
    const Value expected = region(-300, 40, 20, 10);
    QVERIFY(desk.app->cfg().at("region") == expected);
    QCOMPARE(desk.saved_region().dump(), expected.dump());
    QCOMPARE(named<QLabel>(desk.app, "region_lbl")->text(),
             QStringLiteral("Region: -300,40 20×10"));
}

void TestRegionHandlers::overlay_opens_at_first_placement_whatever_is_stored()
{
    Desk desk(
        R"({"device_id":"win-00000000abcd","region":{"left":-1920,"top":5,"width":800,"height":600}})");
    QCOMPARE(named<QLabel>(desk.app, "region_lbl")->text(),
             QStringLiteral("Region: -1920,5 800×600"));
    lock(desk.pick_region());
    QCOMPARE(desk.saved_region().dump(), region(200, 150, 640, 400).dump());
    QCOMPARE(named<QLabel>(desk.app, "region_lbl")->text(),
             QStringLiteral("Region: 200,150 640×400"));
}

void TestRegionHandlers::two_overlays_last_lock_wins()
{
    Desk desk;
    QPointer<RegionOverlay> first = desk.pick_region();
    QPointer<RegionOverlay> second = desk.pick_region();
    QVERIFY(first && second && first != second);
    place(first, {10, 20});
    // Moved by its frame: the region is where the interior went, inside the frame.
    second->move(30, 40);
    const QPoint interior = second->geometry().topLeft();
    QVERIFY(interior.x() > 30 && interior.y() > 40);

    lock(second);
    QVERIFY(second.isNull() && !first.isNull());
    QCOMPARE(named<QLabel>(desk.app, "region_lbl")->text(),
             QStringLiteral("Region: %1,%2 640×400").arg(interior.x()).arg(interior.y()));
    lock(first);
    QVERIFY(first.isNull());
    QCOMPARE(desk.saved_region().dump(), region(10, 20, 640, 400).dump());
    QCOMPARE(named<QLabel>(desk.app, "region_lbl")->text(),
             QStringLiteral("Region: 10,20 640×400"));
}

void TestRegionHandlers::failed_save_keeps_overlay_open()
{
    Desk desk;
    const QString line = named<QLabel>(desk.app, "region_lbl")->text();
    QPointer<RegionOverlay> overlay = desk.pick_region();
    place(overlay, {50, 60});
    desk.block_saving();

    lock(overlay);
    QVERIFY(!overlay.isNull() && overlay->isVisible());
    QCOMPARE(named<QLabel>(desk.app, "region_lbl")->text(), line);
    // In memory all the same: a later START captures it, a later save writes it.
    QVERIFY(desk.app->cfg().at("region") == region(50, 60, 640, 400));

    desk.allow_saving();
    lock(overlay);
    QVERIFY(overlay.isNull());
    QCOMPARE(desk.saved_region().dump(), region(50, 60, 640, 400).dump());
    QCOMPARE(named<QLabel>(desk.app, "region_lbl")->text(),
             QStringLiteral("Region: 50,60 640×400"));
}

void TestRegionHandlers::lock_leaves_unsaved_form_edits_unsaved()
{
    Desk desk(R"({"device_id":"win-00000000abcd","account_id":"111"})");
    named<QLineEdit>(desk.app, "acc_var")->setText(QStringLiteral("999"));
    lock(desk.pick_region());
    const Value saved = *parse_json(desk.file());
    QCOMPARE(saved.at("account_id").dump(), Value("111").dump());
    QVERIFY(saved.contains("region"));
    QCOMPARE(named<QLineEdit>(desk.app, "acc_var")->text(), QStringLiteral("999"));
}

void TestRegionHandlers::closed_overlay_stores_nothing()
{
    Desk desk(
        R"({"device_id":"win-00000000abcd","region":{"left":1,"top":2,"width":3,"height":4}})");
    const std::string before = desk.file();
    QPointer<RegionOverlay> overlay = desk.pick_region();
    place(overlay, {70, 80});
    overlay->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(overlay.isNull());
    QCOMPARE(desk.file(), before);
    QCOMPARE(named<QLabel>(desk.app, "region_lbl")->text(), QStringLiteral("Region: 1,2 3×4"));
    QVERIFY(desk.app->cfg().at("region") == region(1, 2, 3, 4));
}

QTEST_MAIN(TestRegionHandlers)
#include "test_region_handlers.moc"
