#include "json_pretty.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tavro {

namespace {

void append_u_escape(std::uint32_t unit, std::string &out)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(unit));
    out += buf;
}

// Strings arrive as valid UTF-8 (parsed files, trimmed form texts); anything else
// is written as U+FFFD rather than producing a file that cannot be read back.
void write_string(const std::string &s, std::string &out)
{
    const std::string text = sanitize_utf8(s);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            switch (b0) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (b0 < 0x20 || b0 == 0x7f) {
                    append_u_escape(b0, out);
                } else {
                    out += static_cast<char>(b0);
                }
            }
            ++i;
            continue;
        }
        std::size_t len = (b0 & 0xe0) == 0xc0 ? 2 : (b0 & 0xf0) == 0xe0 ? 3 : 4;
        std::uint32_t cp = len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        }
        if (cp > 0xffff) {
            cp -= 0x10000;
            append_u_escape(0xd800 + (cp >> 10), out);
            append_u_escape(0xdc00 + (cp & 0x3ff), out);
        } else {
            append_u_escape(cp, out);
        }
        i += len;
    }
    out += '"';
}

void write_number_float(double d, std::string &out)
{
    // Nothing this program parses or makes is non-finite; JSON has no word for it.
    if (std::isfinite(d)) {
        out += render_real(d);
    } else {
        out += "null";
    }
}

void write_value(const Value &v, int indent, std::string_view nl, std::string &out)
{
    const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
    const std::string close_pad(static_cast<std::size_t>(indent), ' ');
    switch (v.type()) {
    case Value::value_t::object: {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto &[key, element] : v.items()) {
            out += first ? "" : ",";
            first = false;
            out += nl;
            out += pad;
            write_string(key, out);
            out += ": ";
            write_value(element, indent + 2, nl, out);
        }
        out += nl;
        out += close_pad;
        out += '}';
        return;
    }
    case Value::value_t::array: {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto &element : v) {
            out += first ? "" : ",";
            first = false;
            out += nl;
            out += pad;
            write_value(element, indent + 2, nl, out);
        }
        out += nl;
        out += close_pad;
        out += ']';
        return;
    }
    case Value::value_t::string:
        write_string(v.get_ref<const std::string &>(), out);
        return;
    case Value::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case Value::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
    case Value::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
    case Value::value_t::number_float:
        write_number_float(v.get<double>(), out);
        return;
    case Value::value_t::null:
    case Value::value_t::discarded:
    case Value::value_t::binary:
        out += "null";
        return;
    }
}

} // namespace

std::string_view platform_line_break()
{
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

std::string write_pretty_json(const Value &v, std::string_view line_break)
{
    std::string out;
    write_value(v, 0, line_break, out);
    return out;
}

} // namespace tavro
