// The whole expert advisor, mq5/TAVRO_Executor.mq5, run in the simulated terminal: one
// table of scenarios, each a timeline of what the client, the trader and the broker do,
// and what the positions, the requests that reached the trade server and the Experts log
// show afterwards.
#include "tavro_executor.h"

#include "signal_file.h"
#include "signal_info_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mql5::Answer;
using mql5::Terminal;

namespace {

constexpr long MAGIC = 460146;
constexpr long BY_HAND = 0;
constexpr bool LONG = true;
constexpr bool SHORT = false;
const char *const KEPT_NAME = "TAVRO 5123456 EURUSD 460146";
const char *const SIGNAL_PATH =
    "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\tavro_signal.txt";

// Tuesday 12 January 2027, 10:00:00 on the local clock.
datetime start_time()
{
    using namespace std::chrono;
    return duration_cast<seconds>((sys_days{2027y / January / 12} + 10h).time_since_epoch())
        .count();
}

// TAVRO Capture while capturing: the client's own writer puts the word in the common files
// folder at once and every 5 s after. The file's time is set from the simulated local clock,
// shifted by `clock_offset` where the file's clock is to differ.
class Client
{
public:
    explicit Client(Terminal &terminal)
        : terminal_(terminal)
    {}

    void start(const std::string &word)
    {
        word_ = word;
        running_ = true;
        write();
    }
    // A client that also writes the info file, for the service's reply about `instrument`.
    void start_for(const std::string &word, const std::string &instrument)
    {
        instrument_ = instrument;
        start(word);
    }
    void stop() { running_ = false; }
    void set_clock_offset(long seconds) { clock_offset_ = seconds; }

    // The word written once, `age` seconds ago, by a client that stopped since.
    void write_once(const std::string &word, long age)
    {
        word_ = word;
        running_ = false;
        write(-age);
    }

    void on_second()
    {
        if (running_ && terminal_.elapsed() >= next_) {
            write();
        }
    }

private:
    // The same word again only renews the file's time: what the advisor reads is the same
    // as after a whole rewrite, without the disk's flush at every write of a long scenario.
    void write(long shift = 0)
    {
        if (instrument_ && (word_ != written_ || *instrument_ != written_for_)) {
            tavro::write_signal_info_file_in(
                terminal_.common_files(),
                {word_, *instrument_,
                 std::chrono::system_clock::time_point(
                     std::chrono::seconds(static_cast<long>(terminal_.local_time()))),
                 ++seq_});
            written_for_ = *instrument_;
            written_ = "";
        }
        if (word_ != written_) {
            tavro::write_signal_file_in(terminal_.common_files(), word_);
            written_ = word_;
        }
        const long seconds = static_cast<long>(terminal_.local_time()) + clock_offset_ + shift;
        fs::last_write_time(terminal_.common_files() / tavro::SIGNAL_FILE_NAME,
                            std::chrono::file_clock::from_sys(
                                std::chrono::sys_seconds{std::chrono::seconds{seconds}}));
        next_ = terminal_.elapsed() + 5;
    }

    Terminal &terminal_;
    std::string word_;
    std::string written_;
    std::optional<std::string> instrument_; // none: a client that writes no info file
    std::string written_for_;
    std::uint64_t seq_ = 0;
    bool running_ = false;
    long next_ = 0;
    long clock_offset_ = 0;
};

struct World
{
    World() = default;
    explicit World(datetime start)
        : terminal{folder.path() / "Common", start}
    {}

    tavro::test::TempDir folder;
    Terminal terminal{folder.path() / "Common", start_time()};
    Client client{terminal};
    TavroInputs inputs{.log_only = false};
    ulong next_ticket = 1001;
    std::vector<std::string> chart_seen; // the chart's text whenever a row looked at it
};

using Step = std::function<void(World &)>;

// Set-up.
Step netting()
{
    return [](World &w) { w.terminal.account.margin_mode = ACCOUNT_MARGIN_MODE_RETAIL_NETTING; };
}
Step held(bool is_long, double volume, long magic)
{
    return [=](World &w) {
        const double price = is_long ? w.terminal.symbol.ask : w.terminal.symbol.bid;
        w.terminal.positions.push_back({w.next_ticket++, "EURUSD", is_long, volume, magic, price});
    };
}
// The codes under which the advisor keeps the word in a terminal global variable. They
// outlive an update of the advisor, so they must not change.
const std::string WORD_CODES[] = {"", "BUY", "SELL", "HOLD"};

Step kept(const std::string &word)
{
    const auto code = std::find(std::begin(WORD_CODES), std::end(WORD_CODES), word);
    return [=](World &w) {
        const auto value = static_cast<double>(code - std::begin(WORD_CODES));
        w.terminal.global_variables[KEPT_NAME] = {value, false};
        w.terminal.saved_global_variables[KEPT_NAME] = value;
    };
}
Step lot_size(double lots)
{
    return [=](World &w) { w.inputs.lot_size = lots; };
}
Step magic(long number)
{
    return [=](World &w) { w.inputs.magic_number = number; };
}
Step login(long number)
{
    return [=](World &w) { w.terminal.account.login = number; };
}
Step log_only()
{
    return [](World &w) { w.inputs.log_only = true; };
}
Step stops(int stop_loss, int take_profit = 0)
{
    return [=](World &w) {
        w.inputs.stop_loss_points = stop_loss;
        w.inputs.take_profit_points = take_profit;
    };
}
Step risk(double percent)
{
    return [=](World &w) { w.inputs.risk_percent = percent; };
}
Step daily_loss_limit(double money)
{
    return [=](World &w) { w.inputs.daily_loss_limit = money; };
}
Step max_spread(int points)
{
    return [=](World &w) { w.inputs.max_spread_points = points; };
}
Step close_when_stale(int minutes)
{
    return [=](World &w) { w.inputs.close_when_stale_minutes = minutes; };
}
// From `at` seconds after the start, the symbol is quoted at these prices.
Step quote_at(long at, double bid, double ask)
{
    return [=](World &w) { w.terminal.quotes.push_back({at, bid, ask}); };
}
// The trader drags the position's stop loss elsewhere.
Step stop_moved_by_hand(ulong ticket, double sl)
{
    return [=](World &w) {
        for (mql5::Position &p : w.terminal.positions) {
            if (p.ticket == ticket) {
                p.sl = sl;
            }
        }
    };
}
// The info file beside the signal file, as some writer left it.
Step info_file(const std::string &bytes)
{
    return [=](World &w) {
        fs::create_directories(w.terminal.common_files());
        std::ofstream(w.terminal.common_files() / tavro::SIGNAL_INFO_FILE_NAME, std::ios::binary)
            << bytes;
    };
}
Step symbol(std::function<void(mql5::SymbolSpec &)> change)
{
    return [=](World &w) { change(w.terminal.symbol); };
}
Step server_fillings(int bits)
{
    return [=](World &w) { w.terminal.server_fillings = bits; };
}
Step free_margin(double money)
{
    return [=](World &w) { w.terminal.account.margin_free = money; };
}
Step server_ahead(long seconds)
{
    return [=](World &w) { w.terminal.server_offset = seconds; };
}
Step exchange_execution()
{
    return symbol([](mql5::SymbolSpec &s) {
        s.execution = SYMBOL_TRADE_EXECUTION_EXCHANGE;
        s.filling_flags = 0;
    });
}
// The market closed, whatever the sessions list, until `seconds` after the start (server
// time).
Step market_closed_for(long seconds)
{
    return [=](World &w) {
        const datetime now = w.terminal.server_time();
        w.terminal.closures.push_back({now, now + seconds});
    };
}

// The broker's answers to the next valid requests.
Step answers(std::vector<Answer> list)
{
    return [=](World &w) {
        w.terminal.answers.insert(w.terminal.answers.end(), list.begin(), list.end());
    };
}
Answer answer(uint retcode)
{
    return {retcode};
}
Answer partly(double filled)
{
    return {TRADE_RETCODE_DONE_PARTIAL, filled};
}
Answer done_shown_later()
{
    return {TRADE_RETCODE_DONE, 0.0, true};
}
// No return code, as on a dropped connection, while the server carried the request out:
// the positions show it `after` seconds later.
Answer lost_but_done(long after)
{
    return {.retcode = 0, .lost_but_done_after = after};
}
// A removal answered done whose order goes only `after` seconds later.
Answer removed_later(long after)
{
    return {.retcode = TRADE_RETCODE_DONE, .order_goes_after = after};
}
Answer placed_then_cancelled()
{
    return {TRADE_RETCODE_PLACED, 0.0, false, true};
}
// Under Return filling: `filled` at once, the rest `after` seconds later (never when
// negative).
Answer partly_rest_working(double filled, long after)
{
    return {TRADE_RETCODE_DONE_PARTIAL, filled, false, false, after};
}

// The client.
Step write(const char *word)
{
    return [=](World &w) { w.client.start(word); };
}
// The client writes the word and, just before it, the info file for `instrument`.
Step write_for(const char *word, const char *instrument)
{
    return [=](World &w) { w.client.start_for(word, instrument); };
}
Step written_long_ago(const char *word, long age)
{
    return [=](World &w) { w.client.write_once(word, age); };
}
Step file_clock_offset(long seconds)
{
    return [=](World &w) { w.client.set_clock_offset(seconds); };
}

// The trader and the terminal.
Step attach(int chart = 0)
{
    return [=](World &w) {
        w.terminal.attach([&w](Terminal &t) { return make_tavro_executor(t, w.inputs); }, chart);
    };
}
// The terminal closed for `seconds` and started again, with the advisor on its chart; the
// account is known `account_after` seconds after the start.
Step terminal_closed_for(long seconds, long account_after = 0)
{
    return [=](World &w) {
        w.terminal.close();
        w.terminal.run(seconds, [&] { w.client.on_second(); });
        w.terminal.start(account_after);
        w.terminal.attach([&w](Terminal &t) { return make_tavro_executor(t, w.inputs); });
    };
}
// The same, after the terminal died instead of closing.
Step terminal_died_for(long seconds)
{
    return [=](World &w) {
        w.terminal.die();
        w.terminal.run(seconds, [&] { w.client.on_second(); });
        w.terminal.start(0);
        w.terminal.attach([&w](Terminal &t) { return make_tavro_executor(t, w.inputs); });
    };
}
Step unloaded_without_deinit()
{
    return [](World &w) { w.terminal.unload_without_deinit(0); };
}
Step client_stopped()
{
    return [](World &w) { w.client.stop(); };
}
Step timeframe_changed()
{
    return [](World &w) { w.terminal.change_timeframe(); };
}
Step algo_trading(bool on)
{
    return [=](World &w) { w.terminal.algo_trading = on; };
}
Step closed_by_hand(ulong ticket)
{
    return [=](World &w) {
        std::erase_if(w.terminal.positions,
                      [&](const mql5::Position &p) { return p.ticket == ticket; });
    };
}
Step wait(long seconds)
{
    return [=](World &w) { w.terminal.run(seconds, [&] { w.client.on_second(); }); };
}
// What the trader sees on the advisor's chart now: "t7" and the chart's text below it.
Step look()
{
    return [](World &w) {
        w.chart_seen.push_back("t" + std::to_string(w.terminal.elapsed()) + "\n" +
                               w.terminal.comment());
    };
}
Step phone(bool enabled_in_terminal = true)
{
    return [=](World &w) {
        w.inputs.notify_phone = true;
        w.terminal.notifications_enabled = enabled_in_terminal;
    };
}
Step notification_service_down()
{
    return [](World &w) { w.terminal.notification_service_down = true; };
}
Step terminal_closed()
{
    return [](World &w) { w.terminal.close(); };
}
Step terminal_started()
{
    return [](World &w) {
        w.terminal.start(0);
        w.terminal.attach([&w](Terminal &t) { return make_tavro_executor(t, w.inputs); });
    };
}

std::string lots(double volume)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", volume);
    return text;
}

std::string price(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", value);
    return text;
}

std::string stops_of(double sl, double tp)
{
    return sl == 0.0 && tp == 0.0 ? "" : " sl " + price(sl) + " tp " + price(tp);
}

std::string filling_name(ENUM_ORDER_TYPE_FILLING filling)
{
    switch (filling) {
    case ORDER_FILLING_FOK:
        return "FOK";
    case ORDER_FILLING_IOC:
        return "IOC";
    case ORDER_FILLING_RETURN:
        return "Return";
    }
    return "?";
}

// "t5 sell 0.01 close #1001 FOK: 10009", "t35 remove #2001: 10009",
// "t5 stops #2002 sl 1.10500 tp 0.00000: 10009"
std::vector<std::string> requests_of(const Terminal &t)
{
    std::vector<std::string> out;
    for (const mql5::SentRequest &r : t.requests) {
        if (r.action == TRADE_ACTION_REMOVE) {
            out.push_back("t" + std::to_string(r.at) + " remove #" + std::to_string(r.order) +
                          ": " + std::to_string(r.retcode));
            continue;
        }
        if (r.action == TRADE_ACTION_SLTP) {
            out.push_back("t" + std::to_string(r.at) + " stops #" + std::to_string(r.position) +
                          stops_of(r.sl, r.tp) + ": " + std::to_string(r.retcode));
            continue;
        }
        std::string line =
            "t" + std::to_string(r.at) + (r.buy ? " buy " : " sell ") + lots(r.volume);
        if (r.position != 0) {
            line += " close #" + std::to_string(r.position);
        }
        line +=
            " " + filling_name(r.filling) + stops_of(r.sl, r.tp) + ": " + std::to_string(r.retcode);
        if (r.magic != static_cast<ulong>(MAGIC) || r.symbol != "EURUSD") {
            line += " (magic " + std::to_string(r.magic) + " on " + r.symbol + ")";
        }
        out.push_back(line);
    }
    return out;
}

