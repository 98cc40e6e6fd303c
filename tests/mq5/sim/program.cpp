#include "program.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fs = std::filesystem;

namespace mql5 {

namespace {

inline constexpr int ERR_GLOBALVARIABLE_NOT_FOUND = 4501;
// The reference's limit on the name of a terminal global variable.
inline constexpr std::size_t GLOBAL_NAME_MAX = 63;

// PositionGetTicket and OrderGetTicket: the position or order at `index` is selected as a
// copy, which the Get functions then read until the next selection; 0 and nothing
// selected for an index outside the list.
template<typename T>
ulong select_at(std::optional<T> &selection, const std::vector<T> &all, int index)
{
    selection.reset();
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) {
        return 0;
    }
    // The copy does not follow the list: a fill that shrinks or closes the position afterwards
    // stays unseen until it is selected again.
    selection = all[static_cast<std::size_t>(index)];
    return selection->ticket;
}

// Throws under the caller's name when nothing is selected. The reference points into the optional,
// so it holds only until the next selection.
template<typename T> const T &selected(const std::optional<T> &selection, const char *function)
{
    if (!selection) {
        throw std::logic_error(std::string(function) + " without a selected position or order");
    }
    return *selection;
}

} // namespace

// The terminal is kept by reference and must outlive the program. No event handler runs here;
// Terminal::attach calls OnInit once the program is on its chart.
Program::Program(Terminal &terminal)
    : _Symbol(string_of_utf8(terminal.symbol.name))
    , terminal_(terminal)
{}

Program::~Program() = default;

int Program::TerminalInfoInteger(ENUM_TERMINAL_INFO_INTEGER property) const
{
    switch (property) {
    case TERMINAL_CONNECTED:
        // The same test empties positions() and orders(), so a program that reads 0 here also
        // finds both lists empty.
        return terminal_.account_known() ? 1 : 0;
    case TERMINAL_TRADE_ALLOWED:
        return terminal_.algo_trading ? 1 : 0;
    case TERMINAL_NOTIFICATIONS_ENABLED:
        return terminal_.notifications_enabled ? 1 : 0;
    }
    throw std::logic_error("TerminalInfoInteger: property not simulated");
}

string Program::TerminalInfoString(ENUM_TERMINAL_INFO_STRING property) const
{
    if (property == TERMINAL_COMMONDATA_PATH) {
        return string_of_utf8(terminal_.common_path_shown);
    }
    throw std::logic_error("TerminalInfoString: property not simulated");
}

int Program::MQLInfoInteger(ENUM_MQL_INFO_INTEGER property) const
{
    // The program's own permission, apart from the switch behind TERMINAL_TRADE_ALLOWED;
    // Terminal::order_send refuses when either is off.
    if (property == MQL_TRADE_ALLOWED) {
        return terminal_.program_trade_allowed ? 1 : 0;
    }
    throw std::logic_error("MQLInfoInteger: property not simulated");
}

long Program::AccountInfoInteger(ENUM_ACCOUNT_INFO_INTEGER property) const
{
    const AccountSpec &account = terminal_.account;
    if (!terminal_.account_known()) {
        // Not connected yet: no login, and a margin mode that is not yet the account's.
        switch (property) {
        case ACCOUNT_LOGIN:
            return 0;
        case ACCOUNT_MARGIN_MODE:
            // A hedging account reads as netting until then, so a mode remembered from OnInit may
            // have to be read again after the connection.
            return ACCOUNT_MARGIN_MODE_RETAIL_NETTING;
        default:
            return 0;
        }
    }
    switch (property) {
    case ACCOUNT_LOGIN:
        return account.login;
    case ACCOUNT_TRADE_ALLOWED:
        return account.trade_allowed ? 1 : 0;
    case ACCOUNT_TRADE_EXPERT:
        return account.trade_expert ? 1 : 0;
    case ACCOUNT_MARGIN_MODE:
        return account.margin_mode;
    }
    throw std::logic_error("AccountInfoInteger: property not simulated");
}

