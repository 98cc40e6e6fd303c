#include "capture_loop.h"

#include "child_process.h"
#include "environment.h"
#include "signal_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavro::CaptureLoop;
using tavro::CaptureOptions;
using tavro::CaptureRect;
using tavro::CaptureResult;
using tavro::TavroClient;
using tavro::Value;

namespace {

// Long enough for any slow machine; only a hang reaches it.
constexpr auto GUARD = 60s;

// The scripted loopback server of tests/support, answering uploads step by step.
class ScriptServer
{
public:
    explicit ScriptServer(const Value &steps)
    {
        std::ofstream(script_) << steps.dump();
        process_ = std::make_unique<tavro::test::ChildProcess>(std::vector<std::string>{
            TAVRO_PYTHON, TAVRO_SCRIPT_SERVER, tavro::test::host_path(script_)});
        const std::string first = next_line();
        if (first.rfind("PORT ", 0) != 0) {
            throw std::runtime_error("the server did not start: " + first);
        }
        url_ = "http://127.0.0.1:" + first.substr(5);
    }

    const std::string &url() const { return url_; }

    // The server's next line; "" when it says nothing within the guard time.
    std::string next_line() { return process_->read_line(GUARD).value_or(""); }

    void release() { process_->write("RELEASE\n"); }

private:
    tavro::test::TempDir dir_{"tavro-script-"};
    fs::path script_ = dir_.path() / "script.json";
    // Declared after the folder: the server is gone before its folder is removed.
    std::unique_ptr<tavro::test::ChildProcess> process_;
    std::string url_;
};

std::shared_ptr<TavroClient> client_for(const std::string &url)
{
    return std::make_shared<TavroClient>(url, "key", "acct", "dev");
}

// Nothing listens on port 1: every upload gets no reply, at once.
std::shared_ptr<TavroClient> refusing_client()
{
    return client_for("http://127.0.0.1:1");
}

// What a run did, seen from its grabber, clock, signal writer and callbacks.
struct Probe
{
    std::mutex m;
    std::condition_variable cv;
    std::weak_ptr<CaptureLoop> loop;
    std::size_t stop_after = 1;
    bool callback_throws = false;
    bool open_fails = false;
    std::vector<bool> grab_fails;     // per grab, false past the end
    std::vector<double> grab_seconds; // test-clock seconds per grab, 0 past the end
    int opened = 0;
    int released = 0;
    std::vector<CaptureRect> grabs;
    std::vector<double> grab_times;
    std::vector<double> waits;
    std::vector<CaptureResult> results;
    std::vector<std::pair<std::size_t, std::string>> words; // (reports so far, word)
    // (signal file writes so far, what the info file was given)
    std::vector<std::pair<std::size_t, tavro::SignalInfo>> infos;
    std::vector<std::string> ends;
    double clock = 0;

    template<class Pred> bool wait_until(Pred pred)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, GUARD, pred);
    }
    void notify() { cv.notify_all(); }
};

class ScriptedGrabber : public tavro::ScreenGrabber
{
public:
    explicit ScriptedGrabber(std::shared_ptr<Probe> probe)
        : probe_(std::move(probe))
    {}
    ~ScriptedGrabber() override
    {
        {
            std::lock_guard lock(probe_->m);
            ++probe_->released;
        }
        probe_->notify();
    }

    tavro::BgraImage grab(const CaptureRect &rect) override
    {
        std::lock_guard lock(probe_->m);
        const std::size_t n = probe_->grabs.size();
        probe_->grabs.push_back(rect);
        probe_->grab_times.push_back(probe_->clock);
        if (n < probe_->grab_seconds.size()) {
            probe_->clock += probe_->grab_seconds[n];
        }
        if (n < probe_->grab_fails.size() && probe_->grab_fails[n]) {
            throw std::runtime_error("grab refused");
        }
        pixels_.assign(static_cast<std::size_t>(rect.width) * rect.height * 4, 0x80);
        return {rect.width, rect.height, static_cast<std::size_t>(rect.width) * 4, pixels_.data()};
    }

private:
    std::shared_ptr<Probe> probe_;
    std::vector<std::uint8_t> pixels_;
};

