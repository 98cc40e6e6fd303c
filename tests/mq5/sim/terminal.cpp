#include "terminal.h"

#include "program.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace mql5 {

namespace {

// Volumes are kept to this many decimals, as the server books them.
double booked(double volume)
{
    // Keeps sums of fills free of binary noise: 0.1 + 0.2 gives 0.30000000000000004 and is booked
    // as 0.3.
    return std::round(volume * 1e8) / 1e8;
}

bool same_volume(double a, double b)
{
    // The tolerance is a tenth of the smallest booked step, so rounding noise counts as equal and
    // a real difference of 0.00000001 does not.
    return std::fabs(a - b) < 1e-9;
}

// Gives each filling mode a bit of its own, so that a set of modes fits into an int. The symbol's
// SYMBOL_FILLING flags are a different set, which symbol_fillings() translates; the two must not
// be mixed.
int bit(ENUM_ORDER_TYPE_FILLING filling)
{
    return 1 << filling;
}

bool is_netting(const AccountSpec &account)
{
    // Exchange accounts count as netting too, as does each mode other than retail hedging.
    return account.margin_mode != ACCOUNT_MARGIN_MODE_RETAIL_HEDGING;
}

// Money is booked in cents.
double money(double amount)
{
    return std::round(amount * 100.0) / 100.0;
}

bool at_digits(double price, int digits)
{
    const double scale = std::pow(10.0, digits);
    return std::fabs(price * scale - std::round(price * scale)) < 1e-6;
}

// A price the symbol can quote: a whole number of its minimal price change, the tick size
// (an index that moves by 0.25 takes no stop at 4501.30).
bool on_ticks(double price, double tick_size)
{
    const double ticks = price / tick_size;
    return tick_size <= 0.0 || std::fabs(ticks - std::round(ticks)) < 1e-6;
}

} // namespace

Terminal::Terminal(std::filesystem::path common_folder, datetime start)
    : common_folder_(std::move(common_folder))
    , start_(start)
{}

Terminal::~Terminal() = default;

// Makes charts on demand: asking for chart 3 on an empty list creates 0 to 3. attached(),
// comment() and redraws() are const and test the range themselves instead.
Terminal::Chart &Terminal::chart_at(int chart)
{
    if (chart < 0 || chart > 7) {
        throw std::logic_error("the simulated terminal has charts 0 to 7");
    }
    if (static_cast<std::size_t>(chart) >= charts_.size()) {
        charts_.resize(static_cast<std::size_t>(chart) + 1);
    }
    return charts_[static_cast<std::size_t>(chart)];
}

bool Terminal::attached(int chart) const
{
    return chart >= 0 && static_cast<std::size_t>(chart) < charts_.size() &&
           charts_[static_cast<std::size_t>(chart)].program != nullptr;
}

bool Terminal::attach(const Factory &make, int chart)
{
    Chart &c = chart_at(chart);
    if (c.program) {
        throw std::logic_error("one program at a time on a simulated chart");
    }
    // Stored before OnInit runs, because call() finds the program through its chart.
    c.program = make(*this);
    int code = INIT_SUCCEEDED;
    call(chart, [&] { code = c.program->OnInit(); });
    if (code != INIT_SUCCEEDED) {
        // A failed initialisation unloads the program, with OnDeinit told why.
        detach(REASON_INITFAILED, chart);
        return false;
    }
    return true;
}

void Terminal::detach(int reason, int chart)
{
    if (!attached(chart)) {
        return;
    }
    Chart &c = chart_at(chart);
    // OnDeinit runs while the program is still on its chart. The timer is cleared after it, so one
    // set in OnDeinit does not stay behind.
    call(chart, [&] { c.program->OnDeinit(reason); });
    c.program.reset();
    c.timer_seconds = 0;
    c.notifications_blocked = false;
}

// The program goes without OnDeinit, so whatever it would have tidied up there, such as the
// chart's comment, is left as it was.
void Terminal::unload_without_deinit(int chart)
{
    Chart &c = chart_at(chart);
    c.program.reset();
    c.timer_seconds = 0;
}