double Program::AccountInfoDouble(ENUM_ACCOUNT_INFO_DOUBLE property) const
{
    if (!terminal_.account_known()) {
        return 0.0;
    }
    switch (property) {
    case ACCOUNT_BALANCE:
        return terminal_.account.balance;
    case ACCOUNT_MARGIN_FREE:
        return terminal_.account.margin_free;
    }
    throw std::logic_error("AccountInfoDouble: property not simulated");
}

string Program::AccountInfoString(ENUM_ACCOUNT_INFO_STRING property) const
{
    if (property == ACCOUNT_CURRENCY) {
        return string_of_utf8(terminal_.account_known() ? terminal_.account.currency : "");
    }
    throw std::logic_error("AccountInfoString: property not simulated");
}

void Program::check_symbol(const string &name) const
{
    if (utf8_of(name) != terminal_.symbol.name) {
        throw std::logic_error("the simulated terminal has one symbol, the chart's");
    }
}

long Program::SymbolInfoInteger(const string &name, ENUM_SYMBOL_INFO_INTEGER property) const
{
    check_symbol(name);
    const SymbolSpec &symbol = terminal_.symbol;
    switch (property) {
    case SYMBOL_DIGITS:
        return symbol.digits;
    case SYMBOL_SPREAD:
        return std::lround((symbol.ask - symbol.bid) / symbol.point);
    case SYMBOL_TRADE_STOPS_LEVEL:
        return symbol.stops_level;
    case SYMBOL_TRADE_MODE:
        return symbol.trade_mode;
    case SYMBOL_TRADE_EXEMODE:
        return symbol.execution;
    case SYMBOL_FILLING_MODE:
        return symbol.filling_flags;
    case SYMBOL_TIME:
        return static_cast<long>(terminal_.last_quote());
    }
    throw std::logic_error("SymbolInfoInteger: property not simulated");
}

double Program::SymbolInfoDouble(const string &name, ENUM_SYMBOL_INFO_DOUBLE property) const
{
    check_symbol(name);
    const SymbolSpec &symbol = terminal_.symbol;
    switch (property) {
    case SYMBOL_BID:
        return symbol.bid;
    case SYMBOL_ASK:
        return symbol.ask;
    case SYMBOL_VOLUME_MIN:
        return symbol.volume_min;
    case SYMBOL_VOLUME_MAX:
        return symbol.volume_max;
    case SYMBOL_VOLUME_STEP:
        return symbol.volume_step;
    case SYMBOL_POINT:
        return symbol.point;
    case SYMBOL_TRADE_TICK_VALUE:
        return symbol.tick_value;
    case SYMBOL_TRADE_TICK_VALUE_LOSS:
        return symbol.tick_value_loss;
    case SYMBOL_TRADE_TICK_SIZE:
        return symbol.tick_size;
    }
    throw std::logic_error("SymbolInfoDouble: property not simulated");
}

bool Program::SymbolInfoSessionTrade(const string &name, ENUM_DAY_OF_WEEK day_of_week,
                                     uint session_index, datetime &from, datetime &to) const
{
    check_symbol(name);
    // Sunday is 0, the same index that Terminal::market_closed works out for the current day.
    const int day = day_of_week - SUNDAY;
    if (day < 0 || day > 6) {
        throw std::logic_error("SymbolInfoSessionTrade: not a day of the week");
    }
    const std::vector<Session> &sessions = terminal_.symbol.sessions[static_cast<std::size_t>(day)];
    // A program lists a day's sessions by counting up from 0 until it gets false: with two
    // sessions, 0 and 1 give true and 2 gives false, leaving from and to as they were.
    if (session_index >= sessions.size()) {
        return false;
    }
    from = sessions[session_index].from;
    to = sessions[session_index].to;
    return true;
}

// The result is a reference, so the empty answer needs an object that outlives the call, the
// member no_positions_. PositionsTotal and PositionGetTicket both come through here and so agree
// on the list.
const std::vector<Position> &Program::positions() const
{
    return terminal_.account_known() ? terminal_.positions : no_positions_;
}

const std::vector<Order> &Program::orders() const
{
    return terminal_.account_known() ? terminal_.orders : no_orders_;
}

