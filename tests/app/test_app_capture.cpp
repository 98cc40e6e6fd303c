// The window's capture control, heartbeats, and the registry and risk actions, against a
// loopback service started by the test.
#include "app.h"
#include "child_process.h"
#include "startup.h"
#include "test_app_support.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tavro;
using namespace test_support;

namespace {

// Compared directly after a START click, before the event loop turns. A result that reached the
// status line synchronously would replace this text and fail those checks.
const QString CAPTURING =
    QStringLiteral("Capturing… keep MT5 price chart under the locked region.");
// The window shows this text once both replies are in, even for HTTP 404/500 or a refused
// connection. The tests therefore use it as a sign that the worker has finished, not that the
// registry was fetched.
const QString REGISTRY_LOADED = QStringLiteral("Registry loaded (V46 pairs + rulebooks).");
// These paths serve both as keys in the service's script and as the words it reports, so a path
// has to be spelled the same in both places for a count to find it.
const char *const HEARTBEAT = "/api/devices/heartbeat";
const char *const ANALYZE = "/tavro/analyze";
const char *const ACTIVE = "/api/registry/active";
const char *const PAIRS = "/api/registry/pairs";
const char *const RISK = "/api/account/risk_preset";
// Nothing listens there: connections are refused at once.
const QString UNREACHABLE = QStringLiteral("http://127.0.0.1:1");

// The loopback service: answers each path from a script and reports every request.
class Service
{
public:
    // The script maps a path to a list of replies taken in turn. The last one repeats: in
    // start_and_stop one entry serves two runs. A path without an entry gets HTTP 200 with `{}`,
    // which is why the default empty script is enough for many tests. The constructor blocks for
    // up to 60 seconds until the service has named its port.
    explicit Service(const Value &script = Value::object())
        // Plain ASCII on the command line, whatever the code pages on the way.
        : process_({TAVRO_PYTHON, WINDOW_TEST_SERVER, script.dump(-1, ' ', true)})
    {
        // Its first line names the port.
        if (const std::optional<std::string> line = process_.read_line(std::chrono::seconds(60)))
            take(*line);
        // The port is still 0 if no line came in time, if the first line was not a PORT line, or
        // if its number could not be read, so one check covers all three.
        if (port_ == 0)
            throw std::runtime_error("the test service did not start");
    }

    // Has no trailing slash. start_and_stop compares this text exactly with the client's base
    // address.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    int count(const char *path)
    {
        // Pending reports are drained first, so each evaluation sees fresh numbers. That lets
        // QTRY_COMPARE poll this call until a request arrives.
        read();
        return requests_.count(QString::fromLatin1(path));
    }
    int total()
    {
        // Counts requests on whatever path they came, for tests which claim that nothing at all
        // was sent.
        read();
        return requests_.size();
    }
    // Lets one held request answer.
    void release() { process_.write("RELEASE\n"); }

private:
    // The empty duration means no waiting: the loop takes the lines that are already there and
    // ends at the first call that yields none. A request still on its way is missed, so tests that
    // expect no request wait a little before counting.
    void read()
    {
        while (const std::optional<std::string> line = process_.read_line({}))
            take(*line);
    }
    // Parses one line of the service's output. "PORT 5123" sets port_ to 5123, and "REQUEST
    // /tavro/analyze" appends that path. Other lines are ignored. value() returns an empty word
    // where one is missing, so a bare "PORT" leaves 0 instead of reading past the list.
    void take(const std::string &line)
    {
        const QList<QByteArray> words = QByteArray::fromStdString(line).split(' ');
        if (words.value(0) == "PORT")
            port_ = words.value(1).toInt();
        else if (words.value(0) == "REQUEST")
            requests_.append(QString::fromUtf8(words.value(1)));
    }

    // Held by value, so the process object lives exactly as long as the Service. The tests declare
    // the Service before the window, and the window is thus destroyed first.
    tavro::test::ChildProcess process_;
    // 0 stands for "not known yet". It is initialised before the constructor body runs, so the
    // take() call there can overwrite it.
    int port_ = 0;
    // Kept in the order reported and not cleared, so counts add up over the whole test. A second
    // run's first heartbeat is expected as 2, not 1.
    QStringList requests_;
};

// The words handed to the terminal, instead of its real signal file.
struct SignalWords
{
    // Guards `words`: the capture run appends to it while the test reads it from the UI thread.
    std::mutex mutex;
    std::vector<std::string> words;
};

// Replaces the screen and the signal file, so a capture run needs neither a real display area nor
// a terminal. Without `words` the signals are dropped.
AppOptions test_options(const std::shared_ptr<SignalWords> &words = {})
{
    AppOptions options;
    // A factory rather than a grabber: each call makes a new one, owned by the caller. The test of
    // a run that ends on its own swaps in a factory that throws.
    options.capture_options.open_grabber = [] { return std::make_unique<FlatGrabber>(); };
    // The lambda holds its own shared_ptr, so a run that writes late still has a live record after
    // the test's own pointer is gone.
    options.capture_options.write_signal = [words](const std::string &word) {
        if (!words)
            return;
        std::lock_guard lock(words->mutex);
        words->words.push_back(word);
    };
    return options;
}

// The default argument is evaluated anew for each call, so windows do not share an options object.
std::unique_ptr<App> open_window(const Settings &s, AppOptions options = test_options())
{
    return std::make_unique<App>(s.store, std::move(options));
}

// A window whose form points at `url` with a key.
std::unique_ptr<App> ready_window(const Settings &s, const QString &url,
                                  AppOptions options = test_options())
{
    auto app = open_window(s, std::move(options));
    named<QLineEdit>(app, "url_var")->setText(url);
    named<QLineEdit>(app, "key_var")->setText(QStringLiteral("key-1"));
    return app;
}

// Finds the button by its caption, so the captions used in the tests have to match the window's
// exactly.
void click(App &app, const QString &text)
{
    button(&app, text)->click();
}

bool idle(const App &app)
{
    return named<QPushButton>(&app, "btn_start")->isEnabled() &&
           !named<QPushButton>(&app, "btn_stop")->isEnabled() && !app.running() && !app.loop();
}

// The child processes: the real start-up and leaving with workers that never get an answer.
int child_leave_while_workers_wait()
{
    // A service that takes connections and never answers.
    const int port = tavro::test::open_silent_port();
    if (port == 0)
        return 4;
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);

