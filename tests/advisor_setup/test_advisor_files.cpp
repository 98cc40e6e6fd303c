// The advisor set-up's files on a temporary tree: reading origin.txt and MetaEditor's
// logs, finding terminals, placing the advisor without ever touching a trader's copy,
// recording what was placed, and taking it away again.
#include "advisor_files.h"
#include "compile_log.h"
#include "origin_file.h"
#include "path_text.h"
#include "placement.h"
#include "setup_state.h"
#include "sha256.h"
#include "temp_dir.h"
#include "terminals.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tavro::advisor;
using tavro::path_from_utf8;
using tavro::path_utf8;

namespace {

// Writes each code unit low byte first by arithmetic, so the bytes come out the same whatever the
// byte order of the machine: 株 (U+682A) becomes 2A 68. Units are not checked, so half a surrogate
// pair goes through as it is, which one of the origin cases needs. With `mark` false the FF FE in
// front is left out.
std::string utf16le(std::u16string_view text, bool mark = true)
{
    std::string bytes = mark ? "\xff\xfe" : "";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

const std::string HEADER = "TavroSignal.mqh";
const std::string THIRD = "TavroRisk.mqh";

// A full path on this platform, with a blank and letters beyond ASCII in it.
#ifdef _WIN32
const std::u16string INSTALLED = u"C:\\Program Files\\MT5 Bröker 株";
#else
const std::u16string INSTALLED = u"/opt/MT5 Bröker 株";
#endif

// ---------------------------------------------------------------------------------------

TEST(Sha256, KnownDigests)
{
    // With no data, the single block hashed is padding alone.
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the first block.
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 1000 bytes are 15 full blocks of 64 and 40 bytes over. The end marker and the 8-byte length
    // still fit behind those 40, so this covers a long run of blocks with a partly filled last
    // one.
    EXPECT_EQ(sha256_hex(std::string(1000, 'a')),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

// ---------------------------------------------------------------------------------------

struct OriginCase
{
    // Shown through SCOPED_TRACE when a check fails, as the loop's line number is the same for
    // each case.
    const char *name;
    // A std::string and not a C string, because UTF-16LE text of ASCII letters has a NUL in every
    // second byte.
    std::string bytes;
    std::u16string installation; // empty: refused
    std::string problem;         // the start of the reason
};

TEST(OriginFile, ReadsTheInstallationFolderOrSaysWhyNot)
{
    // Blanks and line ends behind the path are not part of the folder, so a file holding nothing
    // else counts as empty. The mark is optional, which means that text without one has to be
    // judged by its bytes: the 8-bit path must be refused and not read as odd UTF-16 letters.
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
        // A refused case expects an empty path, so a half-read folder may not be handed back
        // together with a problem.
        EXPECT_EQ(origin.installation, fs::path(c.installation));
        // Compares the start of the reason and leaves its further wording free. For an accepted
        // case the expected start is empty and this check passes whatever the reason is.
        EXPECT_EQ(origin.problem.substr(0, c.problem.size()), c.problem) << origin.problem;
        // Closes that gap: there is a reason exactly when there is no folder.
        EXPECT_EQ(origin.problem.empty(), !c.installation.empty());
    }
}

TEST(OriginFile, AFolderThatNoLongerExistsIsStillNamedAndAMissingFileIsAProblem)
{
    tavro::test::TempDir temp;
    // This folder is not created. Reading origin.txt must name it all the same, since a report has
    // to say which installation is gone.
    const fs::path gone = temp.path() / u"MT5 removed";
    write_bytes(temp.path() / "origin.txt", utf16le(gone.u16string()));
    EXPECT_EQ(read_origin_file(temp.path() / "origin.txt").installation, gone);

    // The parent folder is missing as well, and that must read the same as a missing file.
    const OriginFile missing = read_origin_file(temp.path() / "nothing" / "origin.txt");
    EXPECT_TRUE(missing.installation.empty());
    EXPECT_EQ(missing.problem, "cannot be read: there is no such file");
}

// ---------------------------------------------------------------------------------------

struct LogCase
{
    const char *name;
    std::string bytes;
    // No value means that the log holds no usable outcome, which is different from 0 errors.
    std::optional<CompileResult> result;
};

// In the quoting case the expected 1 error comes from the second line. The "0 errors" inside the
// quoted message must not count, or a failed compile would pass for a good one.
TEST(CompileLog, TheLastResultLineIsTheOutcome)
{
    // A line as it stands in a log before any outcome. Used alone, it makes the log without a
    // Result line.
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
        // An ASSERT, because the values of both sides are read below. It leaves the whole test, so
        // the cases after a failing one do not run.
        ASSERT_EQ(result.has_value(), c.result.has_value());
        if (result) {
            EXPECT_EQ(result->errors, c.result->errors);
            EXPECT_EQ(result->warnings, c.result->warnings);
        }
    }
}

// Three states and not a plain yes or no: the report on a compile words a missing log and a log
// without an outcome differently.
TEST(CompileLog, AMissingLogIsToldApartFromOneWithoutResult)
{
    tavro::test::TempDir temp;
    EXPECT_EQ(read_compile_log(temp.path() / "none.log").state, CompileLog::State::missing);
    // The log of a compile that began and did not get to its outcome.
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
    // This name sorts before the other one, and the checks by index below need find_terminals to
    // return them in that order.
    const fs::path alpha = root / "0123456789ABCDEF0123456789ABCDEF";
    const fs::path beta = root / "FEDCBA9876543210FEDCBA9876543210";
    fs::create_directories(alpha / "MQL5" / "Experts");
    write_bytes(alpha / "origin.txt", utf16le(INSTALLED));
    fs::create_directories(beta / "MQL5");
    // Ten bytes, an even number, so the length does not give the bad text away. The folder still
    // counts as a terminal: the advisor can be placed there even if the installation is unknown.
    write_bytes(beta / "origin.txt", "not UTF-16");
    // From here on come four entries that must not count: a folder with neither mark of a
    // terminal, one with MQL5 but no origin.txt, one with origin.txt but no MQL5, and a plain
    // file.
    fs::create_directories(root / "Common" / "Files");
    fs::create_directories(root / "NoOrigin" / "MQL5");
    // The folder is not made beforehand; write_bytes is relied on to make it, here and in the
    // tests further down.
    write_bytes(root / "NoMql5" / "origin.txt", utf16le(INSTALLED));
    write_bytes(root / "a file", "x");

    const TerminalSearch search = find_terminals(root);
    EXPECT_EQ(search.problem, "");
    // Must hold before the list is indexed, hence the ASSERT.
    ASSERT_EQ(search.terminals.size(), 2u);
    EXPECT_EQ(search.terminals[0].data_folder, alpha);
    EXPECT_EQ(search.terminals[0].origin.installation, fs::path(INSTALLED));
    EXPECT_FALSE(search.terminals[0].portable);
    EXPECT_EQ(search.terminals[1].data_folder, beta);
    EXPECT_TRUE(search.terminals[1].origin.installation.empty());
    EXPECT_NE(search.terminals[1].origin.problem, "");

    // A root that does not exist is an ordinary answer, a computer without terminals, and not a
    // problem to report.
    const TerminalSearch none = find_terminals(temp.path() / "no MT5 here");
    EXPECT_TRUE(none.terminals.empty());
    EXPECT_EQ(none.problem, "");
}

TEST(Terminals, APortableTerminalIsItsOwnInstallation)
{
    tavro::test::TempDir temp;
    // The folder is not on the disk, so the answer comes from the path alone. Whether it holds an
    // MQL5 folder is first found out when the advisor is placed.
    const Terminal terminal = portable_terminal(temp.path() / u"MT5 portable");
    EXPECT_TRUE(terminal.portable);
    EXPECT_EQ(terminal.data_folder, temp.path() / u"MT5 portable");
    EXPECT_EQ(terminal.origin.installation, terminal.data_folder);
}

// ---------------------------------------------------------------------------------------

TEST(SetupState, ReadsBackWhatWasWrittenAndIgnoresWhatItDoesNotKnow)
{
    // Covers four kinds of record in turn: a whole one, a damaged one, a file that is something
    // else, and one that cannot be read.
    tavro::test::TempDir temp;
    SetupState state;
    state.folder_made = true;
    state.placed[ADVISOR_SOURCE] = sha256_hex("source");
    state.placed[ADVISOR_PROGRAM] = sha256_hex("program");
    // An empty string is success; otherwise the text is the reason.
    ASSERT_EQ(write_setup_state(temp.path(), state), "");
    const SetupState read = read_setup_state(temp.path());
    EXPECT_TRUE(read.exists);
    EXPECT_TRUE(read.folder_made);
    EXPECT_EQ(read.placed, state.placed);

    const std::string digest = sha256_hex("header");
    // A record has a heading line, then one line for each file with its name and digest. Here one
    // digest is malformed and one name is not the advisor's. Both lines are dropped, while the
    // good line still counts.
    write_bytes(temp.path() / STATE_FILE_NAME, "TAVRO advisor set-up 1\nTavroSignal.mqh " + digest +
                                                   "\nTAVRO_Executor.mq5 not-a-digest\nother.txt " +
                                                   digest + "\n");
    const SetupState damaged = read_setup_state(temp.path());
    // Without a folder-made line the answer is no, so that a removal does not take away a folder
    // it cannot show to be the set-up's.
    EXPECT_FALSE(damaged.folder_made);
    EXPECT_EQ(damaged.placed, (std::map<std::string, std::string>{{HEADER, digest}}));

    // The second line would be valid under the right heading. Without that heading nothing in the
    // file counts.
    write_bytes(temp.path() / STATE_FILE_NAME, "something else\nfolder-made\n");
    EXPECT_FALSE(read_setup_state(temp.path()).exists);
    EXPECT_FALSE(read_setup_state(temp.path()).folder_made);

    // Only "no such file" is missing: a record that cannot be read says so.
    fs::remove(temp.path() / STATE_FILE_NAME);
    // A folder in the record's place is a simple way to make it unreadable on any platform. The
    // file has to be removed first, as a folder cannot be made over it.
    fs::create_directories(temp.path() / STATE_FILE_NAME);
    const SetupState unreadable = read_setup_state(temp.path());
    // `exists` is false here as for a missing record, so `problem` is what tells the two apart.
    // Callers have to look at both.
    EXPECT_FALSE(unreadable.exists);
    EXPECT_EQ(unreadable.problem, "it is not a file");
}

// ---------------------------------------------------------------------------------------

class Placing : public testing::Test
{
protected:
    // place_advisor refuses a data folder without MQL5, so this has to be there before a test
    // begins.
    void SetUp() override { fs::create_directories(experts_folder(data)); }

    // Three files, as the distribution may ship them: the advisor and two includes.
    static Distribution version(const std::string &mark)
    {
        // CR LF, a NUL and bytes beyond ASCII: copied byte for byte or not at all.
        Distribution files;
        // The mark goes into all three files, so going from "v1" to "v2" changes each digest. The
        // NUL is added as a one-character string because one inside a literal would cut the text
        // short there.
        files.files = {
            {ADVISOR_SOURCE, "//+---\r\n#include \"TavroSignal.mqh\"\r\n// " + mark +
                                 " \xc3\xa9\xff" + std::string(1, '\0') + "end\r\n"},
            {THIRD, "// risk " + mark + "\r\n"},
            {HEADER, "// decisions " + mark + "\n\xef\xbb\xbf\r\n"},
        };
        // Name order, the same as read_distribution gives for a real folder.
        std::sort(files.files.begin(), files.files.end(),
                  [](const AdvisorFile &a, const AdvisorFile &b) { return a.name < b.name; });
        return files;
    }

    // Number 0 is TAVRO itself. Higher numbers are the folders the set-up turns to, one after the
    // other, when it may not use those before.
    fs::path folder(int n = 0) const { return experts_folder(data) / advisor_folder_name(n); }
    std::string in_folder(const std::string &name, int n = 0) const
    {
        return read_bytes(folder(n) / path_from_utf8(name));
    }
    // What a folder holds, by name.
    std::vector<std::string> names(int n = 0) const
    {
        std::vector<std::string> found;
        for (const auto &entry : fs::directory_iterator(folder(n))) {
            found.push_back(path_utf8(entry.path().filename()));
        }
        // A directory walk promises no order, so the names are sorted before they are compared
        // with a written list.
        std::sort(found.begin(), found.end());
        return found;
    }
    // Every program file of a folder with its bytes.
    std::map<std::string, std::string> programs(int n = 0) const
    {
        std::map<std::string, std::string> found;
        for (const auto &entry : fs::directory_iterator(folder(n))) {
            // Leaves out the set-up's record and notes. The trader's files can then be compared
            // before and after a removal even though the record in that folder goes away.
            if (is_program_file(entry.path().filename())) {
                found[path_utf8(entry.path().filename())] = read_bytes(entry.path());
            }
        }
        return found;
    }

    // Has to stay above `data`, which is built from it: members are initialised in the order they
    // are declared.
    tavro::test::TempDir temp;
    const fs::path data = temp.path() / u"Terminal" / u"ÀB12 data";
};

TEST_F(Placing, EveryFileByteForByteInAFolderOfTheirOwn)
{
    const Distribution files = version("v1");
    const Placement placement = place_advisor(data, files);
    ASSERT_TRUE(placement.placed) << placement.problem;
    EXPECT_EQ(placement.folder, data / "MQL5" / "Experts" / "TAVRO");
    for (const AdvisorFile &file : files.files) {
        // Comparing whole strings covers the CR LF, the NUL and the byte FF too, so a copy made in
        // text mode would fail on Windows.
        EXPECT_EQ(in_folder(file.name), file.bytes) << file.name;
    }
    EXPECT_TRUE(placement.left.empty());
    EXPECT_TRUE(placement.older_copies.empty());
    // An exact list, so a temporary file left behind by the copying would fail here.
    EXPECT_EQ(names(), (std::vector<std::string>{ADVISOR_SOURCE, THIRD, HEADER, STATE_FILE_NAME}));
    const SetupState state = read_setup_state(folder());
    // TAVRO was not there before. This entry is what later allows a removal to take the folder
    // away too.
    EXPECT_TRUE(state.folder_made);
    EXPECT_EQ(state.placed.at(THIRD), sha256_hex(files.find(THIRD)->bytes));
}

TEST_F(Placing, ItsOwnEarlierFilesAreReplacedInPlace)
{
    ASSERT_TRUE(place_advisor(data, version("v1")).placed);
    write_bytes(folder() / ADVISOR_PROGRAM, "compiled v1");
    // Recording the digest makes the .ex5 the set-up's own. Without it the upgrade below would
    // take the file for the trader's build and go to another folder.
    ASSERT_EQ(record_compiled_advisor(folder(), sha256_hex("compiled v1")), "");
    const Placement upgrade = place_advisor(data, version("v2"));
    ASSERT_TRUE(upgrade.placed) << upgrade.problem;
    EXPECT_EQ(upgrade.folder, folder());
    EXPECT_TRUE(upgrade.left.empty());
    EXPECT_EQ(in_folder(ADVISOR_SOURCE), version("v2").find(ADVISOR_SOURCE)->bytes);
    EXPECT_EQ(in_folder(THIRD), version("v2").find(THIRD)->bytes);
    // No second folder: the files on the disk still match the recorded digests, so they may be
    // replaced.
    EXPECT_FALSE(fs::exists(folder(1)));
}

struct TradersCopy
{
    const char *name;
    std::map<std::string, std::string> changes; // written into TAVRO after the first set-up
    bool set_up_first = true;
    // The names that must be reported as the trader's. The unchanged files beside them are not
    // listed.
    std::vector<std::string> theirs;
};

// The trader's advisor is never overwritten, moved, renamed or recompiled: at install,
// reinstall, upgrade and uninstall their folder keeps its program files byte for byte, and
// the set-up's version goes to a folder of its own beside it.
TEST_F(Placing, TheTradersCopyIsNeverTouched)
{
    // A file is the trader's when its digest differs from the recorded one or when it has no
    // record at all. The first three cases are of the first kind, the last two of the second. In
    // the case placed by hand there is no earlier set-up whose record could tell.
    const std::vector<TradersCopy> cases = {
        {"an edited advisor",
         {{ADVISOR_SOURCE, "// my stops\r\n#include \"TavroSignal.mqh\"\r\n"}},
         true,
         {ADVISOR_SOURCE}},
        {"an edited include", {{HEADER, "// my decisions\n"}}, true, {HEADER}},
        {"their own build", {{ADVISOR_PROGRAM, "compiled by the trader"}}, true, {ADVISOR_PROGRAM}},
        {"a copy placed by hand", {{ADVISOR_SOURCE, "// by hand\r\n"}}, false, {ADVISOR_SOURCE}},
        {"a copy an earlier set-up kept",
         {{"TAVRO_Executor (your changes).mq5", "// kept\r\n#include \"TavroSignal.mqh\"\r\n"}},
         true,
         {"TAVRO_Executor (your changes).mq5"}},
    };
    for (const TradersCopy &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not for each case, so every case clears the tree
        // itself.
        fs::remove_all(experts_folder(data));
        fs::create_directories(experts_folder(data));
        if (c.set_up_first) {
            ASSERT_TRUE(place_advisor(data, version("v1")).placed);
            write_bytes(folder() / ADVISOR_PROGRAM, "compiled v1");
            ASSERT_EQ(record_compiled_advisor(folder(), sha256_hex("compiled v1")), "");
        }
        for (const auto &[name, bytes] : c.changes) {
            // Written after the digests were recorded, so the record no longer fits the disk, just
            // as after an edit in MetaEditor.
            write_bytes(folder() / path_from_utf8(name), bytes);
        }
        // Taken before the set-up runs again; each later comparison is with this state.
        const std::map<std::string, std::string> theirs = programs();

        // Reinstall, then upgrade to changed sources.
        for (const char *mark : {"v1", "v2"}) {
            // The first pass has to make folder 1. The second has to know it again by its record
            // and replace the files in it, or each upgrade would leave one more folder.
            const Placement placement = place_advisor(data, version(mark));
            ASSERT_TRUE(placement.placed) << placement.problem;
            EXPECT_EQ(placement.folder, folder(1));
            ASSERT_EQ(placement.left.size(), 1u);
            EXPECT_EQ(placement.left[0].name, advisor_folder_name(0));
            // Only the changed files are named, although the whole folder is left alone.
            EXPECT_EQ(placement.left[0].theirs, c.theirs);
            EXPECT_EQ(programs(), theirs);
            EXPECT_EQ(in_folder(ADVISOR_SOURCE, 1), version(mark).find(ADVISOR_SOURCE)->bytes);
            EXPECT_EQ(in_folder(HEADER, 1), version(mark).find(HEADER)->bytes);
        }
        EXPECT_FALSE(fs::exists(folder(2)));

        // Uninstall: the set-up's own folder goes, theirs keeps every program file.
        const Removal removal = remove_advisor(data);
        // Leaving the trader's copy is the wanted result and does not make the removal incomplete.
        EXPECT_TRUE(removal.complete());
        // The set-up's unchanged files in TAVRO stay too. An edited advisor includes
        // TavroSignal.mqh from its own folder and would no longer compile without it.
        EXPECT_EQ(programs(), theirs);
        EXPECT_FALSE(fs::exists(folder(1)));
        // The record goes, so a later removal finds nothing of the set-up's there.
        EXPECT_FALSE(fs::exists(folder() / STATE_FILE_NAME));
    }
}

TEST_F(Placing, NotesOfTheTradersBesideTheAdvisorAreNoCopy)
{
    // Makes the folder before the set-up runs. A text file is no program file, so TAVRO can still
    // be used.
    write_bytes(folder() / "My notes.txt", "mine");
    const Placement placement = place_advisor(data, version("v1"));
    ASSERT_TRUE(placement.placed) << placement.problem;
    EXPECT_EQ(placement.folder, folder());
    EXPECT_FALSE(read_setup_state(folder()).folder_made);
    EXPECT_TRUE(remove_advisor(data).complete());
    // The three sources and the record are gone, while the folder stays because the record says
    // that the set-up did not make it.
    EXPECT_EQ(names(), (std::vector<std::string>{"My notes.txt"}));
}

TEST_F(Placing, OlderCopiesElsewhereUnderExpertsAreLeftAndNamed)
{
    write_bytes(experts_folder(data) / "TAVRO_Executor.mq5", "old");
    write_bytes(experts_folder(data) / "TAVRO_Executor.ex5", "old program");
    // Names are matched without regard to case, as Windows does. Other.ex5 on the next line is
    // another advisor and must not be named, and an include alone counts as a copy.
    write_bytes(experts_folder(data) / "Mine" / "tavro_executor.ex5", "renamed case");
    write_bytes(experts_folder(data) / "Mine" / "Other.ex5", "another advisor");
    write_bytes(experts_folder(data) / "Zeta" / "TavroRisk.mqh", "an include");
#ifndef _WIN32
    // A link back up would never end a walk that follows it; the copies after it count.
    fs::create_directory_symlink("..", experts_folder(data) / "Mine" / "Loop");
#endif
    const Placement placement = place_advisor(data, version("v1"));
    ASSERT_TRUE(placement.placed) << placement.problem;
    // Older copies are given relative to the data folder, as the report prints them.
    const fs::path experts = fs::path("MQL5") / "Experts";
    // Path order compares folder by folder: "Mine" comes before "TAVRO_Executor.ex5", and "Zeta"
    // last.
    EXPECT_EQ(placement.older_copies,
              (std::vector<fs::path>{experts / "Mine" / "tavro_executor.ex5",
                                     experts / "TAVRO_Executor.ex5", experts / "TAVRO_Executor.mq5",
                                     experts / "Zeta" / "TavroRisk.mqh"}));
    // A link that is not followed is no problem of the search.
    EXPECT_TRUE(placement.search_problems.empty());
    EXPECT_EQ(read_bytes(experts_folder(data) / "TAVRO_Executor.mq5"), "old");
}

TEST_F(Placing, WhatCannotBePlacedIsSaidAndNothingIsTouched)
{
    tavro::test::TempDir other;
    const Placement no_mql5 = place_advisor(other.path(), version("v1"));
    EXPECT_FALSE(no_mql5.placed);
    EXPECT_EQ(no_mql5.problem, "there is no MQL5 folder in it");
    // The refusal comes before anything is written, so not even an empty MQL5 folder is made.
    EXPECT_TRUE(fs::is_empty(other.path()));

    // A file in the folder's place, a record that cannot be read: left as they are.
    write_bytes(folder(), "a file where the folder goes");
    write_bytes(folder(1) / ADVISOR_SOURCE, "// the trader's, recorded oddly");
    // The record of folder 1 cannot be read, so the set-up cannot know whose files are there and
    // must treat them as the trader's.
    fs::create_directories(folder(1) / STATE_FILE_NAME);
    const Placement placement = place_advisor(data, version("v1"));
    ASSERT_TRUE(placement.placed) << placement.problem;
    // Folders 0 and 1 are passed over, each with its own reason in `left`, and the first free one
    // is used.
    EXPECT_EQ(placement.folder, folder(2));
    ASSERT_EQ(placement.left.size(), 2u);
    EXPECT_EQ(placement.left[0].problem, "something else than a folder has its name");
    EXPECT_EQ(placement.left[1].problem,
              "the set-up's record there cannot be read (it is not a file)");
    EXPECT_EQ(read_bytes(folder()), "a file where the folder goes");
    EXPECT_EQ(in_folder(ADVISOR_SOURCE, 1), "// the trader's, recorded oddly");
}

// ---------------------------------------------------------------------------------------

TEST_F(Placing, RemovingTakesAwayWhatIsUnchangedAndTheFolderItMade)
{
    ASSERT_TRUE(place_advisor(data, version("v1")).placed);
    write_bytes(folder() / ADVISOR_PROGRAM, "compiled");
    ASSERT_EQ(record_compiled_advisor(folder(), sha256_hex("compiled")), "");
    write_bytes(folder() / COMPILE_LOG_NAME, utf16le(u"Result: 0 errors, 0 warnings"));

    const Removal removal = remove_advisor(data);
    EXPECT_TRUE(removal.had_setup);
    EXPECT_TRUE(removal.complete());
    ASSERT_EQ(removal.folders.size(), 1u);
    // In name order, with the compiled program first. The compile log is not listed, yet it has to
    // go as well for the folder to disappear.
    EXPECT_EQ(removal.folders[0].removed,
              (std::vector<std::string>{ADVISOR_PROGRAM, ADVISOR_SOURCE, THIRD, HEADER}));
    EXPECT_TRUE(removal.folders[0].folder_removed);
    EXPECT_FALSE(fs::exists(folder()));
    // The removal stops at the set-up's own folder; Experts above it belongs to the terminal.
    EXPECT_TRUE(fs::is_directory(experts_folder(data)));
}

TEST_F(Placing, RemovingLeavesAFolderTheTraderMadeAndAFolderWithoutARecord)
{
    write_bytes(folder() / "My notes.txt", "mine");
    ASSERT_TRUE(place_advisor(data, version("v1")).placed);
    // With the notes gone, the removal leaves an empty folder. It must stay even so, because it
    // was there before the set-up.
    fs::remove(folder() / "My notes.txt");
    const Removal removal = remove_advisor(data);
    ASSERT_EQ(removal.folders.size(), 1u);
    // The three sources; nothing was compiled in this test.
    EXPECT_EQ(removal.folders[0].removed.size(), 3u);
    EXPECT_FALSE(removal.folders[0].folder_removed);
    EXPECT_TRUE(fs::is_directory(folder()));

    // The same bytes as the set-up's, but without a record. Equal content is no proof of who
    // placed the file, so it stays.
    write_bytes(folder() / ADVISOR_SOURCE, version("v1").find(ADVISOR_SOURCE)->bytes);
    const Removal nothing = remove_advisor(data);
    EXPECT_FALSE(nothing.had_setup);
    EXPECT_EQ(in_folder(ADVISOR_SOURCE), version("v1").find(ADVISOR_SOURCE)->bytes);
}

TEST_F(Placing, ARecordThatCannotBeReadIsAFailedRemovalNotNothing)
{
    ASSERT_TRUE(place_advisor(data, version("v1")).placed);
    fs::remove(folder() / STATE_FILE_NAME);
    fs::create_directories(folder() / STATE_FILE_NAME);
    const Removal removal = remove_advisor(data);
    // An unreadable record still shows that a set-up was there. Answering that there was nothing
    // would hide that files were left behind.
    EXPECT_TRUE(removal.had_setup);
    EXPECT_FALSE(removal.complete());
    EXPECT_EQ(in_folder(ADVISOR_SOURCE), version("v1").find(ADVISOR_SOURCE)->bytes);
}

TEST(Distribution, EveryAdvisorSourceOfTheFolderInNameOrder)
{
    tavro::test::TempDir temp;
    write_bytes(temp.path() / ADVISOR_SOURCE, "advisor");
    write_bytes(temp.path() / HEADER, "header");
    write_bytes(temp.path() / THIRD, "third");
    // Files other than advisor sources are passed over without a problem.
    write_bytes(temp.path() / "README.txt", "not the advisor's");
    const Distribution files = read_distribution(temp.path());
    EXPECT_EQ(files.problem, "");
    EXPECT_EQ(files.names(), "TAVRO_Executor.mq5, TavroRisk.mqh and TavroSignal.mqh");
    EXPECT_EQ(files.find(THIRD)->bytes, "third");

    // Includes without the advisor itself are nothing to place, so this has to be reported and not
    // taken as a smaller distribution.
    fs::remove(temp.path() / ADVISOR_SOURCE);
    EXPECT_NE(read_distribution(temp.path()).problem.find("there is no such file"),
              std::string::npos);
}

} // namespace
