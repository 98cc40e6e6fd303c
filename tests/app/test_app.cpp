// The main window: start-up, the form and its Save, the layout, and leaving.
#include "app.h"
#include "startup.h"
#include "status_texts.h"
#include "test_app_support.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace tavro;
namespace fs = std::filesystem;

namespace {

using namespace test_support;

// Tests the main window through its real widgets, against settings held for the test. The usual
// path is to prepare a Settings, write a file or a key into it, open a window on its store, act on
// the form, then compare three places: the widgets, the record from cfg() and the file read back.
// A second window on the same Settings plays the next start of the program. Start-up failure and
// leaving end the whole process, so those two run in a child: run_child starts a process with a
// mode, main picks the child function, and the test judges the exit code and the printed lines.
const QSize WINDOW_SIZE(520, 560);

// Opening is itself a start of the program: it reads the file and may write it, before any click.
// Callers declare their Settings before the window, so the window is destroyed first and its store
// outlives it.
std::unique_ptr<App> open_window(const Settings &s)
{
    return std::make_unique<App>(s.store);
}

// click() runs the connected handler before it returns, so callers check the status line, the
// record and the file on the very next line without waiting.
void click_save(App &app)
{
    button(&app, QStringLiteral("Save"))->click();
}

// Child processes: the real start-up and leaving, which end the process.
int child_startup_fails()
{
    // Note the dialog, then dismiss it, as a user would.
    QTimer timer;
    // The poll runs every 20 ms for as long as an event loop turns. With no modal widget open the
    // cast yields null and the tick does nothing.
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Qt gives the label with a message box's main text this object name. Its text format
            // is checked here, since only the child can see the live label.
            auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            const QString fault =
                text ? plain_text_fault(*text) : QStringLiteral("no message label");
            // One line with fields parted by '|': marker, title, text, icon number, then "plain"
            // or the fault. The parent test reads them by position, so the order must match there,
            // and std::endl flushes the line before the process ends.
            std::cout << "dialog|" << box->windowTitle().toStdString() << "|"
                      << box->text().toStdString() << "|" << box->icon() << "|"
                      << (fault.isEmpty() ? "plain" : fault.toStdString()) << std::endl;
            // Ends the dialog's own event loop, so start-up can go on to return its exit code.
            box->reject();
        }
    });
    // Must be started before run_program: the dialog holds up its caller, and only a timer that is
    // already running can reach it from inside the dialog's loop.
    timer.start(20);
    leave(run_program(std::make_shared<MemorySecretStore>()));
}

// A worker blocked in a network call that never gets an answer, holding the window's
// handle, when the window closes.
int child_leave_with_blocked_worker()
{
    QTimer::singleShot(0, [] {
        App *window = the_window();
        if (!window)
            std::_Exit(3);

        const int port = tavro::test::open_silent_port();
        if (port == 0)
            std::_Exit(4);

        std::thread([target = UiTarget<App>(window), port] {
            tavro::test::wait_for_an_answer(port, [] { std::cout << "blocked" << std::endl; });
            target.post(
                [](App &app) { named<QLabel>(&app, "status")->setText(QStringLiteral("late")); });
        }).detach();

        QTimer::singleShot(200, window, [window] { window->close(); });
    });
    leave(run_program(std::make_shared<MemorySecretStore>()));
}

} // namespace

// Qt Test runs each private slot as a test, in this order. A slot named like another plus "_data"
// is not a test itself: it fills the table for the other, which then runs once per row. Renaming
// one of a pair without the other cuts the link.
class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void first_start_writes_the_defaults_with_a_device_id();
    void second_start_writes_nothing();
    void blank_device_id_is_replaced();
    void unusable_file_is_told_at_start_data();
    void unusable_file_is_told_at_start();
    void interval_rule_data();
    void interval_rule();
    void saved_interval_shows_at_next_start();
    void save_trims_and_keeps_the_form();
    void blank_key_is_stored_empty();
    void key_not_kept_is_told();
    void key_not_kept_at_start_is_told_data();
    void key_not_kept_at_start_is_told();
    void stored_values_are_kept_whole_data();
    void stored_values_are_kept_whole();
    void failed_save_is_told();
    void preset_shown_from_record_data();
    void preset_shown_from_record();
    void region_line_data();
    void region_line();
    void region_lock_stores_the_region_not_the_form();
    void window_is_fixed_and_laid_out();
    void window_cannot_be_maximised();
    void every_entry_has_its_label_as_buddy();
    void startup_without_settings_folder_tells_and_fails();
    void closing_ends_process_with_a_blocked_worker();
};

void TestApp::first_start_writes_the_defaults_with_a_device_id()
{
    Settings s;
    auto app = open_window(s);

    const std::string file = s.read();
    const QRegularExpression id_form(QStringLiteral("^win-[0-9a-f]{12}$"));
    const std::string id = app->cfg().at("device_id").get<std::string>();
    QVERIFY2(id_form.match(QString::fromStdString(id)).hasMatch(), id.c_str());
    std::string expected = "{\n"
                           "  \"server_url\": \"" +
                           config::default_server_url() +
                           "\",\n"
                           "  \"account_id\": \"\",\n"
                           "  \"api_key\": \"\",\n"
                           "  \"device_id\": \"" +
                           id +
                           "\",\n"
                           "  \"interval_sec\": 5.0,\n"
                           "  \"region\": {\n"
                           "    \"left\": 200,\n"
                           "    \"top\": 150,\n"
                           "    \"width\": 640,\n"
                           "    \"height\": 400\n"
                           "  }\n"
                           "}";
#ifdef _WIN32
    // Text files on Windows end their lines with CR LF.
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2)
        expected.insert(at, 1, '\r');
