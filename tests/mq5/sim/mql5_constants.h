// The types, property families, constants and structures of MQL5 that the advisor uses,
// as the MQL5 reference names them. Each family of properties is its own enumeration, so
// that a constant of the wrong family does not compile, as in MetaEditor. Where the
// reference gives a family no values, the values here are deliberately unlike any guess
// (and unlike the other families'), so that code that relies on one misbehaves in tests.
#pragma once

#include "mql5_datetime.h"
#include "mql5_string.h"

typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned int uint;
typedef unsigned long ulong;
static_assert(sizeof(long) == 8, "MQL5's long is 64 bits");

enum ENUM_INIT_RETCODE {
    INIT_SUCCEEDED = 0,
    INIT_FAILED = 1,
    INIT_PARAMETERS_INCORRECT = 2,
    INIT_AGENT_NOT_SUITABLE = 3,
};

// Reasons of OnDeinit.
inline constexpr int REASON_PROGRAM = 0;
inline constexpr int REASON_REMOVE = 1;
inline constexpr int REASON_RECOMPILE = 2;
inline constexpr int REASON_CHARTCHANGE = 3;
inline constexpr int REASON_CHARTCLOSE = 4;
inline constexpr int REASON_PARAMETERS = 5;
inline constexpr int REASON_ACCOUNT = 6;
inline constexpr int REASON_TEMPLATE = 7;
inline constexpr int REASON_INITFAILED = 8;
inline constexpr int REASON_CLOSE = 9;

inline constexpr int INVALID_HANDLE = -1;
inline constexpr uint CP_ACP = 0;
inline constexpr uint CP_UTF8 = 65001;
inline constexpr int WHOLE_ARRAY = -1;

// FileOpen flags.
inline constexpr int FILE_READ = 1;
inline constexpr int FILE_WRITE = 2;
inline constexpr int FILE_BIN = 4;
inline constexpr int FILE_CSV = 8;
inline constexpr int FILE_TXT = 16;
inline constexpr int FILE_ANSI = 32;
inline constexpr int FILE_UNICODE = 64;
inline constexpr int FILE_SHARE_READ = 128;
inline constexpr int FILE_SHARE_WRITE = 256;
inline constexpr int FILE_REWRITE = 512;
inline constexpr int FILE_COMMON = 4096;

enum ENUM_FILE_PROPERTY_INTEGER {
    FILE_EXISTS = 1100,
    FILE_CREATE_DATE,
    FILE_MODIFY_DATE,
    FILE_ACCESS_DATE,
    FILE_SIZE,
    FILE_POSITION,
    FILE_END,
    FILE_IS_COMMON,
};

enum ENUM_TERMINAL_INFO_INTEGER {
    TERMINAL_CONNECTED = 1200,
    TERMINAL_TRADE_ALLOWED,
    TERMINAL_NOTIFICATIONS_ENABLED,
};

enum ENUM_TERMINAL_INFO_STRING {
    TERMINAL_PATH = 1300,
    TERMINAL_DATA_PATH,
    TERMINAL_COMMONDATA_PATH,
};

enum ENUM_MQL_INFO_INTEGER {
    MQL_TRADE_ALLOWED = 1400,
    MQL_DLLS_ALLOWED,
};

enum ENUM_ACCOUNT_INFO_INTEGER {
    ACCOUNT_LOGIN = 1500,
    ACCOUNT_TRADE_ALLOWED,
    ACCOUNT_TRADE_EXPERT,
    ACCOUNT_MARGIN_MODE,
};

enum ENUM_ACCOUNT_INFO_DOUBLE {
    ACCOUNT_BALANCE = 1600,
    ACCOUNT_MARGIN_FREE,
};

enum ENUM_ACCOUNT_INFO_STRING {
    ACCOUNT_CURRENCY = 1650,
    ACCOUNT_NAME,
};

enum ENUM_ACCOUNT_MARGIN_MODE {
    ACCOUNT_MARGIN_MODE_RETAIL_NETTING = 1700,
    ACCOUNT_MARGIN_MODE_EXCHANGE,
    ACCOUNT_MARGIN_MODE_RETAIL_HEDGING,
};

enum ENUM_SYMBOL_INFO_INTEGER {
    SYMBOL_DIGITS = 1800,
    SYMBOL_TIME,
    SYMBOL_TRADE_MODE,
    SYMBOL_TRADE_EXEMODE,
    SYMBOL_FILLING_MODE,
    SYMBOL_SPREAD,
    SYMBOL_TRADE_STOPS_LEVEL,
};

enum ENUM_SYMBOL_INFO_DOUBLE {
    SYMBOL_BID = 1900,
    SYMBOL_ASK,
    SYMBOL_VOLUME_MIN,
    SYMBOL_VOLUME_MAX,
    SYMBOL_VOLUME_STEP,
    SYMBOL_POINT,
    SYMBOL_TRADE_TICK_VALUE,
    SYMBOL_TRADE_TICK_VALUE_LOSS,
    SYMBOL_TRADE_TICK_SIZE,
};