// The seams wired to the probe; `test_clock` also replaces the pacing wait.
CaptureOptions probe_options(const std::shared_ptr<Probe> &probe, bool test_clock = true)
{
    CaptureOptions options;
    if (test_clock) {
        options.now = [probe] {
            std::lock_guard lock(probe->m);
            return probe->clock;
        };
        options.wait = [probe](tavro::StopEvent &stop, double seconds) {
            std::lock_guard lock(probe->m);
            probe->waits.push_back(seconds);
            probe->clock += seconds;
            return stop.is_set();
        };
    }
    options.open_grabber = [probe]() -> std::unique_ptr<tavro::ScreenGrabber> {
        {
            std::lock_guard lock(probe->m);
            if (probe->open_fails) {
                throw std::runtime_error("no display");
            }
            ++probe->opened;
        }
        return std::make_unique<ScriptedGrabber>(probe);
    };
    options.write_signal = [probe](const std::string &word) {
        std::lock_guard lock(probe->m);
        probe->words.emplace_back(probe->results.size(), word);
    };
    options.write_signal_info = [probe](const tavro::SignalInfo &info) {
        std::lock_guard lock(probe->m);
        probe->infos.emplace_back(probe->words.size(), info);
    };
    return options;
}

std::shared_ptr<CaptureLoop> make_loop(const std::shared_ptr<Probe> &probe,
                                       std::shared_ptr<TavroClient> client, Value region,
                                       double interval, CaptureOptions options)
{
    auto loop = std::make_shared<CaptureLoop>(
        std::move(client), std::move(region), interval,
        [probe](const CaptureResult &r) {
            std::shared_ptr<CaptureLoop> to_stop;
            {
                std::lock_guard lock(probe->m);
                probe->results.push_back(r);
                if (probe->results.size() >= probe->stop_after) {
                    to_stop = probe->loop.lock();
                }
                if (probe->callback_throws) {
                    probe->notify();
                    throw std::runtime_error("window gone");
                }
            }
            if (to_stop) {
                to_stop->stop();
            }
            probe->notify();
        },
        [probe](const std::string &reason) {
            {
                std::lock_guard lock(probe->m);
                probe->ends.push_back(reason);
            }
            probe->notify();
        },
        std::move(options));
    probe->loop = loop;
    return loop;
}

std::shared_ptr<CaptureLoop> make_loop(const std::shared_ptr<Probe> &probe,
                                       std::shared_ptr<TavroClient> client,
                                       Value region = Value::object(), double interval = 5.0)
{
    return make_loop(probe, std::move(client), std::move(region), interval, probe_options(probe));
}

// A script of reply steps for the server.
Value steps(std::initializer_list<Value> list)
{
    Value script = Value::array();
    for (const Value &step : list) {
        script.push_back(step);
    }
    return script;
}

