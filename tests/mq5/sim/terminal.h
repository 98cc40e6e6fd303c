// A simulated MT5 terminal with its trade server, written from the MQL5 reference: the
// account, charts of one symbol, positions with their stops and orders, the deals of the
// history with their profits, a trade server whose answers a test scripts request by
// request and that closes a position whose stop the price reaches, the terminal's global variables
// as held in memory and as saved on disk, the common files folder (a real folder), simulated
// clocks, the timers and the Experts log, each chart's comment, the phone notifications with their
// limits, and the symbol's quotes as they change over time. The trade server checks each request as
// the reference says a server does (volume, filling mode, trade mode, the position or
// order named, the market open, stops: none in a market order under market or exchange
// execution, and none closer to the price than the stops level); a valid request gets the storm's
// answer in a storm, else the next scripted answer, "done" when none is left. Calls that the
// reference rules out throw, so that a test fails at once.
#pragma once

#include "mql5.h"

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mql5 {

class Program;

// A trade session, in seconds from midnight of its day, server time.
struct Session
{
    long from;
    long to;
};

struct SymbolSpec
{
    std::string name = "EURUSD";
    double bid = 1.10000;
    double ask = 1.10020;
    int digits = 5;
    double point = 0.00001;
    // The nearest a stop or target may be to the price, in points.
    long stops_level = 0;
    // What a price change of one tick makes or loses on one lot, in the account's currency.
    double tick_size = 0.00001;
    double tick_value = 1.0;
    double tick_value_loss = 1.0;
    double volume_min = 0.01;
    double volume_max = 100.0;
    double volume_step = 0.01;
    int filling_flags = SYMBOL_FILLING_FOK | SYMBOL_FILLING_IOC;
    ENUM_SYMBOL_TRADE_EXECUTION execution = SYMBOL_TRADE_EXECUTION_MARKET;
    ENUM_SYMBOL_TRADE_MODE trade_mode = SYMBOL_TRADE_MODE_FULL;
    // The margin one lot takes, for OrderCheck.
    double margin_per_lot = 1100.0;
    // Per day of week, Sunday first. Monday to Friday all day by default.
    std::array<std::vector<Session>, 7> sessions{
        {{}, {{0, 86400}}, {{0, 86400}}, {{0, 86400}}, {{0, 86400}}, {{0, 86400}}, {}}};
};

struct AccountSpec
{
    // Until the terminal has connected to the account at a start, it knows neither its
    // login (0) nor its margin mode, nor its positions and orders.
    long login = 5123456;
    ENUM_ACCOUNT_MARGIN_MODE margin_mode = ACCOUNT_MARGIN_MODE_RETAIL_HEDGING;
    bool trade_allowed = true;
    bool trade_expert = true;
    double balance = 10000.0;
    double margin_free = 10000.0;
    std::string currency = "USD";
};

struct Position
{
    ulong ticket;
    std::string symbol;
    bool is_long;
    double volume;
    long magic;
    double price_open = 0.0;
    double sl = 0.0; // 0 for none
    double tp = 0.0;
};

// A deal of the account's history, at server time; its profit is in the account's currency.
struct Deal
{
    ulong ticket;
    ulong order;
    datetime time;
    bool buy;
    ENUM_DEAL_ENTRY entry;
    long magic;
    ENUM_DEAL_REASON reason;
    ulong position_id;
    double volume;
    double price;
    double profit;
    std::string symbol;
};

// From `at` seconds after the scenario's start, the symbol is quoted at these prices.
struct Quote
{
    long at;
    double bid;
    double ask;
};

// An order the server has accepted and not yet filled, or the rest of a market order that
// Return filling filled in part, which "is not canceled but processed further".
struct Order
{
    ulong ticket;
    std::string symbol;
    bool is_buy;
    double volume;
    long magic;
};

// The trade server's answer to one valid request, as a test scripts it.
struct Answer
{
    // 0: OrderSend gets no return code (the request or its answer was lost) and nothing is
    // done.
    uint retcode = TRADE_RETCODE_DONE;
    // For TRADE_RETCODE_DONE_PARTIAL: the volume filled.
    double filled = 0.0;
    // Done, but the positions show the deal only at the next look (the reference: trade
    // events may come after OrderSend's answer).
    bool shows_later = false;
    // Placed, and cancelled by the server at the next look instead of filled.
    bool cancelled_later = false;
    // Partly done under Return filling: the rest, left working, fills this many seconds
    // later; never when negative.
    long rest_fills_after = -1;
    // With retcode 0: the answer was lost, yet the server carried the request out; the
    // positions show it this many seconds later. Not carried out when negative.
    long lost_but_done_after = -1;
    // To a removal answered done: the order goes only this many seconds later, and until
    // then a request naming it is answered TRADE_RETCODE_LOCKED.
    long order_goes_after = 0;
};

// The server refuses orders outside the sessions the symbol lists, and on a day or part of
// one on which the market is closed though its weekly sessions list it open (a holiday, a
// late open, a halt): server time, `to` excluded.
struct Closure
{
    datetime from;
    datetime to;
};

// A time in which the server answers every valid request with these codes in turn (a storm
// of requotes, changed prices, off quotes, too many requests): server time, `to` excluded.
struct Storm
{
    datetime from;
    datetime to;
    std::vector<uint> codes;
};

// A request that reached the trade server, and the code it was answered with.
struct SentRequest
{
    long at;
    ENUM_TRADE_REQUEST_ACTIONS action;
    ulong order; // the order to remove
    std::string symbol;
    bool buy;
    double volume;
    ulong position;
    ENUM_ORDER_TYPE_FILLING filling;
    ulong magic;
    uint retcode;
    double sl = 0.0;
    double tp = 0.0;
};

struct LogLine
{
    long at;
    int chart;
    std::string text;
};

// A push notification that reached the trader's phone.
struct Notification
{
    long at;
    int chart;
    std::string text;
};

// A terminal global variable; temporary ones are never written to disk.
struct GlobalVariable
{
    double value;
    bool temporary;
};

class Terminal
{
public:
    // `common_folder` is the real folder behind FILE_COMMON's "Common" (files go in its
    // "Files"); `start` the local time when the scenario begins.
    Terminal(std::filesystem::path common_folder, datetime start);
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Set by the tests.
    AccountSpec account;
    SymbolSpec symbol;
    bool algo_trading = true;          // the terminal's Algo Trading button
    bool program_trade_allowed = true; // "Allow Algo Trading" in the program's properties
    std::string common_path_shown =
        "C:\\Users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\Common";
    long server_offset = 0; // server time less local time, seconds
    // Tools → Options → Notifications: enabled, with a MetaQuotes ID; and whether the
    // notification service takes what is sent.
    bool notifications_enabled = true;
    bool notification_service_down = false;
    // The filling modes the server accepts, as bits 1 << ENUM_ORDER_TYPE_FILLING; those
    // the symbol lists when not set.
    std::optional<int> server_fillings;
    std::deque<Answer> answers;
    std::vector<Closure> closures;
    std::vector<Storm> storms;
    std::vector<Position> positions;
    std::vector<Order> orders;
    std::vector<Deal> deals;
    std::vector<Quote> quotes; // in the order of `at`
    // They outlive every program. What the terminal holds now, and what it last wrote to
    // disk (GlobalVariablesFlush and an orderly close), the only part a start finds.
    std::map<std::string, GlobalVariable> global_variables;
    std::map<std::string, double> saved_global_variables;

    // What happened.
    std::vector<LogLine> log;
    std::vector<SentRequest> requests;
    std::vector<Notification> notifications;
    // Calls of SendNotification beyond the reference's limits (2 a second, 10 a minute).
    int notification_calls_over_limit = 0;

    // The chart's comment as it shows (an empty text shows nothing), and how often the
    // program had the chart redrawn.
    std::string comment(int chart = 0) const;
    int redraws(int chart = 0) const;

    // Loads a program on a chart (0, 1, ...) and runs its OnInit; false when that failed
    // and the program is gone.
    using Factory = std::function<std::unique_ptr<Program>(Terminal &)>;
    bool attach(const Factory &make, int chart = 0);
    void detach(int reason, int chart = 0);
    // A change of the chart's timeframe: OnDeinit and OnInit on the same program, whose
    // global variables keep their values (the reference: the program is not reloaded).
    void change_timeframe(int chart = 0);
    bool attached(int chart = 0) const;

    // An orderly close: every program gets OnDeinit, and the global variables that are
    // not temporary are written to disk.
    void close();
    // The terminal process dies: no OnDeinit, and of the global variables only what
    // reached disk is left.
    void die();
    // The program on `chart` is unloaded without OnDeinit. The reference leaves open
    // whether OnDeinit runs when a program stops on a critical runtime error; this is the
    // case where it does not.
    void unload_without_deinit(int chart);
    // A start: the account is known `seconds` later.
    void start(long account_after_seconds);
    bool account_known() const { return elapsed_ >= account_known_at_; }

    // Lets simulated time pass second by second: each second `each_second` runs (the
    // client's writes), then orders due at this look are filled, then each chart's timer
    // fires when due, chart by chart.
    void run(long seconds, const std::function<void()> &each_second = {});

    long elapsed() const { return elapsed_; }
    // The time of the symbol's last quote (server time): quotes come each second while
    // its sessions list it open and it is not closed, none otherwise.
    datetime last_quote() const { return last_quote_; }
    datetime local_time() const { return start_ + elapsed_; }
    datetime server_time() const { return local_time() + server_offset; }
    ulong tick_count_ms() const { return 50'000'000 + static_cast<ulong>(elapsed_) * 1000; }
    std::filesystem::path common_files() const { return common_folder_ / "Files"; }
    // Filling modes the symbol lists for market orders, as bits 1 << ENUM_ORDER_TYPE_FILLING.
    int symbol_fillings() const;
    // What closing `volume` of the position at the market would make, in the account's
    // currency; the position's whole volume when `volume` is negative.
    double profit(const Position &position, double volume = -1.0) const;

    // For Program.
    void print(const std::string &line);
    bool set_timer(int seconds);
    void kill_timer();
    void flush_global_variables();
    bool order_send(const MqlTradeRequest &request, MqlTradeResult &result);
    bool order_check(const MqlTradeRequest &request, MqlTradeCheckResult &result) const;
    void set_comment(const std::string &text);
    void redraw();
    // 0 when sent, else the error GetLastError gives.
    int send_notification(const std::string &text, std::size_t characters);
    std::filesystem::path data_files() const { return common_folder_ / "Terminal" / "Files"; }

private:
    struct Delayed
    {
        MqlTradeRequest request;
        ulong order;
        double volume;
        bool cancelled;
        long due; // the look at which it is filled or cancelled
    };

    struct Chart
    {
        std::unique_ptr<Program> program;
        int timer_seconds = 0;
        long next_timer = 0;
        std::string comment;
        int redraws = 0;
        std::vector<long> notification_calls; // when, for the limits
        bool notifications_blocked = false;
    };

    Chart &chart_at(int chart);
    uint check_request(const MqlTradeRequest &request) const;
    bool stops_valid(bool is_long, double sl, double tp) const;
    bool market_closed() const;
    bool remove_order(const MqlTradeRequest &request, MqlTradeResult &result);
    bool modify_stops(const MqlTradeRequest &request, MqlTradeResult &result);
    Answer next_answer();
    void fill(const MqlTradeRequest &request, ulong ticket, double volume);
    void add_deal(ulong order, bool buy, ENUM_DEAL_ENTRY entry, long magic, ENUM_DEAL_REASON reason,
                  ulong position_id, double volume, double profit);
    void follow_quotes();
    void trigger_stops();
    void call(int chart, const std::function<void()> &handler);

    std::filesystem::path common_folder_;
    datetime start_;
    long elapsed_ = 0;
    datetime last_quote_ = 0;
    std::size_t storm_answers_ = 0;
    long account_known_at_ = 0;
    ulong next_ticket_ = 2001;
    ulong next_deal_ = 7001;
    std::vector<Delayed> delayed_;
    std::map<ulong, long> removing_; // orders whose removal is under way, and when they go
    std::vector<Chart> charts_;
    int current_chart_ = 0; // whose handler runs
};

} // namespace mql5
