// The expert advisor's decisions, compiled from mq5/TavroSignal.mqh itself.
#include "mql5_shim.h"

#include "TavroSignal.mqh"

#include "signal_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr datetime NOW = 1'800'000'000;
constexpr int STALE_SECONDS = 30;

std::string read_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempFolder
{
public:
    TempFolder()
        : path_(fs::temp_directory_path() / ("tavro-ea-" + std::to_string(std::random_device{}())))
    {
        fs::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

TEST(SignalWord, ReadsWhatTheClientWrites)
{
    // The bytes come from the client's own writer, so the two sides are checked against
    // each other and not against a copy of either.
    const TempFolder folder;
    for (const std::string word : {"BUY", "SELL", "HOLD"}) {
        SCOPED_TRACE(word);
        tavro::write_signal_file_in(folder.path(), word);
        const std::string bytes = read_bytes(folder.path() / TAVRO_SIGNAL_FILE);
        EXPECT_EQ(bytes, word + "\r\n");
        EXPECT_EQ(tavro_signal_word(bytes), word);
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
        EXPECT_EQ(tavro_signal_word(c.bytes), c.word);
    }
}

TEST(Staleness, AgeAgainstTheStaleAge)
{
    const struct
    {
        datetime modified;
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

// One reading of the file in a sequence: what the file held and how old it was.
struct Step
{
    bool readable;
    std::string bytes;
    int age;
    TavroReading reading;
};

Step fresh(const std::string &bytes, TavroReading reading)
{
    return {true, bytes, 1, reading};
}
Step stale(const std::string &bytes, TavroReading reading)
{
    return {true, bytes, STALE_SECONDS + 5, reading};
}
Step missing()
{
    return {false, "", 0, TAVRO_NO_FILE};
}

TEST(Watch, ActsOncePerChangeOfWord)
{
    const struct
    {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"the start-up word waits for a change; BUY after SELL and back",
         {fresh("BUY\r\n", TAVRO_START_WORD), fresh("BUY\r\n", TAVRO_REPEAT),
          fresh("SELL\r\n", TAVRO_ACT), fresh("SELL\r\n", TAVRO_REPEAT),
          fresh("BUY\r\n", TAVRO_ACT), fresh("SELL\r\n", TAVRO_ACT)}},
        {"a stale start-up word waits too",
         {stale("BUY\r\n", TAVRO_START_WORD), fresh("BUY\r\n", TAVRO_REPEAT),
          fresh("HOLD\r\n", TAVRO_ACT), fresh("BUY\r\n", TAVRO_ACT)}},
        {"HOLD is a change of word as well",
         {fresh("SELL\r\n", TAVRO_START_WORD), fresh("HOLD\r\n", TAVRO_ACT),
          fresh("HOLD\r\n", TAVRO_REPEAT), fresh("SELL\r\n", TAVRO_ACT)}},
        {"no file at start-up: the first word written acts",
         {missing(), missing(), fresh("BUY\r\n", TAVRO_ACT), fresh("BUY\r\n", TAVRO_REPEAT)}},
        {"no word at start-up: the first word written acts",
         {fresh("CLOSE\r\n", TAVRO_NOT_A_WORD), fresh("", TAVRO_NOT_A_WORD),
          fresh("SELL\r\n", TAVRO_ACT)}},
        {"a stale word is not taken, so the same word fresh still acts",
         {fresh("HOLD\r\n", TAVRO_START_WORD), stale("SELL\r\n", TAVRO_STALE),
          stale("SELL\r\n", TAVRO_STALE), fresh("SELL\r\n", TAVRO_ACT)}},
        {"a stale file is ignored whatever it holds",
         {missing(), stale("BU", TAVRO_STALE), stale("BUY\r\n", TAVRO_STALE)}},
        {"unknown, empty and cut files between two equal words change nothing",
         {missing(), fresh("BUY\r\n", TAVRO_ACT), fresh("BU", TAVRO_NOT_A_WORD),
          fresh("", TAVRO_NOT_A_WORD), fresh("buy\r\n", TAVRO_NOT_A_WORD),
          fresh("BUY\r\n", TAVRO_REPEAT), fresh("SELL\r\n", TAVRO_ACT)}},
        {"a file gone for a while changes nothing",
         {fresh("SELL\r\n", TAVRO_START_WORD), missing(), fresh("SELL\r\n", TAVRO_REPEAT),
          missing(), fresh("BUY\r\n", TAVRO_ACT)}},
        {"LF alone and CR LF are the same word",
         {fresh("SELL\n", TAVRO_START_WORD), fresh("SELL\r\n", TAVRO_REPEAT),
          fresh("  SELL  \n", TAVRO_REPEAT), fresh("BUY\n", TAVRO_ACT)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TavroWatch watch;
        tavro_watch_reset(watch);
        std::string last_acted;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step &step = c.steps[i];
            SCOPED_TRACE("reading " + std::to_string(i + 1) + ": " +
                         ::testing::PrintToString(step.bytes));
            const std::string word_before = watch.word;
            EXPECT_EQ(
                tavro_observe(watch, step.readable, step.bytes, NOW - step.age, NOW, STALE_SECONDS),
                step.reading);
            if (step.reading == TAVRO_ACT) {
                EXPECT_EQ(watch.word, tavro_signal_word(step.bytes));
                EXPECT_NE(watch.word, last_acted);
                last_acted = watch.word;
            } else if (step.reading != TAVRO_START_WORD) {
                EXPECT_EQ(watch.word, word_before);
            }
        }
    }
}

TEST(Watch, LogsALastingSituationOnce)
{
    TavroWatch watch;
    tavro_watch_reset(watch);
    const struct
    {
        TavroReading reading;
        bool logged;
    } steps[] = {
        {TAVRO_START_WORD, true}, {TAVRO_REPEAT, false},  {TAVRO_STALE, true},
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

TEST(Positions, OnlyThisAdvisorsOnTheChartsSymbol)
{
    EXPECT_TRUE(tavro_is_ours("EURUSD", 4601, "EURUSD", 4601));
    EXPECT_FALSE(tavro_is_ours("GBPUSD", 4601, "EURUSD", 4601));
    EXPECT_FALSE(tavro_is_ours("EURUSD", 4602, "EURUSD", 4601));
    // Opened by hand.
    EXPECT_FALSE(tavro_is_ours("EURUSD", 0, "EURUSD", 4601));
    EXPECT_FALSE(tavro_is_ours("EURUSD.m", 4601, "EURUSD", 4601));
}

// A position of the advisor's book, and whether the broker refuses to close it.
struct Position
{
    bool is_long;
    bool close_refused = false;
};

// What one word does to the advisor's positions on the symbol: the closes asked for,
// the positions left, and whether a new one is opened, as TAVRO_Executor applies the
// decisions.
struct Outcome
{
    int closes_asked = 0;
    int left = 0;
    bool opens = false;
};

Outcome apply(const std::string &word, const std::vector<Position> &book)
{
    Outcome out;
    for (const Position &p : book) {
        if (tavro_closes(word, p.is_long)) {
            ++out.closes_asked;
            if (p.close_refused)
                ++out.left;
        } else {
            ++out.left;
        }
    }
    out.opens = tavro_opens(word, out.left);
    return out;
}

TEST(Positions, WhichToCloseAndWhetherToOpen)
{
    const Position LONG{true};
    const Position SHORT{false};
    const Position SHORT_REFUSED{false, true};
    const struct
    {
        const char *name;
        std::string word;
        std::vector<Position> book;
        int closes_asked;
        int left;
        bool opens;
    } cases[] = {
        {"BUY with nothing open opens a long", "BUY", {}, 0, 0, true},
        {"SELL with nothing open opens a short", "SELL", {}, 0, 0, true},
        {"BUY after SELL closes the short and opens a long", "BUY", {SHORT}, 1, 0, true},
        {"SELL after BUY closes the long and opens a short", "SELL", {LONG}, 1, 0, true},
        {"BUY with a long open keeps it and opens none", "BUY", {LONG}, 0, 1, false},
        {"SELL with a short open keeps it and opens none", "SELL", {SHORT}, 0, 1, false},
        {"BUY closes every short", "BUY", {SHORT, SHORT}, 2, 0, true},
        {"BUY on a hedged book closes the short, keeps the long",
         "BUY",
         {LONG, SHORT},
         1,
         1,
         false},
        {"a refused close leaves the short and opens nothing", "BUY", {SHORT_REFUSED}, 1, 1, false},
        {"HOLD closes and opens nothing", "HOLD", {LONG, SHORT}, 0, 2, false},
        {"HOLD with nothing open does nothing", "HOLD", {}, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = apply(c.word, c.book);
        EXPECT_EQ(out.closes_asked, c.closes_asked);
        EXPECT_EQ(out.left, c.left);
        EXPECT_EQ(out.opens, c.opens);
    }
}

} // namespace