// The same program object gets OnDeinit and then OnInit, so its members keep their values, and a
// timer runs on unless a handler stops it. If OnInit fails, OnDeinit is called once more, with
// REASON_INITFAILED.
void Terminal::change_timeframe(int chart)
{
    if (!attached(chart)) {
        return;
    }
    Chart &c = chart_at(chart);
    call(chart, [&] { c.program->OnDeinit(REASON_CHARTCHANGE); });
    int code = INIT_SUCCEEDED;
    call(chart, [&] { code = c.program->OnInit(); });
    if (code != INIT_SUCCEEDED) {
        detach(REASON_INITFAILED, chart);
    }
}

void Terminal::flush_global_variables()
{
    // Emptied first, so that a name no longer among the live variables does not return after a
    // restart.
    saved_global_variables.clear();
    for (const auto &[name, variable] : global_variables) {
        if (!variable.temporary) {
            saved_global_variables[name] = variable.value;
        }
    }
}

// The order matters: OnDeinit may still write global variables, the flush then saves them, and
// die() throws the live ones away.
void Terminal::close()
{
    for (std::size_t chart = 0; chart < charts_.size(); ++chart) {
        detach(REASON_CLOSE, static_cast<int>(chart));
    }
    flush_global_variables();
    die();
}

// Ends everything at once, without OnDeinit. Global variables fall back to the last flush: a value
// set since then is lost, and temporary ones are gone.
void Terminal::die()
{
    charts_.clear();
    global_variables.clear();
    for (const auto &[name, value] : saved_global_variables) {
        global_variables[name] = {value, false};
    }
    // The server keeps working: what it fills while the terminal is down is there at the
    // next start.
    account_known_at_ = std::numeric_limits<long>::max();
}

void Terminal::start(long account_after_seconds)
{
    // Counted from the current second: with elapsed_ at 100, an argument of 5 sets the moment to
    // 105.
    account_known_at_ = elapsed_ + account_after_seconds;
}

void Terminal::run(long seconds, const std::function<void()> &each_second)
{
    for (long i = 0; i < seconds; ++i) {
        ++elapsed_;
        if (each_second) {
            each_second();
        }
        follow_quotes();
        std::vector<Delayed> due;
        std::vector<Delayed> later;
        for (Delayed &d : delayed_) {
            (d.due <= elapsed_ ? due : later).push_back(std::move(d));
        }
        delayed_.swap(later);
        if (!market_closed()) {
            last_quote_ = server_time();
        }
        std::erase_if(removing_, [&](const auto &removal) {
            if (removal.second > elapsed_) {
                return false;
            }
            std::erase_if(orders, [&](const Order &o) { return o.ticket == removal.first; });
            return true;
        });
        for (const Delayed &d : due) {
            std::erase_if(orders, [&](const Order &o) { return o.ticket == d.order; });
            if (!d.cancelled) {
                fill(d.request, d.order, d.volume);
            }
        }
        trigger_stops();
        for (std::size_t chart = 0; chart < charts_.size(); ++chart) {
            Chart &c = charts_[chart];
            if (c.program && c.timer_seconds > 0 && elapsed_ >= c.next_timer) {
                c.next_timer = elapsed_ + c.timer_seconds;
                call(static_cast<int>(chart), [&] { c.program->OnTimer(); });
            }
        }
    }
}

void Terminal::call(int chart, const std::function<void()> &handler)
{
    Program &program = *chart_at(chart).program;
    // The terminal's functions take no chart from the program and act on this one, so it must be
    // set before the handler runs.
    current_chart_ = chart;
    // An error code does not carry over from one event to the next.
    program._LastError = 0;
    handler();
    // The client's writes must never meet a file that the advisor holds.
    if (!program.files_.empty()) {
        throw std::logic_error("the program keeps a file open between events");
    }
}

std::string Terminal::comment(int chart) const
{
    return chart >= 0 && static_cast<std::size_t>(chart) < charts_.size()
               ? charts_[static_cast<std::size_t>(chart)].comment
               : std::string();
}

int Terminal::redraws(int chart) const
{
    return chart >= 0 && static_cast<std::size_t>(chart) < charts_.size()
               ? charts_[static_cast<std::size_t>(chart)].redraws
               : 0;
}