// Whether the capture thread drops its hold on the loop (and so on the client) once it
// has ended; polled, since the thread is detached.
bool thread_lets_go(const std::weak_ptr<CaptureLoop> &loop)
{
    const auto deadline = std::chrono::steady_clock::now() + GUARD;
    while (!loop.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return loop.expired();
}

bool is_error_body(const Value &body)
{
    return body.is_object() && body.size() == 1 && body.contains("error") &&
           body["error"].is_string() && !body["error"].get<std::string>().empty();
}

TEST(CaptureLoopInterval, RaisedToTheFloor)
{
    const auto make = [](double interval) {
        return std::make_shared<CaptureLoop>(refusing_client(), Value::object(), interval);
    };
    EXPECT_EQ(std::make_shared<CaptureLoop>(refusing_client(), Value::object())->interval_sec(),
              5.0);
    EXPECT_EQ(make(0.5)->interval_sec(), 2.0);
    EXPECT_EQ(make(-3)->interval_sec(), 2.0);
    EXPECT_EQ(make(NAN)->interval_sec(), 2.0);
    EXPECT_EQ(make(2.5)->interval_sec(), 2.5);
}

// Every row is one cycle of one run against the scripted server.
TEST(CaptureLoopReplies, BodiesAndStatuses)
{
    struct Row
    {
        const char *what;
        Value step;
        int http;
        Value body;       // null: an error report
        const char *word; // nullptr: nothing written
        int uploads_ok_added;
    };
    const Value blank = Value::object();
    const std::vector<Row> rows{
        {"lower-case signal",
         {{"body", {{"signal", "buy"}, {"confidence", 0.8}}}},
         200,
         {{"signal", "buy"}, {"confidence", 0.8}},
         "BUY",
         1},
        {"empty signal, action",
         {{"body", {{"signal", ""}, {"action", "Sell"}}}},
         200,
         {{"signal", ""}, {"action", "Sell"}},
         "SELL",
         1},
        {"empty object", {{"body", Value::object()}}, 200, blank, "HOLD", 1},
        {"null body", {{"body", nullptr}}, 200, blank, "HOLD", 1},
        {"neither member", {{"body", {{"pair", "EURUSD"}}}}, 200, {{"pair", "EURUSD"}}, "HOLD", 1},
        {"zero signal skipped",
         {{"body", {{"signal", 0}, {"action", "buy"}}}},
         200,
         {{"signal", 0}, {"action", "buy"}},
         "BUY",
         1},
        {"other word",
         {{"body", {{"signal", "strong_buy"}}}},
         200,
         {{"signal", "strong_buy"}},
         nullptr,
         1},
        {"blank around the word",
         {{"body", {{"signal", " BUY"}}}},
         200,
         {{"signal", " BUY"}},
         nullptr,
         1},
        {"true signal", {{"body", {{"signal", true}}}}, 200, {{"signal", true}}, nullptr, 1},
        {"non-empty array", {{"body", {1, 2}}}, 0, nullptr, nullptr, 1},
        {"empty array", {{"body", Value::array()}}, 200, blank, "HOLD", 1},
        {"JSON text", {{"body", "BUY"}}, 0, nullptr, nullptr, 1},
        {"number", {{"body", 7}}, 0, nullptr, nullptr, 1},
        {"empty content", {{"raw", ""}}, 200, {{"raw", ""}}, "HOLD", 1},
        {"500",
         {{"status", 500}, {"body", {{"signal", "BUY"}}}},
         500,
         {{"signal", "BUY"}},
         nullptr,
         0},
        {"500 blank", {{"status", 500}, {"body", nullptr}}, 500, blank, nullptr, 0},
        {"201",
         {{"status", 201}, {"body", {{"signal", "SELL"}}}},
         201,
         {{"signal", "SELL"}},
         nullptr,
         0},
        {"404 page",
         {{"status", 404}, {"raw", "not found"}},
         404,
         {{"raw", "not found"}},
         nullptr,
         0},
        {"no reply", {{"drop", true}}, 0, nullptr, nullptr, 0},
    };
    Value script = Value::array();
    for (const Row &row : rows) {
        script.push_back(row.step);
    }
    // The HTTP layer may try a dropped request once more on a fresh connection.
    script.push_back({{"drop", true}});
    ScriptServer server(script);
    auto probe = std::make_shared<Probe>();
    probe->stop_after = rows.size();
    make_loop(probe, client_for(server.url()), Value::object())->run();

    ASSERT_EQ(probe->results.size(), rows.size());
    EXPECT_EQ(probe->grabs.size(), rows.size());
    std::int64_t uploads_ok = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        const CaptureResult &r = probe->results[i];
        uploads_ok += row.uploads_ok_added;
        EXPECT_EQ(r.http, row.http) << row.what;
        if (row.body.is_null()) {
            EXPECT_TRUE(is_error_body(r.body)) << row.what << ": " << r.body.dump();
        } else {
            EXPECT_EQ(r.body, row.body) << row.what;
        }
        EXPECT_EQ(r.frames, static_cast<std::int64_t>(i + 1)) << row.what;
        EXPECT_EQ(r.uploads_ok, uploads_ok) << row.what;
        std::vector<std::string> written;
        for (const auto &[reports, word] : probe->words) {
            if (reports == i) {
                written.push_back(word);
            }
        }
        EXPECT_EQ(written,
                  row.word ? std::vector<std::string>{row.word} : std::vector<std::string>{})
            << row.what;
    }
    // The no-reply row carries the client's own description.
    EXPECT_NE(probe->results.back().body["error"].get<std::string>(), "");
    // Each upload reached the server as a PNG of the grabbed size.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(server.next_line(),
                  "REQUEST " + std::to_string(i + 1) + " /tavro/analyze 640 400");
    }
    EXPECT_TRUE(probe->ends.empty());
    EXPECT_EQ(probe->opened, 1);
    EXPECT_EQ(probe->released, 1);
}