#endif
    QCOMPARE(file, expected);

    QCOMPARE(app->windowTitle(), QStringLiteral("TAVRO Capture — Windows V1.46.0"));
    QCOMPARE(named<QLineEdit>(app, "url_var")->text(),
             QString::fromStdString(config::default_server_url()));
    QCOMPARE(named<QLineEdit>(app, "acc_var")->text(), QString());
    QCOMPARE(named<QLineEdit>(app, "key_var")->text(), QString());
    QCOMPARE(named<QLineEdit>(app, "interval_var")->text(), QStringLiteral("5.0"));
    QCOMPARE(named<QComboBox>(app, "risk_var")->currentText(), QStringLiteral("standard"));
    QCOMPARE(named<QComboBox>(app, "risk_var")->count(), 3);
    QCOMPARE(named<QLabel>(app, "region_lbl")->text(), QStringLiteral("Region: 200,150 640×400"));
    QCOMPARE(named<QLabel>(app, "registry_lbl")->text(), QStringLiteral("Registry: not loaded"));
    QCOMPARE(named<QLabel>(app, "signal_var")->text(), QStringLiteral("Signal: —"));
    QCOMPARE(named<QLabel>(app, "diag")->text(), QStringLiteral("HTTP: —"));
    QCOMPARE(named<QLabel>(app, "status")->text(),
             QStringLiteral("Idle — plain MT5 chart, server rulebooks"));
    QVERIFY(named<QPushButton>(app, "btn_start")->isEnabled());
    QVERIFY(!named<QPushButton>(app, "btn_stop")->isEnabled());
    QVERIFY(!app->running());
    QVERIFY(!app->loop());
    QVERIFY(!app->client());

    // Two installations never share an id.
    Settings other;
    auto app2 = open_window(other);
    QVERIFY(app2->cfg().at("device_id") != app->cfg().at("device_id"));
}

void TestApp::second_start_writes_nothing()
{
    Settings s;
    // Any layout is read; a save would rewrite it in the store's own layout.
    const std::string file = R"({"device_id":"win-00000000abcd","interval_sec":7})";
    s.write(file);
    auto app = open_window(s);
    QCOMPARE(s.read(), file);
    QCOMPARE(app->cfg().at("device_id").dump(), Value("win-00000000abcd").dump());
    QCOMPARE(named<QLineEdit>(app, "interval_var")->text(), QStringLiteral("7"));
}

void TestApp::blank_device_id_is_replaced()
{
    Settings s;
    s.write(R"({"account_id":"51234567","device_id":""})");
    auto app = open_window(s);
    // Read from the file and not from the record: an id that stayed in memory would be replaced by
    // yet another one at the next start.
    const Value saved = *parse_json(s.read());
    QVERIFY(saved.at("device_id").get<std::string>().starts_with("win-"));
    QCOMPARE(saved.at("device_id").dump(), app->cfg().at("device_id").dump());
    QCOMPARE(saved.at("account_id").dump(), Value("51234567").dump());
    // The first start writes no form values.
    QVERIFY(!saved.contains("client_version"));
    QVERIFY(!saved.contains("risk_preset"));
}

// Each row is a file that cannot be used for a different reason, with the words the status line
// gives for it.
void TestApp::unusable_file_is_told_at_start_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("why");
    QTest::newRow("not JSON") << QByteArray("account_id = 5") << QStringLiteral("not JSON");
    // What follows the three mark bytes is valid JSON, so the mark alone is the reason for the
    // refusal.
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf{\"account_id\": \"a\"}")
                                     << QStringLiteral("starts with a byte-order mark");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("empty");
    // Valid JSON, but the top level has to be an object.
    QTest::newRow("array") << QByteArray(R"([{"account_id": "a"}])")
                           << QStringLiteral("no JSON object");
    // The byte EB opens a three-byte sequence in UTF-8, and the quote after it cannot continue
    // one.
    QTest::newRow("not UTF-8") << QByteArray("{\"account_id\": \"Zo\xeb\"}")
                               << QStringLiteral("not UTF-8 text");
    // The JSON is sound and account_id is readable, yet one bad number in the region makes the
    // whole file unusable, so the defaults apply to every setting.
    QTest::newRow("older region unreadable")
        << QByteArray(R"({"account_id": "a", "region": {"x": "12a"}})")
        << QStringLiteral("unreadable region");
}

// The window starts with the defaults and says so on the status line: why the file could
// not be used and where it was kept. The next start has nothing to say.
void TestApp::unusable_file_is_told_at_start()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, why);
    Settings s;
    s.write(file.toStdString());
    fs::path backup = s.paths.CONFIG_FILE;
    backup += ".bad";
    {
        auto app = open_window(s);
        const std::u8string kept = backup.u8string();
        QCOMPARE(named<QLabel>(app, "status")->text(),
                 QStringLiteral("Settings file could not be used (") + why +
                     QStringLiteral("); defaults in use. Old settings file kept as ") +
                     QString::fromUtf8(reinterpret_cast<const char *>(kept.data()),
                                       static_cast<qsizetype>(kept.size())) +
                     QStringLiteral("."));
        QCOMPARE(named<QLineEdit>(app, "url_var")->text(),
                 QString::fromStdString(config::default_server_url()));
        QCOMPARE(named<QLineEdit>(app, "acc_var")->text(), QString());
        QCOMPARE(named<QLabel>(app, "region_lbl")->text(),
                 QStringLiteral("Region: 200,150 640×400"));
    }
    std::ifstream in(backup, std::ios::binary);
    QCOMPARE(QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {})), file);
    QVERIFY(parse_json(s.read()));

    auto again = open_window(s);
    QCOMPARE(named<QLabel>(again, "status")->text(),
             QStringLiteral("Idle — plain MT5 chart, server rulebooks"));
}