enum ENUM_SYMBOL_TRADE_MODE {
    SYMBOL_TRADE_MODE_DISABLED = 2000,
    SYMBOL_TRADE_MODE_LONGONLY,
    SYMBOL_TRADE_MODE_SHORTONLY,
    SYMBOL_TRADE_MODE_CLOSEONLY,
    SYMBOL_TRADE_MODE_FULL,
};

enum ENUM_SYMBOL_TRADE_EXECUTION {
    SYMBOL_TRADE_EXECUTION_REQUEST = 2100,
    SYMBOL_TRADE_EXECUTION_INSTANT,
    SYMBOL_TRADE_EXECUTION_MARKET,
    SYMBOL_TRADE_EXECUTION_EXCHANGE,
};

// Flags of SYMBOL_FILLING_MODE.
inline constexpr int SYMBOL_FILLING_FOK = 1;
inline constexpr int SYMBOL_FILLING_IOC = 2;

enum ENUM_DAY_OF_WEEK {
    SUNDAY = 2200,
    MONDAY,
    TUESDAY,
    WEDNESDAY,
    THURSDAY,
    FRIDAY,
    SATURDAY,
};

enum ENUM_POSITION_PROPERTY_INTEGER {
    POSITION_TICKET = 2300,
    POSITION_TYPE,
    POSITION_MAGIC,
    POSITION_IDENTIFIER,
};

enum ENUM_POSITION_PROPERTY_DOUBLE {
    POSITION_VOLUME = 2400,
    POSITION_PRICE_OPEN,
    POSITION_SL,
    POSITION_TP,
    POSITION_PROFIT,
    POSITION_SWAP,
};

enum ENUM_POSITION_PROPERTY_STRING {
    POSITION_SYMBOL = 2500,
    POSITION_COMMENT,
};

enum ENUM_POSITION_TYPE {
    POSITION_TYPE_BUY = 2600,
    POSITION_TYPE_SELL,
};

enum ENUM_ORDER_PROPERTY_INTEGER {
    ORDER_TICKET = 2700,
    ORDER_TYPE,
    ORDER_MAGIC,
};

enum ENUM_ORDER_PROPERTY_DOUBLE {
    ORDER_VOLUME_INITIAL = 2800,
    ORDER_VOLUME_CURRENT,
};

enum ENUM_ORDER_PROPERTY_STRING {
    ORDER_SYMBOL = 2900,
    ORDER_COMMENT,
};

enum ENUM_ORDER_TYPE {
    ORDER_TYPE_BUY = 3000,
    ORDER_TYPE_SELL,
    ORDER_TYPE_BUY_LIMIT,
    ORDER_TYPE_SELL_LIMIT,
};

// The reference gives these values.
enum ENUM_ORDER_TYPE_FILLING {
    ORDER_FILLING_FOK = 0,
    ORDER_FILLING_IOC = 1,
    ORDER_FILLING_RETURN = 2,
};

enum ENUM_ORDER_TYPE_TIME {
    ORDER_TIME_GTC = 3100,
    ORDER_TIME_DAY,
};

enum ENUM_TRADE_REQUEST_ACTIONS {
    TRADE_ACTION_DEAL = 3200,
    TRADE_ACTION_PENDING,
    TRADE_ACTION_SLTP,
    TRADE_ACTION_MODIFY,
    TRADE_ACTION_REMOVE,
    TRADE_ACTION_CLOSE_BY,
};

enum ENUM_DEAL_PROPERTY_INTEGER {
    DEAL_TICKET = 3300,
    DEAL_ORDER,
    DEAL_TIME,
    DEAL_TYPE,
    DEAL_ENTRY,
    DEAL_MAGIC,
    DEAL_REASON,
    DEAL_POSITION_ID,
};

enum ENUM_DEAL_PROPERTY_DOUBLE {
    DEAL_VOLUME = 3400,
    DEAL_PRICE,
    DEAL_COMMISSION,
    DEAL_SWAP,
    DEAL_PROFIT,
    DEAL_FEE,
};

enum ENUM_DEAL_PROPERTY_STRING {
    DEAL_SYMBOL = 3500,
    DEAL_COMMENT,
};

enum ENUM_DEAL_TYPE {
    DEAL_TYPE_BUY = 3600,
    DEAL_TYPE_SELL,
};

enum ENUM_DEAL_ENTRY {
    DEAL_ENTRY_IN = 3700,
    DEAL_ENTRY_OUT,
    DEAL_ENTRY_INOUT,
    DEAL_ENTRY_OUT_BY,
};

enum ENUM_DEAL_REASON {
    DEAL_REASON_CLIENT = 3800,
    DEAL_REASON_MOBILE,
    DEAL_REASON_WEB,
    DEAL_REASON_EXPERT,
    DEAL_REASON_SL,
    DEAL_REASON_TP,
    DEAL_REASON_SO,
};