// The info file is written just before each signal file write and only then, with the
// reply's pair as the window shows it and a number that grows with each write.
TEST(CaptureLoopReplies, InfoFileJustBeforeEachSignalFile)
{
    struct Row
    {
        Value step;
        const char *instrument; // nullptr: no signal file write
    };
    const std::vector<Row> rows{
        {{{"body", {{"signal", "buy"}, {"pair", "EURUSD"}}}}, "EURUSD"},
        {{{"body", {{"signal", "SELL"}, {"pair", ""}, {"instrument", "XAUUSD"}}}}, "XAUUSD"},
        {{{"body", {{"signal", "strong_buy"}, {"pair", "GBPUSD"}}}}, nullptr},
        {{{"status", 500}, {"body", {{"signal", "BUY"}, {"pair", "GBPUSD"}}}}, nullptr},
        {{{"body", {{"signal", "HOLD"}}}}, ""},
        {{{"body", {{"action", "sell"}, {"pair", 7}, {"instrument", "US30"}}}}, "7"},
    };
    Value script = Value::array();
    for (const Row &row : rows) {
        script.push_back(row.step);
    }
    ScriptServer server(script);
    auto probe = std::make_shared<Probe>();
    probe->stop_after = rows.size();
    make_loop(probe, client_for(server.url()), Value::object())->run();

    ASSERT_EQ(probe->results.size(), rows.size());
    std::vector<std::string> instruments;
    for (const Row &row : rows) {
        if (row.instrument) {
            instruments.push_back(row.instrument);
        }
    }
    ASSERT_EQ(probe->infos.size(), instruments.size());
    ASSERT_EQ(probe->words.size(), instruments.size());
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        const auto &[writes_before, info] = probe->infos[i];
        EXPECT_EQ(writes_before, i) << "the info file comes just before its signal file";
        EXPECT_EQ(info.word, probe->words[i].second);
        EXPECT_EQ(info.instrument, instruments[i]);
        EXPECT_EQ(info.seq, i + 1);
    }
}

// The run's real files change before the owner hears of the reply: at every cycle the
// signal file holds the word and the info file beside it the same word and the next number.
TEST(CaptureLoopReplies, SignalFilesWrittenBeforeTheReport)
{
    const tavro::test::TempDir temp("tavro-home-");
    const fs::path &home = temp.path();
#ifdef _WIN32
    tavro::test::set_variable("USERPROFILE", home.string());
    const std::string line_end = "\r\n";
#else
    tavro::test::set_variable("HOME", home.string());
    const std::string line_end = "\n";
#endif
    ScriptServer server(steps(
        {{{"body", {{"signal", "sell"}}}}, {{"body", {{"signal", "buy"}, {"pair", "EURUSD"}}}}}));
    auto probe = std::make_shared<Probe>();
    CaptureOptions options = probe_options(probe);
    options.write_signal = nullptr; // the program's writers
    options.write_signal_info = nullptr;
    const fs::path folder = tavro::signal_folder(home);
    const auto read = [](const fs::path &file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::vector<std::string> signals, infos;
    auto loop = std::make_shared<CaptureLoop>(
        client_for(server.url()), Value::object(), 5.0,
        [&](const CaptureResult &) {
            signals.push_back(read(folder / "tavro_signal.txt"));
            infos.push_back(read(folder / "tavro_signal_info.txt"));
            if (signals.size() == 2) {
                probe->loop.lock()->stop();
            }
        },
        nullptr, std::move(options));
    probe->loop = loop;
    loop->run();
    EXPECT_EQ(signals, (std::vector<std::string>{"SELL\r\n", "BUY\r\n"}));
    ASSERT_EQ(infos.size(), 2u);
    const std::vector<std::string> starts{"word=SELL instrument=- at=",
                                          "word=BUY instrument=EURUSD at="};
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i].rfind(starts[i], 0), 0u) << infos[i];
        const std::string end = " seq=" + std::to_string(i + 1) + line_end;
        EXPECT_TRUE(infos[i].size() > end.size() &&
                    infos[i].compare(infos[i].size() - end.size(), end.size(), end) == 0)
            << infos[i];
    }
}