// The rows spell out the rule: trim, read as a decimal number, drop the fraction, raise to at
// least 2, hold at the largest qint64. Text that is no finite number gives 5. So " 7.9 " gives 7,
// "1.5" becomes 1 and then 2, and "2,5" is no number and gives 5.
void TestApp::interval_rule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("stored");
    // Two rows mark the upper end. 9e18 still fits a qint64, whose largest value is about 9.22e18,
    // and is stored exactly. 1e300 is a finite real but does not fit, so it is held at the maximum
    // and does not fall back to 5.
    const std::pair<const char *, qint64> rows[] = {
        {"5", 5},
        {" 7.9 ", 7},
        {"1.5", 2},
        {"0", 2},
        {"-3", 2},
        {"1e3", 1000},
        {"", 5},
        {"abc", 5},
        {"7s", 5},
        {"2,5", 5},
        {"nan", 5},
        {"inf", 5},
        {"1e999", 5},
        {".5", 2},
        {"5.", 5},
        {"+9", 9},
        {"0x10", 5},
        {"5.0", 5},
        {"-2.5", 2},
        {"12.99", 12},
        {"3e-1", 2},
        {"1E2", 100},
        {" \t4\n", 4},
        {"1_0", 5},
        {"9e18", 9000000000000000000LL},
        {"1e300", std::numeric_limits<qint64>::max()},
        {"e5", 5},
        {".", 5},
        {"1e", 5},
        {"--1", 5},
        {"１０", 5},
        // Too small for a real: still a finite number, which truncates to 0.
        {"1e-400", 2},
        {"-1e-400", 2},
        {"0.000001e-320", 2},
        {"1e-99999999999999999999", 2},
        // Too large for a real, however the digits are written.
        {"0.001e400", 5},
    };
    // 10^400 times 10^-10 is 10^390, beyond the largest double of about 1.8e308, so this counts as
    // not finite and gives 5 although the exponent is negative.
    QTest::addRow("400 digits then e-10")
        << (QStringLiteral("1") + QString(400, QLatin1Char('0')) + QStringLiteral("e-10"))
        << qint64(5);
    for (const auto &[text, stored] : rows) {
        // Only the row's name gets visible \t and \n. The data column receives the text unchanged.
        const QString shown = QString::fromUtf8(text)
                                  .replace(QLatin1Char('\t'), QStringLiteral("\\t"))
                                  .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        // addRow takes a printf format, and the quotes make the empty text and outer blanks
        // visible in the row's name.
        QTest::addRow("'%s'", qPrintable(shown)) << QString::fromUtf8(text) << stored;
    }
}

void TestApp::interval_rule()
{
    QFETCH(QString, text);
    QFETCH(qint64, stored);
    Settings s;
    auto app = open_window(s);
    named<QLineEdit>(app, "interval_var")->setText(text);
    click_save(*app);

    const Value &v = app->cfg().at("interval_sec");
    QVERIFY(v.is_number_integer());
    QCOMPARE(v.get<qint64>(), stored);
    QCOMPARE(parse_json(s.read())->at("interval_sec").dump(), v.dump());
    // The form keeps the text as typed.
    QCOMPARE(named<QLineEdit>(app, "interval_var")->text(), text);
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Settings saved."));
}

void TestApp::saved_interval_shows_at_next_start()
{
    Settings s;
    {
        auto app = open_window(s);
        named<QLineEdit>(app, "interval_var")->setText(QStringLiteral("5.0"));
        click_save(*app);
    }
    QVERIFY(s.read().find("\"interval_sec\": 5,") != std::string::npos);
    auto app = open_window(s);
    QCOMPARE(named<QLineEdit>(app, "interval_var")->text(), QStringLiteral("5"));
}

void TestApp::save_trims_and_keeps_the_form()
{
    Settings s;
    s.write(
        R"({"device_id":"win-aaaaaaaaaaaa","extra":[1,2],"region":{"left":1,"top":2,"width":3,"height":4}})");
    auto app = open_window(s);
    const QString url = QStringLiteral("  http://127.0.0.1:8000 \t");
    const QString account = QString::fromUtf8("\u00a0 51234567 ");
    const QString key = QStringLiteral(" secret-key ");
    named<QLineEdit>(app, "url_var")->setText(url);
    named<QLineEdit>(app, "acc_var")->setText(account);
    named<QLineEdit>(app, "key_var")->setText(key);
    click_save(*app);

    const Value expected_cfg = {
        {"server_url", "http://127.0.0.1:8000"},
        {"account_id", "51234567"},
        {"api_key", "secret-key"},
        {"device_id", "win-aaaaaaaaaaaa"},
        {"interval_sec", 5},
        {"region", {{"left", 1}, {"top", 2}, {"width", 3}, {"height", 4}}},
        {"extra", {1, 2}},
        {"risk_preset", "standard"},
        {"client_version", "1.46.0"},
    };
    QCOMPARE(app->cfg().dump(), expected_cfg.dump());
    Value in_file = expected_cfg;
    in_file["api_key"] = "";
    QCOMPARE(parse_json(s.read())->dump(), in_file.dump());
    QVERIFY(s.secrets->read_key() == std::optional<std::string>("secret-key"));

    // Nothing is written back into the form.
    QCOMPARE(named<QLineEdit>(app, "url_var")->text(), url);
    QCOMPARE(named<QLineEdit>(app, "acc_var")->text(), account);
    QCOMPARE(named<QLineEdit>(app, "key_var")->text(), key);
    QCOMPARE(named<QLineEdit>(app, "interval_var")->text(), QStringLiteral("5.0"));
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Settings saved."));
}

