#include "settings_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace tavro::settings {

namespace {

// Whether a plain decimal number (digits, an optional point and exponent, no sign) is
// below 1 in size, from its digits alone: for numbers too small or too large for a real.
bool below_one(std::string_view number)
{
    const std::size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    // Decimal exponent of the leading non-zero digit, before the written exponent.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) {
        return true; // zero
    }
    long long lead = first < point ? static_cast<long long>(point - first) - 1
                                   : -static_cast<long long>(first - point);
    if (e != std::string_view::npos) {
        std::string_view exp = number.substr(e + 1);
        const bool negative = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) {
            exp.remove_prefix(1);
        }
        // Saturates: any exponent beyond a billion decides alone.
        long long written = 0;
        for (const char c : exp) {
            written = std::min(written * 10 + (c - '0'), 1'000'000'000'000LL);
        }
        lead += negative ? -written : written;
    }
    return lead < 0;
}

} // namespace

Value initial_value(const Setting &s)
{
    return std::visit(
        [](const auto &initial) -> Value {
            using Kind = std::decay_t<decltype(initial)>;
            if constexpr (std::is_same_v<Kind, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<Kind, std::string_view>) {
                return std::string(initial);
            } else if constexpr (std::is_same_v<Kind, Region>) {
                Value region = Value::object();
                region["left"] = initial.left;
                region["top"] = initial.top;
                region["width"] = initial.width;
                region["height"] = initial.height;
                return region;
            } else {
                return initial;
            }
        },
        s.initial);
}

std::string form_text(const Setting &s, const Value &cfg)
{
    const Value *v = member(cfg, s.key);
    if (!is_blank(v)) {
        return render(*v);
    }
    if (s.given == Given::form_seconds) {
        return std::to_string(blank_seconds(s));
    }
    return std::string(s.when_blank);
}

Value form_value(const Setting &s, std::string_view trimmed)
{
    switch (s.given) {
    case Given::form_text:
    case Given::form_secret:
        return std::string(trimmed);
    case Given::form_seconds:
        return whole_seconds(trimmed, s.floor, blank_seconds(s));
    case Given::form_choice:
        return std::string(trimmed.empty() ? s.when_blank : trimmed);
    default:
        return nullptr;
    }
}

std::string text_or_blank(const Setting &s, const Value &cfg)
{
    const Value *v = member(cfg, s.key);
    return is_blank(v) ? std::string(s.when_blank) : render(*v);
}

double seconds(const Setting &s, const Value &cfg)
{
    const Value *v = member(cfg, s.key);
    if (is_blank(v) || !v->is_number()) {
        return static_cast<double>(blank_seconds(s));
    }
    return v->get<double>();
}

std::int64_t whole_seconds(std::string_view s, std::int64_t floor, std::int64_t fallback)
{
    // Plain decimal with an optional sign, point and exponent; nothing else, so hex
    // forms, "nan", "inf" and digit separators are no numbers.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    const std::size_t body = i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        ++i, ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i, ++digits;
        }
    }
    if (digits == 0) {
        return fallback;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            ++j;
        }
        const std::size_t exp_digits = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            ++j;
        }
        if (j == exp_digits) {
            return fallback;
        }
        i = j;
    }
    if (i != s.size()) {
        return fallback;
    }

    // from_chars takes no leading plus and ignores the locale.
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data() + body, s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range && end == s.data() + s.size() &&
        below_one(s.substr(body))) {
        return std::max<std::int64_t>(0, floor); // too small for a real: truncates to 0
    }
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
        return fallback;
    }
    if (s[0] == '-') {
        value = -value;
    }
    value = std::trunc(value);
    if (value < static_cast<double>(floor)) {
        return floor;
    }
    // The stored whole number is a 64-bit integer; larger values keep its largest.
    if (value >= 9223372036854775807.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(value);
}

} // namespace tavro::settings
