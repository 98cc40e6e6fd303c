/*
 * Mostly table-driven checks of the Value helpers: JSON text goes through parsed() and the result
 * is handed to the function under test. They pin down the Python-like rendering, the blank rule,
 * the parser's limits, integer conversion, UTF-8 handling and the indented JSON layout. Several
 * tests check one function against another, such as render_cut against render plus
 * cut_code_points, or write_pretty_json against parse_json. A change to one helper can therefore
 * fail tests named after another.
 */
#include "json_pretty.h"
#include "value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using tavro::Value;

namespace {

// A parse failure is recorded without ending the test, and a null Value is returned, so the loops
// over tables still reach their remaining rows.
Value parsed(const std::string &text)
{
    auto v = tavro::parse_json(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(Value());
}

struct RealCase
{
    double value;
    const char *text;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// output.
void PrintTo(const RealCase &c, std::ostream *os)
{
    *os << c.text;
}

class RenderReal : public testing::TestWithParam<RealCase>
{
};

TEST_P(RenderReal, ShortestRoundTripWithPythonLayout)
{
    EXPECT_EQ(tavro::render_real(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenderReal,
    testing::Values(RealCase{5.0, "5.0"}, RealCase{0.82, "0.82"}, RealCase{0.0001, "0.0001"},
                    RealCase{0.00012, "0.00012"}, RealCase{1e-05, "1e-05"},
                    RealCase{1.5e-07, "1.5e-07"}, RealCase{1e15, "1000000000000000.0"},
                    RealCase{1e16, "1e+16"}, RealCase{1.25e16, "1.25e+16"},
                    RealCase{1e100, "1e+100"}, RealCase{-0.0, "-0.0"}, RealCase{0.0, "0.0"},
                    RealCase{-2.5, "-2.5"}, RealCase{0.1 + 0.2, "0.30000000000000004"},
                    RealCase{123456.789, "123456.789"}, RealCase{1e-4 * 9.99, "0.000999"},
                    RealCase{std::numeric_limits<double>::infinity(), "inf"},
                    RealCase{-std::numeric_limits<double>::infinity(), "-inf"},
                    RealCase{std::nan(""), "nan"}));

struct RenderCase
{
    const char *json;
    const char *text;
};

void PrintTo(const RenderCase &c, std::ostream *os)
{
    *os << c.json << " -> " << c.text;
}

class RenderValue : public testing::TestWithParam<RenderCase>
{
};

TEST_P(RenderValue, WritesTheWindowText)
{
    EXPECT_EQ(tavro::render(parsed(GetParam().json)), GetParam().text);
}

// A string on its own is written bare, but inside a list or object it is quoted. Single quotes are
// the default; a text with a single quote and no double quote gets double quotes, and one with
// both keeps single quotes and escapes the inner one. Control characters, including 0x7f and 0x85,
// become \x escapes, while é and → pass through. 18446744073709551615 is the largest unsigned
// 64-bit value and must not turn negative or real.
INSTANTIATE_TEST_SUITE_P(
    Table, RenderValue,
    testing::Values(RenderCase{R"("BUY")", "BUY"}, RenderCase{R"("it's")", "it's"},
                    RenderCase{"7", "7"}, RenderCase{"-1920", "-1920"}, RenderCase{"5.0", "5.0"},
                    RenderCase{"true", "True"}, RenderCase{"false", "False"},
                    RenderCase{"null", "None"}, RenderCase{"{}", "{}"}, RenderCase{"[]", "[]"},
                    RenderCase{"18446744073709551615", "18446744073709551615"},
                    RenderCase{R"({"a": 1, "b": [true, null, 2.0]})",
                               "{'a': 1, 'b': [True, None, 2.0]}"},
                    RenderCase{R"(["it's"])", R"(["it's"])"},
                    RenderCase{R"(["it's \"x\""])", R"(['it\'s "x"'])"},
                    RenderCase{R"(["say \"hi\""])", R"(['say "hi"'])"},
                    RenderCase{R"(["a\\b\n\r\t"])", R"(['a\\b\n\r\t'])"},
                    RenderCase{R"(["\u0001\u001f\u007f"])", R"(['\x01\x1f\x7f'])"},
                    RenderCase{R"(["\u0085"])", R"(['\x85'])"}, RenderCase{R"(["é→"])", "['é→']"},
                    RenderCase{R"({"error": "timed out"})", "{'error': 'timed out'}"},
                    RenderCase{R"({"it's": {}})", R"({"it's": {}})"}));

TEST(RenderValue, AbsentIsNone)
{
    // The cast selects the pointer overload, since a bare nullptr also converts to a null Value.
    EXPECT_EQ(tavro::render(static_cast<const Value *>(nullptr)), "None");
}

// Containers are judged by size and not by content, so [0] and {"a":null} are filled. Text is not
// trimmed first, so a single space is filled too.
TEST(Blank, FollowsTheBlankRule)
{
    for (const char *blank : {"null", "false", "0", "0.0", "-0.0", R"("")", "[]", "{}"})
        EXPECT_TRUE(tavro::is_blank(parsed(blank))) << blank;
    for (const char *filled : {"true", "1", "-1", "0.5", R"(" ")", "[0]", R"({"a":null})"})
        EXPECT_FALSE(tavro::is_blank(parsed(filled))) << filled;
    EXPECT_TRUE(tavro::is_blank(static_cast<const Value *>(nullptr)));
}

TEST(Blank, FirstNonBlankTakesFallbackUnchanged)
{
    // The empty "signal" is passed over and "Sell" comes back with its case unchanged.
    const Value body = parsed(R"({"signal": "", "action": "Sell"})");
    EXPECT_EQ(tavro::first_non_blank({tavro::member(body, "signal"), tavro::member(body, "action")},
                                     Value("HOLD")),
              Value("Sell"));
    // The missing member is passed over as well. The fallback 0 is itself blank, yet it is
    // returned as it is.
    const Value empty = parsed("{}");
    EXPECT_EQ(tavro::first_non_blank({tavro::member(empty, "signal")}, Value(0)), Value(0));
}

TEST(Parse, KeepsIntegersAndRealsApartAndOrder)
{
    // The keys are deliberately out of alphabetical order: a sorting object type would give "amz".
    // The number types must stay apart because 5 and 5.0 render differently.
    const Value v = parsed(R"({"z": 5, "a": 5.0, "m": 1})");
    EXPECT_TRUE(v["z"].is_number_integer());
    EXPECT_TRUE(v["a"].is_number_float());
    std::string keys;
    for (const auto &[k, e] : v.items())
        keys += k;
    EXPECT_EQ(keys, "zam");
}

TEST(Parse, RefusesDeepNestingWithoutOverflow)
{
    // Exactly MAX_DEPTH open brackets are accepted and one more is refused, even though both texts
    // are balanced.
    const std::string limit(tavro::MAX_DEPTH, '[');
    EXPECT_TRUE(tavro::parse_json(limit + std::string(tavro::MAX_DEPTH, ']')).has_value());
    EXPECT_FALSE(tavro::parse_json(limit + "[" + std::string(tavro::MAX_DEPTH + 1, ']')));
    // This text would be invalid at any depth; what counts is that a million levels end in a
    // refusal and do not exhaust the stack.
    const std::string hostile(1000000, '[');
    EXPECT_FALSE(tavro::parse_json(hostile).has_value());
    // Brackets inside strings do not count.
    EXPECT_TRUE(tavro::parse_json("\"" + std::string(2000, '[') + "\"").has_value());
}

TEST(Parse, RefusesWhatIsNotJson)
{
    // The last entry is properly quoted but holds the byte 0xff, which cannot occur in UTF-8.
    for (const char *bad : {"", "{", "{'a': 1}", "nan", "[1,]", "\"\xff\""})
        EXPECT_FALSE(tavro::parse_json(bad).has_value()) << bad;
}

TEST(ToInteger, ConvertsRegionMembers)
{
    // Real numbers lose their fraction toward zero, so -31.9 gives -31, while text must be a whole
    // decimal number with at most one sign, so "12.5" is refused. Surrounding spaces in text are
    // allowed. Values just past the 64-bit range give nullopt and do not wrap. The minimum is
    // worth its own row: its magnitude is one more than the maximum, so reading the digits as a
    // positive int64 first would overflow.
    const std::pair<const char *, std::optional<std::int64_t>> cases[] = {
        {"7", 7},
        {"-700", -700},
        {"31.9", 31},
        {"-31.9", -31},
        {"true", 1},
        {"false", 0},
        {R"(" -5 ")", -5},
        {R"("+12")", 12},
        {R"("-9223372036854775808")", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"1e300", std::nullopt},
        {R"("9223372036854775808")", std::nullopt},
        {R"("12.5")", std::nullopt},
        {R"("+-5")", std::nullopt},
        {R"("0x10")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("+")", std::nullopt},
        {"null", std::nullopt},
        {"[]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto &[json, expected] : cases)
        EXPECT_EQ(tavro::to_integer(parsed(json)), expected) << json;
}

TEST(Text, TrimAndCodePoints)
{
    EXPECT_EQ(tavro::trim(" \t key \r\n"), "key");
    EXPECT_EQ(tavro::trim("   "), "");
    // The four characters kept take 1, 2, 3 and 4 bytes, so a cut that counted bytes would stop
    // inside the arrow.
    EXPECT_EQ(tavro::cut_code_points("aé→𝄞b", 4), "aé→𝄞");
    EXPECT_EQ(tavro::cut_code_points("ab", 5), "ab");
    EXPECT_EQ(tavro::count_code_points("aé→𝄞"), 4u);
    // The literal is split because a hex escape takes as many hex digits as follow, and the "b"
    // would be read as part of it.
    EXPECT_EQ(tavro::sanitize_utf8("a\xff"
                                   "b\xc3"),
              "a\xef\xbf\xbd"
              "b\xef\xbf\xbd");
    // One replacement per broken sequence, as far as it was a valid beginning.
    EXPECT_EQ(tavro::sanitize_utf8("\xe2\x82 \xf0\x9f\x98"), "\xef\xbf\xbd \xef\xbf\xbd");
    // Surrogates and overlong forms are no beginning at all: one replacement a byte.
    EXPECT_EQ(tavro::sanitize_utf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(tavro::sanitize_utf8("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
    // These bytes would encode U+110000, one past the last code point, so each of the four is
    // replaced.
    EXPECT_EQ(tavro::sanitize_utf8("\xf4\x90\x80\x80"),
              "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(tavro::sanitize_utf8("ok \xf0\x9d\x84\x9e"), "ok \xf0\x9d\x84\x9e");
}

// The cut rendering is the whole rendering's first code points, however large the value.
TEST(Render, CutIsThePrefixOfTheWholeRendering)
{
    // A two-byte character makes a cut by bytes differ from a cut by code points, and could split
    // a character.
    const std::string e_acute = "\xc3\xa9";
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += e_acute;
    const std::vector<Value> values{
        Value(many),
        Value::object({{"k", many}, {"n", nullptr}, {"b", true}}),
        Value::array({1, 2.5, "it's", Value::array({many})}),
        Value(std::string("a\tb\x01\"'") + many),
        Value(1e-05),
        Value::object(),
    };
    for (const Value &v : values) {
        const std::string whole = tavro::render(v);
        // 0 must give an empty text, 5 is exactly the length of "1e-05", 201 falls inside the long
        // run of é, and 1000 exceeds all these renderings, so the whole text comes back.
        for (std::size_t n : {0u, 1u, 5u, 120u, 201u, 1000u}) {
            EXPECT_EQ(tavro::render_cut(v, n), tavro::cut_code_points(whole, n))
                << v.dump() << " at " << n;
        }
    }
    EXPECT_EQ(tavro::render_cut(nullptr, 2), "No");
    // Tens of megabytes are not rendered to take their first characters.
    const Value huge = Value::object({{"text", std::string(64u << 20, 'x')}});
    // The opening {'text': ' takes 10 characters, which leaves room for two of the x's.
    EXPECT_EQ(tavro::render_cut(huge, 12), "{'text': 'xx");
}

TEST(PrettyJson, WritesTheSettingsLayout)
{
    const Value v = parsed(R"({"server_url": "https://a/b", "interval_sec": 5.0, "n": null,
        "region": {"left": -1, "top": 150}, "e": {}, "l": [], "arr": [1, "x"],
        "s": "é\u007f\"\\\b\f\n\r\t\u0001𝄞"})");
    const std::string expected = "{\n"
                                 "  \"server_url\": \"https://a/b\",\n"
                                 "  \"interval_sec\": 5.0,\n"
                                 "  \"n\": null,\n"
                                 "  \"region\": {\n"
                                 "    \"left\": -1,\n"
                                 "    \"top\": 150\n"
                                 "  },\n"
                                 "  \"e\": {},\n"
                                 "  \"l\": [],\n"
                                 "  \"arr\": [\n"
                                 "    1,\n"
                                 "    \"x\"\n"
                                 "  ],\n"
                                 "  \"s\": \"\\u00e9\\u007f\\\"\\\\\\b\\f\\n\\r\\t\\u0001"
                                 "\\ud834\\udd1e\"\n"
                                 "}";
    EXPECT_EQ(tavro::write_pretty_json(v, "\n"), expected);
    std::string crlf = expected;
    // The search resumes two characters on, past the CR LF just inserted; from one character on it
    // would find the same LF forever. Line breaks inside strings are written as escapes, so only
    // layout breaks are changed.
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.replace(at, 1, "\r\n");
    EXPECT_EQ(tavro::write_pretty_json(v, "\r\n"), crlf);
    EXPECT_EQ(tavro::parse_json(tavro::write_pretty_json(v, "\r\n")), v);
}

} // namespace
