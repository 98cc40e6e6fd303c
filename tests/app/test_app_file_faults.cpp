// The window over settings folders that cannot be written as asked: every save that fails
// says so on the status line and ends its handler, an unusable file is moved aside and
// never blocks saving. The window runs in a child process without root's privileges
// (setpriv), since root ignores file permissions; a fault that cannot be set up is skipped.
#include "app.h"
#include "region_overlay.h"
#include "startup.h"
#include "test_app_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

using namespace tavro;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Serves as both uid and gid in hand_over() and must equal the 65534 spelled out in the setpriv
// arguments of Desk::run(); if they differ, the child does not own the folders it is meant to
// write.
const uid_t NOBODY = 65534;

// A file that cannot be opened comes back as an empty string, so a comparison with non-empty
// expected bytes fails instead of throwing.
std::string read_bytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes have left the stream
// buffer before the child is started or the disk is filled.
void write_bytes(const fs::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// The child: the real start-up on LOCALAPPDATA, then Save, START and a region lock, each
// reported as "name|status text|...".
int child_run()
{
    QTimer::singleShot(0, [] {
        App *window = the_window();
        if (!window)
            std::_Exit(3);
        std::cout << "start|" << named<QLabel>(window, "status")->text().toStdString() << std::endl;
        named<QLineEdit>(window, "url_var")->setText(QStringLiteral("http://127.0.0.1:1"));
        named<QLineEdit>(window, "key_var")->setText(QStringLiteral("key-1"));
        named<QLineEdit>(window, "acc_var")->setText(QStringLiteral("typed"));
        button(window, QStringLiteral("Save"))->click();
        std::cout << "save|" << named<QLabel>(window, "status")->text().toStdString() << std::endl;
        named<QLabel>(window, "status")->setText(QStringLiteral("before"));
        named<QPushButton>(window, "btn_start")->click();
        std::cout << "start_button|" << named<QLabel>(window, "status")->text().toStdString()
                  << "|running|" << window->running() << std::endl;
        QElapsedTimer stop_clock;
        stop_clock.start();
        named<QPushButton>(window, "btn_stop")->click();
        std::cout << "stop_ms|" << stop_clock.nsecsElapsed() / 1000000.0 << std::endl;
        named<QLabel>(window, "status")->setText(QStringLiteral("before"));
        button(window, QStringLiteral("Set chart region"))->click();
        auto *overlay = window->findChild<RegionOverlay *>();
        overlay->findChild<QPushButton *>(QStringLiteral("lock_region"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::cout << "region|" << named<QLabel>(window, "status")->text().toStdString()
                  << "|overlay|" << (window->findChild<RegionOverlay *>() != nullptr) << std::endl;
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0 || line.rfind("VmRSS:", 0) == 0)
                std::cout << "memory|" << line << std::endl;
        window->close();
    });
    leave(run_program(std::make_shared<MemorySecretStore>()));
}

struct Reported
{
    // True when the child ended within the time limit, whatever its exit code.
    bool ran = false;
    QString output;
    // The bar belongs to the match: without it "start" would also accept the "start_button|" line.
    // A missing line gives a readable placeholder, so the failed comparison names what was not
    // reported.
    QString line(const QString &name) const
    {
        for (const QString &l : output.split(QLatin1Char('\n')))
            if (l.startsWith(name + QLatin1Char('|')))
                return l.section(QLatin1Char('|'), 1, 1);
        return QStringLiteral("<no %1 line>").arg(name);
    }
    // Counts from 0 with the name as field 0: in "region|before|overlay|0", index 3 gives "0". A
    // missing line gives an empty string, which equals neither "0" nor "1".
    QString field(const QString &name, int index) const
    {
        for (const QString &l : output.split(QLatin1Char('\n')))
            if (l.startsWith(name + QLatin1Char('|')))
                return l.section(QLatin1Char('|'), index, index);
        return {};
    }
};

// Owns one temporary base folder, which becomes the child's LOCALAPPDATA, and removes it at the
// end. A test sets up the files first, then calls hand_over(), then takes permissions away, then
// calls run().
class Desk
{
public:
    Desk()
    {
        // An array and not a literal pointer, because mkdtemp writes the chosen name over the X
        // characters.
        char tmpl[] = "/tmp/tavro-faults-XXXXXX";
        // mkdtemp creates the folder with mode 0700; 0755 lets other users list and enter it.
        base_ = ::mkdtemp(tmpl);
        ::chmod(base_.c_str(), 0755);
        fs::create_directories(dir());
    }
    ~Desk()
    {
        // Comes before the removal, since a mount point cannot be removed while mounted.
        // MNT_DETACH takes it out of the tree even if something still holds it open.
        if (mounted_)
            ::umount2(dir().c_str(), MNT_DETACH);
        std::error_code ec;
        // Gives back the owner rights the tests took away; without them an ordinary user could not
        // delete entries from a read-only folder.
        for (const auto &e : fs::recursive_directory_iterator(base_, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        // Repeated for the settings folder by name, so it is covered even if the walk above ended
        // early.
        fs::permissions(dir(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base_, ec);
    }

    fs::path dir() const { return base_ / "TAVRO_Capture"; }
    fs::path file() const { return dir() / "tavro_config.json"; }
    // Appends to the file name with +=, not as a new path component: bad(0) is
    // "tavro_config.json.bad" and bad(2) is "tavro_config.json.bad.2".
    fs::path bad(int n = 0) const
    {
        fs::path p = file();
        p += ".bad";
        if (n > 0)
            p += "." + std::to_string(n);
        return p;
    }

    // A small file system in the folder's place that `fill` leaves without free space.
    bool mount_small()
    {
        // The mount hides whatever the folder already holds, so the settings file has to be
        // written after it.
        if (::mount("tmpfs", dir().c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            return false;
        // Set only after a successful mount, so the destructor unmounts nothing else.
        mounted_ = true;
        return true;
    }
    // Offers 64 blocks of 4096 bytes, 256 KiB against a 64 KiB file system. The flush after each
    // block makes the full disk show in the stream state, which ends the loop. Files the test
    // needs must exist before this call.
    void fill() const
    {
        std::ofstream out(dir() / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 64 && out; ++i)
            out << block << std::flush;
    }

    // Everything under the base to the unprivileged user, when running as root.
    void hand_over() const
    {
        // Without root the child runs as the same user, who already owns everything here.
        if (::geteuid() != 0)
            return;
        // The iterator visits what lies below the base but not the base itself, hence the separate
        // call after the loop. lchown changes a symbolic link and not its target.
        for (const auto &e : fs::recursive_directory_iterator(base_))
            ::lchown(e.path().c_str(), NOBODY, NOBODY);
        ::lchown(base_.c_str(), NOBODY, NOBODY);
    }

    // Runs the child; as root under setpriv as nobody. nullopt when that is impossible.
    std::optional<Reported> run() const
    {
        // The test binary starts itself again; main() sees "--child" and runs the window instead
        // of the tests.
        QString program = QCoreApplication::applicationFilePath();
        QStringList args{QStringLiteral("--child")};
        if (::geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                return std::nullopt;
            // setpriv takes its own options first, then the program and the program's arguments,
            // so the child still sees "--child" as its only argument. Clearing the groups drops
            // the supplementary ones inherited from root.
            args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), program} +
                   args;
            program = setpriv;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOCALAPPDATA"), QString::fromStdString(base_.string()));
        env.insert(QStringLiteral("HOME"), QString::fromStdString(base_.string()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // That folder belongs to the calling user; Qt warns about a runtime folder owned by
        // someone else, and standard error is part of the output collected below.
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        child.setProcessEnvironment(env);
        child.start(program, args);
        Reported r;
        // False after 30 seconds and also when the program could not be started; the tests then
        // fail and show the output.
        r.ran = child.waitForFinished(30000);
        if (!r.ran)
            child.kill();
        // Standard output goes first, so line() and field() meet the reports before any Qt
        // messages.
        r.output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
        QString figures;
        for (const QString &l : r.output.split(QLatin1Char('\n')))
            if (l.startsWith(QLatin1String("memory|")) || l.startsWith(QLatin1String("stop_ms|")))
                figures += l.simplified() + QLatin1Char(' ');
        std::cout << "FIGURES " << QTest::currentTestFunction() << "("
                  << (QTest::currentDataTag() ? QTest::currentDataTag() : "") << ") "
                  << figures.toStdString() << std::endl;
        return r;
    }

private:
    fs::path base_;
    bool mounted_ = false;
};

// Names the folder, not the file, followed by the system's text for the error; for EACCES that is
// "Permission denied" in the C locale. The tests compare whole texts, so the wording must match
// the window's exactly.
QString not_saved(const fs::path &dir, int error)
{
    return QStringLiteral("Settings not saved: ") + QString::fromStdString(dir.string()) +
           QStringLiteral(": ") + QString::fromLatin1(std::strerror(error));
}

// What the status line says at start-up of a settings file it could not use.
QString unusable(const QString &why)
{
    return QStringLiteral("Settings file could not be used (") + why +
           QStringLiteral("); defaults in use.");
}

QString kept_as(const fs::path &backup)
{
    return QStringLiteral("Old settings file kept as ") + QString::fromStdString(backup.string()) +
           QStringLiteral(".");
}

// Holds a device id, so start-up has nothing to save and goes straight to the idle text.
const std::string VALID = R"({"device_id": "win-aaaaaaaaaaaa", "account_id": "kept"})";
const QString IDLE = QStringLiteral("Idle — plain MT5 chart, server rulebooks");
const QString SAVED = QStringLiteral("Settings saved.");

} // namespace

class TestAppFileFaults : public QObject
{
    Q_OBJECT

private slots:
    void read_only_folder_data();
    void read_only_folder();
    void folder_in_the_files_place();
    void unusable_file_is_moved_aside_data();
    void unusable_file_is_moved_aside();
    void unusable_file_that_cannot_be_kept();
    void full_disk();
};

void TestAppFileFaults::read_only_folder_data()
{
    QTest::addColumn<QString>("file");
    // Whether start-up itself has to save, which it does when no device id could be read; the
    // fault then shows before any button is clicked.
    QTest::addColumn<bool>("device_id_save");
    QTest::addColumn<QString>("told_first"); // before the failed save, at start-up
    QTest::newRow("with a device id") << QString::fromStdString(VALID) << false << QString();
    QTest::newRow("without a device id") << R"({"account_id": "kept"})" << true << QString();
    // The trailing space joins the two messages, as the status line shows both in one text.
    QTest::newRow("unusable file")
        << "not json" << true << unusable(QStringLiteral("not JSON")) + " ";
}

// Every save fails with the folder's reason; every handler ends there; nothing changes.
void TestAppFileFaults::read_only_folder()
{
    QFETCH(QString, file);
    QFETCH(bool, device_id_save);
    QFETCH(QString, told_first);
    Desk desk;
    write_bytes(desk.file(), file.toStdString());
    desk.hand_over();
    // Mode 0555: the settings file can still be found and read, but nothing can be created,
    // renamed or removed in the folder. Done after hand_over(), so the limit applies to the
    // folder's new owner.
    fs::permissions(desk.dir(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::others_read |
                                    fs::perms::others_exec | fs::perms::group_exec);
    const auto r = desk.run();
    if (!r)
        QSKIP("running as root without setpriv: the read-only folder cannot be set up");
    QVERIFY2(r->ran, qPrintable(r->output));
    const QString reason = not_saved(desk.dir(), EACCES);
    QCOMPARE(r->line(QStringLiteral("start")), device_id_save ? told_first + reason : IDLE);
    QCOMPARE(r->line(QStringLiteral("save")), reason);
    QCOMPARE(r->line(QStringLiteral("start_button")), reason);
    // A failed save must keep capture from starting, and below, the overlay must stay open with
    // its region unsaved.
    QCOMPARE(r->field(QStringLiteral("start_button"), 3), QStringLiteral("0"));
    QCOMPARE(r->line(QStringLiteral("region")), reason);
    QCOMPARE(r->field(QStringLiteral("region"), 3), QStringLiteral("1"));
    QCOMPARE(QString::fromStdString(read_bytes(desk.file())), file);
    // An attempt to move the file aside would need the same folder rights, so no backup may
    // appear, even for the "not json" row.
    QVERIFY(!fs::exists(desk.bad()));
}

void TestAppFileFaults::folder_in_the_files_place()
{
    Desk desk;
    // The entry inside makes this a non-empty folder, and its survival at the end shows that the
    // save neither replaced nor emptied it.
    fs::create_directories(desk.file() / "inside");
    desk.hand_over();
    const auto r = desk.run();
    QVERIFY(r);
    QVERIFY2(r->ran, qPrintable(r->output));
    const QString reason = not_saved(desk.dir(), EISDIR);
    QCOMPARE(r->line(QStringLiteral("start")), reason);
    QCOMPARE(r->line(QStringLiteral("save")), reason);
    QCOMPARE(r->line(QStringLiteral("start_button")), reason);
    QCOMPARE(r->line(QStringLiteral("region")), reason);
    QVERIFY(fs::is_directory(desk.file() / "inside"));
}

void TestAppFileFaults::unusable_file_is_moved_aside_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("unreadable");
    // How many backup names, counted from bad(0), are already occupied by folders.
    QTest::addColumn<int>("taken");
    QTest::addColumn<QString>("why");
    const QString unreadable = QStringLiteral("cannot be read: ") + std::strerror(EACCES);
    QTest::newRow("not json") << "not json" << false << 0 << QStringLiteral("not JSON");
    QTest::newRow("unreadable") << QString::fromStdString(VALID) << true << 0 << unreadable;
    // "[1]" parses as JSON but is not an object, so the reason differs from that of "not json".
    QTest::newRow("backup name taken by a folder")
        << "[1]" << false << 1 << QStringLiteral("no JSON object");
    // The content is broken too, but the file cannot be opened, so the read error is the reason
    // expected. With bad(0) and bad(1) taken, the file should end up as "tavro_config.json.bad.2".
    QTest::newRow("unreadable, two names taken") << "{" << true << 2 << unreadable;
}

// The device-id save at start moves the file aside, unread, under the first free name,
// and the status line says why it was not used and where it went; every later save just
// saves.
void TestAppFileFaults::unusable_file_is_moved_aside()
{
    QFETCH(QString, file);
    QFETCH(bool, unreadable);
    QFETCH(int, taken);
    QFETCH(QString, why);
    Desk desk;
    write_bytes(desk.file(), file.toStdString());
    for (int n = 0; n < taken; ++n)
        fs::create_directories(desk.bad(n) / "inside");
    desk.hand_over();
    // Even the owner cannot read the file now, yet it can still be moved, because renaming needs
    // rights on the folder and not on the file.
    if (unreadable)
        fs::permissions(desk.file(), fs::perms::none);
    const auto r = desk.run();
    if (!r)
        QSKIP("running as root without setpriv: the unreadable file cannot be set up");
    QVERIFY2(r->ran, qPrintable(r->output));
    QCOMPARE(r->line(QStringLiteral("start")), unusable(why) + " " + kept_as(desk.bad(taken)));
    QCOMPARE(r->line(QStringLiteral("save")), SAVED);
    QCOMPARE(r->line(QStringLiteral("start_button")),
             QStringLiteral("Capturing… keep MT5 price chart under the locked region."));
    QCOMPARE(r->field(QStringLiteral("start_button"), 3), QStringLiteral("1"));
    // A successful region save leaves the status alone, so the marker set by the child survives,
    // and the overlay is gone.
    QCOMPARE(r->line(QStringLiteral("region")), QStringLiteral("before"));
    QCOMPARE(r->field(QStringLiteral("region"), 3), QStringLiteral("0"));
    for (int n = 0; n < taken; ++n)
        QVERIFY(fs::is_directory(desk.bad(n) / "inside"));
    // The backup must hold the old bytes unchanged, including those that were never valid JSON.
    QCOMPARE(QString::fromStdString(read_bytes(desk.bad(taken))), file);
    const std::optional<Value> saved = parse_json(read_bytes(desk.file()));
    QVERIFY(saved);
    // "typed" can only come from the child's account field, so the new file holds a later save and
    // not just the one made at start-up.
    QCOMPARE(saved->at("account_id").dump(), Value("typed").dump());
}

// No backup name to be had: the file is replaced all the same and the window says once
// that the old one could not be kept.
void TestAppFileFaults::unusable_file_that_cannot_be_kept()
{
    Desk desk;
    write_bytes(desk.file(), "not json");
    // Occupies ".bad" and ".bad.1" to ".bad.999", after which the window is expected to give up
    // with EEXIST.
    for (int n = 0; n < 1000; ++n)
        fs::create_directory(desk.bad(n));
    desk.hand_over();
    const auto r = desk.run();
    QVERIFY(r);
    QVERIFY2(r->ran, qPrintable(r->output));
    QCOMPARE(r->line(QStringLiteral("start")),
             unusable(QStringLiteral("not JSON")) +
                 QStringLiteral(" The unusable old settings file could not be kept: ") +
                 QString::fromStdString(desk.dir().string()) + QStringLiteral(": ") +
                 QString::fromLatin1(std::strerror(EEXIST)));
    // The start-up save has already replaced the file, so the notice about the old one does not
    // come back.
    QCOMPARE(r->line(QStringLiteral("save")), SAVED);
    QVERIFY(parse_json(read_bytes(desk.file())));
}

void TestAppFileFaults::full_disk()
{
    Desk desk;
    if (!desk.mount_small())
        QSKIP("no small file system can be mounted here (needs root)");
    // The order matters: written before the mount the file would be hidden, and after fill() there
    // would be no room for it.
    write_bytes(desk.file(), VALID);
    desk.fill();
    desk.hand_over();
    const auto r = desk.run();
    QVERIFY(r);
    QVERIFY2(r->ran, qPrintable(r->output));
    const QString reason = not_saved(desk.dir(), ENOSPC);
    // Reading needs no space and the device id is present, so the full disk shows only at the
    // first save.
    QCOMPARE(r->line(QStringLiteral("start")), IDLE);
    QCOMPARE(r->line(QStringLiteral("save")), reason);
    QCOMPARE(r->line(QStringLiteral("start_button")), reason);
    QCOMPARE(r->line(QStringLiteral("region")), reason);
    // The old file is whole and no temporary file is left.
    QCOMPARE(read_bytes(desk.file()), VALID);
    int entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(desk.dir()))
        ++entries;
    // The settings file and the filler; a leftover temporary file would make it three.
    QCOMPARE(entries, 2);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Checked before qExec(), so the child never runs the tests and cannot start children of its
    // own. Other arguments go on to Qt Test.
    if (argc == 2 && QByteArray(argv[1]) == "--child")
        return child_run();
    TestAppFileFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_file_faults.moc"
