// The expert advisor's decisions, compiled from mq5/TavroSignal.mqh itself, on their own;
// the whole advisor runs in the simulated terminal in test_tavro_executor.
#include "mql5.h"

#include "TavroSignal.mqh"

#include "signal_file.h"
#include "signal_info_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long NOW = 1'800'000'000;
constexpr int STALE_SECONDS = 30;

// The file's bytes as the advisor turns them into text.
string file_text(const std::string &bytes)
{
    std::vector<uchar> array(bytes.begin(), bytes.end());
    return mql5::chars_to_string(array.data(), static_cast<int>(array.size()), 0, -1, CP_ACP);
}

std::string word_of(const std::string &bytes)
{
    return mql5::utf8_of(tavro_signal_word(file_text(bytes)));
}

std::string read_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SignalWord, ReadsWhatTheClientWrites)
{
    // The bytes come from the client's own writer, so the two sides are checked against
    // each other and not against a copy of either.
    const tavro::test::TempDir folder;
    for (const std::string word : {"BUY", "SELL", "HOLD"}) {
        SCOPED_TRACE(word);
        tavro::write_signal_file_in(folder.path(), word);
        const std::string bytes = read_bytes(folder.path() / TAVRO_SIGNAL_FILE);
        EXPECT_EQ(bytes, word + "\r\n");
        EXPECT_EQ(word_of(bytes), word);
    }
}