    QTimer::singleShot(0, [url] {
        App *window = the_window();
        if (!window)
            std::_Exit(3);
        named<QLineEdit>(window, "url_var")->setText(url);
        named<QLineEdit>(window, "key_var")->setText(QStringLiteral("key-1"));
        named<QPushButton>(window, "btn_start")->click();
        click(*window, QStringLiteral("Load registry"));
        click(*window, QStringLiteral("Apply risk"));
        std::cout << "status|" << named<QLabel>(window, "status")->text().toStdString()
                  << "|running|" << window->running() << std::endl;
        QTimer::singleShot(500, window, [window] { window->close(); });
    });
    leave(run_program(std::make_shared<MemorySecretStore>(), test_options()));
}

// Every paint (where, in the window's coordinates) and every layout request that reaches
// any widget of the application while it is installed.
class RepaintWatch : public QObject
{
public:
    explicit RepaintWatch(QWidget *window)
        : window_(window)
    {
        qApp->installEventFilter(this);
    }
    ~RepaintWatch() override { qApp->removeEventFilter(this); }

    QRegion painted;
    int layout_requests = 0;
    QHash<QObject *, int> paints;

    void clear()
    {
        painted = QRegion();
        layout_requests = 0;
        paints.clear();
    }

protected:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(target);
        if (widget && event->type() == QEvent::Paint) {
            const QRegion region = static_cast<QPaintEvent *>(event)->region();
            painted += region.translated(widget->mapTo(window_, QPoint(0, 0)));
            ++paints[target];
        } else if (event->type() == QEvent::LayoutRequest) {
            ++layout_requests;
        }
        return false;
    }

private:
    QWidget *window_;
};

QRect in_window(QWidget *line, QWidget *window)
{
    return QRect(line->mapTo(window, QPoint(0, 0)), line->size());
}

} // namespace

class TestAppCapture : public QObject
{
    Q_OBJECT

private slots:
    void result_lines_data();
    void result_lines();
    void results_keep_their_order_and_skip_a_gone_window();
    void results_repaint_only_the_lines_whose_text_changed();
    void start_and_stop();
    void missing_settings_stop_start_data();
    void missing_settings_stop_start();
    void actions_without_key_send_nothing();
    void interval_reaches_the_loop_as_a_real_data();
    void interval_reaches_the_loop_as_a_real();
    void heartbeat_only_while_capturing();
    void one_heartbeat_stream_per_run();
    void stop_during_a_slow_upload_shows_its_late_result();
    void run_that_ends_on_its_own_returns_to_idle();
    void registry_line_data();
    void registry_line();
    void registry_with_unreachable_service();
    void two_quick_registry_clicks();
    void risk_line_data();
    void risk_line();
    void actions_leave_the_capture_client_alone();
    void outside_text_shows_as_it_came_data();
    void outside_text_shows_as_it_came();
    void closing_ends_process_while_workers_wait();
};

