#include "value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavro {

namespace {

// Nesting depth of a JSON text, counted outside strings; stops counting past the limit.
bool nests_within_limit(std::string_view text)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > MAX_DEPTH) {
                return false;
            }
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

// Rendering stops adding once `out` holds `limit` bytes; what it holds then is a prefix
// of the whole rendering.
void render_string_quoted(const std::string &s, std::string &out, std::size_t limit)
{
    const bool has_single = s.find('\'') != std::string::npos;
    const bool has_double = s.find('"') != std::string::npos;
    const char quote = (has_single && !has_double) ? '"' : '\'';
    out += quote;
    for (std::size_t i = 0; i < s.size() && out.size() < limit; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += quote;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
            // C1 control characters (U+0080..U+009F) are control characters too.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i + 1]));
            out += buf;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += quote;
}

void render_into(const Value &v, std::string &out, bool top_level, std::size_t limit)
{
    if (out.size() >= limit) {
        return;
    }
    switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
        out += "None";
        break;
    case Value::value_t::boolean:
        out += v.get<bool>() ? "True" : "False";
        break;
    case Value::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        break;
    case Value::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        break;
    case Value::value_t::number_float:
        out += render_real(v.get<double>());
        break;
    case Value::value_t::string:
        if (top_level) {
            const std::string &text = v.get_ref<const std::string &>();
            out.append(text, 0, std::min(text.size(), limit - out.size()));
        } else {
            render_string_quoted(v.get_ref<const std::string &>(), out, limit);
        }
        break;
    case Value::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &e : v) {
            if (out.size() >= limit) {
                return;
            }
            if (!first) {
                out += ", ";
            }
            first = false;
            render_into(e, out, false, limit);
        }
        out += ']';
        break;
    }
    case Value::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto &[k, e] : v.items()) {
            if (out.size() >= limit) {
                return;
            }
            if (!first) {
                out += ", ";
            }
            first = false;
            render_string_quoted(k, out, limit);
            out += ": ";
            render_into(e, out, false, limit);
        }
        out += '}';
        break;
    }
    case Value::value_t::binary:
        out += "b''";
        break;
    }
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// How a UTF-8 sequence starting at `s[0]` fares: its length when valid, else the length
// of its longest valid beginning (at least 1), which becomes one U+FFFD.
struct Utf8Step
{
    std::size_t length;
    bool valid;
};

Utf8Step utf8_step(std::string_view s)
{
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        return {1, true};
    }
    std::size_t need;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        need = 2;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        need = 3;
        if (b0 == 0xe0) {
            low = 0xa0; // no overlong forms
        }
        if (b0 == 0xed) {
            high = 0x9f; // no surrogates
        }
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        need = 4;
        if (b0 == 0xf0) {
            low = 0x90;
        }
        if (b0 == 0xf4) {
            high = 0x8f; // nothing beyond U+10FFFF
        }
    } else {
        return {1, false};
    }
    std::size_t len = 1;
    while (len < need && len < s.size()) {
        const auto b = static_cast<unsigned char>(s[len]);
        if (b < low || b > high) {
            break;
        }
        low = 0x80;
        high = 0xbf;
        ++len;
    }
    return {len, len == need};
}

} // namespace

namespace {

// Builds a value from the parser's events. The library's own builder looks up every new
// member among those before it, which takes quadratic time on an object of many members;
// this one keeps an index per open object, so any text parses in time linear in its size.
// A member named twice keeps the later value at the place of the first, as before.
class OrderedBuilder
{
public:
    using number_integer_t = Value::number_integer_t;
    using number_unsigned_t = Value::number_unsigned_t;
    using number_float_t = Value::number_float_t;
    using string_t = Value::string_t;
    using binary_t = Value::binary_t;

    bool null() { return put(Value(nullptr)); }
    bool boolean(bool b) { return put(Value(b)); }
    bool number_integer(number_integer_t n) { return put(Value(n)); }
    bool number_unsigned(number_unsigned_t n) { return put(Value(n)); }
    bool number_float(number_float_t n, const string_t &) { return put(Value(n)); }
    bool string(string_t &s) { return put(Value(std::move(s))); }
    bool binary(binary_t &) { return false; }
    bool start_object(std::size_t)
    {
        open_.push_back(Open{Value::object(), {}, {}});
        return true;
    }
    bool key(string_t &k)
    {
        open_.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t)
    {
        open_.push_back(Open{Value::array(), {}, {}});
        return true;
    }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        return false;
    }

    std::optional<Value> result() { return std::move(result_); }

private:
    struct Open
    {
        Value value;
        std::string key; // of the member whose value comes next
        std::unordered_map<std::string, std::size_t> places;
    };

    bool put(Value v)
    {
        if (open_.empty()) {
            result_ = std::move(v);
            return true;
        }
        Open &o = open_.back();
        if (o.value.is_array()) {
            o.value.get_ref<Value::array_t &>().push_back(std::move(v));
            return true;
        }
        auto &members =
            static_cast<Value::object_t::Container &>(o.value.get_ref<Value::object_t &>());
        const auto [place, fresh] = o.places.try_emplace(o.key, members.size());
        if (fresh) {
            members.emplace_back(std::move(o.key), std::move(v));
        } else {
            members[place->second].second = std::move(v);
        }
        return true;
    }

