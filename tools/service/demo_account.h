// The registry and the account plan that the local service offers: fixed demo data and
// the lot-size arithmetic of the risk presets.
#pragma once

#include "value.h"

#include <optional>
#include <string>

namespace tavro::service {

inline constexpr const char *DEFAULT_PAIR = "EURUSD";
inline constexpr const char *RULE_NAME = "recent_candle_balance";
inline constexpr double DEMO_BALANCE = 10000.0;
inline constexpr double PLAN_MAX_LOT = 2.0;

Value active_registry();
Value pairs(bool tradeable_only);
// Every rulebook, or those of one instrument (compared without regard to letter case).
Value rulebooks(const std::optional<std::string> &instrument);

// Lot size for a preset on the demo balance; nullopt for an unknown preset.
std::optional<double> lot_size(const std::string &preset);
Value preset_names();

} // namespace tavro::service
