#include "signal_file.h"
#include "signal_info_file.h"
#include "signal_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using tavro::_write_signal_file;
using tavro::signal_folder;
using tavro::write_signal_file;
using tavro::write_signal_file_in;

namespace {

// Makes `path` (a file or a folder) look `age` old.
void age_path(const fs::path &path, std::chrono::seconds age)
{
#ifdef _WIN32
    // The standard library opens folders without backup semantics, which Windows refuses.
    const HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{{now.dwLowDateTime, now.dwHighDateTime}};
    ticks.QuadPart -= static_cast<ULONGLONG>(age.count()) * 10'000'000ULL;
    const FILETIME then{ticks.LowPart, ticks.HighPart};
    EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &then));
    CloseHandle(handle);
#else
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
#endif
}

std::string read_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_bytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names_in(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

bool refuse(const fs::path &, const fs::path &)
{
    return false;
}

// The home folder the writer reads: HOME, or USERPROFILE on Windows; empty unsets it.
void set_home(const fs::path &home)
{
#ifdef _WIN32
    _wputenv_s(L"USERPROFILE", home.c_str());
#else
    if (home.empty()) {
        unsetenv("HOME");
    } else {
        setenv("HOME", home.c_str(), 1);
    }
#endif
}

// A private home folder per test.
class SignalFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::random_device random;
        home_ = fs::temp_directory_path() /
                ("tavro-signal-" + std::to_string(random()) + std::to_string(random()));
        ASSERT_TRUE(fs::create_directory(home_));
        set_home(home_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    fs::path folder() const { return signal_folder(home_); }
    fs::path file() const { return folder() / "tavro_signal.txt"; }

    fs::path home_;
};

TEST_F(SignalFileTest, FolderChainUnderHome)
{
    EXPECT_EQ(signal_folder("h"), fs::path("h") / "AppData" / "Roaming" / "MetaQuotes" /
                                      "Terminal" / "Common" / "Files");
}

TEST_F(SignalFileTest, CreatesTheChainAndWritesTrimmedUpperCaseWordWithCrLf)
{
    ASSERT_FALSE(fs::exists(home_ / "AppData"));
    _write_signal_file("  sell ");
    EXPECT_EQ(read_bytes(file()), "SELL\r\n");
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"tavro_signal.txt"});
}

TEST_F(SignalFileTest, ExactBytesForEachWord)
{
    struct Case
    {
        std::string word;
        std::string bytes;
    };
    for (const Case &c : std::vector<Case>{{"BUY", "BUY\r\n"},
                                           {"SELL", "SELL\r\n"},
                                           {"HOLD", "HOLD\r\n"},
                                           {"\tbuy\r\n", "BUY\r\n"},
                                           {"Hold", "HOLD\r\n"}}) {
        _write_signal_file(c.word);
        EXPECT_EQ(read_bytes(file()), c.bytes) << c.word;
    }
}

TEST_F(SignalFileTest, ShorterWordLeavesNothingOfTheLongerOne)
{
    _write_signal_file("SELL");
    _write_signal_file("BUY");
    EXPECT_EQ(read_bytes(file()), "BUY\r\n");
    EXPECT_EQ(fs::file_size(file()), 5u);
}

TEST_F(SignalFileTest, SameWordIsWrittenAgain)
{
    _write_signal_file("HOLD");
    fs::last_write_time(file(), fs::last_write_time(file()) - std::chrono::hours(1));
    const auto before = fs::last_write_time(file());
    _write_signal_file("HOLD");
    EXPECT_GT(fs::last_write_time(file()), before);
    EXPECT_EQ(read_bytes(file()), "HOLD\r\n");
}

