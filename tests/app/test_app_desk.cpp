// The window on a trader's desk: the screen kept on from START to the end of the run, and
// the way to the service through a proxy — a refusal's description in the registry line,
// and on Windows a proxy script that never answers, which holds neither START nor STOP and
// is said once in the status line.
#include "app.h"
#include "environment.h"
#include "proxy_servers.h"
#include "test_app_support.h"

#ifdef _WIN32
#include "loopback.h"
#include "user_proxy_settings.h"
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tavro;
using namespace test_support;

namespace {

// What the window asked of the screen, in order.
class RecordedKeepAwake : public KeepAwake
{
public:
    void hold() override { add("hold"); }
    void release() override { add("release"); }
    // The requests that changed something: a release while nothing is held is none.
    std::vector<std::string> changes() const
    {
        std::lock_guard lock(mutex_);
        return changes_;
    }

private:
    void add(const std::string &what)
    {
        std::lock_guard lock(mutex_);
        const bool held = !changes_.empty() && changes_.back() == "hold";
        if ((what == "hold") != held) {
            changes_.push_back(what);
        }
    }
    mutable std::mutex mutex_;
    std::vector<std::string> changes_;
};

// Nothing listens there: every upload fails at once and the run goes on.
const QString UNREACHABLE = QStringLiteral("http://127.0.0.1:1");

AppOptions desk_options(std::shared_ptr<KeepAwake> keep_awake = {})
{
    AppOptions options;
    options.capture_options.open_grabber = [] { return std::make_unique<FlatGrabber>(); };
    options.capture_options.write_signal = [](const std::string &) {};
    options.keep_awake = std::move(keep_awake);
    return options;
}

std::unique_ptr<App> window_for(const Settings &s, const QString &url, AppOptions options)
{
    auto app = std::make_unique<App>(s.store, std::move(options));
    named<QLineEdit>(app, "url_var")->setText(url);
    named<QLineEdit>(app, "key_var")->setText(QStringLiteral("key-1"));
    return app;
}

QString status_of(const std::unique_ptr<App> &app)
{
    return named<QLabel>(app, "status")->text();
}

const char *const PROXY_VARIABLES[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY"};

} // namespace

class TestAppDesk : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        for (const char *name : PROXY_VARIABLES) {
            tavro::test::remove_variable(name);
        }
    }
    void cleanup() { init(); }
    void screen_kept_on_while_capturing();
    void screen_seam_is_the_platforms_by_default();
    void proxy_refusal_in_the_registry_line();
#ifdef _WIN32
    void users_proxy_refusal_in_the_registry_line();
    void silent_proxy_script_holds_no_button();
#endif
};

void TestAppDesk::screen_kept_on_while_capturing()
{
    Settings s;
    auto keeper = std::make_shared<RecordedKeepAwake>();
    using Changes = std::vector<std::string>;

    // START held it, STOP let it go, START again held it.
    auto app = window_for(s, UNREACHABLE, desk_options(keeper));
    named<QPushButton>(app, "btn_start")->click();
    QCOMPARE(keeper->changes(), (Changes{"hold"}));
    named<QPushButton>(app, "btn_stop")->click();
    QCOMPARE(keeper->changes(), (Changes{"hold", "release"}));
    named<QPushButton>(app, "btn_start")->click();
    QCOMPARE(keeper->changes(), (Changes{"hold", "release", "hold"}));
    // Closing the window while capturing lets it go.
    app->close();
    app.release(); // deleted by its close
    QCOMPARE(keeper->changes(), (Changes{"hold", "release", "hold", "release"}));

    // A run that ends on its own lets it go too.
    auto ending = std::make_shared<RecordedKeepAwake>();
    AppOptions options = desk_options(ending);
    options.capture_options.open_grabber = []() -> std::unique_ptr<ScreenGrabber> {
        throw std::runtime_error("no screen");
    };
    auto broken = window_for(s, UNREACHABLE, options);
    named<QPushButton>(broken, "btn_start")->click();
    QTRY_VERIFY(named<QPushButton>(broken, "btn_start")->isEnabled());
    QCOMPARE(ending->changes(), (Changes{"hold", "release"}));

    // A START that the settings refuse holds nothing; a window destroyed while capturing
    // lets it go.
    auto refused_keeper = std::make_shared<RecordedKeepAwake>();
    auto refused = window_for(s, QString(), desk_options(refused_keeper));
    Dialogs dialogs;
    named<QPushButton>(refused, "btn_start")->click();
    QCOMPARE(dialogs.seen.size(), 1);
    QVERIFY(refused_keeper->changes().empty());
    named<QLineEdit>(refused, "url_var")->setText(UNREACHABLE);
    named<QPushButton>(refused, "btn_start")->click();
    refused.reset();
    QCOMPARE(refused_keeper->changes(), (Changes{"hold", "release"}));
}