void Terminal::set_comment(const std::string &text)
{
    chart_at(current_chart_).comment = text;
}

void Terminal::redraw()
{
    chart_at(current_chart_).redraws++;
}

// The reference: at most 255 characters; no more than 2 calls a second and 10 a minute,
// and the function may be disabled for a program that calls it more often. Here it is,
// for as long as the program stays loaded.
int Terminal::send_notification(const std::string &text, std::size_t characters)
{
    Chart &c = chart_at(current_chart_);
    // Recorded before any test, so refused calls count towards the limits too.
    c.notification_calls.push_back(elapsed_);
    const auto within = [&](long seconds) {
        // The current call is included. within(1) covers the current second alone, where the third
        // call is too many; within(60) at second 100 covers 41 to 100, where the eleventh is.
        return std::count_if(c.notification_calls.begin(), c.notification_calls.end(),
                             [&](long at) { return at > elapsed_ - seconds; });
    };
    if (within(1) > 2 || within(60) > 10) {
        ++notification_calls_over_limit;
        c.notifications_blocked = true;
    }
    // Asked before the text and the settings, so a blocked program gets this code whatever it
    // sends.
    if (c.notifications_blocked) {
        return ERR_NOTIFICATION_TOO_FREQUENT;
    }
    if (characters == 0 || characters > 255) {
        return ERR_NOTIFICATION_WRONG_PARAMETER;
    }
    if (!notifications_enabled) {
        return ERR_NOTIFICATION_WRONG_SETTINGS;
    }
    if (notification_service_down) {
        return ERR_NOTIFICATION_SEND_FAILED;
    }
    notifications.push_back({elapsed_, current_chart_, text});
    return 0;
}

void Terminal::print(const std::string &line)
{
    log.push_back({elapsed_, current_chart_, line});
}

bool Terminal::set_timer(int seconds)
{
    // A refused period leaves a running timer as it was; an accepted one replaces it and counts
    // from now.
    if (seconds < 1) {
        return false;
    }
    Chart &c = chart_at(current_chart_);
    c.timer_seconds = seconds;
    c.next_timer = elapsed_ + seconds;
    return true;
}

void Terminal::kill_timer()
{
    chart_at(current_chart_).timer_seconds = 0;
}

void Terminal::follow_quotes()
{
    while (!quotes.empty() && quotes.front().at <= elapsed_) {
        symbol.bid = quotes.front().bid;
        symbol.ask = quotes.front().ask;
        quotes.erase(quotes.begin());
    }
}

// A long closes at the bid, a short at the ask: its stop loss or take profit is reached
// when that price reaches it, and the server closes it at the market.
void Terminal::trigger_stops()
{
    if (market_closed()) {
        return;
    }
    for (std::size_t i = 0; i < positions.size();) {
        const Position p = positions[i];
        const double close = p.is_long ? symbol.bid : symbol.ask;
        const bool at_sl = p.sl > 0.0 && (p.is_long ? close <= p.sl + 1e-9 : close >= p.sl - 1e-9);
        const bool at_tp = p.tp > 0.0 && (p.is_long ? close >= p.tp - 1e-9 : close <= p.tp + 1e-9);
        if (!at_sl && !at_tp) {
            ++i;
            continue;
        }
        add_deal(next_ticket_++, !p.is_long, DEAL_ENTRY_OUT, p.magic,
                 at_sl ? DEAL_REASON_SL : DEAL_REASON_TP, p.ticket, p.volume, profit(p));
        positions.erase(positions.begin() + static_cast<long>(i));
    }
}

double Terminal::profit(const Position &position, double volume) const
{
    const double lots = volume < 0.0 ? position.volume : volume;
    const double close = position.is_long ? symbol.bid : symbol.ask;
    const double ticks =
        (position.is_long ? close - position.price_open : position.price_open - close) /
        symbol.tick_size;
    return money(ticks * (ticks < 0.0 ? symbol.tick_value_loss : symbol.tick_value) * lots);
}

