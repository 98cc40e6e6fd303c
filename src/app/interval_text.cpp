#include "interval_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace tavro {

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

double interval_seconds(const Value &cfg)
{
    const Value *v = member(cfg, "interval_sec");
    if (is_blank(v) || !v->is_number()) {
        return 5.0;
    }
    return v->get<double>();
}

std::int64_t interval_from_text(const QString &text)
{
    const std::string s = text.trimmed().toStdString();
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
        return 5;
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
            return 5;
        }
        i = j;
    }
    if (i != s.size()) {
        return 5;
    }

    // from_chars takes no leading plus and ignores the locale.
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data() + body, s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range && end == s.data() + s.size() &&
        below_one(std::string_view(s).substr(body))) {
        return 2; // too small for a real: a finite number that truncates to 0
    }
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
        return 5;
    }
    if (s[0] == '-') {
        value = -value;
    }
    value = std::trunc(value);
    if (value < 2.0) {
        return 2;
    }
    // The stored whole number is a 64-bit integer; larger values keep its largest.
    if (value >= 9223372036854775807.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(value);
}

} // namespace tavro
