// The advisor set-up's files on a temporary tree: reading origin.txt and MetaEditor's
// logs, finding terminals, placing the advisor without losing a trader's copy, recording
// what was placed, and taking it away again.
#include "advisor_files.h"
#include "compile_log.h"
#include "file_io.h"
#include "origin_file.h"
#include "placement.h"
#include "setup_state.h"
#include "sha256.h"
#include "temp_dir.h"
#include "test_files.h"
#include "terminals.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tavro::advisor;

namespace {

std::string utf16le(std::u16string_view text, bool mark = true)
{
    std::string bytes = mark ? "\xff\xfe" : "";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// A full path on this platform, with a blank and letters beyond ASCII in it.
#ifdef _WIN32
const std::u16string INSTALLED = u"C:\\Program Files\\MT5 Bröker 株";
#else
const std::u16string INSTALLED = u"/opt/MT5 Bröker 株";
#endif

// ---------------------------------------------------------------------------------------

TEST(Sha256, KnownDigests)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first block.
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256_hex(std::string(1000, 'a')),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

// ---------------------------------------------------------------------------------------

struct OriginCase
{
    const char *name;
    std::string bytes;
    std::u16string installation; // empty: refused
    std::string problem;         // the start of the reason
};

TEST(OriginFile, ReadsTheInstallationFolderOrSaysWhyNot)
{
    const std::vector<OriginCase> cases = {
        {"with a byte-order mark", utf16le(INSTALLED), INSTALLED, ""},
        {"with a line end and blanks", utf16le(INSTALLED + u"  \r\n"), INSTALLED, ""},
        {"without a byte-order mark", utf16le(INSTALLED, false), INSTALLED, ""},
        {"empty", "", u"", "is empty"},
        {"only the mark", "\xff\xfe", u"", "is empty"},
        {"only blanks", utf16le(u"  \r\n"), u"", "is empty"},
        {"UTF-8", "C:\\Program Files\\MT5", u"", "is not UTF-16LE text"},
        {"big-endian", "\xfe\xff\0C\0:", u"", "is not UTF-16LE text"},
        {"odd length", utf16le(INSTALLED) + "x", u"", "is not UTF-16LE text"},
        {"half a surrogate pair", utf16le(INSTALLED + u"\xd800"), u"", "is not well-formed"},
        {"a control character", utf16le(u"C:\\MT5\x01"), u"", "holds control characters"},
        {"a relative folder", utf16le(u"MetaTrader 5"), u"", "names no full folder path"},
    };
    for (const OriginCase &c : cases) {
        SCOPED_TRACE(c.name);
        const OriginFile origin = parse_origin_text(c.bytes);
        EXPECT_EQ(origin.installation, fs::path(c.installation));
        EXPECT_EQ(origin.problem.substr(0, c.problem.size()), c.problem) << origin.problem;
        EXPECT_EQ(origin.problem.empty(), !c.installation.empty());
    }
}

TEST(OriginFile, AFolderThatNoLongerExistsIsStillNamedAndAMissingFileIsAProblem)
{
    tavro::test::TempDir temp;
    const fs::path gone = temp.path() / u"MT5 removed";
    write_bytes(temp.path() / "origin.txt", utf16le(gone.u16string()));
    EXPECT_EQ(read_origin_file(temp.path() / "origin.txt").installation, gone);

    const OriginFile missing = read_origin_file(temp.path() / "nothing" / "origin.txt");
    EXPECT_TRUE(missing.installation.empty());
    EXPECT_EQ(missing.problem, "cannot be read: there is no such file");
}

// ---------------------------------------------------------------------------------------

struct LogCase
{
    const char *name;
    std::string bytes;
    std::optional<CompileResult> result;
};

TEST(CompileLog, TheLastResultLineIsTheOutcome)
{
    const std::u16string compiling = u"C:\\MT5\\MQL5\\Experts\\TAVRO\\TAVRO_Executor.mq5 : "
                                     u"information: compiling 'TAVRO_Executor.mq5'\r\n";
    const std::vector<LogCase> cases = {
        {"no errors", utf16le(compiling + u"Result: 0 errors, 0 warnings, 41 msec elapsed\r\n"),
         CompileResult{0, 0}},
        {"errors and warnings",
         utf16le(compiling + u"x.mq5(12,5) : error 256: undeclared identifier\r\n"
                             u"Result: 2 errors, 1 warnings, 57 msec elapsed, cpu='X64'\r\n"),
         CompileResult{2, 1}},
        {"singular words", utf16le(u"Result: 1 error, 1 warning, 9 msec elapsed"),
         CompileResult{1, 1}},
        {"older builds' words", utf16le(u"Result: 0 error(s), 3 warning(s)\r\n"),
         CompileResult{0, 3}},
        {"a message quoting the word",
         utf16le(u"x.mq5(3,1) : error 165: 'Result: 0 errors, 0 warnings' - unexpected\r\n"
                 u"Result: 1 errors, 0 warnings, 9 msec elapsed\r\n"),
         CompileResult{1, 0}},
        {"without a byte-order mark", utf16le(u"Result: 0 errors, 2 warnings\r\n", false),
         CompileResult{0, 2}},
        {"8-bit text", "Result: 3 errors, 0 warnings, 1 msec elapsed\r\n", CompileResult{3, 0}},
        {"no Result line", utf16le(compiling), std::nullopt},
        {"a Result line without counts", utf16le(u"Result: failed\r\n"), std::nullopt},
        {"an empty log", "", std::nullopt},
    };
    for (const LogCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CompileResult> result = parse_compile_log(c.bytes);
        ASSERT_EQ(result.has_value(), c.result.has_value());
        if (result) {
            EXPECT_EQ(result->errors, c.result->errors);
            EXPECT_EQ(result->warnings, c.result->warnings);
        }
    }
}

TEST(CompileLog, AMissingLogIsToldApartFromOneWithoutResult)
{
    tavro::test::TempDir temp;
    EXPECT_EQ(read_compile_log(temp.path() / "none.log").state, CompileLog::State::missing);
    write_bytes(temp.path() / "cut.log", utf16le(u"compiling 'TAVRO_Executor.mq5'\r\n"));
    EXPECT_EQ(read_compile_log(temp.path() / "cut.log").state, CompileLog::State::no_result);
    write_bytes(temp.path() / "done.log", utf16le(u"Result: 0 errors, 1 warnings\r\n"));
    const CompileLog done = read_compile_log(temp.path() / "done.log");
    EXPECT_EQ(done.state, CompileLog::State::result);
    EXPECT_EQ(done.result.warnings, 1);
}

// ---------------------------------------------------------------------------------------

TEST(Terminals, OnlyFoldersWithMql5AndOriginAreTerminals)
{
    tavro::test::TempDir temp;
    const fs::path root = temp.path() / "Terminal";
    const fs::path alpha = root / "0123456789ABCDEF0123456789ABCDEF";
    const fs::path beta = root / "FEDCBA9876543210FEDCBA9876543210";
    fs::create_directories(alpha / "MQL5" / "Experts");
    write_bytes(alpha / "origin.txt", utf16le(INSTALLED));
    fs::create_directories(beta / "MQL5");
    write_bytes(beta / "origin.txt", "not UTF-16");
    fs::create_directories(root / "Common" / "Files");
    fs::create_directories(root / "NoOrigin" / "MQL5");
    write_bytes(root / "NoMql5" / "origin.txt", utf16le(INSTALLED));
    write_bytes(root / "a file", "x");

    const TerminalSearch search = find_terminals(root);
    EXPECT_EQ(search.problem, "");
    ASSERT_EQ(search.terminals.size(), 2u);
    EXPECT_EQ(search.terminals[0].data_folder, alpha);
    EXPECT_EQ(search.terminals[0].origin.installation, fs::path(INSTALLED));
    EXPECT_FALSE(search.terminals[0].portable);
    EXPECT_EQ(search.terminals[1].data_folder, beta);
    EXPECT_TRUE(search.terminals[1].origin.installation.empty());
    EXPECT_NE(search.terminals[1].origin.problem, "");

    const TerminalSearch none = find_terminals(temp.path() / "no MT5 here");
    EXPECT_TRUE(none.terminals.empty());
    EXPECT_EQ(none.problem, "");
}

TEST(Terminals, APortableTerminalIsItsOwnInstallation)
{
    tavro::test::TempDir temp;
    const Terminal terminal = portable_terminal(temp.path() / u"MT5 portable");
    EXPECT_TRUE(terminal.portable);
    EXPECT_EQ(terminal.data_folder, temp.path() / u"MT5 portable");
    EXPECT_EQ(terminal.origin.installation, terminal.data_folder);
}

// ---------------------------------------------------------------------------------------

TEST(SetupState, ReadsBackWhatWasWrittenAndIgnoresWhatItDoesNotKnow)
{
    tavro::test::TempDir temp;
    SetupState state;
    state.folder_made = true;
    state.placed[ADVISOR_SOURCE] = sha256_hex("source");
    state.placed[ADVISOR_PROGRAM] = sha256_hex("program");
    ASSERT_EQ(write_setup_state(temp.path(), state), "");
    const SetupState read = read_setup_state(temp.path());
    EXPECT_TRUE(read.exists);
    EXPECT_TRUE(read.folder_made);
    EXPECT_EQ(read.placed, state.placed);

    const std::string digest = sha256_hex("header");
    write_bytes(temp.path() / STATE_FILE_NAME, "TAVRO advisor set-up 1\nTavroSignal.mqh " + digest +
                                                   "\nTAVRO_Executor.mq5 not-a-digest\nother.mq5 " +
                                                   digest + "\n");
    const SetupState damaged = read_setup_state(temp.path());
    EXPECT_FALSE(damaged.folder_made);
    EXPECT_EQ(damaged.placed, (std::map<std::string, std::string>{{ADVISOR_HEADER, digest}}));

    write_bytes(temp.path() / STATE_FILE_NAME, "something else\nfolder-made\n");
    EXPECT_FALSE(read_setup_state(temp.path()).exists);
    EXPECT_FALSE(read_setup_state(temp.path()).folder_made);
}

// ---------------------------------------------------------------------------------------

class Placing : public testing::Test
{
protected:
    void SetUp() override { fs::create_directories(experts_folder(data)); }

    static Distribution version(const std::string &mark)
    {
        // CR LF, a NUL and bytes beyond ASCII: copied byte for byte or not at all.
        Distribution files;
        files.source = "//+---\r\n#include \"TavroSignal.mqh\"\r\n// " + mark + " \xc3\xa9\xff" +
                       std::string(1, '\0') + "end\r\n";
        files.header = "// decisions " + mark + "\n\xef\xbb\xbf\r\n";
        return files;
    }

    fs::path folder() const { return advisor_folder(data); }
    std::string in_folder(const std::string &name) const
    {
        return read_bytes(folder() / from_utf8(name));
    }
    // What the folder holds, by name.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto &entry : fs::directory_iterator(folder())) {
            found.push_back(utf8(entry.path().filename()));
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    tavro::test::TempDir temp;
    const fs::path data = temp.path() / u"Terminal" / u"ÀB12 data";
};

TEST_F(Placing, BothFilesByteForByteInAFolderOfTheirOwn)
{
    const Distribution files = version("v1");
    const Placement placement = place_advisor(data, files);
    ASSERT_TRUE(placement.placed) << placement.problem;
    EXPECT_EQ(placement.folder, data / "MQL5" / "Experts" / "TAVRO");
    EXPECT_EQ(in_folder(ADVISOR_SOURCE), files.source);
    EXPECT_EQ(in_folder(ADVISOR_HEADER), files.header);
    EXPECT_TRUE(placement.kept.empty());
    EXPECT_TRUE(placement.older_copies.empty());
    EXPECT_EQ(names(), (std::vector<std::string>{ADVISOR_SOURCE, ADVISOR_HEADER, STATE_FILE_NAME}));
    const SetupState state = read_setup_state(folder());
    EXPECT_TRUE(state.folder_made);
    EXPECT_EQ(state.placed.at(ADVISOR_SOURCE), sha256_hex(files.source));
}

TEST_F(Placing, ItsOwnEarlierFilesAreReplacedWithoutKeepingThem)
{
    ASSERT_TRUE(place_advisor(data, version("v1")).placed);
    ASSERT_TRUE(place_advisor(data, version("v1")).placed);
    const Placement upgrade = place_advisor(data, version("v2"));
    ASSERT_TRUE(upgrade.placed) << upgrade.problem;
    EXPECT_TRUE(upgrade.kept.empty());
    EXPECT_EQ(in_folder(ADVISOR_SOURCE), version("v2").source);
    EXPECT_EQ(in_folder(ADVISOR_HEADER), version("v2").header);
    EXPECT_EQ(names(), (std::vector<std::string>{ADVISOR_SOURCE, ADVISOR_HEADER, STATE_FILE_NAME}));
}

TEST_F(Placing, ACopyTheTraderChangedIsKeptUnderANameThatSaysSo)
{
    ASSERT_TRUE(place_advisor(data, version("v1")).placed);
    write_bytes(folder() / ADVISOR_SOURCE, "// my own lot sizing\r\n");
    const Placement second = place_advisor(data, version("v2"));
    ASSERT_TRUE(second.placed) << second.problem;
    ASSERT_EQ(second.kept.size(), 1u);
    EXPECT_EQ(second.kept[0].name, ADVISOR_SOURCE);
    EXPECT_EQ(second.kept[0].kept_as, folder() / "TAVRO_Executor (your changes).mq5");
    EXPECT_EQ(in_folder("TAVRO_Executor (your changes).mq5"), "// my own lot sizing\r\n");
    EXPECT_EQ(in_folder(ADVISOR_SOURCE), version("v2").source);

    // Changed again: the first kept copy stays as it is, the second gets the next name.
    write_bytes(folder() / ADVISOR_HEADER, "// my decisions\n");
    write_bytes(folder() / ADVISOR_SOURCE, "// changed twice\r\n");
    const Placement third = place_advisor(data, version("v3"));
    ASSERT_TRUE(third.placed) << third.problem;
    ASSERT_EQ(third.kept.size(), 2u);
    EXPECT_EQ(third.kept[0].kept_as, folder() / "TAVRO_Executor (your changes 2).mq5");
    EXPECT_EQ(third.kept[1].kept_as, folder() / "TavroSignal (your changes).mqh");
    EXPECT_EQ(in_folder("TAVRO_Executor (your changes).mq5"), "// my own lot sizing\r\n");
    EXPECT_EQ(in_folder("TAVRO_Executor (your changes 2).mq5"), "// changed twice\r\n");
    EXPECT_EQ(in_folder("TavroSignal (your changes).mqh"), "// my decisions\n");
    EXPECT_EQ(in_folder(ADVISOR_SOURCE), version("v3").source);
}

TEST_F(Placing, AFileThereWithoutARecordIsTheTradersUnlessItIsTheSame)
{
    write_bytes(folder() / ADVISOR_SOURCE, "// copied by hand, edited\r\n");
    write_bytes(folder() / ADVISOR_HEADER, version("v1").header);
    const Placement placement = place_advisor(data, version("v1"));
    ASSERT_TRUE(placement.placed) << placement.problem;
    ASSERT_EQ(placement.kept.size(), 1u);
    EXPECT_EQ(in_folder("TAVRO_Executor (your changes).mq5"), "// copied by hand, edited\r\n");
    EXPECT_FALSE(read_setup_state(folder()).folder_made);
}

TEST_F(Placing, OlderCopiesElsewhereUnderExpertsAreLeftAndNamed)
{
    write_bytes(experts_folder(data) / "TAVRO_Executor.mq5", "old");
    write_bytes(experts_folder(data) / "TAVRO_Executor.ex5", "old program");
    write_bytes(experts_folder(data) / "Mine" / "tavro_executor.ex5", "renamed case");
    write_bytes(experts_folder(data) / "Mine" / "Other.ex5", "another advisor");
    const Placement placement = place_advisor(data, version("v1"));
    ASSERT_TRUE(placement.placed) << placement.problem;
    const fs::path experts = fs::path("MQL5") / "Experts";
    EXPECT_EQ(
        placement.older_copies,
        (std::vector<fs::path>{experts / "Mine" / "tavro_executor.ex5",
                               experts / "TAVRO_Executor.ex5", experts / "TAVRO_Executor.mq5"}));
    EXPECT_EQ(read_bytes(experts_folder(data) / "TAVRO_Executor.mq5"), "old");
    EXPECT_EQ(read_bytes(experts_folder(data) / "TAVRO_Executor.ex5"), "old program");
}

TEST_F(Placing, WhatCannotBePlacedIsSaidAndNothingIsTouched)
{
    tavro::test::TempDir other;
    const Placement no_mql5 = place_advisor(other.path(), version("v1"));
    EXPECT_FALSE(no_mql5.placed);
    EXPECT_EQ(no_mql5.problem, "there is no MQL5 folder in it");
    EXPECT_TRUE(fs::is_empty(other.path()));

    write_bytes(folder(), "a file where the folder goes");
    const Placement blocked = place_advisor(data, version("v1"));
    EXPECT_FALSE(blocked.placed);
    EXPECT_NE(blocked.problem.find("a file takes the place of the folder"), std::string::npos)
        << blocked.problem;
    EXPECT_EQ(read_bytes(folder()), "a file where the folder goes");
}

// ---------------------------------------------------------------------------------------

TEST_F(Placing, RemovingTakesAwayWhatIsUnchangedAndTheFolderItMade)
{
    ASSERT_TRUE(place_advisor(data, version("v1")).placed);
    write_bytes(folder() / ADVISOR_PROGRAM, "compiled");
    ASSERT_EQ(record_compiled_advisor(folder()), "");
    write_bytes(folder() / COMPILE_LOG_NAME, utf16le(u"Result: 0 errors, 0 warnings"));

    const Removal removal = remove_advisor(data);
    EXPECT_TRUE(removal.had_setup);
    EXPECT_EQ(removal.problem, "");
    EXPECT_EQ(removal.removed,
              (std::vector<std::string>{ADVISOR_PROGRAM, ADVISOR_SOURCE, ADVISOR_HEADER}));
    EXPECT_TRUE(removal.kept.empty());
    EXPECT_TRUE(removal.folder_removed);
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_TRUE(fs::is_directory(experts_folder(data)));
}

TEST_F(Placing, RemovingKeepsWhatTheTraderChangedOrOwns)
{
    ASSERT_TRUE(place_advisor(data, version("v1")).placed);
    write_bytes(folder() / ADVISOR_SOURCE, "// mine now\r\n");
    ASSERT_TRUE(place_advisor(data, version("v2")).placed); // keeps "(your changes)"
    write_bytes(folder() / ADVISOR_HEADER, "// edited after the set-up\n");
    write_bytes(folder() / ADVISOR_PROGRAM, "compiled by hand");

    const Removal removal = remove_advisor(data);
    EXPECT_EQ(removal.removed, (std::vector<std::string>{ADVISOR_SOURCE}));
    EXPECT_EQ(removal.kept, (std::vector<std::string>{ADVISOR_HEADER}));
    EXPECT_FALSE(removal.folder_removed);
    EXPECT_EQ(names(), (std::vector<std::string>{"TAVRO_Executor (your changes).mq5",
                                                 ADVISOR_PROGRAM, ADVISOR_HEADER}));
    EXPECT_EQ(in_folder(ADVISOR_HEADER), "// edited after the set-up\n");
}

TEST_F(Placing, RemovingLeavesAFolderTheTraderMadeAndAFolderWithoutARecord)
{
    write_bytes(folder() / "My notes.txt", "mine");
    ASSERT_TRUE(place_advisor(data, version("v1")).placed);
    fs::remove(folder() / "My notes.txt");
    const Removal removal = remove_advisor(data);
    EXPECT_EQ(removal.removed.size(), 2u);
    EXPECT_FALSE(removal.folder_removed);
    EXPECT_TRUE(fs::is_directory(folder()));

    write_bytes(folder() / ADVISOR_SOURCE, version("v1").source);
    const Removal nothing = remove_advisor(data);
    EXPECT_FALSE(nothing.had_setup);
    EXPECT_EQ(in_folder(ADVISOR_SOURCE), version("v1").source);
}

} // namespace