void Terminal::add_deal(ulong order, bool buy, ENUM_DEAL_ENTRY entry, long magic,
                        ENUM_DEAL_REASON reason, ulong position_id, double volume, double profit)
{
    deals.push_back({next_deal_++, order, server_time(), buy, entry, magic, reason, position_id,
                     booked(volume), buy ? symbol.ask : symbol.bid, profit, symbol.name});
    account.balance = money(account.balance + profit);
}

// Combines the symbol's flags with what its execution mode adds. A symbol that flags only
// Immediate or Cancel gets Return as well under exchange execution, and Fill or Kill as well under
// instant execution.
int Terminal::symbol_fillings() const
{
    int fillings = 0;
    if ((symbol.filling_flags & SYMBOL_FILLING_FOK) != 0) {
        fillings |= bit(ORDER_FILLING_FOK);
    }
    if ((symbol.filling_flags & SYMBOL_FILLING_IOC) != 0) {
        fillings |= bit(ORDER_FILLING_IOC);
    }
    // Market orders: Return only on exchange execution; request and instant execution
    // fill them whole or not at all.
    if (symbol.execution == SYMBOL_TRADE_EXECUTION_EXCHANGE) {
        fillings |= bit(ORDER_FILLING_RETURN);
    }
    if (symbol.execution == SYMBOL_TRADE_EXECUTION_REQUEST ||
        symbol.execution == SYMBOL_TRADE_EXECUTION_INSTANT) {
        fillings |= bit(ORDER_FILLING_FOK);
    }
    return fillings;
}

uint Terminal::check_request(const MqlTradeRequest &request) const
{
    const double steps = request.volume / symbol.volume_step;
    if (request.volume < symbol.volume_min - 1e-9 || request.volume > symbol.volume_max + 1e-9 ||
        std::fabs(steps - std::round(steps)) > 1e-7) {
        return TRADE_RETCODE_INVALID_VOLUME;
    }
    const bool buy = request.type == ORDER_TYPE_BUY;
    const bool opening = request.position == 0;
    switch (symbol.trade_mode) {
    case SYMBOL_TRADE_MODE_DISABLED:
        return TRADE_RETCODE_TRADE_DISABLED;
    case SYMBOL_TRADE_MODE_CLOSEONLY:
        if (opening) {
            return TRADE_RETCODE_CLOSE_ONLY;
        }
        break;
    case SYMBOL_TRADE_MODE_LONGONLY:
        if (opening && !buy) {
            return TRADE_RETCODE_LONG_ONLY;
        }
        break;
    case SYMBOL_TRADE_MODE_SHORTONLY:
        if (opening && buy) {
            return TRADE_RETCODE_SHORT_ONLY;
        }
        break;
    case SYMBOL_TRADE_MODE_FULL:
        break;
    }
    if (opening && (request.sl != 0.0 || request.tp != 0.0)) {
        // The server checks that a market order carries no stops under market execution;
        // the reference lists none for exchange execution either.
        if (symbol.execution == SYMBOL_TRADE_EXECUTION_MARKET ||
            symbol.execution == SYMBOL_TRADE_EXECUTION_EXCHANGE ||
            !stops_valid(buy, request.sl, request.tp)) {
            return TRADE_RETCODE_INVALID_STOPS;
        }
    }
    if (!opening) {
        const auto position =
            std::find_if(positions.begin(), positions.end(),
                         [&](const Position &p) { return p.ticket == request.position; });
        if (position == positions.end()) {
            return TRADE_RETCODE_POSITION_CLOSED;
        }
        if (position->symbol != utf8_of(request.symbol) || position->is_long == buy) {
            return TRADE_RETCODE_INVALID;
        }
        if (request.volume > position->volume + 1e-9) {
            return TRADE_RETCODE_INVALID_CLOSE_VOLUME;
        }
    }
    return 0;
}