// The rows show how a reply is turned into the signal, diagnostic and status lines. Counters are
// written as 3LL because a value's type has to match its column's type, here qint64, exactly.
void TestAppCapture::result_lines_data()
{
    QTest::addColumn<int>("http");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<qint64>("uploads");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("diag");
    QTest::addColumn<QString>("status");

    // The full form: signal, confidence in round brackets, pair in square brackets, and the rule's
    // name at the end of the diagnostic line.
    QTest::newRow("buy") << 200 << 3LL << 3LL
                         << R"({"signal":"BUY","confidence":0.82,"pair":"EURUSD","rule_name":"r1"})"
                         << "Signal: BUY  (0.82)  [EURUSD]"
                         << "HTTP: 200 · frames 3 · uploads 3 · r1"
                         << "Last upload OK";
    // `action`, `instrument` and `rule` stand in for missing `signal`, `pair` and `rule_name`. A
    // confidence of 0 is still shown as (0), so a test for truth instead of presence would break
    // this row.
    QTest::newRow("action")
        << 200 << 5LL << 5LL
        << R"({"action":"sell","confidence":0,"instrument":"XAUUSD","rule":"r2"})"
        << "Signal: sell  (0)  [XAUUSD]"
        << "HTTP: 200 · frames 5 · uploads 5 · r2"
        << "Last upload OK";
    // The frame was taken but not uploaded, hence 4 frames and 3 uploads. Without a rule the line
    // still ends in its separator and a space, which the comparison includes.
    QTest::newRow("failed cycle") << 0 << 4LL << 3LL << R"({"error":"timed out"})"
                                  << "Signal: —"
                                  << "HTTP: 0 · frames 4 · uploads 3 · "
                                  << "Upload issue HTTP 0";
    QTest::newRow("error status") << 503 << 6LL << 3LL << R"({"signal":"HOLD","pair":""})"
                                  << "Signal: HOLD"
                                  << "HTTP: 503 · frames 6 · uploads 3 · "
                                  << "Upload issue HTTP 503";
    QTest::newRow("lower case") << 200 << 1LL << 1LL << R"({"signal":"buy"})"
                                << "Signal: buy"
                                << "HTTP: 200 · frames 1 · uploads 1 · "
                                << "Last upload OK";
    // An empty `signal` counts as missing and gives way to `action`. A default used only for
    // absent members would show a blank signal here.
    QTest::newRow("blank signal") << 200 << 1LL << 1LL << R"({"signal":"","action":"HOLD"})"
                                  << "Signal: HOLD"
                                  << "HTTP: 200 · frames 1 · uploads 1 · "
                                  << "Last upload OK";
    // Null hides the brackets, unlike 0, false or empty text, which are all shown.
    QTest::newRow("confidence null") << 200 << 1LL << 1LL << R"({"signal":"BUY","confidence":null})"
                                     << "Signal: BUY"
                                     << "HTTP: 200 · frames 1 · uploads 1 · "
                                     << "Last upload OK";
    // false is rendered as False and the number 7 as plain text. HTTP 201 is reported as an upload
    // issue, so the status line does not accept every 2xx code.
    QTest::newRow("confidence false, text, tiny")
        << 201 << 2LL << 1LL << R"({"signal":"SELL","confidence":false,"rule":7})"
        << "Signal: SELL  (False)"
        << "HTTP: 201 · frames 2 · uploads 1 · 7"
        << "Upload issue HTTP 201";
    // Empty text is neither null nor absent, so the brackets appear with nothing between them.
    QTest::newRow("confidence empty text") << 200 << 1LL << 1LL << R"({"confidence":""})"
                                           << "Signal: —  ()"
                                           << "HTTP: 200 · frames 1 · uploads 1 · "
                                           << "Last upload OK";
    // An object as the pair is rendered with single quotes, and 2.0 keeps its decimal. The outer
    // square brackets belong to the line and the braces to the value.
    QTest::newRow("reals") << 200 << 1LL << 1LL
                           << R"({"signal":"BUY","confidence":1e-05,"pair":{"a":[1,2.0]}})"
                           << "Signal: BUY  (1e-05)  [{'a': [1, 2.0]}]"
                           << "HTTP: 200 · frames 1 · uploads 1 · "
                           << "Last upload OK";
    // The pair falls back past an empty text to the instrument. The next row leaves both blank,
    // and then the square brackets go too.
    QTest::newRow("blank pair, instrument")
        << 200 << 1LL << 1LL << R"({"signal":"BUY","pair":"","instrument":"GBPUSD"})"
        << "Signal: BUY  [GBPUSD]"
        << "HTTP: 200 · frames 1 · uploads 1 · "
        << "Last upload OK";
    QTest::newRow("both blank") << 200 << 1LL << 1LL
                                << R"({"signal":"BUY","pair":"","instrument":""})"
                                << "Signal: BUY"
                                << "HTTP: 200 · frames 1 · uploads 1 · "
                                << "Last upload OK";
    QTest::newRow("rule names") << 200 << 1LL << 1LL << R"({"rule_name":"","rule":"fallback"})"
                                << "Signal: —"
                                << "HTTP: 200 · frames 1 · uploads 1 · fallback"
                                << "Last upload OK";
    // A body that is not an object is treated as having no members. The status line depends on the
    // HTTP code alone, so it still reports success.
    QTest::newRow("body array") << 200 << 1LL << 1LL << R"([{"signal":"BUY"}])"
                                << "Signal: —"
                                << "HTTP: 200 · frames 1 · uploads 1 · "
                                << "Last upload OK";
    QTest::newRow("body text") << 200 << 1LL << 1LL << R"("BUY")"
                               << "Signal: —"
                               << "HTTP: 200 · frames 1 · uploads 1 · "
                               << "Last upload OK";
    // Values longer than the display length end in "…" at 200 code points; shorter ones
    // stay whole.
    const QString e200 = QString(200, QChar(0xe9));
    // 199 characters plus the ellipsis make 200, so the ellipsis counts towards the limit.
    const QString cut = QString(199, QChar(0xe9)) + QChar(0x2026);
    QTest::newRow("200 code points whole")
        << 200 << 1LL << 1LL << R"({"signal":")" + e200 + R"(","rule_name":")" + e200 + R"("})"
        << "Signal: " + e200 << "HTTP: 200 · frames 1 · uploads 1 · " + e200 << "Last upload OK";
    // Each value is cut by itself, before the line's brackets go round it. The pair is cut after
    // rendering: `['` takes 2 places, 197 letters follow and the ellipsis is the 200th, so the
    // list's own closing quote and bracket are lost while the line's bracket remains.
    QTest::newRow("201 code points cut")
        << 200 << 1LL << 1LL
        << R"({"signal":")" + e200 + R"(x","confidence":")" + e200 + R"(é","pair":[")" + e200 +
               R"("],"rule":")" + e200 + R"(é"})"
        << "Signal: " + cut + "  (" + cut + ")  [['" + QString(197, QChar(0xe9)) + QChar(0x2026) +
               "]"
        << "HTTP: 200 · frames 1 · uploads 1 · " + cut << "Last upload OK";
    // The smallest result there is: no HTTP answer, zero counters and a null body, which must not
    // be read as an object.
    QTest::newRow("body null") << 0 << 0LL << 0LL << "null"
                               << "Signal: —"
                               << "HTTP: 0 · frames 0 · uploads 0 · "
                               << "Upload issue HTTP 0";
}

void TestAppCapture::result_lines()
{
    QFETCH(int, http);
    QFETCH(qint64, frames);
    QFETCH(qint64, uploads);
    QFETCH(QString, body);
    QFETCH(QString, signal);
    QFETCH(QString, diag);
    QFETCH(QString, status);

    Settings s;
    auto app = open_window(s);
    CaptureResult result;
    result.http = http;
    result.body = *parse_json(body.toStdString());
    result.frames = frames;
    result.uploads_ok = uploads;
    // From a thread of its own, as the capture thread calls it.
    std::thread([results = app->results(), result] { App::_on_result(results, result); }).join();
    // Nothing changes before the UI thread is free.
    QCOMPARE(named<QLabel>(app, "diag")->text(), QStringLiteral("HTTP: —"));
    QTRY_COMPARE(named<QLabel>(app, "diag")->text(), diag);
    QCOMPARE(named<QLabel>(app, "signal_var")->text(), signal);
    QCOMPARE(named<QLabel>(app, "status")->text(), status);
}