void TestApp::blank_key_is_stored_empty()
{
    Settings s;
    s.secrets->write_key("old");
    auto app = open_window(s);
    QCOMPARE(named<QLineEdit>(app, "key_var")->text(), QStringLiteral("old"));
    named<QLineEdit>(app, "key_var")->setText(QStringLiteral("   "));
    click_save(*app);
    QCOMPARE(app->cfg().at("api_key").dump(), Value("").dump());
    QVERIFY(!s.secrets->read_key());
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Settings saved."));

    auto next = open_window(s);
    QCOMPARE(named<QLineEdit>(next, "key_var")->text(), QString());
}

void TestApp::key_not_kept_is_told()
{
    Settings s(false);
    auto app = open_window(s);
    named<QLineEdit>(app, "key_var")->setText(QStringLiteral("k"));
    click_save(*app);
    QCOMPARE(
        named<QLabel>(app, "status")->text(),
        QStringLiteral("Settings saved — API key kept for this session only (no secret store)."));
    QVERIFY(s.read().find("\"api_key\": \"\"") != std::string::npos);
    QCOMPARE(app->cfg().at("api_key").dump(), Value("k").dump());

    // Without a key there is nothing to keep.
    named<QLineEdit>(app, "key_var")->clear();
    click_save(*app);
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Settings saved."));
}

// What is told depends on whether the start has to write. A file without a device id gets one, and
// that write blanks the key in the file while the store refuses it, so the user must be told that
// the key now lasts for this session only.
void TestApp::key_not_kept_at_start_is_told_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("told");
    // An older file with the key in it: the first save moves it to the secret store.
    QTest::newRow("first start, key in the file")
        << QStringLiteral(R"({"api_key": "sk-file"})") << QStringLiteral("sk-file")
        << QStringLiteral("API key kept for this session only (no secret store); Save stores "
                          "it once the store answers.");
    // With a device id in place nothing is written, so the key still stands in the file, the next
    // start will find it again, and there is nothing to tell.
    QTest::newRow("later start, key in the file")
        << QStringLiteral(R"({"api_key": "sk-file", "device_id": "win-00000000abcd"})")
        << QStringLiteral("sk-file") << QStringLiteral("Idle — plain MT5 chart, server rulebooks");
    // The key may be in the store, which cannot be asked.
    QTest::newRow("later start, no key in the file")
        << QStringLiteral(R"({"device_id": "win-00000000abcd"})") << QString()
        << QStringLiteral("API key not read (no secret store); restart once the store answers, "
                          "or type the key and Save.");
}

// At start-up as at Save, a key the secret store does not take or give is told; the file
// never holds it.
void TestApp::key_not_kept_at_start_is_told()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(QString, told);
    Settings s(false);
    s.write(file.toStdString());
    auto app = open_window(s);
    QCOMPARE(named<QLabel>(app, "status")->text(), told);
    QCOMPARE(named<QLineEdit>(app, "key_var")->text(), key);
    // A start with a device id writes nothing; the first one writes the key as "".
    if (file.contains(QStringLiteral("device_id"))) {
        QCOMPARE(QString::fromStdString(s.read()), file);
    } else {
        QVERIFY(s.read().find("\"api_key\": \"\",") != std::string::npos);
        QVERIFY(s.read().find("sk-file") == std::string::npos);
    }
}

void TestApp::stored_values_are_kept_whole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("key_in_file");
    // Beyond the entries' default limit of 32,767 characters; the store writes each as a
    // \u escape, six bytes a character.
    const QString long_text(40000, QChar(0xe9));
    QTest::newRow("40,000 characters, key in the file") << long_text << true;
    QTest::newRow("40,000 characters, key in the secret store") << long_text << false;
    // The text begins and ends with plain letters, so the trimming in Save has nothing to take
    // from it. The letter after each hex escape is not a hex digit, which would otherwise be read
    // as part of the escape.
    static const char CONTROLS[] = "a\0b\tc\nd\re\u2028f\u202eg\ufeffh\u0301i\x7fj\x01k";
    // The length is given because the second character is a NUL, where a search for the end would
    // stop. The - 1 leaves out the terminator of the literal.
    QTest::newRow("control and format characters")
        << QString::fromUtf8(CONTROLS, sizeof CONTROLS - 1) << false;
}