// A callback failing on a completed cycle hears of it again as a failure; a callback
// failing on that report too ends the run.
TEST(CaptureLoopReplies, FailingCallback)
{
    ScriptServer server(steps({{{"body", {{"signal", "buy"}}}}}));
    auto probe = std::make_shared<Probe>();
    probe->callback_throws = true;
    probe->stop_after = 100;
    make_loop(probe, client_for(server.url()))->run();

    ASSERT_EQ(probe->results.size(), 2u);
    EXPECT_EQ(probe->results[0].http, 200);
    EXPECT_EQ(probe->results[0].body, (Value{{"signal", "buy"}}));
    EXPECT_EQ(probe->results[1].http, 0);
    EXPECT_EQ(probe->results[1].body, (Value{{"error", "window gone"}}));
    for (const CaptureResult &r : probe->results) {
        EXPECT_EQ(r.frames, 1);
        EXPECT_EQ(r.uploads_ok, 1);
    }
    EXPECT_EQ(probe->words.size(), 1u);
    ASSERT_EQ(probe->ends.size(), 1u);
    EXPECT_NE(probe->ends[0].find("window gone"), std::string::npos) << probe->ends[0];
    EXPECT_EQ(probe->released, 1);
}

TEST(CaptureLoopReplies, CallbackFailingOnceIsCalledAgainAndTheRunGoesOn)
{
    ScriptServer server(steps({{{"body", {{"signal", "sell"}}}}, {{"body", {{"signal", "buy"}}}}}));
    auto probe = std::make_shared<Probe>();
    probe->stop_after = 3;
    bool thrown = false;
    auto inner = probe_options(probe);
    auto loop = std::make_shared<CaptureLoop>(
        client_for(server.url()), Value::object(), 5.0,
        [&](const CaptureResult &r) {
            probe->results.push_back(r);
            if (!thrown) {
                thrown = true;
                throw std::logic_error("posting failed");
            }
            if (probe->results.size() >= probe->stop_after) {
                probe->loop.lock()->stop();
            }
        },
        [&](const std::string &reason) { probe->ends.push_back(reason); }, inner);
    probe->loop = loop;
    loop->run();

    ASSERT_EQ(probe->results.size(), 3u);
    EXPECT_EQ(probe->results[0].http, 200);
    EXPECT_EQ(probe->results[1].http, 0);
    EXPECT_EQ(probe->results[1].body, (Value{{"error", "posting failed"}}));
    EXPECT_EQ(probe->results[1].frames, probe->results[0].frames);
    EXPECT_EQ(probe->results[1].uploads_ok, probe->results[0].uploads_ok);
    EXPECT_EQ(probe->results[2].http, 200);
    EXPECT_EQ(probe->results[2].frames, 2);
    EXPECT_EQ(probe->results[2].uploads_ok, 2);
    EXPECT_TRUE(probe->ends.empty());
}

// A failed grab, or one beyond the size bound, fails its cycle; the run goes on.
TEST(CaptureLoopFailures, GrabFailuresAreReportedAndTheRunGoesOn)
{
    auto probe = std::make_shared<Probe>();
    probe->grab_fails = {true, false};
    probe->stop_after = 2;
    make_loop(probe, refusing_client())->run();
    ASSERT_EQ(probe->results.size(), 2u);
    EXPECT_EQ(probe->results[0].http, 0);
    EXPECT_EQ(probe->results[0].body, (Value{{"error", "grab refused"}}));
    EXPECT_EQ(probe->results[0].frames, 0);
    EXPECT_EQ(probe->results[1].frames, 1);
    EXPECT_TRUE(is_error_body(probe->results[1].body)); // no reply from port 1
    EXPECT_TRUE(probe->ends.empty());

    for (const Value &region : {Value{{"width", 16385}}, Value{{"height", 20000}},
                                Value{{"width", 10001}, {"height", 10000}},
                                Value{{"left", 2147483600}}, Value{{"top", -9000000000}}}) {
        auto big = std::make_shared<Probe>();
        big->stop_after = 2;
        make_loop(big, refusing_client(), region)->run();
        ASSERT_EQ(big->results.size(), 2u) << region.dump();
        EXPECT_TRUE(is_error_body(big->results[1].body)) << region.dump();
        EXPECT_EQ(big->results[1].frames, 0) << region.dump();
        EXPECT_TRUE(big->grabs.empty()) << region.dump();
        EXPECT_TRUE(big->ends.empty()) << region.dump();
    }
    // The bound itself is grabbed.
    auto edge = std::make_shared<Probe>();
    make_loop(edge, refusing_client(), {{"width", 16384}, {"height", 32}})->run();
    ASSERT_EQ(edge->grabs.size(), 1u);
    EXPECT_EQ(edge->results[0].frames, 1);
}