// A result every few seconds for hours: the window repaints the lines whose text changed
// and nothing else, and never lays itself out again for a longer or shorter text.
void TestAppCapture::results_repaint_only_the_lines_whose_text_changed()
{
    // The focused entry's blinking cursor would paint on its own.
    const int flash_time = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const auto restore =
        qScopeGuard([flash_time] { QApplication::setCursorFlashTime(flash_time); });
    Settings s;
    auto app = open_window(s);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    QTest::qWait(200);
    QLabel *const signal = named<QLabel>(app, "signal_var");
    QLabel *const diag = named<QLabel>(app, "diag");
    QLabel *const status = named<QLabel>(app, "status");
    QLabel *const lines[] = {signal, diag, status};
    std::vector<QRect> at;
    for (QLabel *line : lines) {
        at.push_back(in_window(line, app.get()));
    }

    struct Step
    {
        int http;
        std::int64_t frames;
        const char *body;
        std::vector<QLabel *> changed;
    };
    const std::vector<Step> steps = {
        {200, 1, R"({"signal": "BUY", "confidence": 0.5})", {signal, diag, status}},
        {200, 2, R"({"signal": "BUY", "confidence": 0.5})", {diag}},
        {200, 10, R"({"signal": "BUY", "confidence": 0.5})", {diag}},
        {200, 123456, R"({"signal": "BUY", "confidence": 0.5})", {diag}},
        {200,
         123457,
         R"({"signal": "SELL", "confidence": 0.75, "pair": "XYZUSD"})",
         {signal, diag}},
        {500, 123458, R"({})", {signal, diag, status}},
        {500, 123458, R"({})", {}},
        {200,
         7,
         R"({"signal": "HOLD", "rule_name": "a rule with a much longer name than before"})",
         {signal, diag, status}},
    };
    RepaintWatch watch(app.get());
    std::int64_t uploads = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        QTest::qWait(50);
        watch.clear();
        CaptureResult result;
        result.http = step.http;
        result.body = *parse_json(step.body);
        result.frames = step.frames;
        result.uploads_ok = step.http == 200 ? ++uploads : uploads;
        const ResultLines expected = tavro::result_lines(result);
        std::thread([results = app->results(), result] {
            App::_on_result(results, result);
        }).join();
        QTRY_COMPARE(diag->text(), QString::fromStdString(expected.diag));
        QTest::qWait(100);

        const QString step_name = QStringLiteral("step %1").arg(i);
        QCOMPARE(watch.layout_requests, 0);
        QRegion allowed;
        for (QLabel *line : step.changed) {
            allowed += in_window(line, app.get());
        }
        QVERIFY2((watch.painted - allowed).isEmpty(),
                 qPrintable(step_name + QStringLiteral(": painted outside the changed lines")));
        for (std::size_t l = 0; l < std::size(lines); ++l) {
            QCOMPARE(in_window(lines[l], app.get()), at[l]);
            const bool changed =
                std::find(step.changed.begin(), step.changed.end(), lines[l]) != step.changed.end();
            QVERIFY2(watch.paints.value(lines[l]) == (changed ? 1 : 0),
                     qPrintable(step_name + QStringLiteral(": line %1 painted %2 times")
                                                .arg(l)
                                                .arg(watch.paints.value(lines[l]))));
        }
    }
}

void TestAppCapture::results_keep_their_order_and_skip_a_gone_window()
{
    Settings s;
    auto app = open_window(s);
    const std::shared_ptr<ResultHandOver> results = app->results();
    std::size_t most_waiting = 0;
    std::thread([&results, &most_waiting] {
        for (int i = 1; i <= 500; ++i) {
            CaptureResult r;
            r.http = 200;
            r.body = Value::object();
            r.frames = i;
            r.uploads_ok = i;
            App::_on_result(results, r);
            most_waiting = std::max(most_waiting, results->waiting());
        }
    }).join();
    // The window is behind by 500 results; only a few wait, and the newest shows.
    QVERIFY(most_waiting <= MAX_WAITING_RESULTS);
    QTRY_COMPARE(named<QLabel>(app, "diag")->text(),
                 QStringLiteral("HTTP: 200 · frames 500 · uploads 500 · "));
    QTest::qWait(100);
    QCOMPARE(named<QLabel>(app, "diag")->text(),
             QStringLiteral("HTTP: 200 · frames 500 · uploads 500 · "));
    QCOMPARE(results->waiting(), std::size_t(0));

    // One at a time, each result shows in its turn.
    for (int i = 1; i <= 3; ++i) {
        CaptureResult r;
        r.http = 200;
        r.frames = 1000 + i;
        r.uploads_ok = i;
        std::thread([&results, r] { App::_on_result(results, r); }).join();
        QTRY_COMPARE(named<QLabel>(app, "diag")->text(),
                     QStringLiteral("HTTP: 200 · frames %1 · uploads %2 · ").arg(1000 + i).arg(i));
    }

    // Results posted before and after the window is gone are dropped.
    CaptureResult late;
    late.http = 200;
    App::_on_result(results, late);
    app.reset();
    std::thread([&results, late] {
        for (int i = 0; i < 10; ++i)
            App::_on_result(results, late);
    }).join();
    QTest::qWait(50);
    QVERIFY(results->waiting() <= MAX_WAITING_RESULTS);
}

void TestAppCapture::start_and_stop()
{
    Service service(Value::parse(R"({"/tavro/analyze": [
        {"body": {"signal": "BUY", "confidence": 0.9, "pair": "EURUSD", "rule_name": "r1"}}]})"));
    auto words = std::make_shared<SignalWords>();
    Settings s;
    auto app = ready_window(s, service.url(), test_options(words));
    named<QLineEdit>(app, "acc_var")->setText(QStringLiteral(" 51234567 "));
    QVERIFY(idle(*app));

    named<QPushButton>(app, "btn_start")->click();
    // "Capturing…" stands before any result of the run.
    QCOMPARE(named<QLabel>(app, "status")->text(), CAPTURING);
    QVERIFY(!named<QPushButton>(app, "btn_start")->isEnabled());
    QVERIFY(named<QPushButton>(app, "btn_stop")->isEnabled());
    QVERIFY(app->running());
    QVERIFY(app->loop());
    const std::shared_ptr<TavroClient> first = app->client();
    QVERIFY(first);
    QCOMPARE(QString::fromStdString(first->base()), service.url());
    QVERIFY(first->api_key() == "key-1");
    QVERIFY(first->account_id() == "51234567");
    QVERIFY(first->device_id() == app->cfg().at("device_id").get<std::string>());
    // START saved the form.
    QVERIFY(s.read().find("\"client_version\": \"1.46.0\"") != std::string::npos);

    QTRY_COMPARE(named<QLabel>(app, "signal_var")->text(),
                 QStringLiteral("Signal: BUY  (0.9)  [EURUSD]"));
    QCOMPARE(named<QLabel>(app, "diag")->text(),
             QStringLiteral("HTTP: 200 · frames 1 · uploads 1 · r1"));
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Last upload OK"));
    {
        std::lock_guard lock(words->mutex);
        QVERIFY(words->words == std::vector<std::string>{"BUY"});
    }

    named<QPushButton>(app, "btn_stop")->click();
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Stopped."));
    QVERIFY(idle(*app));
    // The last run's client stays until the next START.
    QVERIFY(app->client() == first);

    named<QPushButton>(app, "btn_start")->click();
    QCOMPARE(named<QLabel>(app, "status")->text(), CAPTURING);
    QVERIFY(app->client() && app->client() != first);
    // A new run counts from zero again.
    QTRY_COMPARE(named<QLabel>(app, "diag")->text(),
                 QStringLiteral("HTTP: 200 · frames 1 · uploads 1 · r1"));
    named<QPushButton>(app, "btn_stop")->click();
    QVERIFY(idle(*app));
}