// Shown whole, and a Save without an edit stores every value as it was.
void TestApp::stored_values_are_kept_whole()
{
    QFETCH(QString, text);
    QFETCH(bool, key_in_file);
    const std::string url = "https://service.example/" + text.toStdString();
    const std::string account = "acc-" + text.toStdString();
    const std::string key = "key-" + text.toStdString();
    Settings s;
    Value file = {{"server_url", url}, {"account_id", account}, {"device_id", "win-aaaaaaaaaaaa"}};
    if (key_in_file)
        file["api_key"] = key;
    else
        s.secrets->write_key(key);
    s.write(file.dump());

    auto app = open_window(s);
    QVERIFY(named<QLineEdit>(app, "url_var")->text().toStdString() == url);
    QVERIFY(named<QLineEdit>(app, "acc_var")->text().toStdString() == account);
    QVERIFY(named<QLineEdit>(app, "key_var")->text().toStdString() == key);
    QCOMPARE(named<QLineEdit>(app, "key_var")->displayText(),
             QString(named<QLineEdit>(app, "key_var")->text().size(), QLatin1Char('*')));

    click_save(*app);
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Settings saved."));
    const Value saved = *parse_json(s.read());
    QVERIFY(saved.at("server_url") == Value(url));
    QVERIFY(saved.at("account_id") == Value(account));
    QCOMPARE(saved.at("api_key").dump(), Value("").dump());
    QVERIFY(s.secrets->read_key() == std::optional<std::string>(key));

    // And so again at the next start.
    auto next = open_window(s);
    QVERIFY(named<QLineEdit>(next, "url_var")->text().toStdString() == url);
    QVERIFY(named<QLineEdit>(next, "acc_var")->text().toStdString() == account);
    QVERIFY(named<QLineEdit>(next, "key_var")->text().toStdString() == key);
}

void TestApp::failed_save_is_told()
{
    Settings s;
    auto app = open_window(s);
    const std::string before = s.read();
    // A file where the settings folder belongs: the folder cannot be made again.
    fs::remove_all(s.paths.CONFIG_DIR);
    std::ofstream(s.paths.CONFIG_DIR) << "in the way";

    named<QLineEdit>(app, "acc_var")->setText(QStringLiteral("777"));
    click_save(*app);
    // The folder and the system's reason, and no dialog.
    const QString folder = QString::fromStdString(s.paths.CONFIG_DIR.string());
    QCOMPARE(named<QLabel>(app, "status")->text(),
             QStringLiteral("Settings not saved: ") + folder + QStringLiteral(": ") +
                 QString::fromStdString(std::strerror(ENOTDIR)));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // The record holds the form all the same; a later save writes it.
    QCOMPARE(app->cfg().at("account_id").dump(), Value("777").dump());

    fs::remove(s.paths.CONFIG_DIR);
    click_save(*app);
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Settings saved."));
    QCOMPARE(parse_json(s.read())->at("account_id").dump(), Value("777").dump());
    QVERIFY(before != s.read());
}

// An absent, empty or null preset shows "standard". Any other value that is not exactly one of the
// three is added as a fourth item, as it stands. Save trims it, and a blank result becomes
// "standard". A text of 1000 characters shows as 199 and an ellipsis, 200 in all, while the whole
// text is stored.
void TestApp::preset_shown_from_record_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("saved");
    QTest::newRow("absent") << "{}"
                            << "standard" << 3 << "standard";
    QTest::newRow("empty") << R"({"risk_preset":""})"
                           << "standard" << 3 << "standard";
    QTest::newRow("null") << R"({"risk_preset":null})"
                          << "standard" << 3 << "standard";
    QTest::newRow("listed") << R"({"risk_preset":"aggressive"})"
                            << "aggressive" << 3 << "aggressive";
    QTest::newRow("outside") << R"({"risk_preset":"custom"})"
                             << "custom" << 4 << "custom";
    QTest::newRow("outside with blanks") << R"({"risk_preset":" custom "})"
                                         << " custom " << 4 << "custom";
    // Two blanks are not empty, so they show as a fourth item. Trimming at Save leaves nothing,
    // and "standard" is stored.
    QTest::newRow("blanks only") << R"({"risk_preset":"  "})"
                                 << "  " << 4 << "standard";
    QTest::newRow("long") << R"({"risk_preset":"a very long preset name beyond twenty"})"
                          << "a very long preset name beyond twenty" << 4
                          << "a very long preset name beyond twenty";
    // Shown cut to the display length, kept whole.
    QTest::newRow("beyond the display length")
        << R"({"risk_preset":")" + QString(1000, QLatin1Char('p')) + R"("})"
        << QString(199, QLatin1Char('p')) + QChar(0x2026) << 4 << QString(1000, QLatin1Char('p'));
    // The match with the three values is made before trimming, so this one is offered as a fourth
    // item although it is saved as plain "standard".
    QTest::newRow("one of the three with blanks") << R"({"risk_preset":" standard "})"
                                                  << " standard " << 4 << "standard";
}