TEST(CaptureLoopFailures, GrabberThatCannotOpenEndsTheRun)
{
    auto probe = std::make_shared<Probe>();
    probe->open_fails = true;
    make_loop(probe, refusing_client())->run();
    EXPECT_TRUE(probe->results.empty());
    ASSERT_EQ(probe->ends.size(), 1u);
    EXPECT_NE(probe->ends[0].find("no display"), std::string::npos) << probe->ends[0];
}

struct RegionRow
{
    Value region;
    CaptureRect rect;
};

TEST(CaptureLoopRegion, RectangleDerivedFromTheRecord)
{
    const std::vector<RegionRow> rows{
        {{{"left", -700}, {"top", 0}, {"width", 800}, {"height", 600}}, {-700, 0, 800, 600}},
        {{{"x", 300}, {"y", 40}}, {300, 40, 640, 400}},
        {{{"left", 10}, {"x", 300}, {"top", 20}, {"y", 40}}, {10, 20, 640, 400}},
        {Value::object(), {200, 150, 640, 400}},
        {{{"left", 0}, {"top", 0}}, {0, 0, 640, 400}},
        {{{"width", 10}}, {200, 150, 32, 400}},
        {{{"width", -5}}, {200, 150, 32, 400}},
        {{{"width", 31.9}}, {200, 150, 32, 400}},
        {{{"width", 32.9}}, {200, 150, 32, 400}},
        {{{"width", 33.5}}, {200, 150, 33, 400}},
        {{{"height", 0}}, {200, 150, 640, 32}},
        {{{"left", -10.7}, {"top", "-25"}, {"width", " 100 "}, {"height", "+64"}},
         {-10, -25, 100, 64}},
        {{{"left", true}, {"top", false}}, {1, 0, 640, 400}},
    };
    for (const RegionRow &row : rows) {
        auto probe = std::make_shared<Probe>();
        make_loop(probe, refusing_client(), row.region)->run();
        ASSERT_EQ(probe->grabs.size(), 1u) << row.region.dump();
        const CaptureRect &g = probe->grabs[0];
        EXPECT_EQ(std::vector<int>({g.left, g.top, g.width, g.height}),
                  std::vector<int>({row.rect.left, row.rect.top, row.rect.width, row.rect.height}))
            << row.region.dump();
    }
}

TEST(CaptureLoopRegion, MemberThatIsNoWholeNumberEndsTheRun)
{
    const std::vector<Value> regions{
        {{"left", nullptr}},     {{"top", "12.5"}},
        {{"width", "wide"}},     {{"height", Value::object()}},
        {{"x", Value::array()}}, {{"width", ""}},
        {{"width", 1e300}},      {{"left", "99999999999999999999"}},
        Value::array(),
    };
    for (const Value &region : regions) {
        auto probe = std::make_shared<Probe>();
        make_loop(probe, refusing_client(), region)->run();
        EXPECT_EQ(probe->opened, 0) << region.dump();
        EXPECT_TRUE(probe->results.empty()) << region.dump();
        ASSERT_EQ(probe->ends.size(), 1u) << region.dump();
        EXPECT_FALSE(probe->ends[0].empty());
    }
}

// With a 5-second interval a 1-second cycle is followed by a wait of 4 seconds and a
// 7-second cycle by the pause floor; cycles start at 0, 5 and 12.2.
TEST(CaptureLoopPacing, WaitFillsTheIntervalWithAPauseFloor)
{
    auto probe = std::make_shared<Probe>();
    probe->grab_seconds = {1.0, 7.0, 0.0};
    probe->stop_after = 3;
    make_loop(probe, refusing_client(), Value::object(), 5.0)->run();
    ASSERT_EQ(probe->waits.size(), 3u);
    EXPECT_DOUBLE_EQ(probe->waits[0], 4.0);
    EXPECT_DOUBLE_EQ(probe->waits[1], 0.2);
    ASSERT_EQ(probe->grab_times.size(), 3u);
    EXPECT_DOUBLE_EQ(probe->grab_times[1], 5.0);
    EXPECT_DOUBLE_EQ(probe->grab_times[2], 12.2);
}

