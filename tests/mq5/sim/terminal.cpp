#include "terminal.h"

#include "program.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace mql5 {

namespace {

// Volumes are kept to this many decimals, as the server books them.
double booked(double volume)
{
    return std::round(volume * 1e8) / 1e8;
}

bool same_volume(double a, double b)
{
    return std::fabs(a - b) < 1e-9;
}

int bit(ENUM_ORDER_TYPE_FILLING filling)
{
    return 1 << filling;
}

bool is_netting(const AccountSpec &account)
{
    return account.margin_mode != ACCOUNT_MARGIN_MODE_RETAIL_HEDGING;
}

} // namespace

Terminal::Terminal(std::filesystem::path common_folder, datetime start)
    : common_folder_(std::move(common_folder))
    , start_(start)
{}

Terminal::~Terminal() = default;

bool Terminal::attach(const Factory &make)
{
    if (program_) {
        throw std::logic_error("one program at a time on the simulated chart");
    }
    program_ = make(*this);
    int code = INIT_SUCCEEDED;
    call([&] { code = program_->OnInit(); });
    if (code != INIT_SUCCEEDED) {
        // A failed initialisation unloads the program, with OnDeinit told why.
        detach(REASON_INITFAILED);
        return false;
    }
    return true;
}

void Terminal::detach(int reason)
{
    if (!program_) {
        return;
    }
    call([&] { program_->OnDeinit(reason); });
    program_.reset();
    timer_seconds_ = 0;
}

void Terminal::change_timeframe()
{
    if (!program_) {
        return;
    }
    call([&] { program_->OnDeinit(REASON_CHARTCHANGE); });
    int code = INIT_SUCCEEDED;
    call([&] { code = program_->OnInit(); });
    if (code != INIT_SUCCEEDED) {
        detach(REASON_INITFAILED);
    }
}

void Terminal::run(long seconds, const std::function<void()> &each_second)
{
    for (long i = 0; i < seconds; ++i) {
        ++elapsed_;
        if (each_second) {
            each_second();
        }
        std::vector<Delayed> due;
        due.swap(delayed_);
        for (const Delayed &d : due) {
            std::erase_if(orders, [&](const Order &o) { return o.ticket == d.order; });
            if (!d.cancelled) {
                fill(d.request, d.order, d.volume);
            }
        }
        if (program_ && timer_seconds_ > 0 && elapsed_ >= next_timer_) {
            next_timer_ = elapsed_ + timer_seconds_;
            call([&] { program_->OnTimer(); });
        }
    }
}

void Terminal::call(const std::function<void()> &handler)
{
    program_->_LastError = 0;
    handler();
    // The client's writes must never meet a file that the advisor holds.
    if (!program_->files_.empty()) {
        throw std::logic_error("the program keeps a file open between events");
    }
}

void Terminal::print(const std::string &line)
{
    log.push_back({elapsed_, line});
}

bool Terminal::set_timer(int seconds)
{
    if (seconds < 1) {
        return false;
    }
    timer_seconds_ = seconds;
    next_timer_ = elapsed_ + seconds;
    return true;
}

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
    if (request.action != TRADE_ACTION_DEAL) {
        throw std::logic_error("the simulated server takes market deals only");
    }
    if (utf8_of(request.symbol) != symbol.name ||
        (request.type != ORDER_TYPE_BUY && request.type != ORDER_TYPE_SELL) ||
        !(request.volume > 0.0)) {
        result.retcode = TRADE_RETCODE_INVALID;
        return false;
    }
    SentRequest sent{elapsed_,
                     symbol.name,
                     request.type == ORDER_TYPE_BUY,
                     request.volume,
                     request.position,
                     request.type_filling,
                     request.magic,
                     0};
    uint code = 0;
    if ((bit(request.type_filling) & server_fillings.value_or(symbol_fillings())) == 0) {
        code = TRADE_RETCODE_INVALID_FILL;
    } else {
        code = check_request(request);
    }
    Answer answer;
    if (code == 0) {
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        code = answer.retcode;
    }
    sent.retcode = code;
    requests.push_back(sent);
    result.retcode = code;
    if (code != TRADE_RETCODE_DONE && code != TRADE_RETCODE_PLACED &&
        code != TRADE_RETCODE_DONE_PARTIAL) {
        return false;
    }
    const ulong ticket = next_ticket_++;
    const double volume = code == TRADE_RETCODE_DONE_PARTIAL ? answer.filled : request.volume;
    result.order = ticket;
    result.volume = volume;
    result.price = request.type == ORDER_TYPE_BUY ? symbol.ask : symbol.bid;
    if (code == TRADE_RETCODE_PLACED) {
        orders.push_back({ticket, symbol.name, request.type == ORDER_TYPE_BUY, volume,
                          static_cast<long>(request.magic)});
        delayed_.push_back({request, ticket, volume, answer.cancelled_later});
        return true;
    }
    result.deal = next_deal_++;
    if (answer.shows_later) {
        delayed_.push_back({request, ticket, volume, false});
    } else {
        fill(request, ticket, volume);
    }
    return true;
}

void Terminal::fill(const MqlTradeRequest &request, ulong ticket, double volume)
{
    const bool buy = request.type == ORDER_TYPE_BUY;
    auto position = positions.end();
    if (request.position != 0) {
        position = std::find_if(positions.begin(), positions.end(),
                                [&](const Position &p) { return p.ticket == request.position; });
    } else if (is_netting(account)) {
        position = std::find_if(positions.begin(), positions.end(),
                                [&](const Position &p) { return p.symbol == symbol.name; });
    }
    if (position == positions.end()) {
        if (request.position == 0) {
            positions.push_back(
                {ticket, symbol.name, buy, booked(volume), static_cast<long>(request.magic)});
        }
        return;
    }
    if (position->is_long == buy) {
        position->volume = booked(position->volume + volume);
    } else if (same_volume(position->volume, volume)) {
        positions.erase(position);
    } else if (position->volume > volume) {
        position->volume = booked(position->volume - volume);
    } else {
        // Netting: a deal larger than the position turns it round.
        position->is_long = buy;
        position->volume = booked(volume - position->volume);
    }
}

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