void TestApp::preset_shown_from_record()
{
    QFETCH(QString, file);
    QFETCH(QString, shown);
    QFETCH(int, items);
    QFETCH(QString, saved);
    Settings s;
    s.write(file.toStdString());
    auto app = open_window(s);
    QCOMPARE(named<QComboBox>(app, "risk_var")->currentText(), shown);
    QCOMPARE(named<QComboBox>(app, "risk_var")->count(), items);
    QVERIFY(!named<QComboBox>(app, "risk_var")->isEditable());
    // The list keeps its width whatever the preset holds.
    Settings plain;
    QCOMPARE(named<QComboBox>(app, "risk_var")->width(),
             named<QComboBox>(open_window(plain), "risk_var")->width());
    click_save(*app);
    QCOMPARE(app->cfg().at("risk_preset").dump(), Value(saved.toStdString()).dump());
    click_save(*app);
    QCOMPARE(app->cfg().at("risk_preset").dump(), Value(saved.toStdString()).dump());

    // Picking one of the three values replaces it, and it is no longer offered.
    named<QComboBox>(app, "risk_var")->setCurrentIndex(0);
    QCOMPARE(named<QComboBox>(app, "risk_var")->count(), 3);
    click_save(*app);
    QCOMPARE(app->cfg().at("risk_preset").dump(), Value("conservative").dump());
}

// An absent region takes the default, while null and an empty object say outright that none is
// set. The older x and y become left and top with the size 640×400, but a newer form without a
// size gets none filled in and shows None.
void TestApp::region_line_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");
    QTest::newRow("default") << "{}"
                             << "Region: 200,150 640×400";
    QTest::newRow("null") << R"({"region":null})"
                          << "Region: not set";
    QTest::newRow("empty") << R"({"region":{}})"
                           << "Region: not set";
    QTest::newRow("negative") << R"({"region":{"left":-1920,"top":0,"width":640,"height":400}})"
                              << "Region: -1920,0 640×400";
    QTest::newRow("older form") << R"({"region":{"x":10,"y":-5}})"
                                << "Region: 10,-5 640×400";
    QTest::newRow("incomplete") << R"({"region":{"left":5,"top":6}})"
                                << "Region: 5,6 None×None";
}

void TestApp::region_line()
{
    QFETCH(QString, file);
    QFETCH(QString, line);
    Settings s;
    s.write(file.toStdString());
    auto app = open_window(s);
    QCOMPARE(named<QLabel>(app, "region_lbl")->text(), line);
}

void TestApp::region_lock_stores_the_region_not_the_form()
{
    Settings s;
    s.write(R"({"device_id":"win-aaaaaaaaaaaa","account_id":"old"})");
    auto app = open_window(s);
    named<QLineEdit>(app, "acc_var")->setText(QStringLiteral("edited"));
    const auto lock_new_overlay = [&app] {
        button(app.get(), QStringLiteral("Set chart region"))->click();
        const auto overlays = app->findChildren<QWidget *>(QStringLiteral("region_overlay"));
        QWidget *overlay = overlays.isEmpty() ? nullptr : overlays.last();
        if (overlay)
            overlay->findChild<QPushButton *>(QStringLiteral("lock_region"))->click();
        return QPointer<QWidget>(overlay);
    };

    // The save fails: the record takes the region, the line and the overlay stay.
    fs::remove_all(s.paths.CONFIG_DIR);
    std::ofstream(s.paths.CONFIG_DIR) << "in the way";
    QPointer<QWidget> kept = lock_new_overlay();
    QVERIFY(kept);
    QVERIFY(kept->isVisible());
    QCOMPARE(named<QLabel>(app, "region_lbl")->text(), QStringLiteral("Region: 200,150 640×400"));
    const Value locked = app->cfg().at("region");
    QVERIFY(locked.at("width").is_number_integer());

    // Locking again once the folder can be made stores it and closes the overlay.
    fs::remove(s.paths.CONFIG_DIR);
    kept->findChild<QPushButton *>(QStringLiteral("lock_region"))->click();
    QTRY_VERIFY(!kept);
    const Value saved = *parse_json(s.read());
    QCOMPARE(saved.at("region").dump(), app->cfg().at("region").dump());
    QCOMPARE(named<QLabel>(app, "region_lbl")->text(),
             QString::fromStdString(region_text(app->cfg().at("region"))));
    // The unsaved form edit stays out of the file and in the form.
    QCOMPARE(saved.at("account_id").dump(), Value("old").dump());
    QCOMPARE(named<QLineEdit>(app, "acc_var")->text(), QStringLiteral("edited"));
    QVERIFY(!saved.contains("client_version"));
}