    bool close()
    {
        Value v = std::move(open_.back().value);
        open_.pop_back();
        return put(std::move(v));
    }

    std::vector<Open> open_;
    std::optional<Value> result_;
};

} // namespace

std::optional<Value> parse_json(std::string_view text)
{
    if (!nests_within_limit(text)) {
        return std::nullopt;
    }
    OrderedBuilder builder;
    if (!Value::sax_parse(text, &builder)) {
        return std::nullopt;
    }
    return builder.result();
}

const Value *member(const Value &v, std::string_view key)
{
    if (!v.is_object()) {
        return nullptr;
    }
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

bool is_blank(const Value *v)
{
    if (v == nullptr) {
        return true;
    }
    switch (v->type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
        return true;
    case Value::value_t::boolean:
        return !v->get<bool>();
    case Value::value_t::number_integer:
        return v->get<std::int64_t>() == 0;
    case Value::value_t::number_unsigned:
        return v->get<std::uint64_t>() == 0;
    case Value::value_t::number_float:
        return v->get<double>() == 0.0;
    case Value::value_t::string:
        return v->get_ref<const std::string &>().empty();
    case Value::value_t::array:
    case Value::value_t::object:
        return v->empty();
    case Value::value_t::binary:
        return v->get_binary().empty();
    }
    return false;
}

Value first_non_blank(std::initializer_list<const Value *> candidates, const Value &fallback)
{
    for (const Value *c : candidates) {
        if (!is_blank(c)) {
            return *c;
        }
    }
    return fallback;
}

std::string render(const Value &v)
{
    std::string out;
    render_into(v, out, true, std::numeric_limits<std::size_t>::max());
    return out;
}

std::string render_cut(const Value &v, std::size_t n)
{
    // Every code point takes at most four bytes, so this prefix holds the first n whole.
    const std::size_t limit = n > std::numeric_limits<std::size_t>::max() / 4 - 4
                                  ? std::numeric_limits<std::size_t>::max()
                                  : 4 * n + 4;
    std::string out;
    render_into(v, out, true, limit);
    return cut_code_points(out, n);
}

std::string render_cut(const Value *v, std::size_t n)
{
    return v == nullptr ? cut_code_points("None", n) : render_cut(*v, n);
}

std::string render(const Value *v)
{
    return v == nullptr ? std::string("None") : render(*v);
}

std::string render_real(double d)
{
    if (std::isnan(d)) {
        return "nan";
    }
    if (std::isinf(d)) {
        return d < 0 ? "-inf" : "inf";
    }

    // Shortest round-trip digits in scientific form, e.g. "-8.2e-01", then laid out
    // in fixed or exponent notation by the decimal exponent.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string sign;
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const auto e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    const int exponent = std::stoi(sci.substr(e_pos + 1));
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }

    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) {
            out += "." + digits.substr(1);
        }
        char exp_buf[16];
        std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+',
                      exponent < 0 ? -exponent : exponent);
        return out + exp_buf;
    }

    std::string out = sign;
    if (exponent < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        const auto int_len = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= int_len) {
            out += digits + std::string(int_len - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    }
    return out;
}

std::optional<std::int64_t> to_integer(const Value &v)
{
    switch (v.type()) {
    case Value::value_t::boolean:
        return v.get<bool>() ? 1 : 0;
    case Value::value_t::number_integer:
        return v.get<std::int64_t>();
    case Value::value_t::number_unsigned: {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    case Value::value_t::number_float: {
        const double d = std::trunc(v.get<double>());
        // 2^63 is exactly representable; every double below it fits.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    case Value::value_t::string: {
        const std::string text = trim(v.get_ref<const std::string &>());
        std::string_view digits = text;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            digits.remove_prefix(1);
        }
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        // Parsed with its sign, so the most negative value still fits.
        const char *first = text.data() + (text[0] == '+' ? 1 : 0);
        std::int64_t n = 0;
        const auto res = std::from_chars(first, text.data() + text.size(), n);
        if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
            return std::nullopt;
        }
        return n;
    }
    default:
        return std::nullopt;
    }
}

std::string trim(std::string_view s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && is_space(s[b])) {
        ++b;
    }
    while (e > b && is_space(s[e - 1])) {
        --e;
    }
    return std::string(s.substr(b, e - b));
}

std::string sanitize_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Step step = utf8_step(bytes.substr(i));
        if (step.valid) {
            out.append(bytes.data() + i, step.length);
        } else {
            out += "\xef\xbf\xbd";
        }
        i += step.length;
    }
    return out;
}

std::string cut_code_points(std::string_view utf8, std::size_t n)
{
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < utf8.size() && count < n) {
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xc0) == 0x80) {
            ++i;
        }
        ++count;
    }
    return std::string(utf8.substr(0, i));
}

std::size_t count_code_points(std::string_view utf8)
{
    std::size_t count = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
            ++count;
        }
    }
    return count;
}

} // namespace tavro