// Something other than a folder stands in the chain, or where the file must go: the
// write is given up quietly and what stood there is untouched.
TEST_F(SignalFileTest, UnwritablePlacesAreSwallowed)
{
    struct Case
    {
        const char *what;
        fs::path obstacle;
        bool is_folder;
    };
    const std::vector<Case> cases{
        {"file named AppData", home_ / "AppData", false},
        {"file named Files", folder(), false},
        {"folder named tavro_signal.txt", file(), true},
    };
    for (const Case &c : cases) {
        std::error_code ignored;
        fs::remove_all(home_ / "AppData", ignored);
        fs::create_directories(c.obstacle.parent_path());
        if (c.is_folder) {
            fs::create_directory(c.obstacle);
        } else {
            put_bytes(c.obstacle, "keep");
        }
        EXPECT_NO_THROW(_write_signal_file("BUY")) << c.what;
        if (c.is_folder) {
            EXPECT_TRUE(fs::is_directory(c.obstacle)) << c.what;
            EXPECT_EQ(names_in(folder()), std::vector<std::string>{"tavro_signal.txt"}) << c.what;
        } else {
            EXPECT_EQ(read_bytes(c.obstacle), "keep") << c.what;
        }
    }
}

TEST_F(SignalFileTest, MissingHomeWritesNothing)
{
    // Neither the environment nor the account database names a home folder.
    const auto no_variables = [](const char *) -> std::optional<std::string> {
        return std::nullopt;
    };
    const auto no_account = []() -> std::optional<std::string> { return std::nullopt; };
    set_home({});
    EXPECT_NO_THROW(write_signal_file("BUY", no_variables, no_account));
    EXPECT_FALSE(fs::exists(home_ / "AppData"));
}

// Where the replace is refused (the terminal holding the file open on Windows) the file
// is rewritten in place and still ends with exactly the new word; no temp file stays.
TEST_F(SignalFileTest, RefusedReplaceStillEndsWithTheNewWord)
{
    fs::create_directories(folder());
    put_bytes(file(), "SELL\r\n");
    write_signal_file_in(folder(), "buy", refuse);
    EXPECT_EQ(read_bytes(file()), "BUY\r\n");
    write_signal_file_in(folder(), "HOLD", refuse);
    EXPECT_EQ(read_bytes(file()), "HOLD\r\n");
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"tavro_signal.txt"});

    fs::remove(file());
    write_signal_file_in(folder(), "SELL", refuse);
    EXPECT_EQ(read_bytes(file()), "SELL\r\n");
}

// Two runs overlapping after a quick STOP and START while the replace is refused: the
// rewrites in place take turns, so the file never ends as one word cut to the other's
// length.
TEST_F(SignalFileTest, OverlappingRewritesInPlaceLeaveWholeWords)
{
    fs::create_directories(folder());
    put_bytes(file(), "HOLD\r\n");
    std::thread buyer([&] {
        for (int i = 0; i < 2000; ++i) {
            write_signal_file_in(folder(), "BUY", refuse);
        }
    });
    int torn = 0;
    for (int i = 0; i < 2000; ++i) {
        write_signal_file_in(folder(), "SELL", refuse);
        const std::string seen = read_bytes(file());
        // The other writer may be between its write and its cut: "BUY\r\n" + "\n". A read
        // that overlaps the cut may copy the cut byte after the kernel zeroed it and before
        // the shorter size shows: "BUY\r\n" + NUL. Either way the first line is whole.
        const bool whole = seen == "SELL\r\n" || seen == "BUY\r\n" || seen == "BUY\r\n\n" ||
                           seen == std::string("BUY\r\n\0", 6);
        if (!whole) {
            ++torn;
            ADD_FAILURE() << "seen " << testing::PrintToString(seen);
        }
    }
    buyer.join();
    EXPECT_EQ(torn, 0);
    const std::string last = read_bytes(file());
    EXPECT_TRUE(last == "BUY\r\n" || last == "SELL\r\n") << last;
}

// A replace that throws is a refused replace too.
TEST_F(SignalFileTest, ThrowingReplaceIsSwallowed)
{
    write_signal_file_in(folder(), "SELL", [](const fs::path &, const fs::path &) -> bool {
        throw std::runtime_error("refused");
    });
    EXPECT_EQ(read_bytes(file()), "SELL\r\n");
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"tavro_signal.txt"});
}