void TestAppCapture::missing_settings_stop_start_data()
{
    // `url` holds the word "service" where the real address is wanted, because the port is known
    // only once the test body has started its service.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("region_null");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    const QString required = QStringLiteral("Server URL and API Key are required.");
    const QString region = QStringLiteral("Set chart region first (drag over MT5 price chart).");
    QTest::newRow("no key") << ""
                            << "service" << false << required << int(QMessageBox::Critical);
    // Blanks count as missing, so the form's text is trimmed before it is checked.
    QTest::newRow("blank key") << "  "
                               << "service" << false << required << int(QMessageBox::Critical);
    QTest::newRow("blank url") << "k"
                               << "   " << false << required << int(QMessageBox::Critical);
    QTest::newRow("no region") << "k"
                               << "service" << true << region << int(QMessageBox::Warning);
    // With both missing, the key's message is the one shown: URL and key are checked before the
    // region.
    QTest::newRow("no key, no region")
        << ""
        << "service" << true << required << int(QMessageBox::Critical);
}

void TestAppCapture::missing_settings_stop_start()
{
    QFETCH(QString, key);
    QFETCH(QString, url);
    QFETCH(bool, region_null);
    QFETCH(QString, text);
    QFETCH(int, icon);

    Service service;
    Settings s;
    if (region_null)
        s.write(R"({"region":null})");
    auto app = open_window(s);
    named<QLineEdit>(app, "url_var")
        ->setText(url == QLatin1String("service") ? service.url() : url);
    named<QLineEdit>(app, "key_var")->setText(key);
    named<QLineEdit>(app, "acc_var")->setText(QStringLiteral("acc"));

    Dialogs dialogs;
    named<QPushButton>(app, "btn_start")->click();
    QCOMPARE(dialogs.seen.size(), 1);
    QCOMPARE(dialogs.seen[0].title, QStringLiteral("TAVRO"));
    QCOMPARE(dialogs.seen[0].text, text);
    QCOMPARE(int(dialogs.seen[0].icon), icon);

    QVERIFY(idle(*app));
    QVERIFY(!app->client());
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Settings saved."));
    QCOMPARE(parse_json(s.read())->at("account_id").dump(), Value("acc").dump());
    QTest::qWait(200);
    QCOMPARE(service.total(), 0);
}

void TestAppCapture::actions_without_key_send_nothing()
{
    Service service;
    Settings s;
    auto app = open_window(s);
    named<QLineEdit>(app, "url_var")->setText(service.url());
    Dialogs dialogs;
    for (const QString &action : {QStringLiteral("Load registry"), QStringLiteral("Apply risk")}) {
        named<QLabel>(app, "status")->setText(QStringLiteral("before"));
        click(*app, action);
        QCOMPARE(dialogs.seen.size(), action == QLatin1String("Load registry") ? 1 : 2);
        QCOMPARE(dialogs.seen.last().text, QStringLiteral("Server URL and API Key are required."));
        QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Settings saved."));
    }
    QTest::qWait(200);
    QCOMPARE(named<QLabel>(app, "registry_lbl")->text(), QStringLiteral("Registry: not loaded"));
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Settings saved."));
    QCOMPARE(service.total(), 0);
}

void TestAppCapture::interval_reaches_the_loop_as_a_real_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds");
    // 7.9 becomes 7, so the fraction is dropped and not rounded. 1.5 would then be 1, yet 2 is
    // expected, which shows a lower limit of 2 in the window. Text that is not a number gives 5.
    QTest::newRow("1.5") << "1.5" << 2.0;
    QTest::newRow("7.9") << " 7.9 " << 7.0;
    QTest::newRow("abc") << "abc" << 5.0;
}

void TestAppCapture::interval_reaches_the_loop_as_a_real()
{
    QFETCH(QString, text);
    QFETCH(double, seconds);
    Service service;
    Settings s;
    AppOptions options = test_options();
    // So the loop keeps exactly what the window hands it.
    options.capture_options.interval_floor = 0.0;
    auto app = ready_window(s, service.url(), options);
    named<QLineEdit>(app, "interval_var")->setText(text);
    named<QPushButton>(app, "btn_start")->click();
    QVERIFY(app->loop());
    QCOMPARE(app->loop()->interval_sec(), seconds);
    QCOMPARE(app->cfg().at("interval_sec").dump(), Value(std::int64_t(seconds)).dump());
    named<QPushButton>(app, "btn_stop")->click();
}

void TestAppCapture::heartbeat_only_while_capturing()
{
    Service service;
    Settings s;
    auto app = ready_window(s, service.url());
    click(*app, QStringLiteral("Save"));
    QTest::qWait(300);
    QCOMPARE(service.count(HEARTBEAT), 0);

    named<QPushButton>(app, "btn_start")->click();
    QTRY_COMPARE(service.count(HEARTBEAT), 1);
    named<QPushButton>(app, "btn_stop")->click();
    QTest::qWait(300);
    QCOMPARE(service.count(HEARTBEAT), 1);

    named<QPushButton>(app, "btn_start")->click();
    QTRY_COMPARE(service.count(HEARTBEAT), 2);
    named<QPushButton>(app, "btn_stop")->click();
}