// Trade server return codes.
inline constexpr uint TRADE_RETCODE_REQUOTE = 10004;
inline constexpr uint TRADE_RETCODE_REJECT = 10006;
inline constexpr uint TRADE_RETCODE_CANCEL = 10007;
inline constexpr uint TRADE_RETCODE_PLACED = 10008;
inline constexpr uint TRADE_RETCODE_DONE = 10009;
inline constexpr uint TRADE_RETCODE_DONE_PARTIAL = 10010;
inline constexpr uint TRADE_RETCODE_ERROR = 10011;
inline constexpr uint TRADE_RETCODE_TIMEOUT = 10012;
inline constexpr uint TRADE_RETCODE_INVALID = 10013;
inline constexpr uint TRADE_RETCODE_INVALID_VOLUME = 10014;
inline constexpr uint TRADE_RETCODE_INVALID_PRICE = 10015;
inline constexpr uint TRADE_RETCODE_INVALID_STOPS = 10016;
inline constexpr uint TRADE_RETCODE_TRADE_DISABLED = 10017;
inline constexpr uint TRADE_RETCODE_MARKET_CLOSED = 10018;
inline constexpr uint TRADE_RETCODE_NO_MONEY = 10019;
inline constexpr uint TRADE_RETCODE_PRICE_CHANGED = 10020;
inline constexpr uint TRADE_RETCODE_PRICE_OFF = 10021;
inline constexpr uint TRADE_RETCODE_INVALID_EXPIRATION = 10022;
inline constexpr uint TRADE_RETCODE_ORDER_CHANGED = 10023;
inline constexpr uint TRADE_RETCODE_TOO_MANY_REQUESTS = 10024;
inline constexpr uint TRADE_RETCODE_NO_CHANGES = 10025;
inline constexpr uint TRADE_RETCODE_SERVER_DISABLES_AT = 10026;
inline constexpr uint TRADE_RETCODE_CLIENT_DISABLES_AT = 10027;
inline constexpr uint TRADE_RETCODE_LOCKED = 10028;
inline constexpr uint TRADE_RETCODE_FROZEN = 10029;
inline constexpr uint TRADE_RETCODE_INVALID_FILL = 10030;
inline constexpr uint TRADE_RETCODE_CONNECTION = 10031;
inline constexpr uint TRADE_RETCODE_ONLY_REAL = 10032;
inline constexpr uint TRADE_RETCODE_LIMIT_ORDERS = 10033;
inline constexpr uint TRADE_RETCODE_LIMIT_VOLUME = 10034;
inline constexpr uint TRADE_RETCODE_INVALID_ORDER = 10035;
inline constexpr uint TRADE_RETCODE_POSITION_CLOSED = 10036;
inline constexpr uint TRADE_RETCODE_INVALID_CLOSE_VOLUME = 10038;
inline constexpr uint TRADE_RETCODE_CLOSE_ORDER_EXIST = 10039;
inline constexpr uint TRADE_RETCODE_LIMIT_POSITIONS = 10040;
inline constexpr uint TRADE_RETCODE_REJECT_CANCEL = 10041;
inline constexpr uint TRADE_RETCODE_LONG_ONLY = 10042;
inline constexpr uint TRADE_RETCODE_SHORT_ONLY = 10043;
inline constexpr uint TRADE_RETCODE_CLOSE_ONLY = 10044;
inline constexpr uint TRADE_RETCODE_FIFO_CLOSE = 10045;
inline constexpr uint TRADE_RETCODE_HEDGE_PROHIBITED = 10046;

// Runtime errors that the simulated terminal sets.
inline constexpr int ERR_TRADE_SEND_FAILED = 4756;
inline constexpr int ERR_CANNOT_OPEN_FILE = 5004;
// SendNotification's failures, as the MQL5 reference numbers them.
inline constexpr int ERR_NOTIFICATION_SEND_FAILED = 4515;
inline constexpr int ERR_NOTIFICATION_WRONG_PARAMETER = 4516;
inline constexpr int ERR_NOTIFICATION_WRONG_SETTINGS = 4517;
inline constexpr int ERR_NOTIFICATION_TOO_FREQUENT = 4518;

struct MqlTradeRequest
{
    ENUM_TRADE_REQUEST_ACTIONS action;
    ulong magic;
    ulong order;
    string symbol;
    double volume;
    double price;
    double stoplimit;
    double sl;
    double tp;
    ulong deviation;
    ENUM_ORDER_TYPE type;
    ENUM_ORDER_TYPE_FILLING type_filling;
    ENUM_ORDER_TYPE_TIME type_time;
    datetime expiration;
    string comment;
    ulong position;
    ulong position_by;
};

struct MqlTradeResult
{
    uint retcode;
    ulong deal;
    ulong order;
    double volume;
    double price;
    double bid;
    double ask;
    string comment;
    uint request_id;
    int retcode_external;
};

struct MqlTradeCheckResult
{
    uint retcode;
    double balance;
    double equity;
    double profit;
    double margin;
    double margin_free;
    double margin_level;
    string comment;
};