// "short 0.01 magic 460146 #2002"
std::vector<std::string> positions_of(const Terminal &t)
{
    std::vector<std::string> out;
    for (const mql5::Position &p : t.positions) {
        out.push_back(std::string(p.is_long ? "long " : "short ") + lots(p.volume) + " magic " +
                      std::to_string(p.magic) + " #" + std::to_string(p.ticket) +
                      stops_of(p.sl, p.tp));
    }
    return out;
}

std::vector<std::string> log_of(const Terminal &t)
{
    std::vector<std::string> out;
    for (const mql5::LogLine &line : t.log) {
        const std::string chart =
            line.chart == 0 ? "" : "[chart " + std::to_string(line.chart + 1) + "] ";
        out.push_back("t" + std::to_string(line.at) + " " + chart + line.text);
    }
    return out;
}

// "t5 TAVRO EURUSD: closed long 0.01 at 1.10000 (SELL)"
std::vector<std::string> notifications_of(const Terminal &t)
{
    std::vector<std::string> out;
    for (const mql5::Notification &n : t.notifications) {
        out.push_back("t" + std::to_string(n.at) + " " + n.text);
    }
    return out;
}

std::string kept_of(const Terminal &t)
{
    const auto found = t.global_variables.find(KEPT_NAME);
    if (found == t.global_variables.end()) {
        return "";
    }
    const double value = found->second.value;
    const auto code = static_cast<std::size_t>(value);
    return code < std::size(WORD_CODES) && static_cast<double>(code) == value
               ? WORD_CODES[code]
               : "code " + std::to_string(value);
}

// The lines every start writes, at `t`, on the default symbol with the default lot size.
std::vector<std::string> started(long t, const char *account, const std::string &kept_word)
{
    const std::string at = "t" + std::to_string(t) + " ";
    std::vector<std::string> lines{at + "started on EURUSD: reads " + SIGNAL_PATH +
                                   " every 1 s; trades when allowed"};
    if (std::string(account) == "hedging") {
        lines.push_back(at + "hedging account 5123456: trades the EURUSD positions with magic "
                             "number 460146 and leaves all others alone");
    } else {
        lines.push_back(at + account +
                        " account 5123456: trades only while the EURUSD position "
                        "is absent or carries magic number 460146");
    }
    lines.push_back(at + "orders of 0.01 lots (minimum 0.01, step 0.01, maximum 100), filling FOK");
    if (kept_word.empty()) {
        lines.push_back(at + "no word kept here yet: a fresh word found now is taken without "
                             "acting on it, and the next change is acted on");
    } else {
        lines.push_back(at + "last word reached here: " + kept_word);
    }
    return lines;
}

// The same, with the protections the inputs set.
std::vector<std::string> started_protected(long t, const char *account,
                                           const std::string &kept_word,
                                           const std::string &protections)
{
    std::vector<std::string> log = started(t, account, kept_word);
    log.insert(log.begin() + 3, "t" + std::to_string(t) + " protections: " + protections);
    return log;
}

// The same, with a lot from risk of `percent` and these protections.
std::vector<std::string> started_risk(long t, const std::string &percent,
                                      const std::string &protections)
{
    std::vector<std::string> log = started_protected(t, "hedging", "BUY", protections);
    log[2] =
        "t" + std::to_string(t) + " orders of the lot that loses " + percent +
        "% of the balance at the stop loss (minimum 0.01, step 0.01, maximum 100), filling FOK";
    return log;
}

std::vector<std::string> started_log_only(long t, const char *account, const std::string &kept_word)
{
    std::vector<std::string> log = started(t, account, kept_word);
    log[0] = "t" + std::to_string(t) + " started on EURUSD: reads " + SIGNAL_PATH +
             " every 1 s; log only: trades nothing";
    return log;
}

// A start at `t` before the account is known, which it is at `known`.
std::vector<std::string> started_before_account(long t, long known, const char *account,
                                                const std::string &kept_word)
{
    std::vector<std::string> log = started(known, account, kept_word);
    log[0] = "t" + std::to_string(t) + " started on EURUSD: reads " + SIGNAL_PATH +
             " every 1 s; trades when allowed";
    log.insert(log.begin() + 1, "t" + std::to_string(t) +
                                    " waiting for the account: the terminal is not connected "
                                    "to it yet; nothing is read or traded until it is");
    return log;
}

// The lines with every `from` replaced by `to`, for a symbol, magic number or login other
// than the default.
std::vector<std::string> renamed(std::vector<std::string> lines, const std::string &from,
                                 const std::string &to)
{
    for (std::string &line : lines) {
        for (std::size_t at = line.find(from); at != std::string::npos;
             at = line.find(from, at + to.size())) {
            line.replace(at, from.size(), to);
        }
    }
    return lines;
}