// Stops at the symbol's digits and on its ticks, on the side of the price where they close the
// position (a long closes at the bid, a short at the ask), and at least the stops level from it.
bool Terminal::stops_valid(bool is_long, double sl, double tp) const
{
    const double level = static_cast<double>(symbol.stops_level) * symbol.point - 1e-9;
    const double close = is_long ? symbol.bid : symbol.ask;
    if (!at_digits(sl, symbol.digits) || !at_digits(tp, symbol.digits) ||
        !on_ticks(sl, symbol.tick_size) || !on_ticks(tp, symbol.tick_size) || sl < 0.0 ||
        tp < 0.0) {
        return false;
    }
    const double sl_distance = is_long ? close - sl : sl - close;
    const double tp_distance = is_long ? tp - close : close - tp;
    return (sl == 0.0 || (sl_distance > 0.0 && sl_distance >= level)) &&
           (tp == 0.0 || (tp_distance > 0.0 && tp_distance >= level));
}

// Closed outside the sessions the symbol lists, and in a closure within them.
bool Terminal::market_closed() const
{
    const long now = static_cast<long>(server_time());
    // The 4 makes Sunday 0: day 0 gives 4, a Thursday, and day 3 gives 7 % 7 = 0.
    const long day = ((now / 86400) + 4) % 7; // 1970.01.01 was a Thursday
    const long second = now % 86400;
    const std::vector<Session> &today = symbol.sessions[static_cast<std::size_t>(day)];
    // The end is not part of a session: from 3600 to 7200, second 3600 is open and 7200 is closed.
    // A day without sessions is closed throughout.
    const bool listed_open = std::any_of(today.begin(), today.end(), [&](const Session &s) {
        return s.from <= second && second < s.to;
    });
    return !listed_open || std::any_of(closures.begin(), closures.end(), [&](const Closure &c) {
        return c.from <= server_time() && server_time() < c.to;
    });
}

Answer Terminal::next_answer()
{
    Answer answer;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    return answer;
}

// TRADE_ACTION_SLTP: the stop loss and take profit of the position named, 0 for none.
bool Terminal::modify_stops(const MqlTradeRequest &request, MqlTradeResult &result)
{
    SentRequest sent{elapsed_,
                     request.action,
                     0,
                     symbol.name,
                     false,
                     0.0,
                     request.position,
                     request.type_filling,
                     request.magic,
                     0,
                     request.sl,
                     request.tp};
    const auto position = std::find_if(positions.begin(), positions.end(), [&](const Position &p) {
        return p.ticket == request.position;
    });
    uint code = 0;
    if (utf8_of(request.symbol) != symbol.name) {
        code = TRADE_RETCODE_INVALID;
    } else if (position == positions.end()) {
        code = TRADE_RETCODE_POSITION_CLOSED;
    } else if (position->sl == request.sl && position->tp == request.tp) {
        code = TRADE_RETCODE_NO_CHANGES;
    } else if (!stops_valid(position->is_long, request.sl, request.tp)) {
        code = TRADE_RETCODE_INVALID_STOPS;
    } else if (market_closed()) {
        code = TRADE_RETCODE_MARKET_CLOSED;
    } else {
        code = next_answer().retcode;
        if (code == TRADE_RETCODE_DONE) {
            position->sl = request.sl;
            position->tp = request.tp;
        }
    }
    sent.retcode = code;
    requests.push_back(sent);
    result.retcode = code;
    return code == TRADE_RETCODE_DONE;
}

// TRADE_ACTION_REMOVE: the order named goes, with what was still to be filled of it.
bool Terminal::remove_order(const MqlTradeRequest &request, MqlTradeResult &result)
{
    SentRequest sent{elapsed_,
                     request.action,
                     request.order,
                     symbol.name,
                     false,
                     0.0,
                     0,
                     request.type_filling,
                     request.magic,
                     0};
    const auto order = std::find_if(orders.begin(), orders.end(),
                                    [&](const Order &o) { return o.ticket == request.order; });
    uint code = TRADE_RETCODE_INVALID_ORDER;
    if (removing_.count(request.order) != 0) {
        code = TRADE_RETCODE_LOCKED;
    } else if (order != orders.end()) {
        const Answer answer = next_answer();
        code = answer.retcode;
        if (code == TRADE_RETCODE_DONE) {
            std::erase_if(delayed_, [&](const Delayed &d) { return d.order == request.order; });
            if (answer.order_goes_after > 0) {
                removing_[request.order] = elapsed_ + answer.order_goes_after;
            } else {
                orders.erase(order);
            }
        }
    }
    sent.retcode = code;
    requests.push_back(sent);
    result.retcode = code;
    result.order = request.order;
    return code == TRADE_RETCODE_DONE;
}