// The file is ASCII; a word with other characters leaves the previous content.
TEST_F(SignalFileTest, NonAsciiWordLeavesPreviousContent)
{
    _write_signal_file("SELL");
    _write_signal_file("B\xC3\x9CY");
    EXPECT_EQ(read_bytes(file()), "SELL\r\n");
}

// What a reader may see while writers are at work: one whole word. On Windows a reader
// that holds the file open refuses the replace, and while the in-place rewrite is between
// its write and its cut the bytes after the first line end are leftovers of the longer
// old word; the advisor reads the first line, which is always whole. A reader may also
// fail to open the file while it is being replaced.
bool whole_word(std::ifstream &in, std::string &seen)
{
    seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#ifdef _WIN32
    if (!in.is_open()) {
        return true;
    }
    const auto line_end = seen.find("\r\n");
    const std::string line = seen.substr(0, line_end == std::string::npos ? 0 : line_end + 2);
    return line == "BUY\r\n" || line == "SELL\r\n" || line == "HOLD\r\n";
#else
    return seen == "BUY\r\n" || seen == "SELL\r\n" || seen == "HOLD\r\n";
#endif
}

// Two runs writing at once (a quick STOP and START) while the advisor reads: every
// read sees one whole word, never an empty or mixed file.
TEST_F(SignalFileTest, ReaderNeverSeesAPartialFile)
{
    _write_signal_file("HOLD");
    std::atomic<bool> done{false};
    int bad = 0;
    std::string bad_seen;
    std::thread reader([&] {
        std::string seen;
        while (!done) {
            std::ifstream in(file(), std::ios::binary);
            if (!whole_word(in, seen)) {
                ++bad;
                bad_seen += testing::PrintToString(seen) + " ";
            }
        }
    });
    std::thread buyer([] {
        for (int i = 0; i < 300; ++i) {
            _write_signal_file("BUY");
        }
    });
    for (int i = 0; i < 300; ++i) {
        _write_signal_file("SELL");
    }
    buyer.join();
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0) << "partial reads: " << bad_seen;
    const std::string last = read_bytes(file());
    EXPECT_TRUE(last == "BUY\r\n" || last == "SELL\r\n") << last;
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"tavro_signal.txt"});
}

#ifdef _WIN32
class HeldFile
{
public:
    HeldFile(const fs::path &path, DWORD share)
        : h_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr))
    {}
    ~HeldFile()
    {
        if (h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
        }
    }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// The terminal holds the file open, sharing reads and writes but not deletion: the
// replace is refused, and the file is rewritten in place.
TEST_F(SignalFileTest, FileHeldOpenByTheTerminalStillEndsWithTheNewWord)
{
    _write_signal_file("SELL");
    {
        HeldFile held(file(), FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(held.valid());
        const fs::path other = folder() / "other.txt";
        put_bytes(other, "x");
        EXPECT_FALSE(tavro::replace_file(other, file()));
        fs::remove(other);

        _write_signal_file("buy");
    }
    EXPECT_EQ(read_bytes(file()), "BUY\r\n");
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"tavro_signal.txt"});
}

// Held open without sharing writes: the file cannot be written, its content stays.
TEST_F(SignalFileTest, FileHeldAgainstWritesKeepsItsContent)
{
    _write_signal_file("SELL");
    {
        HeldFile held(file(), FILE_SHARE_READ);
        ASSERT_TRUE(held.valid());
        EXPECT_NO_THROW(_write_signal_file("BUY"));
    }
    EXPECT_EQ(read_bytes(file()), "SELL\r\n");
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"tavro_signal.txt"});
}
#endif

} // namespace

namespace {

// Names beside the signal file, each made `age` old, and whether the next write clears it.
struct TempCase
{
    std::string name;
    std::chrono::seconds age;
    bool removed;
};

} // namespace