// The program's own: a run holds and lets go without failing, whatever the screen is.
void TestAppDesk::screen_seam_is_the_platforms_by_default()
{
    Settings s;
    auto app = window_for(s, UNREACHABLE, desk_options());
    named<QPushButton>(app, "btn_start")->click();
    QVERIFY(app->running());
    named<QPushButton>(app, "btn_stop")->click();
    QVERIFY(!app->running());
}

// The proxy of the environment asks for credentials: the registry line says so, naming it,
// where it says any other failure.
void TestAppDesk::proxy_refusal_in_the_registry_line()
{
    tavro::test::TestProxy proxy(407);
    tavro::test::set_variable("https_proxy", proxy.address());
    Settings s;
    auto app = window_for(s, QStringLiteral("https://tavro-analysis.test"), desk_options());
    button(app.get(), QStringLiteral("Load registry"))->click();
    QTRY_COMPARE(status_of(app), QStringLiteral("Registry loaded (V46 pairs + rulebooks)."));
    const QString line = named<QLabel>(app, "registry_lbl")->text();
    QVERIFY2(line.contains(QStringLiteral("active={'error': 'the proxy %1 asks for credentials "
                                          "(407)'}")
                               .arg(QString::fromStdString(proxy.address()))),
             qPrintable(line));
}

#ifdef _WIN32

// The same through the user's Internet Settings.
void TestAppDesk::users_proxy_refusal_in_the_registry_line()
{
    tavro::test::TestProxy proxy(407);
    const tavro::test::UserProxySettings user({false, proxy.address(), "<local>", ""});
    Settings s;
    auto app = window_for(s, QStringLiteral("https://tavro-analysis.test"), desk_options());
    button(app.get(), QStringLiteral("Load registry"))->click();
    QTRY_COMPARE(status_of(app), QStringLiteral("Registry loaded (V46 pairs + rulebooks)."));
    QVERIFY2(named<QLabel>(app, "registry_lbl")
                 ->text()
                 .contains(QStringLiteral("the proxy %1 asks for credentials (407)")
                               .arg(QString::fromStdString(proxy.address()))),
             qPrintable(named<QLabel>(app, "registry_lbl")->text()));
}

// A proxy script that never answers: START and STOP return at once, the window answers
// meanwhile, and the status line says once that the program went on without the script.
void TestAppDesk::silent_proxy_script_holds_no_button()
{
    const int silent = tavro::test::open_silent_port();
    QVERIFY(silent != 0);
    const std::string script = "http://127.0.0.1:" + std::to_string(silent) + "/proxy.pac";
    const tavro::test::UserProxySettings user({false, "", "", script});
    Settings s;
    AppOptions options = desk_options();
    options.client_options.proxy_wait = std::chrono::milliseconds(2000);
    auto app = window_for(s, QStringLiteral("http://tavro-analysis.test:5000"), options);

    QElapsedTimer clock;
    clock.start();
    named<QPushButton>(app, "btn_start")->click();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(status_of(app),
             QStringLiteral("Capturing… keep MT5 price chart under the locked region."));
    // The window answers while the script is waited for.
    QTest::qWait(300);
    named<QPushButton>(app, "btn_stop")->click();
    QCOMPARE(status_of(app), QStringLiteral("Stopped."));
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));

    const QString note = QStringLiteral("The proxy script %1 did not answer within 2 seconds; "
                                        "connecting without it.")
                             .arg(QString::fromStdString(script));
    QTRY_VERIFY_WITH_TIMEOUT(status_of(app).contains(note), 20000);
    // The cycle that was under way at STOP reports after the note, and says it once more;
    // the window's later texts go without it.
    QTRY_VERIFY_WITH_TIMEOUT(status_of(app).startsWith(QStringLiteral("Upload issue HTTP 0")),
                             20000);
    QCOMPARE(status_of(app), QStringLiteral("Upload issue HTTP 0 — ") + note);
    button(app.get(), QStringLiteral("Save"))->click();
    QCOMPARE(status_of(app), QStringLiteral("Settings saved."));
}

#endif

QTEST_MAIN(TestAppDesk)
#include "test_app_desk.moc"
