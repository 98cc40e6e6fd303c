// A simulated MT5 terminal with its trade server, written from the MQL5 reference: the
// account, the chart's symbol, positions and orders, a trade server whose answers a test
// scripts request by request, the terminal's global variables, the common files folder
// (a real folder), simulated clocks, the timer and the Experts log. The trade server
// checks each request as the reference says a server does (volume, filling mode, trade
// mode, the position named); a valid request gets the next scripted answer, "done" when
// none is left. Calls that the reference rules out throw, so that a test fails at once.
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
    long login = 5123456;
    ENUM_ACCOUNT_MARGIN_MODE margin_mode = ACCOUNT_MARGIN_MODE_RETAIL_HEDGING;
    bool trade_allowed = true;
    bool trade_expert = true;
    double balance = 10000.0;
    double margin_free = 10000.0;
};

struct Position
{
    ulong ticket;
    std::string symbol;
    bool is_long;
    double volume;
    long magic;
};

// An order the server has accepted and not yet filled.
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
    uint retcode = TRADE_RETCODE_DONE;
    // For TRADE_RETCODE_DONE_PARTIAL: the volume filled.
    double filled = 0.0;
    // Done, but the positions show the deal only at the next look (the reference: trade
    // events may come after OrderSend's answer).
    bool shows_later = false;
    // Placed, and cancelled by the server at the next look instead of filled.
    bool cancelled_later = false;
};

// A request that reached the trade server, and the code it was answered with.
struct SentRequest
{
    long at;
    std::string symbol;
    bool buy;
    double volume;
    ulong position;
    ENUM_ORDER_TYPE_FILLING filling;
    ulong magic;
    uint retcode;
};

struct LogLine
{
    long at;
    std::string text;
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
    // The filling modes the server accepts, as bits 1 << ENUM_ORDER_TYPE_FILLING; those
    // the symbol lists when not set.
    std::optional<int> server_fillings;
    std::deque<Answer> answers;
    std::vector<Position> positions;
    std::vector<Order> orders;
    // They outlive every program, as the terminal's do across restarts.
    std::map<std::string, double> global_variables;

    // What happened.
    std::vector<LogLine> log;
    std::vector<SentRequest> requests;

    // Loads a program and runs its OnInit; false when that failed and the program is gone.
    using Factory = std::function<std::unique_ptr<Program>(Terminal &)>;
    bool attach(const Factory &make);
    void detach(int reason);
    // A change of the chart's timeframe: OnDeinit and OnInit on the same program, whose
    // global variables keep their values (the reference: the program is not reloaded).
    void change_timeframe();
    bool attached() const { return program_ != nullptr; }

    // Lets simulated time pass second by second: each second `each_second` runs (the
    // client's writes), then orders due at this look are filled, then the timer fires
    // when due.
    void run(long seconds, const std::function<void()> &each_second = {});

    long elapsed() const { return elapsed_; }
    datetime local_time() const { return start_ + elapsed_; }
    datetime server_time() const { return local_time() + server_offset; }
    ulong tick_count_ms() const { return 50'000'000 + static_cast<ulong>(elapsed_) * 1000; }
    std::filesystem::path common_files() const { return common_folder_ / "Files"; }
    // Filling modes the symbol lists for market orders, as bits 1 << ENUM_ORDER_TYPE_FILLING.
    int symbol_fillings() const;

    // For Program.
    void print(const std::string &line);
    bool set_timer(int seconds);
    void kill_timer() { timer_seconds_ = 0; }
    bool order_send(const MqlTradeRequest &request, MqlTradeResult &result);
    bool order_check(const MqlTradeRequest &request, MqlTradeCheckResult &result) const;
    std::filesystem::path data_files() const { return common_folder_ / "Terminal" / "Files"; }

private:
    struct Delayed
    {
        MqlTradeRequest request;
        ulong order;
        double volume;
        bool cancelled;
    };

    uint check_request(const MqlTradeRequest &request) const;
    void fill(const MqlTradeRequest &request, ulong ticket, double volume);
    void call(const std::function<void()> &handler);

    std::filesystem::path common_folder_;
    datetime start_;
    long elapsed_ = 0;
    int timer_seconds_ = 0;
    long next_timer_ = 0;
    ulong next_ticket_ = 2001;
    ulong next_deal_ = 7001;
    std::vector<Delayed> delayed_;
    std::unique_ptr<Program> program_;
};

} // namespace mql5