bool Terminal::order_send(const MqlTradeRequest &request, MqlTradeResult &result)
{
    result = {};
    result.bid = symbol.bid;
    result.ask = symbol.ask;
    // The terminal itself refuses while Algo Trading is off; nothing reaches the server.
    if (!algo_trading || !program_trade_allowed) {
        result.retcode = TRADE_RETCODE_CLIENT_DISABLES_AT;
        return false;
    }
    if (!account_known()) {
        throw std::logic_error("OrderSend before the terminal is connected to the account");
    }
    if (request.action == TRADE_ACTION_REMOVE) {
        return remove_order(request, result);
    }
    if (request.action == TRADE_ACTION_SLTP) {
        return modify_stops(request, result);
    }
    if (request.action != TRADE_ACTION_DEAL) {
        throw std::logic_error("the simulated server takes market deals, stops and removals only");
    }
    if (utf8_of(request.symbol) != symbol.name ||
        (request.type != ORDER_TYPE_BUY && request.type != ORDER_TYPE_SELL) ||
        !(request.volume > 0.0)) {
        result.retcode = TRADE_RETCODE_INVALID;
        return false;
    }
    SentRequest sent{elapsed_,
                     request.action,
                     0,
                     symbol.name,
                     request.type == ORDER_TYPE_BUY,
                     request.volume,
                     request.position,
                     request.type_filling,
                     request.magic,
                     0,
                     request.sl,
                     request.tp};
    uint code = 0;
    if ((bit(request.type_filling) & server_fillings.value_or(symbol_fillings())) == 0) {
        code = TRADE_RETCODE_INVALID_FILL;
    } else {
        code = check_request(request);
    }
    if (code == 0 && market_closed()) {
        code = TRADE_RETCODE_MARKET_CLOSED;
    }
    const datetime now = server_time();
    for (const Storm &storm : storms) {
        if (code == 0 && storm.from <= now && now < storm.to && !storm.codes.empty()) {
            code = storm.codes[storm_answers_++ % storm.codes.size()];
        }
    }
    Answer answer;
    if (code == 0) {
        answer = next_answer();
        code = answer.retcode;
    }
    sent.retcode = code;
    requests.push_back(sent);
    result.retcode = code;
    if (code == 0 && answer.lost_but_done_after >= 0) {
        delayed_.push_back({request, next_ticket_++, request.volume, false,
                            elapsed_ + answer.lost_but_done_after});
        return false;
    }
    if (code != TRADE_RETCODE_DONE && code != TRADE_RETCODE_PLACED &&
        code != TRADE_RETCODE_DONE_PARTIAL) {
        return false;
    }
    if (code == TRADE_RETCODE_DONE_PARTIAL && request.type_filling == ORDER_FILLING_FOK) {
        throw std::logic_error("Fill or Kill never fills in part");
    }
    const ulong ticket = next_ticket_++;
    const double volume = code == TRADE_RETCODE_DONE_PARTIAL ? answer.filled : request.volume;
    result.order = ticket;
    result.volume = volume;
    if (code == TRADE_RETCODE_PLACED) {
        orders.push_back({ticket, symbol.name, request.type == ORDER_TYPE_BUY, volume,
                          static_cast<long>(request.magic)});
        delayed_.push_back({request, ticket, volume, answer.cancelled_later, elapsed_ + 1});
        return true;
    }
    // The reference: the deal's price, confirmed by the broker; a placed order has none yet.
    result.price = request.type == ORDER_TYPE_BUY ? symbol.ask : symbol.bid;
    result.deal = next_deal_;
    if (answer.shows_later) {
        delayed_.push_back({request, ticket, volume, false, elapsed_ + 1});
    } else {
        fill(request, ticket, volume);
    }
    // Immediate or Cancel drops the rest of a partial fill; Return leaves it working.
    if (code == TRADE_RETCODE_DONE_PARTIAL && request.type_filling == ORDER_FILLING_RETURN) {
        const double rest = booked(request.volume - volume);
        orders.push_back({ticket, symbol.name, request.type == ORDER_TYPE_BUY, rest,
                          static_cast<long>(request.magic)});
        const long due = answer.rest_fills_after < 0 ? std::numeric_limits<long>::max()
                                                     : elapsed_ + answer.rest_fills_after;
        delayed_.push_back({request, ticket, rest, false, due});
    }
    return true;
}