ulong Program::PositionGetTicket(int index)
{
    return select_at(selected_position_, positions(), index);
}

bool Program::PositionSelectByTicket(ulong ticket)
{
    selected_position_.reset();
    for (const Position &position : positions()) {
        if (position.ticket == ticket) {
            selected_position_ = position;
            return true;
        }
    }
    return false;
}

long Program::PositionGetInteger(ENUM_POSITION_PROPERTY_INTEGER property) const
{
    const Position &position = selected(selected_position_, __func__);
    switch (property) {
    case POSITION_TICKET:
    case POSITION_IDENTIFIER:
        return static_cast<long>(position.ticket);
    case POSITION_TYPE:
        return position.is_long ? POSITION_TYPE_BUY : POSITION_TYPE_SELL;
    case POSITION_MAGIC:
        return position.magic;
    }
    throw std::logic_error("PositionGetInteger: property not simulated");
}

double Program::PositionGetDouble(ENUM_POSITION_PROPERTY_DOUBLE property) const
{
    const Position &position = selected(selected_position_, __func__);
    switch (property) {
    case POSITION_VOLUME:
        return position.volume;
    case POSITION_PRICE_OPEN:
        return position.price_open;
    case POSITION_SL:
        return position.sl;
    case POSITION_TP:
        return position.tp;
    case POSITION_PROFIT:
        return terminal_.profit(position);
    case POSITION_SWAP:
        return 0.0;
    }
    throw std::logic_error("PositionGetDouble: property not simulated");
}

string Program::PositionGetString(ENUM_POSITION_PROPERTY_STRING property) const
{
    const Position &position = selected(selected_position_, __func__);
    if (property == POSITION_SYMBOL) {
        return string_of_utf8(position.symbol);
    }
    throw std::logic_error("PositionGetString: property not simulated");
}

// Orders have a selection of their own: choosing one leaves the selected position in place.
ulong Program::OrderGetTicket(int index)
{
    return select_at(selected_order_, orders(), index);
}

long Program::OrderGetInteger(ENUM_ORDER_PROPERTY_INTEGER property) const
{
    const Order &order = selected(selected_order_, __func__);
    switch (property) {
    case ORDER_TICKET:
        return static_cast<long>(order.ticket);
    case ORDER_TYPE:
        return order.is_buy ? ORDER_TYPE_BUY : ORDER_TYPE_SELL;
    case ORDER_MAGIC:
        return order.magic;
    }
    throw std::logic_error("OrderGetInteger: property not simulated");
}

string Program::OrderGetString(ENUM_ORDER_PROPERTY_STRING property) const
{
    const Order &order = selected(selected_order_, __func__);
    if (property == ORDER_SYMBOL) {
        return string_of_utf8(order.symbol);
    }
    throw std::logic_error("OrderGetString: property not simulated");
}

bool Program::HistorySelect(datetime from_date, datetime to_date)
{
    history_.emplace();
    if (!terminal_.account_known()) {
        return true;
    }
    for (const Deal &deal : terminal_.deals) {
        if (from_date <= deal.time && deal.time <= to_date) {
            history_->push_back(deal);
        }
    }
    return true;
}

bool Program::HistorySelectByPosition(long position_id)
{
    history_.emplace();
    if (!terminal_.account_known()) {
        return true;
    }
    for (const Deal &deal : terminal_.deals) {
        if (static_cast<long>(deal.position_id) == position_id) {
            history_->push_back(deal);
        }
    }
    return true;
}

int Program::HistoryDealsTotal() const
{
    if (!history_) {
        throw std::logic_error("HistoryDealsTotal before HistorySelect");
    }
    return static_cast<int>(history_->size());
}

ulong Program::HistoryDealGetTicket(int index) const
{
    if (index < 0 || index >= HistoryDealsTotal()) {
        return 0;
    }
    return (*history_)[static_cast<std::size_t>(index)].ticket;
}

