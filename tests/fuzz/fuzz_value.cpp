// JSON parsing and the value rendering: any bytes as a JSON text, and the texts that the
// window, the signal word and the settings file make of what parses.
#include "fuzz_support.h"
#include "json_pretty.h"
#include "value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using fuzz_support::expect;
using tavro::Value;

namespace {

bool valid_utf8(const std::string &s)
{
    return tavro::sanitize_utf8(s) == s;
}

void check_text_helpers(std::string_view bytes)
{
    const std::string clean = tavro::sanitize_utf8(bytes);
    expect(valid_utf8(clean), "sanitize_utf8 gives valid UTF-8");
    expect(clean.size() <= 3 * bytes.size(), "sanitize_utf8 grows at most threefold");
    const std::size_t count = tavro::count_code_points(clean);
    for (std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{120}, count, count + 1}) {
        const std::string cut = tavro::cut_code_points(clean, n);
        expect(clean.compare(0, cut.size(), cut) == 0, "a cut is a prefix");
        expect(tavro::count_code_points(cut) == std::min(n, count), "a cut has n code points");
        expect(valid_utf8(cut), "a cut of valid UTF-8 stays valid");
    }
    const std::string trimmed = tavro::trim(bytes);
    expect(tavro::trim(trimmed) == trimmed, "trim is idempotent");
}

// Eight input bytes as a double: the rendering must read back as the same number.
void check_real(std::string_view bytes)
{
    if (bytes.size() < sizeof(double))
        return;
    double d = 0;
    std::memcpy(&d, bytes.data(), sizeof d);
    const std::string text = tavro::render_real(d);
    if (!std::isfinite(d))
        return;
    double back = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    expect(ec == std::errc() && end == text.data() + text.size(), "render_real reads back");
    expect(back == d && std::signbit(back) == std::signbit(d), "render_real round-trips");
}

void check_value(const Value &v, int depth)
{
    const std::string shown = tavro::render(v);
    expect(valid_utf8(shown), "rendering of parsed JSON is valid UTF-8");
    (void)tavro::is_blank(v);
    (void)tavro::to_integer(v);
    if (depth > 3 || !v.is_structured())
        return;
    for (const auto &e : v)
        check_value(e, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    check_text_helpers(bytes);
    check_real(bytes);
    (void)tavro::to_integer(Value(std::string(bytes)));

    const std::optional<Value> parsed = tavro::parse_json(bytes);
    if (!parsed)
        return 0;
    const Value &v = *parsed;
    check_value(v, 0);
    (void)tavro::first_non_blank({tavro::member(v, "signal"), tavro::member(v, "action")},
                                 Value("HOLD"));

    // What the settings file would hold reads back as the same value.
    const std::string pretty = tavro::write_pretty_json(v, "\r\n");
    const std::optional<Value> back = tavro::parse_json(pretty);
    expect(back.has_value(), "the pretty form parses");
    expect(*back == v, "the pretty form reads back as the same value");
    expect(tavro::write_pretty_json(*back, "\r\n") == pretty, "the pretty form is stable");
    return 0;
}