void TestAppCapture::one_heartbeat_stream_per_run()
{
    // The first run's beat is still under way when the second run starts.
    Service service(Value::parse(R"({"/api/devices/heartbeat": [{"hold": true}, {}]})"));
    Settings s;
    AppOptions options = test_options();
    options.heartbeat_period = std::chrono::milliseconds(1500);
    auto app = ready_window(s, service.url(), options);

    named<QPushButton>(app, "btn_start")->click();
    QTRY_COMPARE(service.count(HEARTBEAT), 1);
    named<QPushButton>(app, "btn_stop")->click();
    named<QPushButton>(app, "btn_start")->click();
    QTRY_COMPARE(service.count(HEARTBEAT), 2);
    service.release();
    // Halfway between the new run's second and third beats: the first run's worker, had
    // it gone on beside the new one, would have beaten once more by now.
    QTest::qWait(2250);
    QCOMPARE(service.count(HEARTBEAT), 3);

    // The wait ends at STOP: nothing more.
    named<QPushButton>(app, "btn_stop")->click();
    QTest::qWait(2000);
    QCOMPARE(service.count(HEARTBEAT), 3);
}

void TestAppCapture::stop_during_a_slow_upload_shows_its_late_result()
{
    Service service(Value::parse(R"({"/tavro/analyze": [
        {"hold": true, "body": {"signal": "SELL", "rule_name": "late"}}]})"));
    Settings s;
    auto app = ready_window(s, service.url());
    named<QPushButton>(app, "btn_start")->click();
    QTRY_COMPARE(service.count(ANALYZE), 1);

    named<QPushButton>(app, "btn_stop")->click();
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Stopped."));
    QVERIFY(idle(*app));

    service.release();
    QTRY_COMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Last upload OK"));
    QCOMPARE(named<QLabel>(app, "signal_var")->text(), QStringLiteral("Signal: SELL"));
    QCOMPARE(named<QLabel>(app, "diag")->text(),
             QStringLiteral("HTTP: 200 · frames 1 · uploads 1 · late"));
    QVERIFY(idle(*app));
    // The stopped loop starts no further cycle.
    QTest::qWait(300);
    QCOMPARE(service.count(ANALYZE), 1);
}

void TestAppCapture::run_that_ends_on_its_own_returns_to_idle()
{
    Service service;
    Settings s;
    AppOptions options = test_options();
    options.capture_options.open_grabber = []() -> std::unique_ptr<ScreenGrabber> {
        throw std::runtime_error("no screen");
    };
    auto app = ready_window(s, service.url(), options);

    for (int round = 0; round < 2; ++round) {
        named<QPushButton>(app, "btn_start")->click();
        QCOMPARE(named<QLabel>(app, "status")->text(), CAPTURING);
        QTRY_COMPARE(named<QLabel>(app, "status")->text(),
                     QStringLiteral("Capture stopped: the screen cannot be grabbed: no screen"));
        QVERIFY(idle(*app));
    }
    QCOMPARE(service.count(ANALYZE), 0);
}

void TestAppCapture::registry_line_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("line");

    // Chosen to hit the limit exactly: `{'k': '` takes 7 places, the letters 111 and the closing
    // quote and brace 2, which makes 120.
    const QString body120 = QString(111, QChar(0xe9));
    QTest::newRow("example")
        << R"({"/api/registry/active": [{"body": {}}],
               "/api/registry/pairs": [{"body": {"pairs": [1, 2, 3], "indicators_required": false}}]})"
        << "Registry HTTP 200/200 · tradeable pairs: 3 · indicators_required=False · active={}";
    // A null list counts as 0 pairs, and an absent indicators_required reads as False. The next
    // row differs: a null that is present reads as None.
    QTest::newRow("pairs null, no indicators")
        << R"({"/api/registry/pairs": [{"body": {"pairs": null}}]})"
        << "Registry HTTP 200/200 · tradeable pairs: 0 · indicators_required=False · active={}";
    QTest::newRow("indicators null")
        << R"({"/api/registry/pairs": [{"body": {"indicators_required": null}}]})"
        << "Registry HTTP 200/200 · tradeable pairs: 0 · "
           "indicators_required=None · active={}";
    QTest::newRow("indicators true")
        << R"({"/api/registry/pairs": [{"body": {"indicators_required": true}}]})"
        << "Registry HTTP 200/200 · tradeable pairs: 0 · "
           "indicators_required=True · active={}";
    QTest::newRow("indicators text")
        << R"({"/api/registry/pairs": [{"body": {"indicators_required": "yes"}}]})"
        << "Registry HTTP 200/200 · tradeable pairs: 0 · "
           "indicators_required=yes · active={}";
    // Only an array is counted. An object with one member gives 0 pairs, and so does the next
    // row's reply, which is itself an array.
    QTest::newRow("pairs an object")
        << R"({"/api/registry/pairs": [{"body": {"pairs": {"EURUSD": 1}}}]})"
        << "Registry HTTP 200/200 · tradeable pairs: 0 · indicators_required=False · active={}";
    QTest::newRow("pairs reply an array")
        << R"({"/api/registry/pairs": [{"body": [{"pair": "EURUSD"}, {"pair": "XAUUSD"}]}]})"
        << "Registry HTTP 200/200 · tradeable pairs: 0 · indicators_required=False · active={}";
    // The codes stand in the order active/pairs. An active reply that is not an object is shown as
    // an empty one, and an error code does not stop the line from being written.
    QTest::newRow("active an array, error status")
        << R"({"/api/registry/active": [{"status": 404, "body": [1]}],
               "/api/registry/pairs": [{"status": 500, "body": {"detail": "x"}}]})"
        << "Registry HTTP 404/500 · tradeable pairs: 0 · indicators_required=False · active={}";
    // Members keep the order of the reply; sorted names would put 'live' first.
    QTest::newRow("active rendered")
        << R"({"/api/registry/active": [{"body": {"version": "v46", "rulebooks": 2, "live": true, "note": null}}]})"
        << "Registry HTTP 200/200 · tradeable pairs: 0 · indicators_required=False · "
           "active={'version': 'v46', 'rulebooks': 2, 'live': True, 'note': None}";
    // A reply that is not JSON appears under 'raw'. `{'raw': '` takes 9 places and the two tags
    // 12, so 120 - 21 = 99 letters remain. Unlike the result lines, this one is cut without an
    // ellipsis.
    QTest::newRow("active html page")
        << R"({"/api/registry/active": [{"status": 502, "raw": "<html><body>)" +
               QString(600, QLatin1Char('x')) + R"(</body></html>"}]})"
        << "Registry HTTP 502/200 · tradeable pairs: 0 · indicators_required=False · "
           "active={'raw': '<html><body>" +
               QString(120 - 21, QLatin1Char('x'));
    QTest::newRow("active 120 code points")
        << R"({"/api/registry/active": [{"body": {"k": ")" + body120 + R"("}}]})"
        << "Registry HTTP 200/200 · tradeable pairs: 0 · indicators_required=False · "
           "active={'k': '" +
               body120 + "'}";
    // One letter more makes 121, so just the closing brace is lost and the quote stays.
    QTest::newRow("active 121 code points")
        << R"({"/api/registry/active": [{"body": {"k": ")" + body120 + QChar(0xe9) + R"("}}]})"
        << "Registry HTTP 200/200 · tradeable pairs: 0 · indicators_required=False · "
           "active={'k': '" +
               body120 + QChar(0xe9) + "'";
}