const Deal &Program::history_deal(ulong ticket, const char *function) const
{
    if (!history_) {
        throw std::logic_error(std::string(function) + " before HistorySelect");
    }
    const auto found = std::find_if(history_->begin(), history_->end(),
                                    [&](const Deal &deal) { return deal.ticket == ticket; });
    if (found == history_->end()) {
        throw std::logic_error(std::string(function) + ": a deal the selection does not hold");
    }
    return *found;
}

long Program::HistoryDealGetInteger(ulong ticket, ENUM_DEAL_PROPERTY_INTEGER property) const
{
    const Deal &deal = history_deal(ticket, __func__);
    switch (property) {
    case DEAL_TICKET:
        return static_cast<long>(deal.ticket);
    case DEAL_ORDER:
        return static_cast<long>(deal.order);
    case DEAL_TIME:
        return static_cast<long>(deal.time);
    case DEAL_TYPE:
        return deal.buy ? DEAL_TYPE_BUY : DEAL_TYPE_SELL;
    case DEAL_ENTRY:
        return deal.entry;
    case DEAL_MAGIC:
        return deal.magic;
    case DEAL_REASON:
        return deal.reason;
    case DEAL_POSITION_ID:
        return static_cast<long>(deal.position_id);
    }
    throw std::logic_error("HistoryDealGetInteger: property not simulated");
}

double Program::HistoryDealGetDouble(ulong ticket, ENUM_DEAL_PROPERTY_DOUBLE property) const
{
    const Deal &deal = history_deal(ticket, __func__);
    switch (property) {
    case DEAL_VOLUME:
        return deal.volume;
    case DEAL_PRICE:
        return deal.price;
    case DEAL_PROFIT:
        return deal.profit;
    case DEAL_COMMISSION:
    case DEAL_SWAP:
    case DEAL_FEE:
        return 0.0;
    }
    throw std::logic_error("HistoryDealGetDouble: property not simulated");
}

string Program::HistoryDealGetString(ulong ticket, ENUM_DEAL_PROPERTY_STRING property) const
{
    const Deal &deal = history_deal(ticket, __func__);
    if (property == DEAL_SYMBOL) {
        return string_of_utf8(deal.symbol);
    }
    throw std::logic_error("HistoryDealGetString: property not simulated");
}

// True means the request was accepted, not that it was filled: TRADE_RETCODE_PLACED also gives
// true while the order still waits. On false, the reason is in result.retcode, which is 0 when the
// answer was lost. A success does not clear an earlier _LastError.
bool Program::OrderSend(MqlTradeRequest &request, MqlTradeResult &result)
{
    const bool accepted = terminal_.order_send(request, result);
    if (!accepted) {
        _LastError = ERR_TRADE_SEND_FAILED;
    }
    return accepted;
}

bool Program::OrderCheck(MqlTradeRequest &request, MqlTradeCheckResult &result)
{
    return terminal_.order_check(request, result);
}

bool Program::ChartRedraw(long chart_id)
{
    if (chart_id != 0) {
        throw std::logic_error("the simulated program redraws its own chart only");
    }
    terminal_.redraw();
    return true;
}

bool Program::SendNotification(const string &text)
{
    // The length goes along separately because the terminal's limit counts characters, while the
    // text travels as UTF-8, where a character such as é takes two bytes.
    const int error =
        terminal_.send_notification(utf8_of(text), static_cast<std::size_t>(StringLen(text)));
    if (error != 0) {
        _LastError = error;
    }
    return error == 0;
}

void Program::check_global_name(const string &name) const
{
    if (static_cast<std::size_t>(StringLen(name)) > GLOBAL_NAME_MAX) {
        throw std::logic_error("a global variable's name has at most 63 characters");
    }
}

bool Program::GlobalVariableCheck(const string &name) const
{
    return terminal_.global_variables.count(utf8_of(name)) != 0;
}

double Program::GlobalVariableGet(const string &name)
{
    // A missing variable and one that holds 0 both read as 0.0. Only _LastError tells them apart,
    // and it must be reset before the call, since a successful read does not clear it.
    const auto found = terminal_.global_variables.find(utf8_of(name));
    if (found == terminal_.global_variables.end()) {
        _LastError = ERR_GLOBALVARIABLE_NOT_FOUND;
        return 0.0;
    }
    return found->second.value;
}