TEST(CaptureLoopPacing, FloorsComeFromTheOptions)
{
    auto probe = std::make_shared<Probe>();
    probe->grab_seconds = {3.0};
    probe->stop_after = 2;
    CaptureOptions options = probe_options(probe);
    options.interval_floor = 0.01;
    options.pause_floor = 0.5;
    auto loop = make_loop(probe, refusing_client(), Value::object(), 1.0, options);
    EXPECT_EQ(loop->interval_sec(), 1.0);
    loop->run();
    EXPECT_DOUBLE_EQ(probe->waits.at(0), 0.5);
}

TEST(CaptureLoopStop, StopBeforeRunGivesNoCycle)
{
    auto probe = std::make_shared<Probe>();
    auto loop = make_loop(probe, refusing_client());
    loop->stop();
    loop->stop();
    loop->run();
    EXPECT_TRUE(probe->grabs.empty());
    EXPECT_TRUE(probe->results.empty());
    EXPECT_TRUE(probe->ends.empty());
    EXPECT_EQ(probe->released, probe->opened);
}

// On the real clock with an hour's interval: only the stop event can end the wait.
TEST(CaptureLoopStop, StopDuringTheWaitEndsTheThreadAtOnce)
{
    auto probe = std::make_shared<Probe>();
    probe->stop_after = 100;
    CaptureOptions options = probe_options(probe, false);
    options.wait = [probe](tavro::StopEvent &stop, double seconds) {
        {
            std::lock_guard lock(probe->m);
            probe->waits.push_back(seconds);
        }
        probe->notify();
        return stop.wait_for(seconds);
    };
    std::weak_ptr<CaptureLoop> watched;
    {
        auto loop = make_loop(probe, refusing_client(), Value::object(), 3600.0, options);
        watched = loop;
        loop->start();
        loop->start();
    }
    ASSERT_TRUE(probe->wait_until([&] { return probe->waits.size() == 1; }));
    EXPECT_GT(probe->waits[0], 3000.0);
    // Let the thread settle into the wait, so that only the event can wake it.
    std::this_thread::sleep_for(200ms);
    // The thread alone keeps the loop alive while it runs.
    auto loop = watched.lock();
    ASSERT_TRUE(loop);
    loop->stop();
    loop.reset();
    ASSERT_TRUE(probe->wait_until([&] { return probe->released == 1; }));
    EXPECT_TRUE(thread_lets_go(watched));
    EXPECT_EQ(probe->results.size(), 1u);
    EXPECT_EQ(probe->grabs.size(), 1u);
    EXPECT_TRUE(probe->ends.empty());
}

// The cycle in flight at STOP still uploads, writes its word and reports.
TEST(CaptureLoopStop, StopDuringAnUploadLetsThatCycleFinish)
{
    ScriptServer server(steps({{{"hold", true}, {"body", {{"signal", "sell"}}}}}));
    auto probe = std::make_shared<Probe>();
    probe->stop_after = 100;
    auto loop = make_loop(probe, client_for(server.url()), Value::object(), 2.0,
                          probe_options(probe, false));
    loop->start();
    ASSERT_EQ(server.next_line(), "REQUEST 1 /tavro/analyze 640 400");
    loop->stop();
    server.release();
    ASSERT_TRUE(probe->wait_until([&] { return probe->released == 1; }));
    ASSERT_EQ(probe->results.size(), 1u);
    EXPECT_EQ(probe->results[0].http, 200);
    EXPECT_EQ(probe->results[0].uploads_ok, 1);
    EXPECT_EQ(probe->words, (std::vector<std::pair<std::size_t, std::string>>{{0, "SELL"}}));
    EXPECT_TRUE(probe->ends.empty());
    loop->stop();
    const std::weak_ptr<CaptureLoop> watched = loop;
    loop.reset();
    EXPECT_TRUE(thread_lets_go(watched));
}

// A run that ends on its own after STOP tells nobody: the owner has moved on.
TEST(CaptureLoopStop, NoEndReportAfterStop)
{
    auto probe = std::make_shared<Probe>();
    probe->open_fails = true;
    auto loop = make_loop(probe, refusing_client());
    loop->stop();
    loop->run();
    EXPECT_TRUE(probe->ends.empty());
}

} // namespace