std::vector<std::string> lines(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct Scenario
{
    const char *name;
    std::vector<Step> steps;
    std::vector<std::string> positions;
    std::vector<std::string> requests;
    std::vector<std::string> log;
    std::string kept; // the word kept for the next start, "" for none
    // What the chart showed whenever the row looked, and what reached the phone.
    std::vector<std::string> chart = {};
    std::vector<std::string> notifications = {};
};

// Most rows: the advisor holds a long of 0.01 lots, BUY reached and kept, when SELL comes.
std::vector<Step> long_held_then(std::vector<Step> before_sell, std::vector<Step> after_sell)
{
    std::vector<Step> steps{kept("BUY"), held(LONG, 0.01, MAGIC), write("BUY")};
    steps.insert(steps.end(), before_sell.begin(), before_sell.end());
    steps.push_back(attach());
    steps.push_back(wait(4));
    steps.push_back(write("SELL"));
    steps.insert(steps.end(), after_sell.begin(), after_sell.end());
    return steps;
}

const std::string REVERSED_AT_5[] = {
    "t5 SELL: new word, was BUY",
    "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
    "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
    "t5 SELL: reached: short 0.01 lots on EURUSD",
};

std::vector<std::string> reversed_at_5()
{
    return {std::begin(REVERSED_AT_5), std::end(REVERSED_AT_5)};
}

const Scenario SCENARIOS[] = {
    {"reversal BUY to SELL on a hedging account; positions by hand and of another advisor stay",
     long_held_then({held(LONG, 0.05, BY_HAND), held(SHORT, 0.02, 777)}, {wait(5)}),
     {"long 0.05 magic 0 #1002", "short 0.02 magic 777 #1003", "short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"), reversed_at_5()}),
     "SELL"},

    {"reversal BUY to SELL on a netting account",
     long_held_then({netting()}, {wait(5)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009"},
     lines({started(0, "netting", "BUY"), reversed_at_5()}),
     "SELL"},

    {"requote twice, then done: tried again after 1 s and 2 s, one line for the refusals",
     long_held_then({answers({answer(TRADE_RETCODE_REQUOTE), answer(TRADE_RETCODE_REQUOTE)})},
                    {wait(10)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10004", "t6 sell 0.01 close #1001 FOK: 10004",
      "t8 sell 0.01 close #1001 FOK: 10009", "t8 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10004 Requote (error 4756); trying again "
             "in 1 s, then at growing intervals up to a minute",
             "t8 SELL: close long #1001 of 0.01 lots: 10009 Request completed (try 3)",
             "t8 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t8 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"market closed at the change: tried again when the session opens two hours later",
     long_held_then({server_ahead(2 * 3600), symbol([](mql5::SymbolSpec &s) {
                         s.sessions[2] = {{14 * 3600, 86400}};
                     })},
                    {wait(2 * 3600)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10018", "t7200 sell 0.01 close #1001 FOK: 10009",
      "t7200 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10018 Market is closed (error 4756); trying "
             "again when the session opens, 2027.01.12 14:00 server time",
             "t7200 SELL: close long #1001 of 0.01 lots: 10009 Request completed (try 2)",
             "t7200 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t7200 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"Algo Trading off at the change: one line, and the orders once it is on",
     long_held_then({algo_trading(false)}, {wait(25), algo_trading(true), wait(2)}),
     {"short 0.01 magic 460146 #2002"},
     {"t30 sell 0.01 close #1001 FOK: 10009", "t30 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: waiting: Algo Trading is switched off in the terminal",
             "t30 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t30 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t30 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"restart while the file went from BUY to SELL: reversed at start-up",
     {kept("BUY"), held(LONG, 0.01, MAGIC), write("BUY"), attach(), wait(3),
      [](World &w) {
          w.terminal.detach(REASON_CLOSE);
          w.client.start("SELL");
      },
      wait(60), attach(), wait(2)},
     {"short 0.01 magic 460146 #2002"},
     {"t64 sell 0.01 close #1001 FOK: 10009", "t64 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            started(63, "hedging", "BUY"),
            {"t63 SELL: new word, was BUY",
             "t64 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t64 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t64 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"restart with no change: nothing",
     {kept("BUY"), held(LONG, 0.01, MAGIC), write("BUY"), attach(), wait(3),
      terminal_closed_for(60), wait(10)},
     {"long 0.01 magic 460146 #1001"},
     {},
     lines({started(0, "hedging", "BUY"), started(63, "hedging", "BUY")}),
     "BUY"},

    {"first attach ever with a fresh word: taken, and the next change acted on",
     {write("BUY"), attach(), wait(10), write("SELL"), wait(2)},
     {"short 0.01 magic 460146 #2001"},
     {"t11 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", ""),
            {"t0 BUY found at the first start here: taken, not acted on; the next change of word "
             "is acted on",
             "t11 SELL: new word, was BUY",
             "t11 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t11 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"first attach with no file: said once, and the first word written acted on",
     {attach(), wait(5), write("BUY"), wait(2)},
     {"long 0.01 magic 460146 #2001"},
     {"t6 buy 0.01 FOK: 10009"},
     lines({started(0, "hedging", ""),
            {std::string("t0 waiting: cannot open ") + SIGNAL_PATH + " (error 5004)",
             "t6 BUY: new word", "t6 BUY: open a long of 0.01 lots: 10009 Request completed",
             "t6 BUY: reached: long 0.01 lots on EURUSD"}}),
     "BUY"},

    {"lot size 0.015 with a step of 0.01: orders of 0.01",
     {kept("BUY"), lot_size(0.015), write("BUY"), attach(), wait(4), write("SELL"), wait(2)},
     {"short 0.01 magic 460146 #2001"},
     {"t5 sell 0.01 FOK: 10009"},
     {"t0 started on EURUSD: reads " + std::string(SIGNAL_PATH) + " every 1 s; trades when allowed",
      "t0 hedging account 5123456: trades the EURUSD positions with magic number 460146 and "
      "leaves all others alone",
      "t0 orders of 0.01 lots, the lot size 0.015 rounded down to the step (minimum 0.01, step "
      "0.01, maximum 100), filling FOK",
      "t0 last word reached here: BUY", "t5 SELL: new word, was BUY",
      "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
      "t5 SELL: reached: short 0.01 lots on EURUSD"},
     "SELL"},

    {"a lot size below the symbol's minimum: refuses to start",
     {kept("BUY"), lot_size(0.005), write("BUY"), attach(), wait(4), write("SELL"), wait(10)},
     {},
     {},
     {"t0 not started: a lot size of 0.005 cannot be traded on EURUSD (minimum 0.01, step 0.01, "
      "maximum 100); set one within these limits"},
     "BUY"},

    {"a position opened by hand on a netting account: untouched, one line, until it is closed",
     {netting(), kept("BUY"), held(LONG, 0.02, BY_HAND), write("BUY"), attach(), wait(4),
      write("SELL"), wait(20), closed_by_hand(1001), wait(2)},
     {"short 0.01 magic 460146 #2001"},
     {"t25 sell 0.01 FOK: 10009"},
     lines({started(0, "netting", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: not trading: the EURUSD position #1001 on this netting account carries "
             "magic number 0, not 460146; waiting until it is closed",
             "t25 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t25 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"FOK refused by the server though the symbol lists it: IOC, for this order and the next",
     long_held_then({server_fillings(1 << ORDER_FILLING_IOC)}, {wait(2)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10030", "t5 sell 0.01 close #1001 IOC: 10009",
      "t5 sell 0.01 IOC: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: FOK refused: 10030 Invalid order filling "
             "type (error 4756); trying IOC",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed (try 2)",
             "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"a symbol that allows IOC alone: IOC from the first order",
     long_held_then({symbol([](mql5::SymbolSpec &s) { s.filling_flags = SYMBOL_FILLING_IOC; })},
                    {wait(2)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 IOC: 10009", "t5 sell 0.01 IOC: 10009"},
     [] {
         std::vector<std::string> log = lines({started(0, "hedging", "BUY"), reversed_at_5()});
         log[2] = "t0 orders of 0.01 lots (minimum 0.01, step 0.01, maximum 100), filling IOC";
         return log;
     }(),
     "SELL"},

    {"a close answered placed: the open waits until the close shows, at the next look",
     long_held_then({answers({answer(TRADE_RETCODE_PLACED)})}, {wait(3)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10008", "t6 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10008 Order placed, order #2001",
             "t5 SELL: waiting for order #2001 to be filled",
             "t6 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t6 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"a close placed, then cancelled by the server: sent again once the wait for it is over",
     long_held_then({answers({placed_then_cancelled()})}, {wait(12)}),
     {"short 0.01 magic 460146 #2003"},
     {"t5 sell 0.01 close #1001 FOK: 10008", "t15 sell 0.01 close #1001 FOK: 10009",
      "t15 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10008 Order placed, order #2001",
             "t5 SELL: waiting for order #2001 to be filled",
             "t15 SELL: the positions still do not show the last order after 10 s; taking them "
             "as they are",
             "t15 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t15 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t15 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"an open answered done that the positions show only at the next look: opened once",
     {kept("HOLD"), write("HOLD"), answers({done_shown_later()}), attach(), wait(4), write("BUY"),
      wait(3)},
     {"long 0.01 magic 460146 #2001"},
     {"t5 buy 0.01 FOK: 10009"},
     lines({started(0, "hedging", "HOLD"),
            {"t5 BUY: new word, was HOLD",
             "t5 BUY: open a long of 0.01 lots: 10009 Request completed",
             "t6 BUY: reached: long 0.01 lots on EURUSD"}}),
     "BUY"},

    {"an open filled in part under Immediate or Cancel, the rest cancelled: the rest opened",
     {kept("HOLD"), lot_size(0.02),
      symbol([](mql5::SymbolSpec &s) { s.filling_flags = SYMBOL_FILLING_IOC; }), write("HOLD"),
      answers({partly(0.01)}), attach(), wait(4), write("SELL"), wait(2)},
     {"short 0.01 magic 460146 #2001", "short 0.01 magic 460146 #2002"},
     {"t5 sell 0.02 IOC: 10010", "t5 sell 0.01 IOC: 10009"},
     {"t0 started on EURUSD: reads " + std::string(SIGNAL_PATH) + " every 1 s; trades when allowed",
      "t0 hedging account 5123456: trades the EURUSD positions with magic number 460146 and "
      "leaves all others alone",
      "t0 orders of 0.02 lots (minimum 0.01, step 0.01, maximum 100), filling IOC",
      "t0 last word reached here: HOLD", "t5 SELL: new word, was HOLD",
      "t5 SELL: open a short of 0.02 lots: 10010 Only part of the request was completed, 0.01 "
      "lots filled",
      "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
      "t5 SELL: reached: short 0.02 lots on EURUSD"},
     "SELL"},

    {"no money: given up with one line until the word changes, the word not kept",
     {kept("HOLD"), write("HOLD"), answers({answer(TRADE_RETCODE_NO_MONEY)}), attach(), wait(4),
      write("SELL"), wait(60), write("BUY"), wait(2)},
     {"long 0.01 magic 460146 #2001"},
     {"t5 sell 0.01 FOK: 10019", "t65 buy 0.01 FOK: 10009"},
     lines({started(0, "hedging", "HOLD"),
            {"t5 SELL: new word, was HOLD",
             "t5 SELL: open a short of 0.01 lots: 10019 There is not enough money to complete the "
             "request (error 4756); given up until the word changes: lower the lot size or add "
             "funds",
             "t65 BUY: new word, was SELL",
             "t65 BUY: open a long of 0.01 lots: 10009 Request completed",
             "t65 BUY: reached: long 0.01 lots on EURUSD"}}),
     "BUY"},

    {"invalid volume from the server: given up, saying what to change",
     {kept("HOLD"), write("HOLD"), answers({answer(TRADE_RETCODE_INVALID_VOLUME)}), attach(),
      wait(4), write("BUY"), wait(30)},
     {},
     {"t5 buy 0.01 FOK: 10014"},
     lines({started(0, "hedging", "HOLD"),
            {"t5 BUY: new word, was HOLD",
             "t5 BUY: open a long of 0.01 lots: 10014 Invalid volume in the request (error "
             "4756); given up until the word changes: set a lot size within the symbol's volume "
             "limits"}}),
     "HOLD"},

    {"a newer word replaces the one being worked on: HOLD stops the retries",
     long_held_then({answers(std::vector<Answer>(20, answer(TRADE_RETCODE_CONNECTION)))},
                    {wait(4), write("HOLD"), wait(30)}),
     {"long 0.01 magic 460146 #1001"},
     {"t5 sell 0.01 close #1001 FOK: 10031", "t6 sell 0.01 close #1001 FOK: 10031",
      "t8 sell 0.01 close #1001 FOK: 10031"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10031 No connection with the trade server "
             "(error 4756); trying again in 1 s, then at growing intervals up to a minute",
             "t9 HOLD: new word, was SELL", "t9 HOLD: nothing to do"}}),
     "HOLD"},

    {"timeframe changed while a refusal is waited out: the work starts afresh, not twice",
     long_held_then({answers(std::vector<Answer>(2, answer(TRADE_RETCODE_CONNECTION)))},
                    {wait(2), timeframe_changed(), wait(3)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10031", "t6 sell 0.01 close #1001 FOK: 10031",
      "t7 sell 0.01 close #1001 FOK: 10009", "t7 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10031 No connection with the trade server "
             "(error 4756); trying again in 1 s, then at growing intervals up to a minute"},
            started(6, "hedging", "BUY"),
            {"t6 SELL: new word, was BUY",
             "t7 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t7 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t7 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"a stale file: ignored with one line; the word acted on once it is rewritten",
     {kept("BUY"), held(LONG, 0.01, MAGIC), written_long_ago("SELL", 600), attach(), wait(40),
      write("SELL"), wait(2)},
     {"short 0.01 magic 460146 #2002"},
     {"t41 sell 0.01 close #1001 FOK: 10009", "t41 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t0 ignored: tavro_signal.txt was last written at 2027.01.12 09:50:00, more than 30 s "
             "from this computer's clock (2027.01.12 10:00:00); waiting for it to be rewritten",
             "t41 SELL: new word, was BUY",
             "t41 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t41 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t41 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"capture stopped: the file is ignored once it has not been rewritten for the stale age",
     {kept("BUY"), held(LONG, 0.01, MAGIC), write("BUY"), attach(), wait(12),
      [](World &w) { w.client.stop(); }, wait(40)},
     {"long 0.01 magic 460146 #1001"},
     {},
     lines({started(0, "hedging", "BUY"),
            {"t41 ignored: tavro_signal.txt has not been rewritten for more than 30 s"}}),
     "BUY"},

    {"file times three hours off the local clock but changing every 5 s: acted on at the first "
     "change",
     {kept("BUY"), held(LONG, 0.01, MAGIC), file_clock_offset(-3 * 3600), write("SELL"), attach(),
      wait(6)},
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t0 ignored: tavro_signal.txt was last written at 2027.01.12 07:00:00, more than 30 s "
             "from this computer's clock (2027.01.12 10:00:00); waiting for it to be rewritten"},
            reversed_at_5()}),
     "SELL"},

    {"a market closed on a day its sessions list as open: tried again at its first quote, and "
     "traded within a second of the reopening",
     long_held_then({market_closed_for(300)}, {wait(310)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10018", "t300 sell 0.01 close #1001 FOK: 10009",
      "t300 sell 0.01 FOK: 10009"},
     {"t0 started on EURUSD: reads "
      "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\tavro_signal.txt "
      "every 1 s; trades when allowed",
      "t0 hedging account 5123456: trades the EURUSD positions with magic number 460146 and leaves "
      "all others alone",
      "t0 orders of 0.01 lots (minimum 0.01, step 0.01, maximum 100), filling FOK",
      "t0 last word reached here: BUY", "t5 SELL: new word, was BUY",
      "t5 SELL: close long #1001 of 0.01 lots: 10018 Market is closed (error 4756); its sessions "
      "list it open now, so trying again at its next quote, at the latest in 15 min",
      "t300 SELL: close long #1001 of 0.01 lots: 10009 Request completed (try 2)",
      "t300 SELL: open a short of 0.01 lots: 10009 Request completed",
      "t300 SELL: reached: short 0.01 lots on EURUSD"},
     "SELL"},

    {"a market still closed when its listed session opens: tried again at its first quote",
     long_held_then({server_ahead(2 * 3600), symbol([](mql5::SymbolSpec &s) {
                         s.sessions[2] = {{14 * 3600, 86400}};
                     }),
                     market_closed_for(2 * 3600 + 10)},
                    {wait(2 * 3600 + 60)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10018", "t7200 sell 0.01 close #1001 FOK: 10018",
      "t7210 sell 0.01 close #1001 FOK: 10009", "t7210 sell 0.01 FOK: 10009"},
     {"t0 started on EURUSD: reads "
      "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\tavro_signal.txt "
      "every 1 s; trades when allowed",
      "t0 hedging account 5123456: trades the EURUSD positions with magic number 460146 and leaves "
      "all others alone",
      "t0 orders of 0.01 lots (minimum 0.01, step 0.01, maximum 100), filling FOK",
      "t0 last word reached here: BUY", "t5 SELL: new word, was BUY",
      "t5 SELL: close long #1001 of 0.01 lots: 10018 Market is closed (error 4756); trying again "
      "when the session opens, 2027.01.12 14:00 server time",
      "t7200 SELL: close long #1001 of 0.01 lots: 10018 Market is closed (error 4756); its "
      "sessions list it open now, so trying again at its next quote, at the latest in 15 min",
      "t7210 SELL: close long #1001 of 0.01 lots: 10009 Request completed (try 3)",
      "t7210 SELL: open a short of 0.01 lots: 10009 Request completed",
      "t7210 SELL: reached: short 0.01 lots on EURUSD"},
     "SELL"},

    {"an open filled in part under Return filling, the rest left working: nothing more sent "
     "while it works, and it fills",
     {kept("HOLD"), lot_size(0.02), exchange_execution(), write("HOLD"),
      answers({partly_rest_working(0.01, 3)}), attach(), wait(4), write("SELL"), wait(6)},
     {"short 0.02 magic 460146 #2001"},
     {"t5 sell 0.02 Return: 10010"},
     [] {
         std::vector<std::string> log = started(0, "hedging", "HOLD");
         log[2] = "t0 orders of 0.02 lots (minimum 0.01, step 0.01, maximum 100), filling Return";
         return lines({log,
                       {"t5 SELL: new word, was HOLD",
                        "t5 SELL: open a short of 0.02 lots: 10010 Only part of the request was "
                        "completed, 0.01 lots filled",
                        "t5 SELL: waiting for order #2001 to be filled",
                        "t8 SELL: reached: short 0.02 lots on EURUSD"}});
     }(),
     "SELL"},

    {"the rest of a Return fill that stays working: cancelled after 30 s, saying so, and the "
     "rest sent again",
     {kept("HOLD"), lot_size(0.02), exchange_execution(), write("HOLD"),
      answers({partly_rest_working(0.01, -1)}), attach(), wait(4), write("SELL"), wait(40)},
     {"short 0.01 magic 460146 #2001", "short 0.01 magic 460146 #2002"},
     {"t5 sell 0.02 Return: 10010", "t35 remove #2001: 10009", "t36 sell 0.01 Return: 10009"},
     [] {
         std::vector<std::string> log = started(0, "hedging", "HOLD");
         log[2] = "t0 orders of 0.02 lots (minimum 0.01, step 0.01, maximum 100), filling Return";
         return lines({log,
                       {"t5 SELL: new word, was HOLD",
                        "t5 SELL: open a short of 0.02 lots: 10010 Only part of the request was "
                        "completed, 0.01 lots filled",
                        "t5 SELL: waiting for order #2001 to be filled",
                        "t35 SELL: order #2001 still working after 30 s: cancel: 10009 Request "
                        "completed",
                        "t36 SELL: open a short of 0.01 lots: 10009 Request completed",
                        "t36 SELL: reached: short 0.02 lots on EURUSD"}});
     }(),
     "SELL"},

    {"a terminal start before the account is known: nothing read until it is, then the word "
     "kept for the account, on its hedging terms",
     {kept("BUY"), held(LONG, 0.01, MAGIC), held(SHORT, 0.01, 777), write("BUY"), attach(), wait(3),
      write("SELL"), terminal_closed_for(60, 5), wait(7)},
     {"short 0.01 magic 777 #1002", "short 0.01 magic 460146 #2002"},
     {"t68 sell 0.01 close #1001 FOK: 10009", "t68 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            started_before_account(63, 68, "hedging", "BUY"),
            {"t68 SELL: new word, was BUY",
             "t68 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t68 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t68 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"a word not reached while its file was fresh: dropped when the file goes stale, not carried "
     "out at the session's open, and taken up again when the file is rewritten",
     long_held_then({server_ahead(2 * 3600), symbol([](mql5::SymbolSpec &s) {
                         s.sessions[2] = {{14 * 3600, 86400}};
                     })},
                    {wait(10), client_stopped(), wait(2 * 3600 - 10), write("SELL"), wait(2)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10018", "t7205 sell 0.01 close #1001 FOK: 10009",
      "t7205 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10018 Market is closed (error 4756); trying "
             "again when the session opens, 2027.01.12 14:00 server time",
             "t45 ignored: tavro_signal.txt has not been rewritten for more than 30 s",
             "t45 SELL: dropped before it was reached: tavro_signal.txt went stale; the word is "
             "taken up again when the file is rewritten",
             "t7205 SELL: new word",
             "t7205 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t7205 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t7205 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"two longs of the lot after a duplicate: one closed, the word reached with the lot",
     {kept("HOLD"), held(LONG, 0.01, MAGIC), held(LONG, 0.01, MAGIC), write("HOLD"), attach(),
      wait(4), write("BUY"), wait(2)},
     {"long 0.01 magic 460146 #1002"},
     {"t5 sell 0.01 close #1001 FOK: 10009"},
     lines({started(0, "hedging", "HOLD"),
            {"t5 BUY: new word, was HOLD",
             "t5 BUY: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 BUY: reached: long 0.01 lots on EURUSD"}}),
     "BUY"},

    {"a netting position of 0.03 for a lot of 0.02 after a double fill: 0.01 of it closed",
     {netting(), kept("HOLD"), lot_size(0.02), held(LONG, 0.03, MAGIC), write("HOLD"), attach(),
      wait(4), write("BUY"), wait(2)},
     {"long 0.02 magic 460146 #1001"},
     {"t5 sell 0.01 close #1001 FOK: 10009"},
     [] {
         std::vector<std::string> log = started(0, "netting", "HOLD");
         log[2] = "t0 orders of 0.02 lots (minimum 0.01, step 0.01, maximum 100), filling FOK";
         return lines({log,
                       {"t5 BUY: new word, was HOLD",
                        "t5 BUY: close long #1001 of 0.01 lots: 10009 Request completed",
                        "t5 BUY: reached: long 0.02 lots on EURUSD"}});
     }(),
     "BUY"},

    {"a second chart of the symbol with the same magic number: refuses to start, and the "
     "position is not doubled while the first chart's open is still to show",
     {kept("BUY"), held(LONG, 0.01, MAGIC), write("BUY"),
      answers({answer(TRADE_RETCODE_DONE), done_shown_later()}), attach(), attach(1), wait(4),
      write("SELL"), wait(3)},
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t0 [chart 2] not started: another chart runs this advisor on EURUSD with magic "
             "number 460146; remove it there, or give this one another magic number",
             "t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t6 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"a terminal that died while its chart traded: the next start is not refused, and finds the "
     "word flushed to disk",
     long_held_then({}, {wait(2), terminal_died_for(20), wait(5)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"), reversed_at_5(), started(26, "hedging", "SELL")}),
     "SELL"},

    {"a chart unloaded without OnDeinit: another chart is refused while its hold lasts, and "
     "starts once it has run out",
     {kept("BUY"), held(LONG, 0.01, MAGIC), write("BUY"), attach(), wait(5),
      unloaded_without_deinit(), wait(5), attach(1), wait(60), attach(1), wait(2)},
     {"long 0.01 magic 460146 #1001"},
     {},
     lines({started(0, "hedging", "BUY"),
            {"t10 [chart 2] not started: another chart runs this advisor on EURUSD with magic "
             "number 460146; remove it there, or give this one another magic number"},
            [] {
                std::vector<std::string> log = started(70, "hedging", "BUY");
                for (std::string &line : log) {
                    line.insert(4, "[chart 2] ");
                }
                return log;
            }()}),
     "BUY"},

    {"an order answered with no return code that the server did not carry out: sent again once "
     "the positions have not shown it for 90 s",
     long_held_then({answers({answer(0)})}, {wait(93)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 0", "t95 sell 0.01 close #1001 FOK: 10009",
      "t95 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 0 no answer (error 4756); it may have been "
             "carried out: nothing is sent until the positions show it or 90 s pass",
             "t95 SELL: the positions still do not show the last order after 90 s; taking them as "
             "they are",
             "t95 SELL: close long #1001 of 0.01 lots: 10009 Request completed (try 2)",
             "t95 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t95 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"the reversal's open unanswered while the server carried it out, shown 3 s later: not sent "
     "again, one short of the lot",
     long_held_then({answers({answer(TRADE_RETCODE_DONE), lost_but_done(3)})}, {wait(40)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 0"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 0 no answer (error 4756); it may have been "
             "carried out: nothing is sent until the positions show it or 90 s pass",
             "t8 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"magic number 0, that of trades by hand: refuses to start, the trader's positions untouched",
     long_held_then({magic(0), held(LONG, 0.02, BY_HAND)}, {wait(10)}),
     {"long 0.01 magic 460146 #1001", "long 0.02 magic 0 #1002"},
     {},
     {"t0 not started: magic number 0 is that of trades opened by hand; give this advisor a magic "
      "number of its own"},
     "BUY"},

    {"magic number 0 on a netting account: refuses to start, the manual position untouched",
     {netting(), magic(0), held(LONG, 0.02, BY_HAND), write("BUY"), attach(), wait(4),
      write("SELL"), wait(10)},
     {"long 0.02 magic 0 #1001"},
     {},
     {"t0 not started: magic number 0 is that of trades opened by hand; give this advisor a magic "
      "number of its own"},
     ""},

    {"a long symbol name, a 19-digit magic number and a 10-digit login: the word kept over a "
     "restart and a second chart refused",
     {symbol([](mql5::SymbolSpec &s) { s.name = "EURUSD.ecn-pro.raw.zero-fee"; }),
      magic(9223372036854775807), login(5123456789), write("BUY"), attach(), wait(4), write("SELL"),
      wait(2), attach(1), terminal_closed(), write("BUY"), wait(60), terminal_started(), wait(2)},
     {"long 0.01 magic 9223372036854775807 #2003"},
     {"t5 sell 0.01 FOK: 10009 (magic 9223372036854775807 on EURUSD.ecn-pro.raw.zero-fee)",
      "t67 buy 0.01 close #2001 FOK: 10009 (magic 9223372036854775807 on "
      "EURUSD.ecn-pro.raw.zero-fee)",
      "t67 buy 0.01 FOK: 10009 (magic 9223372036854775807 on EURUSD.ecn-pro.raw.zero-fee)"},
     renamed(renamed(renamed(lines({started(0, "hedging", ""),
                                    {"t0 BUY found at the first start here: taken, not acted on; "
                                     "the next change of word is acted on",
                                     "t5 SELL: new word, was BUY",
                                     "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
                                     "t5 SELL: reached: short 0.01 lots on EURUSD",
                                     "t6 [chart 2] not started: another chart runs this advisor on "
                                     "EURUSD with magic number 460146; remove it there, or give "
                                     "this one another magic number"},
                                    started(66, "hedging", "SELL"),
                                    {"t66 BUY: new word, was SELL",
                                     "t67 BUY: close short #2001 of 0.01 lots: 10009 Request "
                                     "completed",
                                     "t67 BUY: open a long of 0.01 lots: 10009 Request completed",
                                     "t67 BUY: reached: long 0.01 lots on EURUSD"}}),
                             "EURUSD", "EURUSD.ecn-pro.raw.zero-fee"),
                     "460146", "9223372036854775807"),
             "5123456", "5123456789"),
     ""},

    {"a lot size that is not a number: refuses to start",
     long_held_then({lot_size(std::nan(""))}, {wait(10)}),
     {"long 0.01 magic 460146 #1001"},
     {},
     {"t0 not started: the lot size must be a number above zero"},
     "BUY"},

    {"a cancel the server carries out slowly: not sent again while the order goes",
     {kept("HOLD"), lot_size(0.02), exchange_execution(), write("HOLD"),
      answers({partly_rest_working(0.01, -1), removed_later(5)}), attach(), wait(4), write("SELL"),
      wait(40)},
     {"short 0.01 magic 460146 #2001", "short 0.01 magic 460146 #2002"},
     {"t5 sell 0.02 Return: 10010", "t35 remove #2001: 10009", "t40 sell 0.01 Return: 10009"},
     [] {
         std::vector<std::string> log = started(0, "hedging", "HOLD");
         log[2] = "t0 orders of 0.02 lots (minimum 0.01, step 0.01, maximum 100), filling Return";
         return lines({log,
                       {"t5 SELL: new word, was HOLD",
                        "t5 SELL: open a short of 0.02 lots: 10010 Only part of the request was "
                        "completed, 0.01 lots filled",
                        "t5 SELL: waiting for order #2001 to be filled",
                        "t35 SELL: order #2001 still working after 30 s: cancel: 10009 Request "
                        "completed",
                        "t40 SELL: open a short of 0.01 lots: 10009 Request completed",
                        "t40 SELL: reached: short 0.02 lots on EURUSD"}});
     }(),
     "SELL"},

    {"the chart in log only: what it reads and holds, and that it trades nothing",
     long_held_then({log_only()}, {wait(2), look()}),
     {"long 0.01 magic 460146 #1001"},
     {},
     lines({started_log_only(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL (log only): would close long #1001 of 0.01 lots with FOK",
             "t5 SELL (log only): would open a short of 0.01 lots with FOK"}}),
     "BUY",
     {"t6\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "LOG ONLY: trades nothing until the input \"Log only\" is set to false\n"
      "word SELL, file written 1 s ago\n"
      "holds long 0.01, no stop loss\n"
      "log only: what it would do on SELL is in the Experts log"}},

    {"the chart from a missing file to a word reached through a requote",
     {kept("BUY"), held(LONG, 0.01, MAGIC), attach(), wait(2), look(), write("SELL"),
      answers({answer(TRADE_RETCODE_REQUOTE)}), wait(1), look(), wait(2), look()},
     {"short 0.01 magic 460146 #2002"},
     {"t3 sell 0.01 close #1001 FOK: 10004", "t4 sell 0.01 close #1001 FOK: 10009",
      "t4 sell 0.01 FOK: 10009"},
     {"t0 started on EURUSD: reads "
      "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\tavro_signal.txt "
      "every 1 s; trades when allowed",
      "t0 hedging account 5123456: trades the EURUSD positions with magic number 460146 and leaves "
      "all others alone",
      "t0 orders of 0.01 lots (minimum 0.01, step 0.01, maximum 100), filling FOK",
      "t0 last word reached here: BUY",
      "t0 waiting: cannot open "
      "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\tavro_signal.txt "
      "(error 5004)",
      "t3 SELL: new word, was BUY",
      "t3 SELL: close long #1001 of 0.01 lots: 10004 Requote (error 4756); trying again in 1 s, "
      "then at growing intervals up to a minute",
      "t4 SELL: close long #1001 of 0.01 lots: 10009 Request completed (try 2)",
      "t4 SELL: open a short of 0.01 lots: 10009 Request completed",
      "t4 SELL: reached: short 0.01 lots on EURUSD"},
     "SELL",
     {"t2\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "signal file missing: "
      "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\tavro_signal.txt "
      "(error 5004)\n"
      "holds long 0.01, no stop loss\n"
      "at the word BUY",
      "t3\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "word SELL, file written 1 s ago\n"
      "holds long 0.01, no stop loss\n"
      "waiting on SELL: 10004 Requote (try 1), next try at 10:00:04",
      "t5\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "word SELL, file written 3 s ago\n"
      "holds short 0.01, no stop loss\n"
      "at the word SELL"}},

    {"the chart while the market is closed, then when a refusal stops it for good",
     long_held_then({server_ahead(2 * 3600), symbol([](mql5::SymbolSpec &s) {
                         s.sessions[2] = {{14 * 3600, 86400}};
                     }),
                     answers({answer(TRADE_RETCODE_NO_MONEY)})},
                    {wait(1), look(), wait(2 * 3600), look()}),
     {"long 0.01 magic 460146 #1001"},
     {"t5 sell 0.01 close #1001 FOK: 10018", "t7200 sell 0.01 close #1001 FOK: 10019"},
     {"t0 started on EURUSD: reads "
      "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\tavro_signal.txt "
      "every 1 s; trades when allowed",
      "t0 hedging account 5123456: trades the EURUSD positions with magic number 460146 and leaves "
      "all others alone",
      "t0 orders of 0.01 lots (minimum 0.01, step 0.01, maximum 100), filling FOK",
      "t0 last word reached here: BUY", "t5 SELL: new word, was BUY",
      "t5 SELL: close long #1001 of 0.01 lots: 10018 Market is closed (error 4756); trying again "
      "when the session opens, 2027.01.12 14:00 server time",
      "t7200 SELL: close long #1001 of 0.01 lots: 10019 There is not enough money to complete the "
      "request (error 4756) (try 2); given up until the word changes: lower the lot size or add "
      "funds"},
     "BUY",
     {"t5\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "word SELL, file written 0 s ago\n"
      "holds long 0.01, no stop loss\n"
      "waiting on SELL: 10018 Market is closed (try 1); trying again when the session opens, "
      "2027.01.12 14:00 server time",
      "t7205\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "word SELL, file written 1 s ago\n"
      "holds long 0.01, no stop loss\n"
      "stopped for good on SELL: 10019 There is not enough money to complete the request; lower "
      "the lot size or add funds; a new word starts again"}},

    {"the chart with Algo Trading off, then with the file gone stale",
     long_held_then({algo_trading(false)}, {wait(1), look(), client_stopped(), wait(40), look()}),
     {"long 0.01 magic 460146 #1001"},
     {},
     {"t0 started on EURUSD: reads "
      "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\tavro_signal.txt "
      "every 1 s; trades when allowed",
      "t0 hedging account 5123456: trades the EURUSD positions with magic number 460146 and leaves "
      "all others alone",
      "t0 orders of 0.01 lots (minimum 0.01, step 0.01, maximum 100), filling FOK",
      "t0 last word reached here: BUY", "t5 SELL: new word, was BUY",
      "t5 SELL: waiting: Algo Trading is switched off in the terminal",
      "t36 ignored: tavro_signal.txt has not been rewritten for more than 30 s",
      "t36 SELL: dropped before it was reached: tavro_signal.txt went stale; the word is taken up "
      "again when the file is rewritten"},
     "BUY",
     {"t5\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "word SELL, file written 0 s ago\n"
      "holds long 0.01, no stop loss\n"
      "waiting on SELL until trading is allowed\n"
      "cannot trade: Algo Trading is switched off in the terminal",
      "t45\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "signal file stale: written 40 s ago; its word is ignored\n"
      "holds long 0.01, no stop loss\n"
      "SELL dropped before it was reached: the file went stale\n"
      "cannot trade: Algo Trading is switched off in the terminal"}},

    {"the chart on a netting account whose position is the trader's, with an unreadable file",
     {netting(), kept("BUY"), held(LONG, 0.02, BY_HAND), write("SELL"), attach(), wait(2), look(),
      write("MAYBE"), wait(2), look()},
     {"long 0.02 magic 0 #1001"},
     {},
     {"t0 started on EURUSD: reads "
      "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\tavro_signal.txt "
      "every 1 s; trades when allowed",
      "t0 netting account 5123456: trades only while the EURUSD position is absent or carries "
      "magic number 460146",
      "t0 orders of 0.01 lots (minimum 0.01, step 0.01, maximum 100), filling FOK",
      "t0 last word reached here: BUY", "t0 SELL: new word, was BUY",
      "t1 SELL: not trading: the EURUSD position #1001 on this netting account carries magic "
      "number 0, not 460146; waiting until it is closed",
      "t3 ignored: the first line of tavro_signal.txt is not BUY, SELL or HOLD"},
     "BUY",
     {"t2\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "word SELL, file written 2 s ago\n"
      "flat: holds nothing\n"
      "waiting on SELL until the position that is not its own is closed\n"
      "cannot trade: the EURUSD position #1001 on this netting account carries magic number 0, not "
      "460146",
      "t4\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "signal file unreadable: its first line is not BUY, SELL or HOLD\n"
      "flat: holds nothing\n"
      "waiting on SELL until the position that is not its own is closed\n"
      "cannot trade: the EURUSD position #1001 on this netting account carries magic number 0, not "
      "460146"}},

    {"phone notifications: the reversal's close and open, each with its price",
     long_held_then({phone()}, {wait(2)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"), reversed_at_5()}),
     "SELL",
     {},
     {"t5 TAVRO EURUSD: closed long 0.01 at 1.10000 (SELL)",
      "t6 TAVRO EURUSD: opened short 0.01 at 1.10000 (SELL)"}},

    {"phone notifications not enabled in the terminal: said once in the log and on the chart, "
     "nothing sent",
     long_held_then({phone(false)}, {wait(2), look()}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009"},
     lines({{"t0 no phone notifications: they are not enabled in the terminal; enable them and "
             "enter the "
             "MetaQuotes ID under Tools, Options, Notifications"},
            started(0, "hedging", "BUY"),
            reversed_at_5()}),
     "SELL",
     {"t6\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "word SELL, file written 1 s ago\n"
      "holds short 0.01, no stop loss\n"
      "at the word SELL\n"
      "phone notifications are not enabled in the terminal (Tools, Options, Notifications)"},
     {}},

    {"phone notifications the terminal fails to send: the refusal told once",
     long_held_then({phone(), notification_service_down()}, {wait(4), look()}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            reversed_at_5(),
            {"t5 phone notification not sent (error 4515): the terminal could not send it; it was: "
             "TAVRO "
             "EURUSD: closed long 0.01 at 1.10000 (SELL)"}}),
     "SELL",
     {"t8\n"
      "TAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\n"
      "word SELL, file written 3 s ago\n"
      "holds short 0.01, no stop loss\n"
      "at the word SELL\n"
      "phone notification not sent (error 4515)"},
     {}},

    {"phone notifications in a storm of reversals: within the terminal's limits, the word given "
     "up kept",
     [] {
         std::vector<Step> steps{phone(),
                                 kept("BUY"),
                                 held(LONG, 0.01, MAGIC),
                                 write("BUY"),
                                 answers(std::vector<Answer>(21, answer(TRADE_RETCODE_DONE))),
                                 answers({answer(TRADE_RETCODE_NO_MONEY)}),
                                 attach(),
                                 wait(4)};
         for (int flip = 0; flip < 10; ++flip) {
             steps.push_back(write(flip % 2 == 0 ? "SELL" : "BUY"));
             steps.push_back(wait(3));
         }
         steps.push_back(write("SELL"));
         steps.push_back(wait(120));
         return steps;
     }(),
     {},
     {"t5 sell 0.01 close #1001 FOK: 10009",  "t5 sell 0.01 FOK: 10009",
      "t8 buy 0.01 close #2002 FOK: 10009",   "t8 buy 0.01 FOK: 10009",
      "t11 sell 0.01 close #2004 FOK: 10009", "t11 sell 0.01 FOK: 10009",
      "t14 buy 0.01 close #2006 FOK: 10009",  "t14 buy 0.01 FOK: 10009",
      "t17 sell 0.01 close #2008 FOK: 10009", "t17 sell 0.01 FOK: 10009",
      "t20 buy 0.01 close #2010 FOK: 10009",  "t20 buy 0.01 FOK: 10009",
      "t23 sell 0.01 close #2012 FOK: 10009", "t23 sell 0.01 FOK: 10009",
      "t26 buy 0.01 close #2014 FOK: 10009",  "t26 buy 0.01 FOK: 10009",
      "t29 sell 0.01 close #2016 FOK: 10009", "t29 sell 0.01 FOK: 10009",
      "t32 buy 0.01 close #2018 FOK: 10009",  "t32 buy 0.01 FOK: 10009",
      "t35 sell 0.01 close #2020 FOK: 10009", "t35 sell 0.01 FOK: 10019"},
     {"t0 started on EURUSD: reads "
      "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\tavro_signal.txt "
      "every 1 s; trades when allowed",
      "t0 hedging account 5123456: trades the EURUSD positions with magic number 460146 and leaves "
      "all others alone",
      "t0 orders of 0.01 lots (minimum 0.01, step 0.01, maximum 100), filling FOK",
      "t0 last word reached here: BUY",
      "t5 SELL: new word, was BUY",
      "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
      "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
      "t5 SELL: reached: short 0.01 lots on EURUSD",
      "t8 BUY: new word, was SELL",
      "t8 BUY: close short #2002 of 0.01 lots: 10009 Request completed",
      "t8 BUY: open a long of 0.01 lots: 10009 Request completed",
      "t8 BUY: reached: long 0.01 lots on EURUSD",
      "t11 SELL: new word, was BUY",
      "t11 SELL: close long #2004 of 0.01 lots: 10009 Request completed",
      "t11 SELL: open a short of 0.01 lots: 10009 Request completed",
      "t11 SELL: reached: short 0.01 lots on EURUSD",
      "t14 BUY: new word, was SELL",
      "t14 BUY: close short #2006 of 0.01 lots: 10009 Request completed",
      "t14 BUY: open a long of 0.01 lots: 10009 Request completed",
      "t14 BUY: reached: long 0.01 lots on EURUSD",
      "t17 SELL: new word, was BUY",
      "t17 SELL: close long #2008 of 0.01 lots: 10009 Request completed",
      "t17 SELL: open a short of 0.01 lots: 10009 Request completed",
      "t17 SELL: reached: short 0.01 lots on EURUSD",
      "t20 BUY: new word, was SELL",
      "t20 BUY: close short #2010 of 0.01 lots: 10009 Request completed",
      "t20 BUY: open a long of 0.01 lots: 10009 Request completed",
      "t20 BUY: reached: long 0.01 lots on EURUSD",
      "t23 SELL: new word, was BUY",
      "t23 SELL: close long #2012 of 0.01 lots: 10009 Request completed",
      "t23 SELL: open a short of 0.01 lots: 10009 Request completed",
      "t23 SELL: reached: short 0.01 lots on EURUSD",
      "t26 BUY: new word, was SELL",
      "t26 BUY: close short #2014 of 0.01 lots: 10009 Request completed",
      "t26 BUY: open a long of 0.01 lots: 10009 Request completed",
      "t26 BUY: reached: long 0.01 lots on EURUSD",
      "t29 SELL: new word, was BUY",
      "t29 SELL: close long #2016 of 0.01 lots: 10009 Request completed",
      "t29 SELL: open a short of 0.01 lots: 10009 Request completed",
      "t29 SELL: reached: short 0.01 lots on EURUSD",
      "t32 BUY: new word, was SELL",
      "t32 BUY: close short #2018 of 0.01 lots: 10009 Request completed",
      "t32 BUY: open a long of 0.01 lots: 10009 Request completed",
      "t32 BUY: reached: long 0.01 lots on EURUSD",
      "t35 SELL: new word, was BUY",
      "t35 SELL: close long #2020 of 0.01 lots: 10009 Request completed",
      "t35 phone notifications: more than 10 a minute are due; the least important are dropped, "
      "the first: TAVRO EURUSD: closed short 0.01 at 1.10020 (BUY)",
      "t35 SELL: open a short of 0.01 lots: 10019 There is not enough money to complete the "
      "request (error 4756); given up until the word changes: lower the lot size or add funds"},
     "BUY",
     {},
     {"t5 TAVRO EURUSD: closed long 0.01 at 1.10000 (SELL)",
      "t6 TAVRO EURUSD: opened short 0.01 at 1.10000 (SELL)",
      "t8 TAVRO EURUSD: closed short 0.01 at 1.10020 (BUY)",
      "t9 TAVRO EURUSD: opened long 0.01 at 1.10020 (BUY)",
      "t11 TAVRO EURUSD: closed long 0.01 at 1.10000 (SELL)",
      "t12 TAVRO EURUSD: opened short 0.01 at 1.10000 (SELL)",
      "t14 TAVRO EURUSD: closed short 0.01 at 1.10020 (BUY)",
      "t15 TAVRO EURUSD: opened long 0.01 at 1.10020 (BUY)",
      "t17 TAVRO EURUSD: closed long 0.01 at 1.10000 (SELL)",
      "t18 TAVRO EURUSD: opened short 0.01 at 1.10000 (SELL)",
      "t66 TAVRO EURUSD: SELL given up: 10019 There is not enough money to complete the request; "
      "lower the lot size or add funds",
      "t67 TAVRO EURUSD: closed long 0.01 at 1.10000 (SELL)",
      "t69 TAVRO EURUSD: opened short 0.01 at 1.10000 (SELL)",
      "t70 TAVRO EURUSD: closed short 0.01 at 1.10020 (BUY)",
      "t72 TAVRO EURUSD: opened long 0.01 at 1.10020 (BUY)",
      "t73 TAVRO EURUSD: closed long 0.01 at 1.10000 (SELL)",
      "t75 TAVRO EURUSD: opened short 0.01 at 1.10000 (SELL)",
      "t76 TAVRO EURUSD: closed short 0.01 at 1.10020 (BUY)",
      "t78 TAVRO EURUSD: opened long 0.01 at 1.10020 (BUY)",
      "t79 TAVRO EURUSD: closed long 0.01 at 1.10000 (SELL)"}},

    {"phone notification of a word not reached for 5 minutes while the market is closed",
     long_held_then({phone(), server_ahead(2 * 3600), symbol([](mql5::SymbolSpec &s) {
                         s.sessions[2] = {{14 * 3600, 86400}};
                     })},
                    {wait(2 * 3600)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10018", "t7200 sell 0.01 close #1001 FOK: 10009",
      "t7200 sell 0.01 FOK: 10009"},
     {"t0 started on EURUSD: reads "
      "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common\\Files\\tavro_signal.txt "
      "every 1 s; trades when allowed",
      "t0 hedging account 5123456: trades the EURUSD positions with magic number 460146 and leaves "
      "all others alone",
      "t0 orders of 0.01 lots (minimum 0.01, step 0.01, maximum 100), filling FOK",
      "t0 last word reached here: BUY", "t5 SELL: new word, was BUY",
      "t5 SELL: close long #1001 of 0.01 lots: 10018 Market is closed (error 4756); trying again "
      "when the session opens, 2027.01.12 14:00 server time",
      "t7200 SELL: close long #1001 of 0.01 lots: 10009 Request completed (try 2)",
      "t7200 SELL: open a short of 0.01 lots: 10009 Request completed",
      "t7200 SELL: reached: short 0.01 lots on EURUSD"},
     "SELL",
     {},
     {"t305 TAVRO EURUSD: SELL not reached after 5 min: waiting on SELL: 10018 Market is closed "
      "(try 1); trying again when the session opens, 2027.01.12 14:00 server time",
      "t7200 TAVRO EURUSD: closed long 0.01 at 1.10000 (SELL)",
      "t7201 TAVRO EURUSD: opened short 0.01 at 1.10000 (SELL)"}},

    {"log only: what would be sent, and nothing reaches the server",
     long_held_then({log_only()}, {wait(10)}),
     {"long 0.01 magic 460146 #1001"},
     {},
     lines({started_log_only(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL (log only): would close long #1001 of 0.01 lots with FOK",
             "t5 SELL (log only): would open a short of 0.01 lots with FOK"}}),
     "BUY"},

    {"log only: more than the lot on the word's side, and what would be closed of it",
     {log_only(), kept("HOLD"), held(LONG, 0.01, MAGIC), held(LONG, 0.01, MAGIC), write("HOLD"),
      attach(), wait(4), write("BUY"), wait(2)},
     {"long 0.01 magic 460146 #1001", "long 0.01 magic 460146 #1002"},
     {},
     lines({started_log_only(0, "hedging", "HOLD"),
            {"t5 BUY: new word, was HOLD",
             "t5 BUY (log only): would close long #1001 of 0.01 lots with FOK"}}),
     "HOLD"},

    {"log only: what would be refused",
     long_held_then({log_only(), algo_trading(false), free_margin(5.0)}, {wait(10)}),
     {"long 0.01 magic 460146 #1001"},
     {},
     lines({started_log_only(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL (log only): would wait: Algo Trading is switched off in the terminal",
             "t5 SELL (log only): would close long #1001 of 0.01 lots with FOK",
             "t5 SELL (log only): would open a short of 0.01 lots with FOK, which the terminal's "
             "check refuses: 10019 There is not enough money to complete the request"}}),
     "BUY"},

    // The protections: each row fails on an advisor without them.
    {"a stop loss and take profit under market execution: set with TRADE_ACTION_SLTP right after "
     "the fill, held on the position and shown on the chart",
     long_held_then({stops(500, 1000)}, {wait(2), look()}),
     {"short 0.01 magic 460146 #2002 sl 1.10500 tp 1.09000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009",
      "t5 stops #2002 sl 1.10500 tp 1.09000: 10009"},
     lines({started_protected(0, "hedging", "BUY", "stop loss 500 points, take profit 1000 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.01 lots on EURUSD",
             "t5 SELL: set stop loss 1.10500 and take profit 1.09000 on short #2002: 10009 Request "
             "completed"}}),
     "SELL",
     {"t6\nTAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\nword SELL, file written 1 s "
      "ago\nholds short 0.01, stop loss 1.10500, take profit 1.09000\nat the word SELL"}},

    {"a stop loss and take profit under instant execution: carried by the deal request itself",
     long_held_then({stops(500, 1000), symbol([](mql5::SymbolSpec &s) {
                         s.execution = SYMBOL_TRADE_EXECUTION_INSTANT;
                     })},
                    {wait(2), look()}),
     {"short 0.01 magic 460146 #2002 sl 1.10500 tp 1.09000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK sl 1.10500 tp 1.09000: 10009"},
     lines({started_protected(0, "hedging", "BUY", "stop loss 500 points, take profit 1000 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL",
     {"t6\nTAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\nword SELL, file written 1 s "
      "ago\nholds short 0.01, stop loss 1.10500, take profit 1.09000\nat the word SELL"}},

    {"a stop loss nearer than the broker's stops level: widened to it, with one line",
     long_held_then({stops(500), symbol([](mql5::SymbolSpec &s) { s.stops_level = 800; })},
                    {wait(2)}),
     {"short 0.01 magic 460146 #2002 sl 1.10820 tp 0.00000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009",
      "t5 stops #2002 sl 1.10820 tp 0.00000: 10009"},
     lines({started_protected(0, "hedging", "BUY", "stop loss 500 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.01 lots on EURUSD",
             "t5 SELL: short #2002: stop loss 1.10820: widened to the broker's stops level, 800 "
             "points from the price",
             "t5 SELL: set stop loss 1.10820 on short #2002: 10009 Request completed"}}),
     "SELL"},

    {"stops refused as invalid: tried again with the back-off, and the chart says so until they "
     "are set",
     long_held_then({stops(500), answers({answer(TRADE_RETCODE_DONE), answer(TRADE_RETCODE_DONE),
                                          answer(TRADE_RETCODE_INVALID_STOPS),
                                          answer(TRADE_RETCODE_INVALID_STOPS)})},
                    {wait(2), look(), wait(4)}),
     {"short 0.01 magic 460146 #2002 sl 1.10500 tp 0.00000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009",
      "t5 stops #2002 sl 1.10500 tp 0.00000: 10016", "t6 stops #2002 sl 1.10500 tp 0.00000: 10016",
      "t8 stops #2002 sl 1.10500 tp 0.00000: 10009"},
     lines({started_protected(0, "hedging", "BUY", "stop loss 500 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.01 lots on EURUSD",
             "t5 SELL: set stop loss 1.10500 on short #2002: 10016 Invalid stops in the request "
             "(error 4756); trying again in 1 s, then at growing intervals up to a minute",
             "t8 SELL: set stop loss 1.10500 on short #2002: 10009 Request completed"}}),
     "SELL",
     {"t6\nTAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\nword SELL, file written 1 s "
      "ago\nholds short 0.01, no stop loss\nat the word SELL\nstops of short #2002 not set yet: "
      "10016 Invalid stops in the request (try 2), next try at 10:00:08"}},

    {"a stop loss the trader moved by hand: never put back",
     long_held_then({stops(500)}, {wait(2), stop_moved_by_hand(2002, 1.10800), wait(30)}),
     {"short 0.01 magic 460146 #2002 sl 1.10800 tp 0.00000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009",
      "t5 stops #2002 sl 1.10500 tp 0.00000: 10009"},
     lines({started_protected(0, "hedging", "BUY", "stop loss 500 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.01 lots on EURUSD",
             "t5 SELL: set stop loss 1.10500 on short #2002: 10009 Request completed"}}),
     "SELL"},

    {"the price reaches the stop loss: the broker closes the short, the log, the chart and the "
     "phone say so, and nothing opens until the word changes",
     long_held_then({phone(), stops(500), quote_at(20, 1.10480, 1.10510)},
                    {wait(30), look(), write("BUY"), wait(2)}),
     {"long 0.01 magic 460146 #2004 sl 1.10010 tp 0.00000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009",
      "t5 stops #2002 sl 1.10500 tp 0.00000: 10009", "t35 buy 0.01 FOK: 10009",
      "t35 stops #2004 sl 1.10010 tp 0.00000: 10009"},
     lines({started_protected(0, "hedging", "BUY", "stop loss 500 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.01 lots on EURUSD",
             "t5 SELL: set stop loss 1.10500 on short #2002: 10009 Request completed",
             "t20 SELL: short #2002 of 0.01 lots closed by the broker at its stop loss, 1.10510; "
             "nothing is opened again until the word changes",
             "t35 BUY: new word, was SELL",
             "t35 BUY: open a long of 0.01 lots: 10009 Request completed",
             "t35 BUY: reached: long 0.01 lots on EURUSD",
             "t35 BUY: set stop loss 1.10010 on long #2004: 10009 Request completed"}}),
     "BUY",
     {"t34\nTAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\nword SELL, file written 0 s "
      "ago\nflat: holds nothing\nat the word SELL: short #2002 of 0.01 lots closed at its stop "
      "loss, 1.10510; nothing opens until the word changes"},
     {"t5 TAVRO EURUSD: closed long 0.01 at 1.10000 (SELL)",
      "t6 TAVRO EURUSD: opened short 0.01 at 1.10000 (SELL)",
      "t20 TAVRO EURUSD: short 0.01 closed at its stop loss at 1.10510 (SELL)",
      "t35 TAVRO EURUSD: opened long 0.01 at 1.10510 (BUY)"}},

    {"a lot from risk: 1% of a balance of 10000 at a stop loss of 500 points opens 0.2 lots",
     long_held_then({stops(500), risk(1)}, {wait(2)}),
     {"short 0.2 magic 460146 #2002 sl 1.10500 tp 0.00000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.2 FOK: 10009",
      "t5 stops #2002 sl 1.10500 tp 0.00000: 10009"},
     lines({started_risk(0, "1", "stop loss 500 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.2 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.2 lots on EURUSD",
             "t5 SELL: set stop loss 1.10500 on short #2002: 10009 Request completed"}}),
     "SELL"},

    {"a lot from risk below the symbol's minimum: the close goes, the open not, with one line",
     long_held_then({stops(500), risk(0.01)}, {wait(2), look()}),
     {},
     {"t5 sell 0.01 close #1001 FOK: 10009"},
     lines({started_risk(0, "0.01", "stop loss 500 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: not opened: 0.01% of the balance (1.00 USD) at a stop loss of 500 points is "
             "less than EURUSD's minimum of 0.01 lots"}}),
     "BUY",
     {"t6\nTAVRO_Executor 1.49 on EURUSD, magic 460146, risk 0.01%\nword SELL, file written 1 s "
      "ago\nflat: holds nothing\nSELL not opened: the risk comes to less than the minimum lot; a "
      "new word tries again"}},

    {"a lot from risk without a stop loss: refuses to start",
     long_held_then({risk(1)}, {wait(2)}),
     {"long 0.01 magic 460146 #1001"},
     {},
     {"t0 not started: a lot from risk needs a stop loss: set stop_loss_points, or set "
      "risk_percent to 0 to trade the lot size"},
     "BUY"},

    {"the day's loss limit reached by an open position: closed, nothing opens until the server day "
     "ends, then the word is traded again",
     {phone(), server_ahead(13 * 3600 + 50 * 60), daily_loss_limit(50), lot_size(0.1), kept("HOLD"),
      write("HOLD"), quote_at(10, 1.10480, 1.10500), attach(), wait(4), write("SELL"), wait(15),
      look(), write("BUY"), wait(585), look()},
     {"long 0.1 magic 460146 #2003"},
     {"t5 sell 0.1 FOK: 10009", "t10 buy 0.1 close #2001 FOK: 10009", "t600 buy 0.1 FOK: 10009"},
     lines({renamed(started_protected(0, "hedging", "HOLD", "daily loss limit 50 USD"), "0.01 lots",
                    "0.1 lots"),
            {"t5 SELL: new word, was HOLD",
             "t5 SELL: open a short of 0.1 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.1 lots on EURUSD",
             "t10 daily loss limit reached: -50.00 USD on EURUSD today; closing this advisor's "
             "positions, and opening nothing until 2027.01.13 00:00 server time",
             "t10 daily loss limit: close short #2001 of 0.1 lots: 10009 Request completed",
             "t20 BUY: new word, was SELL; not acted on before the server day ends: the daily loss "
             "limit is reached",
             "t600 daily loss limit: a new server day; trading again",
             "t600 BUY: taken up again on the new server day",
             "t600 BUY: open a long of 0.1 lots: 10009 Request completed",
             "t600 BUY: reached: long 0.1 lots on EURUSD"}}),
     "BUY",
     {"t19\nTAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.1\nword SELL, file written 0 s "
      "ago\nflat: holds nothing\ndaily loss limit reached: -50.00 USD today, the limit is 50 USD; "
      "opens nothing until the server day ends, 2027.01.13 00:00 server time",
      "t604\nTAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.1\nword BUY, file written 0 s "
      "ago\nholds long 0.1, no stop loss\nat the word BUY"},
     {"t5 TAVRO EURUSD: opened short 0.1 at 1.10000 (SELL)",
      "t10 TAVRO EURUSD: daily loss limit reached: -50.00 USD today, the limit is 50 USD; opens "
      "nothing until the server day ends, 2027.01.13 00:00 server time",
      "t11 TAVRO EURUSD: closed short 0.1 at 1.10500 (daily loss limit)",
      "t600 TAVRO EURUSD: opened long 0.1 at 1.10500 (BUY)"}},

    {"the day's loss limit counts what closed that day and what is open: a stop loss of -31 and an "
     "open -19 reach -50",
     {server_ahead(13 * 3600 + 50 * 60), daily_loss_limit(50), lot_size(0.1), stops(300),
      kept("HOLD"), write("HOLD"), quote_at(10, 1.10290, 1.10310), quote_at(20, 1.10120, 1.10140),
      attach(), wait(4), write("SELL"), wait(10), write("BUY"), wait(10)},
     {},
     {"t5 sell 0.1 FOK: 10009", "t5 stops #2001 sl 1.10300 tp 0.00000: 10009",
      "t15 buy 0.1 FOK: 10009", "t15 stops #2003 sl 1.10010 tp 0.00000: 10009",
      "t20 sell 0.1 close #2003 FOK: 10009"},
     lines({renamed(started_protected(0, "hedging", "HOLD",
                                      "stop loss 300 points, daily loss limit 50 USD"),
                    "0.01 lots", "0.1 lots"),
            {"t5 SELL: new word, was HOLD",
             "t5 SELL: open a short of 0.1 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.1 lots on EURUSD",
             "t5 SELL: set stop loss 1.10300 on short #2001: 10009 Request completed",
             "t10 SELL: short #2001 of 0.1 lots closed by the broker at its stop loss, 1.10310; "
             "nothing is opened again until the word changes",
             "t15 BUY: new word, was SELL",
             "t15 BUY: open a long of 0.1 lots: 10009 Request completed",
             "t15 BUY: reached: long 0.1 lots on EURUSD",
             "t15 BUY: set stop loss 1.10010 on long #2003: 10009 Request completed",
             "t20 daily loss limit reached: -50.00 USD on EURUSD today; closing this advisor's "
             "positions, and opening nothing until 2027.01.13 00:00 server time",
             "t20 daily loss limit: close long #2003 of 0.1 lots: 10009 Request completed"}}),
     "HOLD"},

    {"an open held back while the spread is above the limit and sent when it narrows; the close "
     "goes at once",
     long_held_then({max_spread(20), quote_at(1, 1.10000, 1.10050), quote_at(30, 1.10000, 1.10015)},
                    {wait(3), look(), wait(30)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t30 sell 0.01 FOK: 10009"},
     lines({started_protected(0, "hedging", "BUY", "opens only at a spread of up to 20 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: the open waits: the spread is 50 points, above the limit of 20; it goes "
             "when the spread narrows",
             "t30 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t30 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL",
     {"t7\nTAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\nword SELL, file written 2 s "
      "ago\nflat: holds nothing\nwaiting on SELL: the spread is 50 points, above the limit of 20"}},

    {"a signal file stale for 10 minutes: the positions closed, said on the chart and the phone; a "
     "fresh word trades again",
     {phone(), close_when_stale(10), kept("BUY"), held(LONG, 0.01, MAGIC), write("BUY"), attach(),
      wait(12), client_stopped(), wait(620), look(), write("BUY"), wait(2)},
     {"long 0.01 magic 460146 #2002"},
     {"t610 sell 0.01 close #1001 FOK: 10009", "t633 buy 0.01 FOK: 10009"},
     lines({started_protected(0, "hedging", "BUY",
                              "closes its positions when the signal file is stale for 10 min"),
            {"t41 ignored: tavro_signal.txt has not been rewritten for more than 30 s",
             "t610 stale signal file: the signal file has not been rewritten for 10 min; closing "
             "this advisor's positions on EURUSD, and waiting for a fresh word",
             "t610 stale signal file: close long #1001 of 0.01 lots: 10009 Request completed",
             "t633 BUY: new word", "t633 BUY: open a long of 0.01 lots: 10009 Request completed",
             "t633 BUY: reached: long 0.01 lots on EURUSD"}}),
     "BUY",
     {"t632\nTAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\nsignal file stale: written 10 "
      "min ago; its word is ignored\nflat: holds nothing\nclosed its positions: the signal file "
      "has not been rewritten for 10 min; waiting for a fresh word"},
     {"t610 TAVRO EURUSD: closing its positions: the signal file has not been rewritten for 10 min",
      "t611 TAVRO EURUSD: closed long 0.01 at 1.10000 (stale signal file)",
      "t633 TAVRO EURUSD: opened long 0.01 at 1.10020 (BUY)"}},

    {"a word about another instrument: not traded, said on the chart; the same word about this "
     "symbol, suffixed, traded",
     {kept("BUY"), held(LONG, 0.01, MAGIC), write_for("BUY", "EURUSD"), attach(), wait(4),
      write_for("SELL", "XAUUSD"), wait(3), look(), write_for("SELL", "EURUSD.ecn"), wait(2)},
     {"short 0.01 magic 460146 #2002"},
     {"t8 sell 0.01 close #1001 FOK: 10009", "t8 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: not acted on: the word is for XAUUSD; this chart trades EURUSD",
             "t8 SELL: new word, was BUY",
             "t8 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t8 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t8 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL",
     {"t7\nTAVRO_Executor 1.49 on EURUSD, magic 460146, lot 0.01\nword SELL, file written 2 s "
      "ago\nholds long 0.01, no stop loss\nthe word is for XAUUSD; this chart trades EURUSD"}},

    {"the info file as garbage, older than the word, without an instrument, naming the chart's "
     "symbol without its suffix: traded; naming another: not",
     {symbol([](mql5::SymbolSpec &s) { s.name = "EURUSDm"; }), write("HOLD"), attach(), wait(4),
      info_file("garbage \x01\x02 no fields\n"), write("BUY"), wait(3),
      info_file("word=BUY instrument=XAUUSD at=2027-01-12T09:59:00Z seq=3\n"), write("SELL"),
      wait(3), write_for("BUY", ""), wait(3), write_for("SELL", "eur/usd"), wait(3),
      write_for("BUY", "XAUUSD"), wait(3), look()},
     {"short 0.01 magic 460146 #2007"},
     {"t5 buy 0.01 FOK: 10009 (magic 460146 on EURUSDm)",
      "t8 sell 0.01 close #2001 FOK: 10009 (magic 460146 on EURUSDm)",
      "t8 sell 0.01 FOK: 10009 (magic 460146 on EURUSDm)",
      "t11 buy 0.01 close #2003 FOK: 10009 (magic 460146 on EURUSDm)",
      "t11 buy 0.01 FOK: 10009 (magic 460146 on EURUSDm)",
      "t14 sell 0.01 close #2005 FOK: 10009 (magic 460146 on EURUSDm)",
      "t14 sell 0.01 FOK: 10009 (magic 460146 on EURUSDm)"},
     lines({renamed(started(0, "hedging", ""), "EURUSD", "EURUSDm"),
            {"t0 HOLD found at the first start here: taken, not acted on; the next change of word "
             "is acted on",
             "t5 BUY: new word, was HOLD",
             "t5 BUY: open a long of 0.01 lots: 10009 Request completed",
             "t5 BUY: reached: long 0.01 lots on EURUSDm", "t8 SELL: new word, was BUY",
             "t8 SELL: close long #2001 of 0.01 lots: 10009 Request completed",
             "t8 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t8 SELL: reached: short 0.01 lots on EURUSDm", "t11 BUY: new word, was SELL",
             "t11 BUY: close short #2003 of 0.01 lots: 10009 Request completed",
             "t11 BUY: open a long of 0.01 lots: 10009 Request completed",
             "t11 BUY: reached: long 0.01 lots on EURUSDm", "t14 SELL: new word, was BUY",
             "t14 SELL: close long #2005 of 0.01 lots: 10009 Request completed",
             "t14 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t14 SELL: reached: short 0.01 lots on EURUSDm",
             "t17 BUY: not acted on: the word is for XAUUSD; this chart trades EURUSDm"}}),
     "",
     {"t19\nTAVRO_Executor 1.49 on EURUSDm, magic 460146, lot 0.01\nword BUY, file written 2 s "
      "ago\nholds short 0.01, no stop loss\nthe word is for XAUUSD; this chart trades EURUSDm"}},

    {"the reversal's open unanswered while the server carried it out, shown 45 s later: not sent "
     "again, one short of the lot",
     long_held_then({answers({answer(TRADE_RETCODE_DONE), lost_but_done(45)})}, {wait(120)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 0"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 0 no answer (error 4756); it may have been "
             "carried out: nothing is sent until the positions show it or 90 s pass",
             "t50 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"the reversal's open unanswered while the server carried it out, shown 90 s later: not sent "
     "again, one short of the lot",
     long_held_then({answers({answer(TRADE_RETCODE_DONE), lost_but_done(90)})}, {wait(120)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 0"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 0 no answer (error 4756); it may have been "
             "carried out: nothing is sent until the positions show it or 90 s pass",
             "t95 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"the reversal's open unanswered, sent again after 90 s, and the first fill shown at 150 s: "
     "what is beyond the lot closed",
     long_held_then({answers({answer(TRADE_RETCODE_DONE), lost_but_done(150)})}, {wait(200)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 0", "t95 sell 0.01 FOK: 10009",
      "t155 buy 0.01 close #2003 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 0 no answer (error 4756); it may have been "
             "carried out: nothing is sent until the positions show it or 90 s pass",
             "t95 SELL: the positions still do not show the last order after 90 s; taking them as "
             "they are",
             "t95 SELL: open a short of 0.01 lots: 10009 Request completed (try 2)",
             "t95 SELL: reached: short 0.01 lots on EURUSD",
             "t155 SELL: a late fill shows: holds short 0.02; closing what is beyond 0.01 lots",
             "t155 SELL: close short #2003 of 0.01 lots: 10009 Request completed",
             "t155 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"a timeframe change after an unanswered request: the lot reached is not taken for a late fill",
     long_held_then({answers({answer(TRADE_RETCODE_DONE), answer(0)})},
                    {wait(95), timeframe_changed(), wait(20)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 0", "t95 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 0 no answer (error 4756); it may have been "
             "carried out: nothing is sent until the positions show it or 90 s pass",
             "t95 SELL: the positions still do not show the last order after 90 s; taking them as "
             "they are",
             "t95 SELL: open a short of 0.01 lots: 10009 Request completed (try 2)",
             "t95 SELL: reached: short 0.01 lots on EURUSD"},
            started(99, "hedging", "SELL")}),
     "SELL"},

    {"a broker that answers market orders placed (exchange execution): the phone is told what the "
     "positions show",
     long_held_then({phone(), exchange_execution(),
                     answers({answer(TRADE_RETCODE_PLACED), answer(TRADE_RETCODE_PLACED)})},
                    {wait(5)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 Return: 10008", "t6 sell 0.01 Return: 10008"},
     lines({renamed(started(0, "hedging", "BUY"), "filling FOK", "filling Return"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10008 Order placed, order #2001",
             "t5 SELL: waiting for order #2001 to be filled",
             "t6 SELL: open a short of 0.01 lots: 10008 Order placed, order #2002",
             "t6 SELL: waiting for order #2002 to be filled",
             "t7 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL",
     {},
     {"t6 TAVRO EURUSD: closed long 0.01 at 1.10000 (SELL)",
      "t7 TAVRO EURUSD: opened short 0.01 at 1.10000 (SELL)"}},
    // Faults a review found in the protections: each row fails on the advisor before it.
    {"a lot from risk where the broker's stops level widens the stop: the lot that loses the risk "
     "at the stop where it lies",
     long_held_then({stops(500), risk(1), symbol([](mql5::SymbolSpec &s) { s.stops_level = 800; })},
                    {wait(2)}),
     {"short 0.12 magic 460146 #2002 sl 1.10820 tp 0.00000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.12 FOK: 10009",
      "t5 stops #2002 sl 1.10820 tp 0.00000: 10009"},
     lines({started_risk(0, "1", "stop loss 500 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.12 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.12 lots on EURUSD",
             "t5 SELL: short #2002: stop loss 1.10820: widened to the broker's stops level, 800 "
             "points from the price",
             "t5 SELL: set stop loss 1.10820 on short #2002: 10009 Request completed"}}),
     "SELL"},

    {"a stop loss the trader sets by hand while the advisor's is refused: the trader's stays",
     long_held_then({stops(500), answers({answer(TRADE_RETCODE_DONE), answer(TRADE_RETCODE_DONE),
                                          answer(TRADE_RETCODE_INVALID_STOPS),
                                          answer(TRADE_RETCODE_INVALID_STOPS)})},
                    {wait(2), stop_moved_by_hand(2002, 1.10800), wait(10)}),
     {"short 0.01 magic 460146 #2002 sl 1.10800 tp 0.00000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009",
      "t5 stops #2002 sl 1.10500 tp 0.00000: 10016", "t6 stops #2002 sl 1.10500 tp 0.00000: 10016"},
     lines({started_protected(0, "hedging", "BUY", "stop loss 500 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.01 lots on EURUSD",
             "t5 SELL: set stop loss 1.10500 on short #2002: 10016 Invalid stops in the request "
             "(error 4756); trying again in 1 s, then at growing intervals up to a minute",
             "t8 SELL: short #2002: its stops are set by now (stop loss 1.10800); left as they "
             "are"}}),
     "SELL"},

    {"an open whose stops the server refuses under instant execution: sent again without them, "
     "which are then set right after the fill",
     long_held_then({stops(500), symbol([](mql5::SymbolSpec &s) {
                         s.execution = SYMBOL_TRADE_EXECUTION_INSTANT;
                     }),
                     answers({answer(TRADE_RETCODE_DONE), answer(TRADE_RETCODE_INVALID_STOPS)})},
                    {wait(3)}),
     {"short 0.01 magic 460146 #2002 sl 1.10500 tp 0.00000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK sl 1.10500 tp 0.00000: 10016",
      "t5 sell 0.01 FOK: 10009", "t5 stops #2002 sl 1.10500 tp 0.00000: 10009"},
     lines({started_protected(0, "hedging", "BUY", "stop loss 500 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 10016 Invalid stops in the request (error "
             "4756); sending it without stops, which are set right after the fill",
             "t5 SELL: open a short of 0.01 lots: 10009 Request completed (try 2)",
             "t5 SELL: reached: short 0.01 lots on EURUSD",
             "t5 SELL: set stop loss 1.10500 on short #2002: 10009 Request completed"}}),
     "SELL"},

    {"a word about a currency alone is not about this pair; an instrument without a letter or "
     "digit names none",
     {kept("BUY"), held(LONG, 0.01, MAGIC), write_for("BUY", "EURUSD"), attach(), wait(4),
      write_for("SELL", "USD"), wait(3), write_for("SELL", "?"), wait(2)},
     {"short 0.01 magic 460146 #2002"},
     {"t8 sell 0.01 close #1001 FOK: 10009", "t8 sell 0.01 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: not acted on: the word is for USD; this chart trades EURUSD",
             "t8 SELL: new word, was BUY",
             "t8 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t8 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t8 SELL: reached: short 0.01 lots on EURUSD"}}),
     "SELL"},

    {"the day's loss limit ends while the signal file is stale: the word is traded once the file "
     "is fresh again",
     {server_ahead(13 * 3600 + 50 * 60), daily_loss_limit(50), lot_size(0.1), kept("HOLD"),
      write("HOLD"), quote_at(10, 1.10480, 1.10500), attach(), wait(4), write("SELL"), wait(15),
      client_stopped(), wait(680), write("SELL"), wait(2)},
     {"short 0.1 magic 460146 #2003"},
     {"t5 sell 0.1 FOK: 10009", "t10 buy 0.1 close #2001 FOK: 10009", "t700 sell 0.1 FOK: 10009"},
     lines({renamed(started_protected(0, "hedging", "HOLD", "daily loss limit 50 USD"), "0.01 lots",
                    "0.1 lots"),
            {"t5 SELL: new word, was HOLD",
             "t5 SELL: open a short of 0.1 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.1 lots on EURUSD",
             "t10 daily loss limit reached: -50.00 USD on EURUSD today; closing this advisor's "
             "positions, and opening nothing until 2027.01.13 00:00 server time",
             "t10 daily loss limit: close short #2001 of 0.1 lots: 10009 Request completed",
             "t50 ignored: tavro_signal.txt has not been rewritten for more than 30 s",
             "t600 daily loss limit: a new server day; trading again", "t700 SELL: new word",
             "t700 SELL: open a short of 0.1 lots: 10009 Request completed",
             "t700 SELL: reached: short 0.1 lots on EURUSD"}}),
     "SELL"},

    {"a late fill that shows after the day's loss limit closed the positions: closed too, since "
     "nothing is held that day",
     long_held_then({daily_loss_limit(5), answers({answer(TRADE_RETCODE_DONE), lost_but_done(150)}),
                     quote_at(100, 1.10500, 1.10520)},
                    {wait(200)}),
     {},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 0", "t95 sell 0.01 FOK: 10009",
      "t100 buy 0.01 close #2003 FOK: 10009", "t155 buy 0.01 close #2002 FOK: 10009"},
     lines({started_protected(0, "hedging", "BUY", "daily loss limit 5 USD"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 0 no answer (error 4756); it may have been "
             "carried out: nothing is sent until the positions show it or 90 s pass",
             "t95 SELL: the positions still do not show the last order after 90 s; taking them as "
             "they are",
             "t95 SELL: open a short of 0.01 lots: 10009 Request completed (try 2)",
             "t95 SELL: reached: short 0.01 lots on EURUSD",
             "t100 daily loss limit reached: -5.40 USD on EURUSD today; closing this advisor's "
             "positions, and opening nothing until 2027.01.13 00:00 server time",
             "t100 daily loss limit: close short #2003 of 0.01 lots: 10009 Request completed",
             "t155 daily loss limit: a late fill shows: holds short 0.01; closing it",
             "t155 daily loss limit: close short #2002 of 0.01 lots: 10009 Request completed"}}),
     "HOLD"},

    {"file times three hours off the local clock with a close when stale: the positions are not "
     "closed at the start, the file is fresh at its first change",
     {close_when_stale(10), kept("BUY"), held(LONG, 0.01, MAGIC), file_clock_offset(-3 * 3600),
      write("BUY"), attach(), wait(10)},
     {"long 0.01 magic 460146 #1001"},
     {},
     lines({started_protected(0, "hedging", "BUY",
                              "closes its positions when the signal file is stale for 10 min"),
            {"t0 ignored: tavro_signal.txt was last written at 2027.01.12 07:00:00, more than 30 s "
             "from this computer's clock (2027.01.12 10:00:00); waiting for it to be rewritten"}}),
     "BUY"},

    {"a start with the signal file hours old and the client stopped: the positions are closed "
     "once the advisor has seen it stale for the minutes set",
     {close_when_stale(10), kept("BUY"), held(LONG, 0.01, MAGIC), written_long_ago("BUY", 3 * 3600),
      attach(), wait(605)},
     {},
     {"t601 sell 0.01 close #1001 FOK: 10009"},
     lines({started_protected(0, "hedging", "BUY",
                              "closes its positions when the signal file is stale for 10 min"),
            {"t0 ignored: tavro_signal.txt was last written at 2027.01.12 07:00:00, more than 30 s "
             "from this computer's clock (2027.01.12 10:00:00); waiting for it to be rewritten",
             "t601 stale signal file: the signal file has not been rewritten for 10 min; closing "
             "this advisor's positions on EURUSD, and waiting for a fresh word",
             "t601 stale signal file: close long #1001 of 0.01 lots: 10009 Request completed"}}),
     "HOLD"},

    {"a symbol quoted in ticks of 5 points: the stop loss lies on a tick, away from the price",
     long_held_then({stops(503), symbol([](mql5::SymbolSpec &s) {
                         s.tick_size = 0.00005;
                         s.tick_value = 5.0;
                         s.tick_value_loss = 5.0;
                     })},
                    {wait(2)}),
     {"short 0.01 magic 460146 #2002 sl 1.10505 tp 0.00000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 10009",
      "t5 stops #2002 sl 1.10505 tp 0.00000: 10009"},
     lines({started_protected(0, "hedging", "BUY", "stop loss 503 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.01 lots on EURUSD",
             "t5 SELL: set stop loss 1.10505 on short #2002: 10009 Request completed"}}),
     "SELL"},

    {"a lot from risk with a lot size the symbol cannot trade: the lot size is not used, so the "
     "advisor starts and trades the lot from risk",
     long_held_then({stops(500), risk(1), lot_size(0.001)}, {wait(2)}),
     {"short 0.2 magic 460146 #2002 sl 1.10500 tp 0.00000"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.2 FOK: 10009",
      "t5 stops #2002 sl 1.10500 tp 0.00000: 10009"},
     lines({started_risk(0, "1", "stop loss 500 points"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.2 lots: 10009 Request completed",
             "t5 SELL: reached: short 0.2 lots on EURUSD",
             "t5 SELL: set stop loss 1.10500 on short #2002: 10009 Request completed"}}),
     "SELL"},

    {"HOLD after the reversal's open went unanswered and was sent again: the first fill, shown "
     "late, is still closed beyond the lot",
     long_held_then({answers({answer(TRADE_RETCODE_DONE), lost_but_done(150)})},
                    {wait(100), write("HOLD"), wait(100)}),
     {"short 0.01 magic 460146 #2002"},
     {"t5 sell 0.01 close #1001 FOK: 10009", "t5 sell 0.01 FOK: 0", "t95 sell 0.01 FOK: 10009",
      "t155 buy 0.01 close #2003 FOK: 10009"},
     lines({started(0, "hedging", "BUY"),
            {"t5 SELL: new word, was BUY",
             "t5 SELL: close long #1001 of 0.01 lots: 10009 Request completed",
             "t5 SELL: open a short of 0.01 lots: 0 no answer (error 4756); it may have been "
             "carried out: nothing is sent until the positions show it or 90 s pass",
             "t95 SELL: the positions still do not show the last order after 90 s; taking them as "
             "they are",
             "t95 SELL: open a short of 0.01 lots: 10009 Request completed (try 2)",
             "t95 SELL: reached: short 0.01 lots on EURUSD", "t105 HOLD: new word, was SELL",
             "t105 HOLD: nothing to do",
             "t155 HOLD: a late fill shows: holds short 0.02; closing what is beyond 0.01 lots",
             "t155 HOLD: close short #2003 of 0.01 lots: 10009 Request completed",
             "t155 HOLD: reached: short 0.01 lots on EURUSD"}}),
     "HOLD"},
};

void PrintTo(const Scenario &s, std::ostream *out)
{
    *out << s.name;
}

class Scenarios : public ::testing::TestWithParam<Scenario>
{
};

TEST_P(Scenarios, PositionsRequestsAndLog)
{
    const Scenario &s = GetParam();
    World world;
    for (const Step &step : s.steps) {
        step(world);
    }
    const bool running = world.terminal.attached(0);
    world.terminal.detach(REASON_REMOVE);
    EXPECT_EQ(positions_of(world.terminal), s.positions);
    EXPECT_EQ(requests_of(world.terminal), s.requests);
    EXPECT_EQ(log_of(world.terminal), s.log);
    EXPECT_EQ(kept_of(world.terminal), s.kept);
    EXPECT_EQ(world.chart_seen, s.chart);
    EXPECT_EQ(notifications_of(world.terminal), s.notifications);
    EXPECT_EQ(world.terminal.notification_calls_over_limit, 0);
    if (running) {
        EXPECT_EQ(world.terminal.comment(), "") << "the status stays after the advisor is removed";
    }
}

// "R03_RequoteTwiceThenDoneTriedAgainAfter": the row's number and its first words.
std::string test_name(const ::testing::TestParamInfo<Scenario> &info)
{
    std::string name = (info.index < 9 ? "R0" : "R") + std::to_string(info.index + 1) + "_";
    int words = 0;
    bool word_start = true;
    for (const char *c = info.param.name; *c != '\0' && words < 7; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
            words += word_start ? 0 : 1;
            word_start = true;
            continue;
        }
        name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        word_start = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(TavroExecutor, Scenarios, ::testing::ValuesIn(SCENARIOS), test_name);

// The requests a broker's server gets from the advisor, stated in the README: in an
// hour-long storm of passing refusals at most 12 in its first minute and 20 in any ten
// minutes after, and the word reached within 2 minutes of its end; while the market is
// closed over a weekend, listed closed or closed though listed open (a late open), at most
// 4 in any hour, and the word reached within 2 minutes of the open. Each case prints what
// it measured.
struct BudgetCase
{
    const char *name;
    datetime start;
    std::vector<Step> steps;
    long busy_from; // the storm or the closure, from the start
    long busy_to;
    long first_minute_max; // requests in the first minute of it, -1 for no limit
    long window;           // after that, in any window of this many seconds
    long window_max;
};

// Friday 15 January 2027, 21:50 on the local clock, which the server's shares.
datetime friday_evening()
{
    using namespace std::chrono;
    return duration_cast<seconds>((sys_days{2027y / January / 15} + 21h + 50min).time_since_epoch())
        .count();
}

// Sunday 17 January 2027, 21:00.
datetime sunday_evening()
{
    return friday_evening() + 2 * 86400 - 50 * 60;
}

// Foreign exchange hours: Sunday 22:00 to Friday 22:00.
Step weekend_sessions()
{
    return symbol([](mql5::SymbolSpec &s) {
        s.sessions = {{{{22 * 3600, 86400}},
                       {{0, 86400}},
                       {{0, 86400}},
                       {{0, 86400}},
                       {{0, 86400}},
                       {{0, 22 * 3600}},
                       {}}};
    });
}

Step storm(long from, long seconds)
{
    return [=](World &w) {
        const datetime start = w.terminal.server_time() - w.terminal.elapsed();
        w.terminal.storms.push_back({start + from,
                                     start + from + seconds,
                                     {TRADE_RETCODE_REQUOTE, TRADE_RETCODE_PRICE_CHANGED,
                                      TRADE_RETCODE_PRICE_OFF, TRADE_RETCODE_TOO_MANY_REQUESTS}});
    };
}
// Closed from `from` to `to` seconds after the scenario's start, whatever the sessions list.
Step closed_between(long from, long to)
{
    return [=](World &w) {
        const datetime start = w.terminal.server_time() - w.terminal.elapsed();
        w.terminal.closures.push_back({start + from, start + to});
    };
}
Step wait_until(long t)
{
    return
        [=](World &w) { w.terminal.run(t - w.terminal.elapsed(), [&] { w.client.on_second(); }); };
}

constexpr long HOUR = 3600;
constexpr long WEEKEND = 48 * HOUR; // Friday 22:00 to Sunday 22:00
constexpr long FRIDAY_CLOSE = 10 * 60;
constexpr long SUNDAY_OPEN = HOUR; // from Sunday evening's start

const BudgetCase BUDGET_CASES[] = {
    {"an hour-long storm of requotes, changed prices, off quotes and too many requests",
     start_time(),
     {kept("BUY"), held(LONG, 0.01, MAGIC), write("BUY"), storm(5, HOUR), attach(), wait(4),
      write("SELL"), wait(HOUR + 600)},
     5,
     5 + HOUR,
     12,
     600,
     20},
    {"a word changed after Friday's close, carried out at Sunday's open",
     friday_evening(),
     {weekend_sessions(), kept("BUY"), held(LONG, 0.01, MAGIC), write("BUY"), attach(),
      wait_until(FRIDAY_CLOSE + 300), write("SELL"), wait_until(FRIDAY_CLOSE + WEEKEND + 600)},
     FRIDAY_CLOSE,
     FRIDAY_CLOSE + WEEKEND,
     -1,
     HOUR,
     4},
    {"a word changed on Sunday evening, and Sunday's open 70 minutes late",
     sunday_evening(),
     {weekend_sessions(), closed_between(SUNDAY_OPEN, SUNDAY_OPEN + 70 * 60), kept("BUY"),
      held(LONG, 0.01, MAGIC), write("BUY"), attach(), wait(300), write("SELL"),
      wait_until(SUNDAY_OPEN + 70 * 60 + 600)},
     0,
     SUNDAY_OPEN + 70 * 60,
     -1,
     HOUR,
     4},
};

class RequestBudget : public ::testing::TestWithParam<BudgetCase>
{
};

void PrintTo(const BudgetCase &c, std::ostream *out)
{
    *out << c.name;
}

TEST_P(RequestBudget, KeptInStormsAndOverWeekends)
{
    const BudgetCase &c = GetParam();
    World world(c.start);
    for (const Step &step : c.steps) {
        step(world);
    }
    std::vector<long> sent;
    for (const mql5::SentRequest &r : world.terminal.requests) {
        sent.push_back(r.at);
    }
    const auto count = [&](long from, long to) {
        return std::count_if(sent.begin(), sent.end(), [&](long t) { return from <= t && t < to; });
    };
    const long first_minute = count(c.busy_from, c.busy_from + 60);
    long window_max = 0;
    const long windows_from = c.first_minute_max < 0 ? c.busy_from : c.busy_from + 60;
    for (long from = windows_from; from + c.window <= c.busy_to + c.window; ++from) {
        window_max = std::max(window_max,
                              static_cast<long>(count(from, std::min(from + c.window, c.busy_to))));
    }
    long reached = -1;
    for (const mql5::LogLine &line : world.terminal.log) {
        if (line.text.find("SELL: reached") == 0) {
            reached = line.at;
        }
    }
    std::printf("[ budget   ] %s: %ld requests in all; %ld in the first minute, at most %ld in "
                "any %ld s while it lasts; reached %ld s after its end\n",
                c.name, static_cast<long>(sent.size()), first_minute, window_max, c.window,
                reached - c.busy_to);
    if (c.first_minute_max >= 0) {
        EXPECT_LE(first_minute, c.first_minute_max);
    }
    EXPECT_LE(window_max, c.window_max);
    EXPECT_GE(reached, c.busy_to) << "reached before the end";
    EXPECT_LE(reached, c.busy_to + 120) << "not reached within 2 minutes of the end";
    ASSERT_EQ(world.terminal.positions.size(), 1U);
    EXPECT_FALSE(world.terminal.positions[0].is_long);
    EXPECT_EQ(world.terminal.positions[0].volume, 0.01);
}

INSTANTIATE_TEST_SUITE_P(TavroExecutor, RequestBudget, ::testing::ValuesIn(BUDGET_CASES));

TEST(TavroExecutor, InputDefaultsAreTheSources)
{
    const tavro::test::TempDir folder;
    Terminal terminal(folder.path(), start_time());
    const TavroInputs source = tavro_executor_defaults(terminal);
    const TavroInputs table;
    EXPECT_EQ(source.timer_seconds, table.timer_seconds);
    EXPECT_EQ(source.lot_size, table.lot_size);
    EXPECT_EQ(source.magic_number, table.magic_number);
    EXPECT_EQ(source.max_slippage, table.max_slippage);
    EXPECT_EQ(source.stale_seconds, table.stale_seconds);
    EXPECT_EQ(source.log_only, table.log_only);
    EXPECT_EQ(source.notify_phone, table.notify_phone);
    EXPECT_EQ(source.notify_after_minutes, table.notify_after_minutes);
    EXPECT_EQ(source.stop_loss_points, table.stop_loss_points);
    EXPECT_EQ(source.take_profit_points, table.take_profit_points);
    EXPECT_EQ(source.risk_percent, table.risk_percent);
    EXPECT_EQ(source.daily_loss_limit, table.daily_loss_limit);
    EXPECT_EQ(source.max_spread_points, table.max_spread_points);
    EXPECT_EQ(source.close_when_stale_minutes, table.close_when_stale_minutes);
    EXPECT_EQ(source.only_its_instrument, table.only_its_instrument);
}

} // namespace