void Terminal::fill(const MqlTradeRequest &request, ulong ticket, double volume)
{
    const bool buy = request.type == ORDER_TYPE_BUY;
    const double price = buy ? symbol.ask : symbol.bid;
    const long magic = static_cast<long>(request.magic);
    auto position = positions.end();
    if (request.position != 0) {
        position = std::find_if(positions.begin(), positions.end(),
                                [&](const Position &p) { return p.ticket == request.position; });
    } else if (is_netting(account)) {
        position = std::find_if(positions.begin(), positions.end(),
                                [&](const Position &p) { return p.symbol == symbol.name; });
    } else {
        // Hedging: the deals of one order make one position, named by the order's ticket.
        position = std::find_if(positions.begin(), positions.end(),
                                [&](const Position &p) { return p.ticket == ticket; });
    }
    if (position == positions.end()) {
        if (request.position == 0) {
            positions.push_back(
                {ticket, symbol.name, buy, booked(volume), magic, price, request.sl, request.tp});
            add_deal(ticket, buy, DEAL_ENTRY_IN, magic, DEAL_REASON_EXPERT, ticket, volume, 0.0);
        }
        return;
    }
    const ulong id = position->ticket;
    if (position->is_long == buy) {
        const double total = position->volume + volume;
        position->price_open = (position->price_open * position->volume + price * volume) / total;
        position->volume = booked(total);
        add_deal(ticket, buy, DEAL_ENTRY_IN, magic, DEAL_REASON_EXPERT, id, volume, 0.0);
    } else if (same_volume(position->volume, volume)) {
        const double made = profit(*position);
        positions.erase(position);
        add_deal(ticket, buy, DEAL_ENTRY_OUT, magic, DEAL_REASON_EXPERT, id, volume, made);
    } else if (position->volume > volume) {
        const double made = profit(*position, volume);
        position->volume = booked(position->volume - volume);
        add_deal(ticket, buy, DEAL_ENTRY_OUT, magic, DEAL_REASON_EXPERT, id, volume, made);
    } else {
        // Netting: a deal larger than the position turns it round.
        const double made = profit(*position);
        position->is_long = buy;
        position->volume = booked(volume - position->volume);
        position->price_open = price;
        position->sl = 0.0;
        position->tp = 0.0;
        add_deal(ticket, buy, DEAL_ENTRY_INOUT, magic, DEAL_REASON_EXPERT, id, volume, made);
    }
}

// Tries a market deal without changing any state or using up an answer. Market hours, storms and
// server_fillings are not asked, so a pass here does not promise that order_send() accepts.
bool Terminal::order_check(const MqlTradeRequest &request, MqlTradeCheckResult &result) const
{
    result = {};
    result.balance = account.balance;
    result.equity = account.balance;
    result.margin_free = account.margin_free;
    uint code = 0;
    if (utf8_of(request.symbol) != symbol.name || request.action != TRADE_ACTION_DEAL) {
        code = TRADE_RETCODE_INVALID;
    } else if ((bit(request.type_filling) & symbol_fillings()) == 0) {
        code = TRADE_RETCODE_INVALID_FILL;
    } else {
        code = check_request(request);
    }
    // Margin is needed for openings only. With 0.5 lots at 1000 a lot, 500 is needed: free margin
    // of 400 leaves -100 and is refused, while exactly 500 leaves 0 and passes.
    if (code == 0 && request.position == 0) {
        result.margin = request.volume * symbol.margin_per_lot;
        result.margin_free = account.margin_free - result.margin;
        if (result.margin_free < 0) {
            code = TRADE_RETCODE_NO_MONEY;
        }
    }
    result.retcode = code;
    result.comment = "Done";
    if (code != 0) {
        result.comment = "Rejected";
    }
    return code == 0;
}

} // namespace mql5
