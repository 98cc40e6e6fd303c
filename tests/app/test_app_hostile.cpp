// The window against a service that misbehaves on purpose: every line stays short, STOP
// acts at once and no cycle starts after it, nothing follows a redirect, and memory goes
// back near where it started. Times and memory are printed, not asserted tightly.
#include "app.h"
#include "display_text.h"
#include "test_app_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tavro;
using namespace test_support;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif
#else
constexpr bool SANITIZED_BUILD = false;
#endif

namespace {

const char *const ANALYZE = "/tavro/analyze";
const char *const ACTIVE = "/api/registry/active";
const char *const PAIRS = "/api/registry/pairs";
const char *const RISK = "/api/account/risk_preset";
const char *const HEARTBEAT = "/api/devices/heartbeat";
const int MIB = 1024 * 1024;
// The client's reply caps per endpoint.
const int ANALYSIS_CAP = 32 * MIB;
const int REGISTRY_CAP = 4 * MIB;
const int ACCOUNT_CAP = 1 * MIB;
const int HEARTBEAT_CAP = 64 * 1024;
// Short time-outs, so replies that never end end the test in seconds.
const std::chrono::milliseconds TIMEOUT{3000};

// The misbehaving service: one reply kind per path, every request and any connection to
// the redirect target reported.
class HostileService
{
public:
    explicit HostileService(const Value &script)
    {
        process_.start(QStringLiteral(TAVRO_PYTHON),
                       {QStringLiteral(HOSTILE_SERVER), QString::fromStdString(script.dump())});
        while (port_ == 0 && process_.waitForReadyRead(10000))
            read();
        if (port_ == 0)
            throw std::runtime_error("the hostile service did not start");
    }
    ~HostileService()
    {
        process_.kill();
        process_.waitForFinished();
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    int count(const char *path)
    {
        read();
        return requests_.count(QString::fromLatin1(path));
    }
    int strays()
    {
        read();
        return strays_;
    }

private:
    void read()
    {
        buffer_ += process_.readAllStandardOutput();
        int end;
        while ((end = buffer_.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = buffer_.left(end).split(' ');
            buffer_.remove(0, end + 1);
            if (words.value(0) == "PORT")
                port_ = words.value(1).toInt();
            else if (words.value(0) == "REQUEST")
                requests_.append(QString::fromUtf8(words.value(1)));
            else if (words.value(0) == "STRAY")
                ++strays_;
        }
    }

    QProcess process_;
    QByteArray buffer_;
    int port_ = 0;
    int strays_ = 0;
    QStringList requests_;
};

AppOptions hostile_options()
{
    AppOptions options;
    options.capture_options.open_grabber = [] { return std::make_unique<FlatGrabber>(); };
    options.capture_options.write_signal = [](const std::string &) {};
    options.client_options.upload_timeout = TIMEOUT;
    options.client_options.registry_timeout = TIMEOUT;
    options.client_options.heartbeat_timeout = TIMEOUT;
    return options;
}

// kB figures of /proc/self/status.
long status_kb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Starts the peak resident size over from the current one.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

Value same_for_all(const Value &reply)
{
    Value script = Value::object();
    for (const char *path : {ANALYZE, ACTIVE, PAIRS, RISK, HEARTBEAT})
        script[path] = reply;
    return script;
}

Value big(const std::vector<const char *> &members, int size)
{
    Value sizes = Value::object();
    for (const char *m : members)
        sizes[m] = size;
    return Value::object({{"kind", "json"}, {"big", sizes}});
}

Value unknown(int size)
{
    return Value::object({{"kind", "unknown"}, {"size", size}});
}

int code_points(const QString &text)
{
    return static_cast<int>(text.toUcs4().size());
}

} // namespace

class TestAppHostile : public QObject
{
    Q_OBJECT

private slots:
    void hostile_replies_data();
    void hostile_replies();
};

void TestAppHostile::hostile_replies_data()
{
    QTest::addColumn<QString>("script");
    const auto row = [](const char *name, const Value &script) {
        QTest::newRow(name) << QString::fromStdString(script.dump());
    };
    Value first = Value::object();
    first[ANALYZE] = big({"signal", "confidence", "pair", "rule_name"}, MIB);
    first[ACTIVE] = big({"version", "note"}, MIB);
    first[PAIRS] = big({"indicators_required", "pairs"}, MIB);
    first[RISK] = big({"calculated_lot_size", "plan_max_lot"}, MIB);
    first[HEARTBEAT] = big({"status"}, MIB);
    row("megabyte texts in the first members", first);

    Value second = first;
    second[ANALYZE] = big({"action", "confidence", "instrument", "rule"}, MIB);
    row("megabyte texts in the second members", second);

    Value capped = Value::object();
    capped[ANALYZE] = unknown(ANALYSIS_CAP);
    capped[ACTIVE] = unknown(REGISTRY_CAP);
    capped[PAIRS] = unknown(REGISTRY_CAP);
    capped[RISK] = unknown(ACCOUNT_CAP);
    capped[HEARTBEAT] = unknown(HEARTBEAT_CAP);
    row("unknown lengths up to the caps", capped);

    Value over = Value::object();
    over[ANALYZE] = unknown(ANALYSIS_CAP + 1);
    over[ACTIVE] = unknown(REGISTRY_CAP + 1);
    over[PAIRS] = unknown(REGISTRY_CAP + 1);
    over[RISK] = unknown(ACCOUNT_CAP + 1);
    over[HEARTBEAT] = unknown(HEARTBEAT_CAP + 1);
    row("unknown lengths past the caps", over);

    row("drip", same_for_all(Value::parse(R"({"kind": "drip", "every": 0.2})")));
    row("reset mid-reply", same_for_all(Value::parse(R"({"kind": "reset", "size": 200000})")));
    row("chunked reply that never ends", same_for_all(Value::parse(R"({"kind": "endless"})")));
    row("redirect to another loopback address",
        same_for_all(Value::parse(R"({"kind": "redirect", "status": 307})")));
    row("HTML 502", same_for_all(Value::object(
                        {{"kind", "raw"},
                         {"status", 502},
                         {"text", "<html><body>" + std::string(5000, 'x') + "</body></html>"}})));
    row("invalid UTF-8",
        same_for_all(
            Value::parse(R"({"kind": "raw", "type": "application/json", "hex": "ff22c0afed"})")));
    row("deep JSON", same_for_all(Value::parse(R"({"kind": "deep", "depth": 1000000})")));
    // Hundreds of thousands of small allocations rather than one large one.
    Value wide = same_for_all(Value::parse(R"({"kind": "wide", "members": 150000})"));
    wide[HEARTBEAT] = Value::parse(R"({"kind": "wide", "members": 1000})");
    wide[RISK] = Value::parse(R"({"kind": "wide", "members": 30000})");
    row("many small members", wide);
}

void TestAppHostile::hostile_replies()
{
    QFETCH(QString, script);
    HostileService service(Value::parse(script.toStdString()));
    Settings s;
    auto app = std::make_unique<App>(s.store, hostile_options());
    named<QLineEdit>(app, "url_var")->setText(service.url());
    named<QLineEdit>(app, "key_var")->setText(QStringLiteral("key-1"));
    QTest::qWait(200);
    const long rss_start = status_kb("VmRSS");
    reset_peak();

    const int line_bound = 3 * static_cast<int>(DISPLAY_LENGTH) + 40;
    const auto lines_are_bounded = [&] {
        for (QLabel *line : {named<QLabel>(app, "signal_var"), named<QLabel>(app, "diag"),
                             named<QLabel>(app, "status"), named<QLabel>(app, "registry_lbl"),
                             named<QLabel>(app, "region_lbl")})
            QVERIFY2(code_points(line->text()) <= line_bound, qPrintable(line->text().left(300)));
    };

    QElapsedTimer clock;
    clock.start();
    button(app.get(), QStringLiteral("Apply risk"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        named<QLabel>(app, "status")->text().startsWith(QStringLiteral("Risk preset")), 20000);
    lines_are_bounded();
    button(app.get(), QStringLiteral("Load registry"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(named<QLabel>(app, "status")->text(),
                              QStringLiteral("Registry loaded (V46 pairs + rulebooks)."), 20000);
    lines_are_bounded();
    const qint64 actions_ms = clock.elapsed();

    named<QPushButton>(app, "btn_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(service.count(ANALYZE) >= 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(
        named<QLabel>(app, "diag")->text().startsWith(QStringLiteral("HTTP: ")) &&
            !named<QLabel>(app, "diag")->text().contains(QStringLiteral("frames 0")),
        30000);
    lines_are_bounded();

    // STOP as a user's click arrives: through the event queue, behind whatever waits there.
    clock.restart();
    QMetaObject::invokeMethod(named<QPushButton>(app, "btn_stop"), &QPushButton::click,
                              Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(named<QPushButton>(app, "btn_start")->isEnabled(), 10000);
    const double stop_ms = clock.nsecsElapsed() / 1e6;
    QVERIFY(!app->running());
    QVERIFY(!named<QPushButton>(app, "btn_stop")->isEnabled());
    const int at_stop = service.count(ANALYZE);

    // The cycle under way may still send its frame; after it, nothing more.
    QTest::qWait(static_cast<int>(TIMEOUT.count()) + 800);
    const int after_cycle = service.count(ANALYZE);
    QVERIFY2(after_cycle <= at_stop + 1, qPrintable(QString::number(after_cycle - at_stop)));
    QTest::qWait(2500);
    QCOMPARE(service.count(ANALYZE), after_cycle);
    lines_are_bounded();
    QCOMPARE(service.strays(), 0);

    const long rss_end = status_kb("VmRSS");
    const long peak = status_kb("VmHWM");
    std::cout << "FIGURES " << QTest::currentDataTag() << " | RSS start " << rss_start / 1024
              << " MiB, peak " << peak / 1024 << " MiB, after STOP " << rss_end / 1024
              << " MiB | STOP took " << stop_ms << " ms | actions " << actions_ms
              << " ms | uploads " << after_cycle << " | signal line "
              << code_points(named<QLabel>(app, "signal_var")->text()) << " chars | registry line "
              << code_points(named<QLabel>(app, "registry_lbl")->text()) << " chars | status '"
              << named<QLabel>(app, "status")->text().left(80).toStdString() << "'" << std::endl;
    // Back near the start: far less than one large reply stays. A sanitizer's allocator
    // keeps freed memory in quarantine, so only the ordinary build can tell.
    if (!SANITIZED_BUILD)
        QVERIFY2(rss_end - rss_start < 48 * 1024,
                 qPrintable(QStringLiteral("%1 kB more").arg(rss_end - rss_start)));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestAppHostile test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_hostile.moc"