TEST(SignalWord, FirstLineTrimmed)
{
    const struct
    {
        std::string bytes;
        std::string word;
    } cases[] = {
        {"BUY\r\n", "BUY"},
        {"SELL\r\n", "SELL"},
        {"HOLD\r\n", "HOLD"},
        {"BUY\n", "BUY"},
        {"SELL", "SELL"},
        {"  SELL \t\r\n", "SELL"},
        {"\tHOLD\v\f\r\n", "HOLD"},
        // Only the first line counts.
        {"HOLD\r\nBUY\r\n", "HOLD"},
        {"\r\nBUY\r\n", ""},
        {"\nSELL\n", ""},
        // BUY rewritten in place over SELL, read before the file was cut to length.
        {"BUY\r\n\n", "BUY"},
        // The terminal's conversion of the bytes stops at NUL.
        {std::string("BUY\0SELL", 8), "BUY"},
        // Empty, blank or cut while being written.
        {"", ""},
        {"\r\n", ""},
        {"   \r\n", ""},
        {"B", ""},
        {"BU", ""},
        {"SEL", ""},
        {"HOL", ""},
        {"SELL\r", "SELL"},
        // Not one of the three words.
        {"buy\r\n", ""},
        {"Sell\r\n", ""},
        {"BUYS\r\n", ""},
        {"CLOSE\r\n", ""},
        {"BUY SELL\r\n", ""},
        {"B UY\r\n", ""},
        // A byte-order mark, a no-break space.
        {std::string("\xEF\xBB\xBF") + "BUY\r\n", ""},
        {"BUY\xC2\xA0\r\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(word_of(c.bytes), c.word);
    }
}

TEST(Staleness, AgeAgainstTheLocalClock)
{
    const struct
    {
        long modified;
        bool stale;
    } cases[] = {
        {NOW, false},
        {NOW - 5, false},
        {NOW - STALE_SECONDS, false},
        {NOW - STALE_SECONDS - 1, true},
        {NOW - 86'400, true},
        {0, true},
        // Written a little after the advisor's clock: the clocks differ by a little.
        {NOW + 2, false},
        {NOW + STALE_SECONDS, false},
        // Far in the future, the file's age cannot be judged.
        {NOW + STALE_SECONDS + 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.modified - NOW);
        EXPECT_EQ(tavro_is_stale(c.modified, NOW, STALE_SECONDS), c.stale);
    }
}

// Readings of the file's modification time, a second apart by the advisor's own clock.
TEST(Freshness, ByTheAdvisorsClockOnceAChangeIsSeen)
{
    const struct
    {
        const char *name;
        std::vector<long> modified; // by the file's clock, one reading a second
        long local_offset;          // the local clock less the file's
        std::vector<bool> fresh;
    } cases[] = {
        {"clocks agree, rewritten every 5 s",
         {NOW, NOW, NOW, NOW, NOW, NOW + 5, NOW + 5},
         0,
         {true, true, true, true, true, true, true}},
        {"hours apart: stale until the time is seen to change, then fresh",
         {NOW, NOW, NOW + 5, NOW + 5, NOW + 5},
         3 * 3600,
         {false, false, true, true, true}},
        {"hours apart the other way", {NOW, NOW + 5}, -3 * 3600, {false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TavroFileClock clock;
        tavro_file_clock_reset(clock);
        for (std::size_t i = 0; i < c.modified.size(); ++i) {
            SCOPED_TRACE("reading " + std::to_string(i + 1));
            const ulong now_ms = 90'000'000 + i * 1000;
            tavro_note_modified(clock, c.modified[i], now_ms);
            const datetime local = NOW + static_cast<long>(i) + c.local_offset;
            EXPECT_EQ(tavro_is_fresh(clock, local, now_ms, STALE_SECONDS), c.fresh[i]);
        }
    }
}

TEST(Freshness, StaleOnceNotRewrittenForTheStaleAge)
{
    // Seen to change at the second reading, then never again; the local clock agrees with
    // the file's all along, so only the advisor's own clock can call it stale.
    TavroFileClock clock;
    tavro_file_clock_reset(clock);
    for (long i = 0; i <= STALE_SECONDS + 3; ++i) {
        SCOPED_TRACE(i);
        const ulong now_ms = 90'000'000 + static_cast<ulong>(i) * 1000;
        tavro_note_modified(clock, i == 0 ? NOW : NOW + 1, now_ms);
        EXPECT_EQ(tavro_is_fresh(clock, NOW + 1, now_ms, STALE_SECONDS), i <= 1 + STALE_SECONDS);
    }
}

// One reading of the file in a sequence.
struct Step
{
    bool readable;
    std::string word;
    bool fresh;
    TavroReading reading;
};

Step fresh(const std::string &word, TavroReading reading)
{
    return {true, word, true, reading};
}
Step stale(const std::string &word, TavroReading reading)
{
    return {true, word, false, reading};
}
Step missing()
{
    return {false, "", false, TAVRO_NO_FILE};
}

TEST(Watch, ActsOncePerChangeOfWord)
{
    const struct
    {
        const char *name;
        std::string kept;
        std::vector<Step> steps;
    } cases[] = {
        {"first start: the word found waits for a change; BUY after SELL and back",
         "",
         {fresh("BUY", TAVRO_FIRST_WORD), fresh("BUY", TAVRO_REPEAT), fresh("SELL", TAVRO_ACT),
          fresh("SELL", TAVRO_REPEAT), fresh("BUY", TAVRO_ACT), fresh("SELL", TAVRO_ACT)}},
        {"restart: a fresh word other than the one kept acts at once",
         "BUY",
         {fresh("SELL", TAVRO_ACT), fresh("SELL", TAVRO_REPEAT)}},
        {"restart: the word kept, found again, does nothing",
         "BUY",
         {fresh("BUY", TAVRO_REPEAT), fresh("HOLD", TAVRO_ACT)}},
        {"restart: a stale word is not taken, and the same word fresh acts later",
         "BUY",
         {stale("SELL", TAVRO_STALE), stale("SELL", TAVRO_STALE), fresh("SELL", TAVRO_ACT)}},
        {"first start with a stale word: nothing taken, the first fresh word acts",
         "",
         {stale("BUY", TAVRO_STALE), fresh("BUY", TAVRO_ACT), fresh("BUY", TAVRO_REPEAT)}},
        {"first start with no file: the first word written acts",
         "",
         {missing(), missing(), fresh("BUY", TAVRO_ACT), fresh("BUY", TAVRO_REPEAT)}},
        {"first start with no word: the first word written acts",
         "",
         {fresh("", TAVRO_NOT_A_WORD), fresh("", TAVRO_NOT_A_WORD), fresh("SELL", TAVRO_ACT)}},
        {"unknown or cut files and a missing file between two equal words change nothing",
         "SELL",
         {fresh("BUY", TAVRO_ACT), fresh("", TAVRO_NOT_A_WORD), missing(),
          fresh("BUY", TAVRO_REPEAT), fresh("SELL", TAVRO_ACT)}},
        {"HOLD is a change of word as well",
         "SELL",
         {fresh("HOLD", TAVRO_ACT), fresh("HOLD", TAVRO_REPEAT), fresh("SELL", TAVRO_ACT)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TavroWatch watch;
        tavro_watch_reset(watch, mql5::string_of_utf8(c.kept));
        std::string taken = c.kept;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step &step = c.steps[i];
            SCOPED_TRACE("reading " + std::to_string(i + 1) + ": " + step.word);
            EXPECT_EQ(
                tavro_observe(watch, step.readable, mql5::string_of_utf8(step.word), step.fresh),
                step.reading);
            if (step.reading == TAVRO_ACT || step.reading == TAVRO_FIRST_WORD) {
                taken = step.word;
            }
            EXPECT_EQ(mql5::utf8_of(watch.word), taken);
        }
    }
}

TEST(Watch, AfterAWordIsDroppedTheNextFreshWordActs)
{
    for (const std::string next : {"SELL", "BUY"}) {
        SCOPED_TRACE(next);
        TavroWatch watch;
        tavro_watch_reset(watch, "BUY");
        EXPECT_EQ(tavro_observe(watch, true, "SELL", true), TAVRO_ACT);
        EXPECT_EQ(tavro_observe(watch, true, "SELL", false), TAVRO_STALE);
        tavro_watch_forget(watch);
        EXPECT_EQ(tavro_observe(watch, true, "SELL", false), TAVRO_STALE);
        // The word dropped, and the word before it, are both acted on when fresh.
        EXPECT_EQ(tavro_observe(watch, true, mql5::string_of_utf8(next), true), TAVRO_ACT);
        EXPECT_EQ(tavro_observe(watch, true, mql5::string_of_utf8(next), true), TAVRO_REPEAT);
    }
}

TEST(Watch, LogsALastingSituationOnce)
{
    TavroWatch watch;
    tavro_watch_reset(watch, "");
    const struct
    {
        TavroReading reading;
        bool logged;
    } steps[] = {
        {TAVRO_FIRST_WORD, true}, {TAVRO_REPEAT, false},  {TAVRO_STALE, true},
        {TAVRO_STALE, false},     {TAVRO_STALE, false},   {TAVRO_REPEAT, false},
        {TAVRO_STALE, true},      {TAVRO_ACT, true},      {TAVRO_ACT, true},
        {TAVRO_NO_FILE, true},    {TAVRO_NO_FILE, false}, {TAVRO_NOT_A_WORD, true},
        {TAVRO_NO_FILE, true},    {TAVRO_ACT, true},      {TAVRO_REPEAT, false},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tavro_worth_logging(watch, steps[i].reading), steps[i].logged);
    }
}

TEST(Watch, KeepsTheWordAsACode)
{
    for (const std::string word : {"BUY", "SELL", "HOLD"}) {
        const double code = tavro_word_code(mql5::string_of_utf8(word));
        EXPECT_NE(code, 0.0);
        EXPECT_EQ(mql5::utf8_of(tavro_word_of_code(code)), word);
    }
    EXPECT_EQ(mql5::utf8_of(tavro_word_of_code(0.0)), "");
    EXPECT_EQ(mql5::utf8_of(tavro_word_of_code(7.0)), "");
}

// Every name fits the terminal's 63 characters, a name that fits is kept as it is (so that
// the words kept by earlier versions are found), and identities that differ only beyond
// what fits get names of their own.
TEST(GlobalNames, FitAndStayUnique)
{
    const std::string long_symbol = "EURUSD.ecn-pro.raw.zero-fee";
    EXPECT_EQ(mql5::utf8_of(tavro_global_name(string("TAVRO 5123456 EURUSD 460146"))),
              "TAVRO 5123456 EURUSD 460146");
    const std::string fits(63, 'x');
    EXPECT_EQ(mql5::utf8_of(tavro_global_name(mql5::string_of_utf8(fits))), fits);
    std::vector<std::string> names;
    for (const std::string &identity :
         {"TAVRO 5123456789 " + long_symbol + " 9223372036854775807",
          "TAVRO 5123456789 " + long_symbol + " 9223372036854775806",
          "TAVRO 5123456788 " + long_symbol + " 9223372036854775807",
          "TAVRO chart " + long_symbol + ".x 9223372036854775807",
          "TAVRO chart " + long_symbol + ".x 9223372036854775806", std::string(64, 'x')}) {
        const std::string name = mql5::utf8_of(tavro_global_name(mql5::string_of_utf8(identity)));
        EXPECT_LE(name.size(), 63U) << identity;
        EXPECT_EQ(name.substr(0, 20), identity.substr(0, 20)) << "readable: " << identity;
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << identity;
        names.push_back(name);
    }
}

// How the chart writes the file's age, at each unit's edges.
TEST(Status, AgesInTheLargestFittingUnit)
{
    const std::pair<long, const char *> cases[] = {
        {-5, "0 s"},   {0, "0 s"},       {119, "119 s"},     {120, "2 min"},     {7199, "119 min"},
        {7200, "2 h"}, {172799, "47 h"}, {172800, "2 days"}, {864000, "10 days"}};
    for (const auto &[seconds, text] : cases) {
        EXPECT_EQ(mql5::utf8_of(tavro_age_text(seconds)), text) << seconds;
    }
}

TEST(Positions, OnlyThisAdvisorsOnTheChartsSymbol)
{
    EXPECT_TRUE(tavro_is_ours("EURUSD", 4601, "EURUSD", 4601));
    EXPECT_FALSE(tavro_is_ours("GBPUSD", 4601, "EURUSD", 4601));
    EXPECT_FALSE(tavro_is_ours("EURUSD", 4602, "EURUSD", 4601));
    // Opened by hand.
    EXPECT_FALSE(tavro_is_ours("EURUSD", 0, "EURUSD", 4601));
    EXPECT_FALSE(tavro_is_ours("EURUSD.m", 4601, "EURUSD", 4601));
}

TEST(Volume, FittedToTheSymbol)
{
    const struct
    {
        double lot;
        double min;
        double max;
        double step;
        double fitted; // 0: cannot be traded
    } cases[] = {
        {0.01, 0.01, 100, 0.01, 0.01},
        {0.015, 0.01, 100, 0.01, 0.01},
        {0.03, 0.01, 100, 0.01, 0.03}, // 0.03 / 0.01 is 2.9999999999999996 in binary
        {0.29, 0.01, 100, 0.01, 0.29}, // and 0.29 / 0.01 is 28.999999999999996
        {0.005, 0.01, 100, 0.01, 0.0}, // below the minimum
        {0.019, 0.02, 100, 0.01, 0.0}, // rounded down below the minimum
        {150, 0.01, 100, 0.01, 0.0},   // above the maximum
        {2.7, 1, 50, 1, 2},
        {0.25, 0.1, 10, 0.1, 0.2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lot);
        EXPECT_DOUBLE_EQ(tavro_fit_volume(c.lot, c.min, c.max, c.step), c.fitted);
    }
    EXPECT_EQ(tavro_volume_digits(0.01), 2);
    EXPECT_EQ(tavro_volume_digits(0.1), 1);
    EXPECT_EQ(tavro_volume_digits(1), 0);
    EXPECT_EQ(tavro_volume_digits(0.001), 3);
}

TEST(Positions, NextOrderTowardsTheWord)
{
    const struct
    {
        const char *name;
        std::string word;
        double long_volume;
        double short_volume;
        TavroStep step;
        double to_open;
    } cases[] = {
        {"BUY with nothing open opens a long", "BUY", 0, 0, TAVRO_OPEN_LONG, 0.02},
        {"SELL with nothing open opens a short", "SELL", 0, 0, TAVRO_OPEN_SHORT, 0.02},
        {"BUY closes the shorts first", "BUY", 0, 0.02, TAVRO_CLOSE_SHORT, 0},
        {"BUY on a hedged book closes the short before anything", "BUY", 0.02, 0.02,
         TAVRO_CLOSE_SHORT, 0},
        {"SELL closes the longs first", "SELL", 0.02, 0, TAVRO_CLOSE_LONG, 0},
        {"BUY with the long held is reached", "BUY", 0.02, 0, TAVRO_REACHED, 0},
        {"a partial fill is topped up", "BUY", 0.01, 0, TAVRO_OPEN_LONG, 0.01},
        {"more than the lot size held is closed down to it", "SELL", 0, 0.05, TAVRO_REDUCE_SHORT,
         0},
        {"a duplicate long is closed down to the lot", "BUY", 0.04, 0, TAVRO_REDUCE_LONG, 0},
        {"less than a step beyond the lot is the lot", "BUY", 0.025, 0, TAVRO_REACHED, 0},
        {"less than the minimum missing is not opened", "BUY", 0.015, 0, TAVRO_REACHED, 0},
        {"HOLD asks for nothing", "HOLD", 0.02, 0.02, TAVRO_REACHED, 0},
    };
    constexpr double VOLUME = 0.02;
    constexpr double MIN = 0.01;
    constexpr double STEP = 0.01;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tavro_next_step(mql5::string_of_utf8(c.word), c.long_volume, c.short_volume,
                                  VOLUME, MIN, STEP),
                  c.step);
        if (c.step == TAVRO_OPEN_LONG || c.step == TAVRO_OPEN_SHORT) {
            const double held = c.step == TAVRO_OPEN_LONG ? c.long_volume : c.short_volume;
            EXPECT_DOUBLE_EQ(tavro_volume_to_open(VOLUME, held, MIN, STEP), c.to_open);
        }
    }
}

TEST(Positions, WhatIsClosedOfAPositionBeyondTheLot)
{
    const struct
    {
        const char *name;
        double wanted;
        double held;
        double position;
        double min;
        double closed;
    } cases[] = {
        {"a duplicate of the lot is closed whole", 0.01, 0.02, 0.01, 0.01, 0.01},
        {"a double fill: the excess of one position", 0.02, 0.03, 0.03, 0.01, 0.01},
        {"a position smaller than the excess is closed whole", 0.01, 0.05, 0.02, 0.01, 0.02},
        {"an excess below the minimum: the position closed whole", 0.1, 0.12, 0.12, 0.1, 0.12},
        {"what would be left below the minimum: closed whole", 0.1, 0.25, 0.2, 0.1, 0.2},
    };
    constexpr double STEP = 0.01;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const double beyond = tavro_volume_beyond(c.wanted, c.held, STEP);
        EXPECT_GT(beyond, 0.0);
        EXPECT_DOUBLE_EQ(tavro_volume_to_close(beyond, c.position, c.min, STEP), c.closed);
    }
    EXPECT_EQ(tavro_volume_beyond(0.02, 0.02, STEP), 0.0);
    EXPECT_EQ(tavro_volume_beyond(0.02, 0.01, STEP), 0.0);
}

TEST(Answers, WhatEachCodeCallsFor)
{
    const struct
    {
        uint retcode;
        TavroAnswer kind;
    } cases[] = {
        {TRADE_RETCODE_DONE, TAVRO_ACCEPTED},
        {TRADE_RETCODE_PLACED, TAVRO_ACCEPTED},
        {TRADE_RETCODE_DONE_PARTIAL, TAVRO_ACCEPTED},
        {TRADE_RETCODE_REQUOTE, TAVRO_PASSING},
        {TRADE_RETCODE_PRICE_CHANGED, TAVRO_PASSING},
        {TRADE_RETCODE_PRICE_OFF, TAVRO_PASSING},
        {TRADE_RETCODE_TOO_MANY_REQUESTS, TAVRO_PASSING},
        {TRADE_RETCODE_CONNECTION, TAVRO_PASSING},
        {TRADE_RETCODE_TIMEOUT, TAVRO_PASSING},
        {TRADE_RETCODE_MARKET_CLOSED, TAVRO_MARKET_CLOSED},
        {TRADE_RETCODE_CLIENT_DISABLES_AT, TAVRO_NOT_ALLOWED},
        {TRADE_RETCODE_INVALID_VOLUME, TAVRO_LASTING},
        {TRADE_RETCODE_NO_MONEY, TAVRO_LASTING},
        {TRADE_RETCODE_TRADE_DISABLED, TAVRO_LASTING},
        {TRADE_RETCODE_CLOSE_ONLY, TAVRO_LASTING},
        {TRADE_RETCODE_INVALID_FILL, TAVRO_LASTING},
        {TRADE_RETCODE_HEDGE_PROHIBITED, TAVRO_LASTING},
        {0, TAVRO_PASSING}, // no answer at all
        {99999, TAVRO_LASTING},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.retcode);
        EXPECT_EQ(tavro_answer_kind(c.retcode), c.kind);
    }
    EXPECT_EQ(mql5::utf8_of(tavro_retcode_text(TRADE_RETCODE_REQUOTE)), "10004 Requote");
    EXPECT_EQ(mql5::utf8_of(tavro_retcode_text(12345)), "12345 unknown return code");
}