// A write clears the temporary files that earlier writes left, by their own name pattern
// and only once they are over a minute old; nothing else in the folder is touched.
TEST_F(SignalFileTest, WriteClearsItsOwnStaleTempFilesOnly)
{
    using namespace std::chrono_literals;
    const std::vector<TempCase> cases{
        {"tavro_signal.txt.0123456789abcdef.tmp", 120s, true},
        {"tavro_signal.txt.fedcba9876543210.tmp", 61s * 60, true},
        {"tavro_signal.txt.0123456789abcdee.tmp", 10s, false},
#ifndef _WIN32
        // On Windows this names the same file as the first row.
        {"tavro_signal.txt.0123456789ABCDEF.tmp", 120s, false},
#endif
        {"tavro_signal.txt.0123456789abcde.tmp", 120s, false},
        {"tavro_signal.txt.0123456789abcdef0.tmp", 120s, false},
        {"tavro_signal.txt.0123456789abcdef.tmp.keep", 120s, false},
        {"other.txt.0123456789abcdef.tmp", 120s, false},
        {"tavro_config.json.1a2b.tmp", 120s, false},
        {"tavro_signal.txt", 120s, false},
    };
    fs::create_directories(folder());
    for (const TempCase &c : cases) {
        put_bytes(folder() / c.name, "x");
        age_path(folder() / c.name, c.age);
    }
    // A folder with our pattern is not ours to remove.
    const fs::path folder_named_like_one = folder() / "tavro_signal.txt.aaaaaaaaaaaaaaaa.tmp";
    fs::create_directory(folder_named_like_one);
    age_path(folder_named_like_one, 120s);

    write_signal_file_in(folder(), "SELL");
    for (const TempCase &c : cases) {
        if (c.name == "tavro_signal.txt")
            continue;
        EXPECT_EQ(fs::exists(folder() / c.name), !c.removed) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(folder_named_like_one));
    EXPECT_EQ(read_bytes(file()), "SELL\r\n");
}

// ---------------------------------------------------------------- the info file beside it

#ifdef _WIN32
const std::string LINE_END = "\r\n";
#else
const std::string LINE_END = "\n";
#endif

// 2027-01-05 10:00:03 UTC.
std::chrono::system_clock::time_point info_time()
{
    using namespace std::chrono;
    return sys_days{2027y / January / 5} + 10h + 3s + 250ms;
}

TEST(SignalInfoContent, OneAsciiLineOfFields)
{
    struct Case
    {
        const char *instrument;
        std::string line;
    };
    const std::vector<Case> cases{
        {"XAUUSD", "word=SELL instrument=XAUUSD at=2027-01-05T10:00:03Z seq=12"},
        {"", "word=SELL instrument=- at=2027-01-05T10:00:03Z seq=12"},
        {" EUR USD\t", "word=SELL instrument=EURUSD at=2027-01-05T10:00:03Z seq=12"},
        {"GER40 \xE2\x82\xAC", "word=SELL instrument=GER40 at=2027-01-05T10:00:03Z seq=12"},
        {"\xC3\xA9\xC3\xA9", "word=SELL instrument=- at=2027-01-05T10:00:03Z seq=12"},
        {"line\r\nend", "word=SELL instrument=lineend at=2027-01-05T10:00:03Z seq=12"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tavro::signal_info_content({"SELL", c.instrument, info_time(), 12}),
                  c.line + LINE_END)
            << c.instrument;
    }
    const std::string long_name(100, 'X');
    EXPECT_EQ(tavro::signal_info_content({"BUY", long_name, info_time(), 1}),
              "word=BUY instrument=" + std::string(64, 'X') + " at=2027-01-05T10:00:03Z seq=1" +
                  LINE_END);
}

TEST_F(SignalFileTest, InfoFileBesideTheSignalFileReplacedWhole)
{
    tavro::_write_signal_info_file({"SELL", "XAUUSD", info_time(), 1});
    tavro::_write_signal_info_file({"BUY", "", info_time(), 2});
    EXPECT_EQ(read_bytes(folder() / "tavro_signal_info.txt"),
              "word=BUY instrument=- at=2027-01-05T10:00:03Z seq=2" + LINE_END);
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"tavro_signal_info.txt"});
}

