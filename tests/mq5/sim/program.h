// The base of an MQL5 program compiled as C++: its event handlers, its predefined
// variables and the MQL5 functions that ask the terminal, as members, so that the
// program's own source, included in a class derived from this one, calls them as it does
// in MetaEditor. Only what the advisor uses is here; the rest fails to compile.
#pragma once

#include "terminal.h"

#include <cstddef>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

namespace mql5 {

template<typename> inline constexpr bool UNPRINTABLE = false;
inline constexpr std::size_t COMMENT_MAX = 2045;

class Program
{
public:
    explicit Program(Terminal &terminal);
    virtual ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    virtual int OnInit() { return INIT_SUCCEEDED; }
    virtual void OnDeinit(const int) {}
    virtual void OnTimer() {}
    virtual void OnTick() {}

protected:
    const string _Symbol;
    int _LastError = 0;

    template<typename... Args> void Print(const Args &...args)
    {
        std::string line;
        (line += ... += piece(args));
        terminal_.print(line);
    }

    // The reference: the total length is cut at 2045 characters.
    template<typename... Args> void Comment(const Args &...args)
    {
        std::string text;
        (text += ... += piece(args));
        const std::u16string wide = mql5::utf16_of(text);
        terminal_.set_comment(mql5::utf8_of(mql5::StringAccess::make(wide.substr(0, COMMENT_MAX))));
    }
    bool ChartRedraw(long chart_id = 0);
    bool SendNotification(const string &text);

    int GetLastError() const { return _LastError; }
    void ResetLastError() { _LastError = 0; }

    datetime TimeLocal() const { return terminal_.local_time(); }
    datetime TimeTradeServer() const { return terminal_.server_time(); }
    ulong GetTickCount64() const { return terminal_.tick_count_ms(); }

    bool EventSetTimer(int seconds) { return terminal_.set_timer(seconds); }
    void EventKillTimer() { terminal_.kill_timer(); }

    int TerminalInfoInteger(ENUM_TERMINAL_INFO_INTEGER property) const;
    string TerminalInfoString(ENUM_TERMINAL_INFO_STRING property) const;
    int MQLInfoInteger(ENUM_MQL_INFO_INTEGER property) const;
    long AccountInfoInteger(ENUM_ACCOUNT_INFO_INTEGER property) const;
    double AccountInfoDouble(ENUM_ACCOUNT_INFO_DOUBLE property) const;
    string AccountInfoString(ENUM_ACCOUNT_INFO_STRING property) const;
    long SymbolInfoInteger(const string &name, ENUM_SYMBOL_INFO_INTEGER property) const;
    double SymbolInfoDouble(const string &name, ENUM_SYMBOL_INFO_DOUBLE property) const;
    bool SymbolInfoSessionTrade(const string &name, ENUM_DAY_OF_WEEK day_of_week,
                                uint session_index, datetime &from, datetime &to) const;

    int PositionsTotal() const { return static_cast<int>(positions().size()); }
    ulong PositionGetTicket(int index);
    bool PositionSelectByTicket(ulong ticket);
    long PositionGetInteger(ENUM_POSITION_PROPERTY_INTEGER property) const;
    double PositionGetDouble(ENUM_POSITION_PROPERTY_DOUBLE property) const;
    string PositionGetString(ENUM_POSITION_PROPERTY_STRING property) const;

    int OrdersTotal() const { return static_cast<int>(orders().size()); }
    ulong OrderGetTicket(int index);
    long OrderGetInteger(ENUM_ORDER_PROPERTY_INTEGER property) const;
    string OrderGetString(ENUM_ORDER_PROPERTY_STRING property) const;

    // The deals of the history between two server times, or of one position; the
    // HistoryDeal functions read what the last selection holds.
    bool HistorySelect(datetime from_date, datetime to_date);
    bool HistorySelectByPosition(long position_id);
    int HistoryDealsTotal() const;
    ulong HistoryDealGetTicket(int index) const;
    long HistoryDealGetInteger(ulong ticket, ENUM_DEAL_PROPERTY_INTEGER property) const;
    double HistoryDealGetDouble(ulong ticket, ENUM_DEAL_PROPERTY_DOUBLE property) const;
    string HistoryDealGetString(ulong ticket, ENUM_DEAL_PROPERTY_STRING property) const;

    // MetaEditor warns where their value is not used.
    [[nodiscard]] bool OrderSend(MqlTradeRequest &request, MqlTradeResult &result);
    [[nodiscard]] bool OrderCheck(MqlTradeRequest &request, MqlTradeCheckResult &result);

    bool GlobalVariableCheck(const string &name) const;
    double GlobalVariableGet(const string &name);
    datetime GlobalVariableSet(const string &name, double value);
    bool GlobalVariableTemp(const string &name);
    bool GlobalVariableSetOnCondition(const string &name, double value, double check_value);
    void GlobalVariablesFlush() { terminal_.flush_global_variables(); }

    int FileOpen(const string &file_name, int open_flags, short delimiter = '\t',
                 uint codepage = CP_ACP);
    void FileClose(int handle);
    ulong FileSize(int handle);
    long FileGetInteger(int handle, ENUM_FILE_PROPERTY_INTEGER property);
    template<typename T, std::size_t N>
    uint FileReadArray(int handle, T (&array)[N], int start = 0, int count = WHOLE_ARRAY)
    {
        static_assert(std::is_trivially_copyable_v<T>, "FileReadArray reads simple types");
        const std::size_t first = static_cast<std::size_t>(start);
        const std::size_t wanted = count < 0 ? N - first : static_cast<std::size_t>(count);
        if (start < 0 || first + wanted > N) {
            throw std::logic_error("FileReadArray beyond the end of a static array");
        }
        std::ifstream &in = file(handle).in;
        in.read(reinterpret_cast<char *>(array + first),
                static_cast<std::streamsize>(wanted * sizeof(T)));
        return static_cast<uint>(static_cast<std::size_t>(in.gcount()) / sizeof(T));
    }

private:
    friend class Terminal;

    // What Print writes of each argument. The reference leaves the form of a double, a
    // datetime or an enumeration in Print open; the advisor formats them itself.
    static std::string piece(const string &value) { return utf8_of(value); }
    template<typename T> static std::string piece(const T &value)
    {
        if constexpr (std::is_array_v<T>) {
            return std::string(value);
        } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            return std::to_string(value);
        } else {
            static_assert(UNPRINTABLE<T>, "Print: format doubles with DoubleToString, times "
                                          "with TimeToString, other values as text");
            return {};
        }
    }

    struct OpenFile
    {
        std::ifstream in;
        std::filesystem::path path;
    };

    OpenFile &file(int handle);
    void check_symbol(const string &name) const;
    void check_global_name(const string &name) const;
    // What the terminal shows: nothing before it has connected to the account.
    const std::vector<Position> &positions() const;
    const std::vector<Order> &orders() const;

    Terminal &terminal_;
    std::map<int, OpenFile> files_;
    int next_handle_ = 1;
    const Deal &history_deal(ulong ticket, const char *function) const;

    std::optional<std::vector<Deal>> history_;
    std::optional<Position> selected_position_;
    std::optional<Order> selected_order_;
    const std::vector<Position> no_positions_;
    const std::vector<Order> no_orders_;
};

} // namespace mql5
