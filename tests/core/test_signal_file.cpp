/*
 * These tests run the signal file writer against a real folder tree and judge it by what is left
 * on disk. Most go through _write_signal_file, which finds its folder from HOME; two call
 * write_signal_file_in with a replace step of their own, to reach the path taken when a replace
 * fails. The fixture gives each test a fresh home, so a test has to set up any earlier file it
 * relies on. Folder listings are compared whole, which also exposes temp files left behind.
 */
#include "signal_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using tavro::_write_signal_file;
using tavro::signal_folder;
using tavro::write_signal_file_in;

namespace {

// Binary mode keeps CR and LF as they are on disk. A file that cannot be opened reads as an empty
// string, the same as an empty file.
std::string read_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_bytes(const fs::path &path, const std::string &bytes)
{
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file
    // before the next step looks at it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The iteration order is unspecified, so compare the result directly only with lists of at most
// one name.
std::vector<std::string> names_in(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// A replace step that reports failure and touches neither path.
bool refuse(const fs::path &, const fs::path &)
{
    return false;
}

// A private home folder per test; HOME points at it.
class SignalFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tavro-signal-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        // The environment belongs to the whole process and TearDown does not restore it; the next
        // SetUp overwrites it.
        setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Removal needs write permission on the home folder, so the owner's rights are added
        // first. The error_code overloads keep a cleanup problem from throwing.
        fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(home_, ignored);
    }
    fs::path folder() const { return signal_folder(home_); }
    fs::path file() const { return folder() / "tavro_signal.txt"; }

    fs::path home_;
};

TEST_F(SignalFileTest, FolderChainUnderHome)
{
    EXPECT_EQ(signal_folder("/h"), fs::path("/h/AppData/Roaming/MetaQuotes/Terminal/Common/Files"));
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
    // "SELL\r\n" has 6 bytes and "BUY\r\n" has 5, so writing over the old bytes without truncating
    // would leave a sixth.
    EXPECT_EQ(fs::file_size(file()), 5u);
}

TEST_F(SignalFileTest, SameWordIsWrittenAgain)
{
    _write_signal_file("HOLD");
    // Moving the time back an hour makes the second write clearly newer even where file times are
    // coarse. The value is then read back, as the file system may round it.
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
        // The cases share one home, so the previous obstacle and its chain are cleared before the
        // next is built.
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
    // An unset HOME and an empty one are separate cases, and neither may throw.
    unsetenv("HOME");
    EXPECT_NO_THROW(_write_signal_file("BUY"));
    setenv("HOME", "", 1);
    EXPECT_NO_THROW(_write_signal_file("BUY"));
    EXPECT_FALSE(fs::exists(home_ / "AppData"));
}

// Where the replace is refused (the terminal holding the file open on Windows) the file
// is rewritten in place and still ends with exactly the new word; no temp file stays.
TEST_F(SignalFileTest, RefusedReplaceStillEndsWithTheNewWord)
{
    fs::create_directories(folder());
    put_bytes(file(), "SELL\r\n");
    // SELL to BUY shrinks the file and BUY to HOLD grows it, so the rewrite in place must also cut
    // off old bytes.
    write_signal_file_in(folder(), "buy", refuse);
    EXPECT_EQ(read_bytes(file()), "BUY\r\n");
    write_signal_file_in(folder(), "HOLD", refuse);
    EXPECT_EQ(read_bytes(file()), "HOLD\r\n");
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"tavro_signal.txt"});

    // With no file there to rewrite, the fallback has to create it.
    fs::remove(file());
    write_signal_file_in(folder(), "SELL", refuse);
    EXPECT_EQ(read_bytes(file()), "SELL\r\n");
}

// A replace that throws is a refused replace too.
TEST_F(SignalFileTest, ThrowingReplaceIsSwallowed)
{
    // The return type is spelled out because a body that only throws would be deduced as void. The
    // folder does not exist yet, so this call also has to create the chain.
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

// Two runs writing at once (a quick STOP and START) while the advisor reads: every
// read sees one whole word, never an empty or mixed file.
TEST_F(SignalFileTest, ReaderNeverSeesAPartialFile)
{
    // The file must exist before the reader starts, since a missing file reads as empty and would
    // be counted as bad.
    _write_signal_file("HOLD");
    std::atomic<bool> done{false};
    // Only the reader touches this until it is joined, so it needs no lock.
    std::vector<std::string> bad;
    std::thread reader([&] {
        while (!done) {
            const std::string seen = read_bytes(file());
            if (seen != "BUY\r\n" && seen != "SELL\r\n" && seen != "HOLD\r\n") {
                bad.push_back(seen);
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
    // The buyer is joined before done is set, so the reader keeps checking until both writers have
    // finished.
    buyer.join();
    done = true;
    reader.join();
    EXPECT_TRUE(bad.empty()) << bad.size() << " partial reads, first: [" << bad.front() << "]";
    const std::string last = read_bytes(file());
    EXPECT_TRUE(last == "BUY\r\n" || last == "SELL\r\n") << last;
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"tavro_signal.txt"});
}

} // namespace