TEST(Answers, BackOffGrowsToAMinute)
{
    const int expected[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(tavro_backoff_seconds(static_cast<int>(i) + 1), expected[i]);
    }
}

std::string text_of(const string &s)
{
    return mql5::utf8_of(s);
}

TEST(InfoFile, ReadsWhatTheClientWrites)
{
    // The client's own writer makes the line, so the two sides are checked against each other.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(NOW));
    const std::string line = tavro::signal_info_content({"SELL", " XAU/USD ", at, 7});
    const string text = file_text(line);
    EXPECT_EQ(text_of(tavro_info_value(text, "word")), "SELL");
    EXPECT_EQ(text_of(tavro_info_value(text, "instrument")), "XAU/USD");
    EXPECT_EQ(text_of(tavro_info_value(text, "seq")), "7");
    EXPECT_EQ(text_of(tavro_info_value(file_text(tavro::signal_info_content({"BUY", "", at, 1})),
                                       "instrument")),
              "-");
}

TEST(InfoFile, FieldsOfALine)
{
    const struct
    {
        const char *line;
        const char *key;
        const char *value;
    } cases[] = {
        {"word=BUY instrument=EURUSD", "word", "BUY"},
        {"instrument=EURUSD word=BUY", "word", "BUY"},
        {"  word=BUY\tinstrument=EURUSD  ", "instrument", "EURUSD"},
        {"sword=BUY word=SELL", "word", "SELL"},
        {"new=1 word=HOLD", "word", "HOLD"},
        {"word=", "word", ""},
        {"word=BUY\r\ninstrument=XAUUSD", "instrument", ""},
        {"garbage \x01 without fields", "word", ""},
        {"", "word", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(text_of(tavro_info_value(file_text(c.line), mql5::string_of_utf8(c.key))),
                  c.value);
    }
}

TEST(Instruments, SameWithABrokersPrefixOrSuffix)
{
    const struct
    {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"EURUSD", "EURUSD", true},
        {"EURUSD", "EURUSD.ecn", true},
        {"EURUSD", "EURUSDm", true},
        {"EURUSD", "m.EURUSD", true},
        {"eur/usd", "EURUSD", true},
        {"EURUSD.ecn", "EURUSD", true},
        {"XAUUSD", "EURUSD", false},
        {"GBPUSD", "EURUSD.ecn", false},
        {"", "EURUSD", false},
        {"-", "EURUSD", false},
        {"US30", "US30.cash", true},
        {"GER40", "DE40", false},
        // A currency or a part of a name is not the instrument; capitals added to a name make
        // another one, small letters and signs are the broker's.
        {"USD", "EURUSD", false},
        {"EUR", "EURUSD.ecn", false},
        {"EURUSD", "USD", false},
        {"BTCUSD", "BTCUSDT", false},
        {"EURUSD", "EURUSDJPY", false},
        {"USDJPY", "EURUSDJPY", false},
        {"US30", "US300", false},
        {"US30", "US30Cash", true},
        {"EURUSD", "#EURUSD", true},
        {"EURUSD", "EURUSD_i", true},
        {"EURUSD", "m.EURUSD.ecn", true},
        {"EUR/USD", "EURUSDpro", true},
        {"usd", "eurusd", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(tavro_same_instrument(mql5::string_of_utf8(c.a), mql5::string_of_utf8(c.b)),
                  c.same);
    }
}

TEST(Protections, LotFromRisk)
{
    const struct
    {
        double balance;
        double percent;
        int points;
        double lots;
    } cases[] = {
        {10000, 1, 500, 0.2},  // 100 lost at 500 points of 1 a lot
        {10000, 1, 300, 0.33}, // rounded down to the step
        {10000, 0.01, 500, 0}, // 0.002: below the minimum
        {1e9, 10, 100, 100},   // held to the maximum
        {0, 1, 500, 0},        {10000, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_DOUBLE_EQ(tavro_risk_volume(c.balance, c.percent, c.points, 0.00001, 0.00001, 1.0,
                                           0.01, 100.0, 0.01),
                         c.lots);
    }
}

TEST(Protections, StopsOnTheirSideAndAwayFromThePrice)
{
    // A short opened at 1.10000 closes at the ask, 1.10020.
    EXPECT_DOUBLE_EQ(tavro_stop_price(false, true, 1.10000, 500, 0.00001), 1.10500);
    EXPECT_DOUBLE_EQ(tavro_stop_price(false, false, 1.10000, 500, 0.00001), 1.09500);
    EXPECT_DOUBLE_EQ(tavro_stop_price(true, true, 1.10020, 500, 0.00001), 1.09520);
    // Kept the stops level away from the price that closes it, on its own side.
    EXPECT_DOUBLE_EQ(tavro_stop_kept_away(false, true, 1.10500, 1.10020, 0.008), 1.10820);
    EXPECT_DOUBLE_EQ(tavro_stop_kept_away(false, true, 1.10900, 1.10020, 0.008), 1.10900);
    EXPECT_DOUBLE_EQ(tavro_stop_kept_away(true, true, 1.10100, 1.10000, 0.00001), 1.09999);
    EXPECT_DOUBLE_EQ(tavro_stop_kept_away(true, false, 1.09900, 1.10000, 0.0001), 1.10010);
    // On the symbol's ticks, away from the price.
    EXPECT_DOUBLE_EQ(tavro_stop_on_tick(true, true, 4501.30, 0.25, 2), 4501.25);
    EXPECT_DOUBLE_EQ(tavro_stop_on_tick(true, false, 4501.30, 0.25, 2), 4501.50);
    EXPECT_DOUBLE_EQ(tavro_stop_on_tick(false, true, 4501.30, 0.25, 2), 4501.50);
    EXPECT_DOUBLE_EQ(tavro_stop_on_tick(false, true, 1.10500, 0.00001, 5), 1.10500);
}

TEST(Steps, FlatClosesBothSides)
{
    EXPECT_EQ(tavro_next_step(TAVRO_FLAT, 0.01, 0.02, 0.01, 0.01, 0.01), TAVRO_CLOSE_LONG);
    EXPECT_EQ(tavro_next_step(TAVRO_FLAT, 0.0, 0.02, 0.01, 0.01, 0.01), TAVRO_CLOSE_SHORT);
    EXPECT_EQ(tavro_next_step(TAVRO_FLAT, 0.0, 0.0, 0.01, 0.01, 0.01), TAVRO_REACHED);
    // It is never a word the advisor keeps.
    EXPECT_EQ(tavro_word_code(TAVRO_FLAT), 0.0);
}

} // namespace