void TestAppCapture::registry_line()
{
    QFETCH(QString, script);
    QFETCH(QString, line);
    Service service(Value::parse(script.toStdString()));
    Settings s;
    auto app = ready_window(s, service.url());
    click(*app, QStringLiteral("Load registry"));
    // The worker answers later; until then the form save's text stands.
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Settings saved."));
    QTRY_COMPARE(named<QLabel>(app, "status")->text(), REGISTRY_LOADED);
    QCOMPARE(named<QLabel>(app, "registry_lbl")->text(), line);
    QCOMPARE(service.count(ACTIVE), 1);
    QCOMPARE(service.count(PAIRS), 1);
}

void TestAppCapture::registry_with_unreachable_service()
{
    Settings s;
    auto app = ready_window(s, UNREACHABLE);
    click(*app, QStringLiteral("Load registry"));
    QTRY_COMPARE(named<QLabel>(app, "status")->text(), REGISTRY_LOADED);
    const QString prefix =
        QStringLiteral("Registry HTTP 0/0 · tradeable pairs: 0 · indicators_required=False · "
                       "active={'error': ");
    const QString text = named<QLabel>(app, "registry_lbl")->text();
    QVERIFY2(text.startsWith(prefix), qPrintable(text));
    const QString active = text.mid(text.indexOf(QStringLiteral("active=")) + 7);
    QVERIFY(active.size() > 12);
    QVERIFY(active.toUcs4().size() <= 120);
}

void TestAppCapture::two_quick_registry_clicks()
{
    Service service(Value::parse(R"({"/api/registry/active": [
        {"delay": 1.0, "body": {"n": 1}}, {"body": {"n": 2}}]})"));
    Settings s;
    auto app = ready_window(s, service.url());
    click(*app, QStringLiteral("Load registry"));
    click(*app, QStringLiteral("Load registry"));
    const QString head =
        QStringLiteral("Registry HTTP 200/200 · tradeable pairs: 0 · indicators_required=False · ");
    // The quick answer shows first, the slow one last and stays.
    QTRY_COMPARE(named<QLabel>(app, "registry_lbl")->text(),
                 head + QStringLiteral("active={'n': 2}"));
    QTRY_COMPARE(named<QLabel>(app, "registry_lbl")->text(),
                 head + QStringLiteral("active={'n': 1}"));
    QCOMPARE(named<QLabel>(app, "status")->text(), REGISTRY_LOADED);
    QCOMPARE(service.count(ACTIVE), 2);
    QCOMPARE(service.count(PAIRS), 2);
}

void TestAppCapture::risk_line_data()
{
    // `file` is the settings file's content before the window opens, `reply` the service's single
    // scripted answer, and `reachable` chooses between the service and the address that refuses
    // connections.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("line");
    // An empty settings file leaves the preset at 'standard'.
    QTest::newRow("example") << "{}"
                             << R"({"body": {"calculated_lot_size": 0.05, "plan_max_lot": 2.0}})"
                             << true << "Risk preset 'standard' → HTTP 200 lot=0.05 max=2.0";
    QTest::newRow("members absent") << "{}"
                                    << R"({"body": {"ok": true}})" << true
                                    << "Risk preset 'standard' → HTTP 200 lot=None max=None";
    QTest::newRow("members null")
        << "{}"
        << R"({"body": {"calculated_lot_size": null, "plan_max_lot": null}})" << true
        << "Risk preset 'standard' → HTTP 200 lot=None max=None";
    QTest::newRow("body an array") << "{}"
                                   << R"({"body": [0.05, 2.0]})" << true
                                   << "Risk preset 'standard' → HTTP 200 lot=None max=None";
    // 0 is shown as it is, not as None, and a text value appears without quotes.
    QTest::newRow("zero and text")
        << "{}"
        << R"({"body": {"calculated_lot_size": 0, "plan_max_lot": "1.5"}})" << true
        << "Risk preset 'standard' → HTTP 200 lot=0 max=1.5";
    QTest::newRow("error status") << R"({"risk_preset": "aggressive"})"
                                  << R"({"status": 422, "body": {"detail": "no"}})" << true
                                  << "Risk preset 'aggressive' → HTTP 422 lot=None max=None";
    // A preset the window does not list is kept and sent, with the blanks round it removed.
    QTest::newRow("outside the list") << R"({"risk_preset": " custom "})"
                                      << R"({"body": {"calculated_lot_size": false}})" << true
                                      << "Risk preset 'custom' → HTTP 200 lot=False max=None";
    QTest::newRow("unreachable") << "{}"
                                 << "{}" << false
                                 << "Risk preset 'standard' → HTTP 0 lot=None max=None";
}