// A folder of its name in the way, or a missing home: nothing written, nothing thrown, and
// the signal file beside it still written.
TEST_F(SignalFileTest, InfoFileFailuresAreSwallowed)
{
    fs::create_directories(folder() / "tavro_signal_info.txt");
    EXPECT_NO_THROW(tavro::_write_signal_info_file({"SELL", "XAUUSD", info_time(), 1}));
    EXPECT_TRUE(fs::is_directory(folder() / "tavro_signal_info.txt"));
    _write_signal_file("SELL");
    EXPECT_EQ(read_bytes(file()), "SELL\r\n");
    set_home({});
    EXPECT_NO_THROW(tavro::_write_signal_info_file({"SELL", "XAUUSD", info_time(), 2}));
}

// ---------------------------------------------------------------- one run's writer

// A run writes both files at every cycle: whole each time, the folder made again when it
// goes missing mid-run (the trader cleaned it up, the terminal was reinstalled), and a
// write that cannot be made given up quietly until one can.
TEST_F(SignalFileTest, RunWriterWritesBothFilesAtEveryCycleWhateverBecomesOfTheFolder)
{
    tavro::SignalWriter run;
    const auto cycle = [&](const std::string &word, std::uint64_t seq) {
        run.write_info({word, "XAUUSD", info_time(), seq});
        run.write_signal(word);
    };
    const auto info_line = [](const std::string &word, std::uint64_t seq) {
        return "word=" + word +
               " instrument=XAUUSD at=2027-01-05T10:00:03Z seq=" + std::to_string(seq) + LINE_END;
    };
    const auto expect_both = [&](const std::string &word, std::uint64_t seq) {
        EXPECT_EQ(read_bytes(file()), word + "\r\n") << seq;
        EXPECT_EQ(read_bytes(folder() / "tavro_signal_info.txt"), info_line(word, seq)) << seq;
        EXPECT_EQ(names_in(folder()).size(), 2u) << seq;
    };

    cycle("SELL", 1);
    expect_both("SELL", 1);
    cycle("BUY", 2);
    expect_both("BUY", 2);

    fs::remove_all(home_ / "AppData");
    cycle("HOLD", 3);
    expect_both("HOLD", 3);

    // A file where the folder should be: nothing written, nothing thrown, the file kept.
    fs::remove_all(folder());
    put_bytes(folder(), "keep");
    EXPECT_NO_THROW(cycle("SELL", 4));
    EXPECT_EQ(read_bytes(folder()), "keep");

    fs::remove(folder());
    cycle("SELL", 5);
    expect_both("SELL", 5);
}

// Each run clears the temporary files of both files that a killed run left, at its first
// write of either; what is not stale or not theirs stays.
TEST_F(SignalFileTest, EachRunClearsStaleTemporariesAtItsFirstWrite)
{
    using namespace std::chrono_literals;
    const fs::path stale_signal = folder() / "tavro_signal.txt.0123456789abcdef.tmp";
    const fs::path stale_info = folder() / "tavro_signal_info.txt.0123456789abcdef.tmp";
    const fs::path fresh_info = folder() / "tavro_signal_info.txt.fedcba9876543210.tmp";
    const fs::path theirs = folder() / "other.txt.0123456789abcdef.tmp";
    const auto leave = [&](const fs::path &path, std::chrono::seconds age) {
        put_bytes(path, "x");
        age_path(path, age);
    };
    fs::create_directories(folder());
    for (int run_number = 1; run_number <= 2; ++run_number) {
        leave(stale_signal, 120s);
        leave(stale_info, 120s);
        leave(fresh_info, 10s);
        leave(theirs, 120s);
        tavro::SignalWriter run;
        run.write_info({"BUY", "", info_time(), 1});
        EXPECT_FALSE(fs::exists(stale_signal)) << run_number;
        EXPECT_FALSE(fs::exists(stale_info)) << run_number;
        EXPECT_TRUE(fs::exists(fresh_info)) << run_number;
        EXPECT_TRUE(fs::exists(theirs)) << run_number;
        run.write_signal("BUY");
        EXPECT_EQ(read_bytes(file()), "BUY\r\n") << run_number;
    }
}