datetime Program::GlobalVariableSet(const string &name, double value)
{
    check_global_name(name);
    // try_emplace leaves an existing entry alone, so the value is written separately below. The
    // temporary flag of an existing variable survives that: one made by GlobalVariableTemp still
    // stays out of what flush_global_variables saves.
    const auto [found, added] =
        terminal_.global_variables.try_emplace(utf8_of(name), GlobalVariable{value, false});
    found->second.value = value;
    return terminal_.local_time();
}

// Created with the value 0 when missing; one that exists is left as it is.
bool Program::GlobalVariableTemp(const string &name)
{
    check_global_name(name);
    terminal_.global_variables.try_emplace(utf8_of(name), GlobalVariable{0.0, true});
    return true;
}

// Atomic: the terminal runs one program's handler at a time here, and the reference
// makes the compare and the set one step.
bool Program::GlobalVariableSetOnCondition(const string &name, double value, double check_value)
{
    const auto found = terminal_.global_variables.find(utf8_of(name));
    if (found == terminal_.global_variables.end()) {
        _LastError = ERR_GLOBALVARIABLE_NOT_FOUND;
        return false;
    }
    // An exact comparison; a mismatch leaves _LastError alone, unlike a missing variable. As a
    // lock with value 1 and check_value 0, the first caller finds 0, writes 1 and gets true; the
    // second finds 1 and gets false.
    if (found->second.value != check_value) {
        return false;
    }
    found->second.value = value;
    return true;
}

int Program::FileOpen(const string &file_name, int open_flags, short, uint)
{
    // FILE_READ and FILE_BIN must both be there and neither writing flag may be: FILE_READ |
    // FILE_BIN | FILE_COMMON passes, and adding FILE_WRITE throws.
    if ((open_flags & (FILE_WRITE | FILE_REWRITE)) != 0 || (open_flags & FILE_READ) == 0 ||
        (open_flags & FILE_BIN) == 0) {
        throw std::logic_error("the simulated terminal opens files for binary reading only");
    }
    std::string name = utf8_of(file_name);
    // MQL5 paths separate folders with backslashes, which only Windows takes as separators; the
    // forward slash works on POSIX systems too.
    for (char &c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    const fs::path folder =
        (open_flags & FILE_COMMON) != 0 ? terminal_.common_files() : terminal_.data_files();
    std::ifstream in(folder / name, std::ios::binary);
    if (!in) {
        _LastError = ERR_CANNOT_OPEN_FILE;
        return INVALID_HANDLE;
    }
    const int handle = next_handle_++;
    // The path is kept beside the stream because FileSize and FileGetInteger ask the file system,
    // not the stream.
    files_.emplace(handle, OpenFile{std::move(in), folder / name});
    return handle;
}

Program::OpenFile &Program::file(int handle)
{
    const auto found = files_.find(handle);
    if (found == files_.end()) {
        throw std::logic_error("a file handle that is not open");
    }
    return found->second;
}

void Program::FileClose(int handle)
{
    // Called for its check: erase alone would pass over an unknown or already closed handle in
    // silence.
    file(handle);
    files_.erase(handle);
}

ulong Program::FileSize(int handle)
{
    return static_cast<ulong>(fs::file_size(file(handle).path));
}

long Program::FileGetInteger(int handle, ENUM_FILE_PROPERTY_INTEGER property)
{
    const fs::path &path = file(handle).path;
    switch (property) {
    case FILE_MODIFY_DATE: {
        // The epoch of file_clock depends on the library, so the time is converted to the system
        // clock, which counts from 1970, and then cut down to whole seconds: 1000.9 becomes 1000.
        const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(path));
        return std::chrono::floor<std::chrono::seconds>(modified).time_since_epoch().count();
    }
    case FILE_SIZE:
        return static_cast<long>(fs::file_size(path));
    default:
        throw std::logic_error("FileGetInteger: property not simulated");
    }
}

} // namespace mql5
