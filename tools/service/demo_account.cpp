/*
 * Serves fixed tables of pairs, rulebooks and presets as JSON values, and works out a lot size
 * from a preset's risk share. The tables are compile-time constants and the functions keep no
 * state, so calls may come in any order and from several threads at once. The counts in
 * active_registry() come from the same tables that the listings walk, so they follow when a row is
 * added.
 */
#include "demo_account.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>

namespace tavro::service {

namespace {

struct Pair
{
    std::string_view symbol;
    bool tradeable;
};

constexpr std::array<Pair, 5> PAIRS = {
    {{"EURUSD", true}, {"GBPUSD", true}, {"USDJPY", true}, {"XAUUSD", true}, {"BTCUSD", false}}};

struct Rulebook
{
    std::string_view name;
    std::string_view instrument;
    std::string_view timeframe;
};

// Instruments must be written in capitals here, because rulebooks() converts only the requested
// name before it compares.
constexpr std::array<Rulebook, 5> RULEBOOKS = {{{"recent_candle_balance", "EURUSD", "M15"},
                                                {"recent_candle_balance", "GBPUSD", "M15"},
                                                {"recent_candle_balance", "USDJPY", "M15"},
                                                {"recent_candle_balance", "XAUUSD", "H1"},
                                                {"london_open_breakout", "EURUSD", "M5"}}};

struct Preset
{
    std::string_view name;
    double risk_share; // of the balance, lost when the stop is hit
};

// The names are what clients send and lot_size() compares them exactly, so "Standard" is unknown.
constexpr std::array<Preset, 3> PRESETS = {
    {{"conservative", 0.005}, {"standard", 0.01}, {"aggressive", 0.02}}};

// Every preset sizes for the same stop distance on a pair quoted in dollars.
constexpr double STOP_PIPS = 200.0;
constexpr double PIP_VALUE_PER_LOT = 10.0;
constexpr double STEPS_PER_LOT = 100.0; // lots go in steps of 0.01

std::string upper(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

} // namespace

Value active_registry()
{
    return {{"registry", "V46"},
            {"source", "local demo service"},
            {"pairs", PAIRS.size()},
            {"rulebooks", RULEBOOKS.size()}};
}

Value pairs(bool tradeable_only)
{
    // Starting from an explicit array makes an empty result print as [] rather than null.
    Value list = Value::array();
    for (const Pair &p : PAIRS)
        if (p.tradeable || !tradeable_only)
            list.push_back({{"symbol", p.symbol}, {"tradeable", p.tradeable}});
    return {{"pairs", std::move(list)}, {"indicators_required", false}};
}

Value rulebooks(const std::optional<std::string> &instrument)
{
    Value list = Value::array();
    for (const Rulebook &r : RULEBOOKS)
        if (!instrument || upper(*instrument) == r.instrument)
            list.push_back(
                {{"name", r.name}, {"instrument", r.instrument}, {"timeframe", r.timeframe}});
    Value out = Value::object();
    // The instrument is echoed as the client spelled it, not in capitals, and is left out when no
    // filter was given.
    if (instrument)
        out["instrument"] = *instrument;
    out["rulebooks"] = std::move(list);
    return out;
}

std::optional<double> lot_size(const std::string &preset)
{
    const auto it = std::find_if(PRESETS.begin(), PRESETS.end(),
                                 [&](const Preset &p) { return p.name == preset; });
    if (it == PRESETS.end())
        return std::nullopt;
    // The money at risk is divided by what one lot loses over the stop distance. For "standard"
    // that is 10000 x 0.01 = 100 over 200 x 10 = 2000, or 0.05 lots.
    const double lots = DEMO_BALANCE * it->risk_share / (STOP_PIPS * PIP_VALUE_PER_LOT);
    // Down to whole lot steps (the small bias keeps 0.05 from becoming 0.04), at least
    // one step and at most the plan's maximum.
    const double steps = std::floor(lots * STEPS_PER_LOT + 1e-9);
    return std::clamp(steps / STEPS_PER_LOT, 1.0 / STEPS_PER_LOT, PLAN_MAX_LOT);
}

Value preset_names()
{
    Value names = Value::array();
    for (const Preset &p : PRESETS)
        names.push_back(p.name);
    return names;
}

} // namespace tavro::service