void TestAppCapture::risk_line()
{
    QFETCH(QString, file);
    QFETCH(QString, reply);
    QFETCH(bool, reachable);
    QFETCH(QString, line);
    Value script = Value::object();
    script[RISK] = Value::array({Value::parse(reply.toStdString())});
    Service service(script);
    Settings s;
    s.write(file.toStdString());
    auto app = ready_window(s, reachable ? service.url() : UNREACHABLE);
    click(*app, QStringLiteral("Apply risk"));
    QCOMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Settings saved."));
    QTRY_COMPARE(named<QLabel>(app, "status")->text(), line);
    QCOMPARE(service.count(RISK), reachable ? 1 : 0);
    // The preset went into the settings before anything was sent.
    QCOMPARE(QString::fromStdString(app->cfg().at("risk_preset").get<std::string>()),
             line.section(QLatin1Char('\''), 1, 1));
}

void TestAppCapture::actions_leave_the_capture_client_alone()
{
    Service service(Value::parse(R"({"/api/account/risk_preset": [
        {"body": {"calculated_lot_size": 0.1, "plan_max_lot": 1.0}}]})"));
    Settings s;
    auto app = ready_window(s, service.url());
    named<QPushButton>(app, "btn_start")->click();
    const std::shared_ptr<TavroClient> run_client = app->client();
    QTRY_COMPARE(named<QLabel>(app, "status")->text(), QStringLiteral("Last upload OK"));
    click(*app, QStringLiteral("Apply risk"));
    QTRY_COMPARE(named<QLabel>(app, "status")->text(),
                 QStringLiteral("Risk preset 'standard' → HTTP 200 lot=0.1 max=1.0"));
    click(*app, QStringLiteral("Load registry"));
    QTRY_COMPARE(named<QLabel>(app, "status")->text(), REGISTRY_LOADED);
    QVERIFY(app->client() == run_client);
    QVERIFY(app->running());
    named<QPushButton>(app, "btn_stop")->click();
}

void TestAppCapture::outside_text_shows_as_it_came_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("bold") << "<b>x</b>";
    // The registry line is cut at 120 code points and `{'note': '` takes 10 of them, so a text of
    // up to 110 arrives whole. This one has 89. A longer row would fail as not having reached the
    // line.
    QTest::newRow("html page") << "<html><head><title>502 Bad Gateway</title></head>"
                                  "<body><h1>Bad Gateway</h1></body></html>";
    // If the line were read as markup, these would turn into the characters they name.
    QTest::newRow("entities") << "&lt;b&gt; &amp; &#169;";
    QTest::newRow("image") << R"(<img src="chart.png" width="64" height="16">)";
    QTest::newRow("table") << R"(<table border="1"><tr><td>a</td><td>b</td></tr></table>)";
    QTest::newRow("link") << R"(<a href="https://example.com/">open</a>)";
}

// Texts from the settings file and from replies reach all five lines; each line draws
// them as they are, not as markup.
void TestAppCapture::outside_text_shows_as_it_came()
{
    QFETCH(QString, text);
    const Value markup = text.toStdString();
    Value script = Value::object();
    script[ACTIVE] = Value::array({Value{{"body", {{"note", markup}}}}});
    script[RISK] = Value::array(
        {Value{{"body", {{"calculated_lot_size", markup}, {"plan_max_lot", markup}}}}});
    Service service(script);
    Settings s;
    const Value file = {
        {"risk_preset", markup},
        {"region", {{"left", markup}, {"top", 0}, {"width", 640}, {"height", 400}}},
    };
    s.write(file.dump());
    auto app = ready_window(s, service.url());
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    // Every line is looked at, so one run names every line that reads markup.
    QStringList faults;
    const auto look_at = [&text, &faults](QLabel *line) {
        QCoreApplication::sendPostedEvents();
        if (!line->text().contains(text))
            faults << QStringLiteral("the text did not reach: ") + line->text();
        else if (const QString fault = plain_text_fault(*line); !fault.isEmpty())
            faults << fault;
    };

    look_at(named<QLabel>(app, "region_lbl"));

    click(*app, QStringLiteral("Load registry"));
    QTRY_COMPARE(named<QLabel>(app, "status")->text(), REGISTRY_LOADED);
    look_at(named<QLabel>(app, "registry_lbl"));

    click(*app, QStringLiteral("Apply risk"));
    QTRY_VERIFY(
        named<QLabel>(app, "status")->text().startsWith(QStringLiteral("Risk preset '") + text));
    look_at(named<QLabel>(app, "status"));

    CaptureResult result;
    result.http = 200;
    result.body = {{"signal", markup}, {"rule_name", markup}};
    App::_on_result(app->results(), result);
    QTRY_VERIFY(named<QLabel>(app, "diag")->text().endsWith(text));
    look_at(named<QLabel>(app, "signal_var"));
    look_at(named<QLabel>(app, "diag"));

    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral(" | "))));
}

void TestAppCapture::closing_ends_process_while_workers_wait()
{
    QTemporaryDir dir;
    // Runs the child branch of main() in a process of its own, because the test is about how a
    // whole process ends.
    const ChildRun run = run_child(QStringLiteral("leave"), dir.path());
    // Checked before anything else: a child that hangs on its waiting workers fails here, with its
    // output as the message.
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("status|Settings saved.|running|1")),
             qPrintable(run.output));
    QCOMPARE(run.code, 0);
}

int main(int argc, char *argv[])
{
    // Must exist before any widget, and both branches below need it.
    QApplication app(argc, argv);
    // Exactly two arguments with --child first select a child role. Anything else goes to Qt Test,
    // so its own options keep working.
    if (argc == 3 && QByteArray(argv[1]) == "--child") {
        if (QByteArray(argv[2]) == "leave")
            return child_leave_while_workers_wait();
        // An unknown child name gets its own exit code instead of running the whole test suite
        // inside the child.
        return 2;
    }
    TestAppCapture test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_capture.moc"