void TestApp::window_is_fixed_and_laid_out()
{
    Settings s;
    auto app = open_window(s);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    QCOMPARE(app->size(), QSize(520, 560));
    QCOMPARE(app->minimumSize(), QSize(520, 560));
    QCOMPARE(app->maximumSize(), QSize(520, 560));
    app->resize(800, 900);
    QCOMPARE(app->size(), QSize(520, 560));

    // Top to bottom: header, tagline, form, action row, run row, then the five lines.
    const QList<QWidget *> order = {
        label(app.get(), QStringLiteral("TAVRO V46  ·  client 1.46.0")),
        label(app.get(),
              QStringLiteral(
                  "No indicator template. Server pairs + rulebook registry decides analysis.")),
        named<QLineEdit>(app, "url_var"),
        named<QLineEdit>(app, "acc_var"),
        named<QLineEdit>(app, "key_var"),
        named<QLineEdit>(app, "interval_var"),
        named<QComboBox>(app, "risk_var"),
        button(app.get(), QStringLiteral("Save")),
        named<QPushButton>(app, "btn_start"),
        named<QLabel>(app, "region_lbl"),
        named<QLabel>(app, "registry_lbl"),
        named<QLabel>(app, "signal_var"),
        named<QLabel>(app, "diag"),
        named<QLabel>(app, "status"),
    };
    int previous_bottom = 0;
    for (QWidget *w : order) {
        QVERIFY(w);
        QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
        const QRect r(w->mapTo(app.get(), QPoint(0, 0)), w->size());
        QVERIFY2(r.top() >= previous_bottom, qPrintable(w->metaObject()->className()));
        QVERIFY(r.right() < 520 && r.bottom() < 560);
        QVERIFY(r.left() >= 12);
        previous_bottom = r.bottom();
    }

    // The four actions from the left, then START and STOP from the left below them.
    const QStringList actions = {QStringLiteral("Save"), QStringLiteral("Set chart region"),
                                 QStringLiteral("Load registry"), QStringLiteral("Apply risk")};
    int previous_right = 0;
    for (const QString &text : actions) {
        QPushButton *b = button(app.get(), text);
        QVERIFY2(b, qPrintable(text));
        QVERIFY(b->isEnabled());
        QVERIFY(b->x() > previous_right);
        previous_right = b->x() + b->width();
    }
    QCOMPARE(named<QPushButton>(app, "btn_start")->text(), QStringLiteral("START"));
    QCOMPARE(named<QPushButton>(app, "btn_stop")->text(), QStringLiteral("STOP"));
    QVERIFY(named<QPushButton>(app, "btn_stop")->x() > named<QPushButton>(app, "btn_start")->x());
    QCOMPARE(named<QPushButton>(app, "btn_stop")->y(), named<QPushButton>(app, "btn_start")->y());

    // Entries 42 average characters wide, only the key masked.
    for (QLineEdit *entry :
         {named<QLineEdit>(app, "url_var"), named<QLineEdit>(app, "acc_var"),
          named<QLineEdit>(app, "key_var"), named<QLineEdit>(app, "interval_var")}) {
        QVERIFY(entry->width() >= QFontMetrics(entry->font()).averageCharWidth() * 42);
        QCOMPARE(entry->echoMode(), entry == named<QLineEdit>(app, "key_var") ? QLineEdit::Password
                                                                              : QLineEdit::Normal);
    }
    // The list is 20 average characters wide, whatever its items hold.
    QVERIFY(named<QComboBox>(app, "risk_var")->width() >=
            QFontMetrics(named<QComboBox>(app, "risk_var")->font()).averageCharWidth() * 20);
    QVERIFY(named<QComboBox>(app, "risk_var")->width() < named<QLineEdit>(app, "url_var")->width());
    named<QLineEdit>(app, "key_var")->setText(QStringLiteral("k3y"));
    QCOMPARE(named<QLineEdit>(app, "key_var")->displayText(), QStringLiteral("***"));

    const QFont header = label(app.get(), QStringLiteral("TAVRO V46  ·  client 1.46.0"))->font();
    QVERIFY(header.bold());
    QCOMPARE(header.pointSize(), 12);
    QVERIFY(named<QLabel>(app, "signal_var")->font().bold());
    QCOMPARE(named<QLabel>(app, "signal_var")->font().pointSize(), 11);
    QVERIFY(!named<QLabel>(app, "diag")->font().bold());

    // Wrapping lines break at 480 pixels; a long status stays inside the window.
    named<QLabel>(app, "status")->setText(QString(200, QLatin1Char('w')) + QStringLiteral(" end"));
    QVERIFY(named<QLabel>(app, "status")->wordWrap());
    QVERIFY(named<QLabel>(app, "registry_lbl")->wordWrap());
    QVERIFY(!named<QLabel>(app, "region_lbl")->wordWrap());
    QVERIFY(named<QLabel>(app, "status")->maximumWidth() <= 480);
}

