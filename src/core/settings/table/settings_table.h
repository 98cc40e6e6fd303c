// The settings record's members, each once: its key, how its value is given, its default,
// its bounds and what a blank value stands for. The store's defaults, loading and saving,
// the window's form and the capture loop's pacing are all made from this table; a new
// setting is one entry here (and in SETTINGS) plus its row in the form.
#pragma once

#include "build_settings.h"
#include "value.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tavro::settings {

// How a member gets its value.
enum class Given {
    form_text,    // the form's text, trimmed
    form_secret,  // the form's masked text, trimmed; kept in the secret store, "" in the file
    form_seconds, // the form's number: whole seconds, at least `floor`; the default's
                  // whole seconds when the text holds no finite number
    form_choice,  // the form's pick among `choices`, trimmed; `when_blank` when empty
    region_lock,  // a region record locked over the chart; the older {x, y, width, height}
                  // form is repaired when the file is read
    first_start,  // made once, when the record has none (the device id)
    every_save,   // written by every save of the form (the client's version)
};

// A region record: the screen rectangle's outer top-left corner and its interior's size.
struct Region
{
    std::int64_t left;
    std::int64_t top;
    std::int64_t width;
    std::int64_t height;
};

// What the defaults hold for a member: text, a real, a region record, or nothing (the
// defaults lack the member).
using Initial = std::variant<std::monostate, std::string_view, double, Region>;

struct Setting
{
    const char *key;
    Given given;
    Initial initial = {};
    // What a blank value stands for where a text is needed: the form's text, a form save's
    // value, the client's field.
    std::string_view when_blank = {};
    // form_seconds: the fewest seconds a form save stores.
    std::int64_t floor = 0;
    // form_choice: what the form offers, in its order.
    std::span<const std::string_view> choices = {};

    bool in_defaults() const { return !std::holds_alternative<std::monostate>(initial); }
};

inline constexpr std::string_view RISK_PRESETS[] = {"conservative", "standard", "aggressive"};

inline constexpr Setting SERVER_URL{
    .key = "server_url", .given = Given::form_text, .initial = DEFAULT_SERVER_URL};
inline constexpr Setting ACCOUNT_ID{
    .key = "account_id", .given = Given::form_text, .initial = std::string_view()};
inline constexpr Setting API_KEY{
    .key = "api_key", .given = Given::form_secret, .initial = std::string_view()};
inline constexpr Setting DEVICE_ID{.key = "device_id",
                                   .given = Given::first_start,
                                   .initial = std::string_view(),
                                   .when_blank = "win-device"};
inline constexpr Setting INTERVAL_SEC{
    .key = "interval_sec", .given = Given::form_seconds, .initial = 5.0, .floor = 2};
inline constexpr Setting REGION{
    .key = "region", .given = Given::region_lock, .initial = Region{200, 150, 640, 400}};
inline constexpr Setting RISK_PRESET{.key = "risk_preset",
                                     .given = Given::form_choice,
                                     .when_blank = RISK_PRESETS[1],
                                     .choices = RISK_PRESETS};
inline constexpr Setting CLIENT_VERSION{.key = "client_version", .given = Given::every_save};

// Every member, in the record's order; the defaults are those with an initial value.
inline constexpr std::array SETTINGS = {&SERVER_URL,   &ACCOUNT_ID, &API_KEY,     &DEVICE_ID,
                                        &INTERVAL_SEC, &REGION,     &RISK_PRESET, &CLIENT_VERSION};

// form_seconds: the default's whole seconds, which a blank value or a text that is no
// number stands for.
constexpr std::int64_t blank_seconds(const Setting &s)
{
    return static_cast<std::int64_t>(std::get<double>(s.initial));
}

// The defaults' value of `s` as a record member; null when the defaults lack it.
Value initial_value(const Setting &s);

// The text the form shows for the record's member: its rendering, or what a blank value
// stands for.
std::string form_text(const Setting &s, const Value &cfg);
// What a form save stores for a text the form holds, white space already trimmed.
Value form_value(const Setting &s, std::string_view trimmed);

// The record's member as a text for a reader (the client's fields): its rendering, or
// `when_blank` when it is blank.
std::string text_or_blank(const Setting &s, const Value &cfg);
// form_seconds: the record's member in seconds, the default's whole seconds when it is
// blank or not a number.
double seconds(const Setting &s, const Value &cfg);

// The whole seconds that a decimal text stands for: truncated toward zero, at least
// `floor`, and `fallback` when the text is not a finite decimal number.
std::int64_t whole_seconds(std::string_view trimmed, std::int64_t floor, std::int64_t fallback);

} // namespace tavro::settings