// No maximise button; whatever maximises it or makes it full screen all the same, the
// window comes back to its one size.
void TestApp::window_cannot_be_maximised()
{
    Settings s;
    auto app = open_window(s);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    QVERIFY(!(app->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(app->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(app->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Within the wait: the normal state, at its one size.
    const auto back_to_its_size = [&app] {
        // The window system changes the state in its own time. qWaitFor handles events until both
        // conditions hold, or returns false after its time limit.
        return QTest::qWaitFor([&app] {
            return app->windowState() == Qt::WindowNoState && app->size() == WINDOW_SIZE;
        });
    };

#ifdef _WIN32
    // The system's own routes: the title bar and the system menu offer no maximise, and a
    // maximise command sent all the same is undone.
    const auto hwnd = reinterpret_cast<HWND>(app->winId());
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    QVERIFY(!(style & WS_MAXIMIZEBOX));
    // Without a thick frame the border cannot be dragged to resize the window. The caption stays,
    // so it can still be moved.
    QVERIFY(!(style & WS_THICKFRAME));
    QVERIFY(style & WS_CAPTION);
    // This is the command that the title bar and the system menu send. ShowWindow below gets past
    // it, so each is tried by itself.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    QVERIFY(back_to_its_size());
    // Asked of Windows as well as of Qt, since the two may learn of the change at different
    // moments.
    QTRY_VERIFY(!IsZoomed(hwnd));
    ShowWindow(hwnd, SW_MAXIMIZE);
    QVERIFY(back_to_its_size());
    QTRY_VERIFY(!IsZoomed(hwnd));
#endif

    app->showMaximized();
    QVERIFY(back_to_its_size());
    app->showFullScreen();
    QVERIFY(back_to_its_size());
    // Both states at once must be undone together: dropping one and keeping the other would fail
    // the wait.
    app->setWindowState(Qt::WindowMaximized | Qt::WindowFullScreen);
    QVERIFY(back_to_its_size());
    // Going back to the normal state must not leave the window hidden.
    QVERIFY(app->isVisible());
#ifdef _WIN32
    // The native window agrees: its interior is the window's size again.
    RECT client{};
    QVERIFY(GetClientRect(hwnd, &client));
    // The client rectangle starts at 0,0, so right and bottom are its size, in physical pixels. Qt
    // counts in scaled ones: at a ratio of 1.5, 520×560 becomes 780×840.
    QCOMPARE(QSize(client.right, client.bottom), WINDOW_SIZE * app->devicePixelRatio());
    QVERIFY(!IsZoomed(hwnd));
#endif
}

void TestApp::every_entry_has_its_label_as_buddy()
{
    Settings s;
    auto app = open_window(s);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    const std::pair<QString, QWidget *> rows[] = {
        {QStringLiteral("Server URL"), named<QLineEdit>(app, "url_var")},
        {QStringLiteral("Account ID"), named<QLineEdit>(app, "acc_var")},
        {QStringLiteral("API Key"), named<QLineEdit>(app, "key_var")},
        {QStringLiteral("Interval (sec)"), named<QLineEdit>(app, "interval_var")},
        {QStringLiteral("Risk preset"), named<QComboBox>(app, "risk_var")},
    };
    for (const auto &[text, input] : rows) {
        QLabel *l = label(app.get(), text);
        QVERIFY2(l, qPrintable(text));
        QCOMPARE(l->buddy(), input);
        // Labels stand at the right edge of their column, 4 pixels from the input.
        QCOMPARE(input->mapTo(app.get(), QPoint(0, 0)).x() -
                     l->mapTo(app.get(), QPoint(l->width(), 0)).x(),
                 4);
    }
}

// Gives the child a file where the base of its settings folder should be, so that no folder can be
// made below it. The child prints the dialog it saw and ends with the exit code of the start-up.
void TestApp::startup_without_settings_folder_tells_and_fails()
{
    QTemporaryDir dir;
    // A name that reads as markup: the dialog shows it as it is.
    const QString in_the_way = dir.filePath(QStringLiteral("not-a-folder &lt;b&gt;x &amp; y"));
    QFile file(in_the_way);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const ChildRun run = run_child(QStringLiteral("startup"), in_the_way);
    QVERIFY(run.finished);
    // 1 is the start-up's own failure. A mode that main does not know would end with 2.
    QCOMPARE(run.code, 1);
    const QStringList lines = run.output.split(QLatin1Char('\n'));
    // Other output may surround the line, so only lines that begin with the marker are taken.
    // There must be exactly one: the dialog appears once and is noted once.
    const QStringList dialogs = lines.filter(QRegularExpression(QStringLiteral("^dialog\\|")));
    QCOMPARE(dialogs.size(), 1);
    const QStringList parts = dialogs.first().split(QLatin1Char('|'));
    QCOMPARE(parts.at(1), QStringLiteral("TAVRO"));
    // The folder as the program joins it (a backslash on Windows), and the reason in the
    // platform's words.
    const fs::path folder = fs::path(in_the_way.toStdWString()) / "TAVRO_Capture";
    // The test makes the same attempt itself and keeps the system's answer, so the expected reason
    // follows the platform and its language. The error_code form reports the refusal without
    // throwing.
    std::error_code refused;
    fs::create_directories(folder, refused);
    QVERIFY(refused);
#ifndef _WIN32
    QCOMPARE(QString::fromStdString(refused.message()), QStringLiteral("Not a directory"));
#endif
    const QString told = QString::fromStdWString(folder.wstring()) + QStringLiteral(": ") +
                         QString::fromStdString(refused.message());
    QVERIFY2(parts.at(2).contains(told), qPrintable(parts.at(2)));
    // The icon arrives as the number of its enum value.
    QCOMPARE(parts.at(3).toInt(), int(QMessageBox::Critical));
    // The child's lines end in CR LF on Windows.
    QCOMPARE(parts.at(4).trimmed(), QStringLiteral("plain"));
}

// The worker would wait for ever, so closing the window must end the process without waiting for
// it, and still with exit code 0.
void TestApp::closing_ends_process_with_a_blocked_worker()
{
    QTemporaryDir dir;
    const ChildRun run = run_child(QStringLiteral("leave"), dir.path());
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("blocked")), qPrintable(run.output));
    QCOMPARE(run.code, 0);
    // A sanitizer build prints its reports under names such as AddressSanitizer, so a race or a
    // late access while leaving shows up here.
    QVERIFY2(!run.output.contains(QStringLiteral("Sanitizer")), qPrintable(run.output));
    // The settings file below the given folder shows that the child ran a real first start there.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("TAVRO_Capture/tavro_config.json"))));
}

int main(int argc, char *argv[])
{
    // Created before the modes are told apart, since the child functions use timers and dialogs
    // just as the tests do.
    QApplication app(argc, argv);
    // Only the exact form "--child <mode>" takes this branch. All other arguments go on to Qt
    // Test, so its own options still work.
    if (argc == 3 && QByteArray(argv[1]) == "--child") {
        const QByteArray mode = argv[2];
        if (mode == "startup")
            return child_startup_fails();
        if (mode == "leave")
            return child_leave_with_blocked_worker();
        return 2;
    }
    TestApp test;
    // qExec returns the number of failed tests, which becomes the exit code: 0 means that all
    // passed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_app.moc"
