// Whole runs of the set-up over terminals laid out in a temporary tree, with a fake compiler
// in MetaEditor's place: the report's lines and when they come, the run's bounds however
// many MetaEditors hang, the trader's copies across install, upgrade and uninstall, and the
// portable terminals a later run and the uninstaller still find.
#include "advisor_files.h"
#include "compile_outcome.h"
#include "fake_compiler.h"
#include "outcome_summary.h"
#include "path_text.h"
#include "placement.h"
#include "report_lines.h"
#include "setup_run.h"
#include "setup_state.h"
#include "temp_dir.h"
#include "terminals.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tavro::advisor;
using tavro::path_utf8;
using tavro::advisor::test::FakeCompiler;
using namespace std::chrono_literals;

namespace {

const std::string SOURCE_TEXT = "// TAVRO_Executor\r\n#include \"TavroSignal.mqh\"\r\n"
                                "#include \"TavroRisk.mqh\"\r\n";

std::string utf16le(std::u16string_view text)
{
    std::string bytes = "\xff\xfe";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class Run : public testing::Test
{
protected:
    void SetUp() override
    {
        write_bytes(mq5 / ADVISOR_SOURCE, SOURCE_TEXT);
        write_bytes(mq5 / "TavroSignal.mqh", "// decisions\r\n");
        write_bytes(mq5 / "TavroRisk.mqh", "// risk\r\n");
    }

    fs::path terminal(const std::string &id, const fs::path &installation)
    {
        const fs::path data = root / id;
        fs::create_directories(data / "MQL5" / "Experts");
        write_bytes(data / "origin.txt", utf16le(installation.u16string()));
        fs::create_directories(installation);
        write_bytes(installation / METAEDITOR_NAME, "MetaEditor");
        return data;
    }

    SetupOptions options() const
    {
        SetupOptions options;
        options.terminal_root = root;
        options.mq5_folder = mq5;
        options.portable_record = temp.path() / "portable.txt";
        return options;
    }

    std::string placed(int n = 0) const
    {
        return "placed TAVRO_Executor.mq5, TavroRisk.mqh and TavroSignal.mqh in " +
               path_utf8(in_data(advisor_folder_name(n)));
    }

    tavro::test::TempDir temp;
    const fs::path mq5 = temp.path() / u"TAVRO Capture" / u"mq5";
    const fs::path root = temp.path() / u"Roaming Ü" / u"MetaQuotes" / u"Terminal";
    const fs::path programs = temp.path() / u"Program Files";
    FakeCompiler compiler;
};

TEST_F(Run, EveryTerminalGetsALineAndEveryFileOfTheDistribution)
{
    const fs::path alpha = terminal("0AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", programs / u"MT5 Alpha");
    const fs::path beta = terminal("1BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", programs / u"MT5 Bêta");
    const fs::path gone = root / "2CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";
    fs::create_directories(gone / "MQL5");
    write_bytes(gone / "origin.txt", utf16le((programs / u"MT5 Gone").u16string()));
    compiler.set_mode(programs / u"MT5 Bêta", "errors");

    std::vector<std::string> said;
    const Report report =
        set_up_advisor(options(), compiler, [&](const std::string &line) { said.push_back(line); });
    EXPECT_FALSE(report.all_done);
    ASSERT_EQ(report.lines.size(), 4u);
    EXPECT_EQ(report.lines[0], "Set up: MT5 in " + path_utf8(programs / u"MT5 Alpha") +
                                   " (data folder " + path_utf8(alpha) + "): " + placed() +
                                   "; compiled: 0 errors, 0 warnings.");
    EXPECT_TRUE(contains(report.lines[1], "Not set up: MT5 in " +
                                              path_utf8(programs / u"MT5 Bêta") + " (data folder " +
                                              path_utf8(beta) + "): " + placed() +
                                              "; MetaEditor found 2 errors, 1 warning"))
        << report.lines[1];
    EXPECT_TRUE(contains(report.lines[2], "not compiled: there is no ")) << report.lines[2];
    EXPECT_EQ(report.lines[3], "The advisor is set up in 1 of 3 MT5 terminals.");
    EXPECT_EQ(report.not_set_up, (std::vector<std::string>{"MT5 Bêta", "MT5 Gone"}));
    // Every line reached the caller, the total last.
    std::vector<std::string> sorted_said = said;
    std::vector<std::string> sorted_lines = report.lines;
    std::sort(sorted_said.begin(), sorted_said.end());
    std::sort(sorted_lines.begin(), sorted_lines.end());
    EXPECT_EQ(sorted_said, sorted_lines);
    EXPECT_EQ(said.back(), report.lines.back());
    for (const std::string name : {"TavroSignal.mqh", "TavroRisk.mqh"}) {
        EXPECT_EQ(read_bytes(advisor_folder(gone) / name), read_bytes(mq5 / name));
    }
}

// Five MetaEditors that hang: the run ends within its budget, and a terminal's line reaches
// the caller while others are still compiling.
TEST_F(Run, HangingMetaEditorsEndWithinTheRunsBudget)
{
    for (int i = 0; i < 5; ++i) {
        const fs::path installation = programs / ("Hang " + std::to_string(i));
        terminal("H" + std::to_string(i) + std::string(31, '0'), installation);
        compiler.set_mode(installation, "hang");
    }
    SetupOptions bounded = options();
    bounded.compile_timeout = 1500ms;
    bounded.run_budget = 2500ms;
    std::vector<FakeCompiler::Clock::time_point> said_at;
    const auto start = FakeCompiler::Clock::now();
    const Report report = set_up_advisor(bounded, compiler, [&](const std::string &) {
        said_at.push_back(FakeCompiler::Clock::now());
    });
    const auto took = FakeCompiler::Clock::now() - start;
    EXPECT_LT(took, 3500ms);
    ASSERT_EQ(report.lines.size(), 6u);
    const std::vector<FakeCompiler::Clock::time_point> ended = compiler.ended();
    ASSERT_EQ(ended.size(), 5u);
    EXPECT_LT(said_at.front(), *std::max_element(ended.begin(), ended.end()));
    int out_of_time = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(contains(report.lines[i], "not compiled: MetaEditor did not finish within"))
            << report.lines[i];
        out_of_time += contains(report.lines[i], "within 1 s") ? 1 : 0;
    }
    // The fifth had only what was left of the budget.
    EXPECT_EQ(out_of_time, 5 - 1);
}

TEST_F(Run, TheTradersChangedCopyKeepsBuildingAsTheyWroteIt)
{
    const fs::path installation = programs / "MT5";
    const fs::path data = terminal("T0000000000000000000000000000000", installation);
    ASSERT_TRUE(set_up_advisor(options(), compiler).all_done);
    const fs::path theirs = advisor_folder(data);
    write_bytes(theirs / ADVISOR_SOURCE, "// my stops\r\n#include \"TavroSignal.mqh\"\r\n");
    write_bytes(theirs / "TavroSignal.mqh", "// my decisions\r\n");
    write_bytes(theirs / ADVISOR_PROGRAM, "built by the trader");
    const std::string source = read_bytes(theirs / ADVISOR_SOURCE);

    // Install again, then an upgrade to changed sources.
    for (const std::string mark : {"", "// v2\r\n"}) {
        write_bytes(mq5 / ADVISOR_SOURCE, SOURCE_TEXT + mark);
        const Report report = set_up_advisor(options(), compiler);
        ASSERT_EQ(report.lines.size(), 2u);
        EXPECT_EQ(report.lines[0], "Set up: MT5 in " + path_utf8(installation) + " (data folder " +
                                       path_utf8(data) + "): " + placed(1) +
                                       "; left your own copy in " +
                                       path_utf8(in_data(advisor_folder_name(0))) +
                                       " as it is (yours: TAVRO_Executor.ex5, TAVRO_Executor.mq5, "
                                       "TavroSignal.mqh); compiled: 0 errors, 0 warnings.");
        EXPECT_EQ(read_bytes(theirs / ADVISOR_SOURCE), source);
        EXPECT_EQ(read_bytes(theirs / "TavroSignal.mqh"), "// my decisions\r\n");
        EXPECT_EQ(read_bytes(theirs / ADVISOR_PROGRAM), "built by the trader");
        EXPECT_EQ(read_bytes(experts_folder(data) / "TAVRO (new)" / ADVISOR_SOURCE),
                  SOURCE_TEXT + mark);
    }
    // Never compiled again where the trader's copy is.
    const std::vector<fs::path> calls = compiler.calls();
    ASSERT_EQ(calls.size(), 3u);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].parent_path(), experts_folder(data) / "TAVRO (new)");
    }
    // Their copy still compiles with its own header beside it.
    EXPECT_EQ(compile_advisor(compiler, installation, theirs, 10s).compiled, true);

    const Report removal = remove_advisor_everywhere(options());
    ASSERT_EQ(removal.lines.size(), 2u);
    EXPECT_TRUE(
        contains(removal.lines[0], "removed the folder " + path_utf8(in_data("TAVRO (new)"))))
        << removal.lines[0];
    EXPECT_TRUE(contains(removal.lines[0],
                         "left your own copy in " + path_utf8(in_data(advisor_folder_name(0)))))
        << removal.lines[0];
    EXPECT_EQ(read_bytes(theirs / ADVISOR_SOURCE), source);
    EXPECT_EQ(read_bytes(theirs / "TavroSignal.mqh"), "// my decisions\r\n");
    EXPECT_TRUE(fs::exists(theirs / "TavroRisk.mqh"));
    EXPECT_FALSE(fs::exists(experts_folder(data) / "TAVRO (new)"));
}

// An upgrade that could not use TAVRO (here its record could not be read; on Windows a
// file held open) went to TAVRO (new); the next one goes back to TAVRO and takes its own
// older copy away, unless the trader changed it since.
TEST_F(Run, AnOlderCopyOfItsOwnBesideTheFolderGoesWhenUnchanged)
{
    const fs::path installation = programs / "MT5";
    for (const bool traders_change : {false, true}) {
        SCOPED_TRACE(traders_change ? "changed by the trader" : "unchanged");
        const fs::path data = terminal(traders_change ? "C1000000000000000000000000000000"
                                                      : "C0000000000000000000000000000000",
                                       installation);
        write_bytes(mq5 / ADVISOR_SOURCE, SOURCE_TEXT);
        ASSERT_TRUE(set_up_advisor(options(), compiler).all_done);
        const fs::path record = advisor_folder(data) / STATE_FILE_NAME;
        const fs::path aside = temp.path() / "record aside";
        fs::rename(record, aside);
        fs::create_directory(record);
        write_bytes(mq5 / ADVISOR_SOURCE, SOURCE_TEXT + "// v2\r\n");
        const Report held = set_up_advisor(options(), compiler);
        ASSERT_FALSE(held.lines.empty());
        EXPECT_TRUE(contains(held.lines.front(), placed(1))) << held.lines.front();
        const fs::path beside = experts_folder(data) / "TAVRO (new)";
        if (traders_change) {
            write_bytes(beside / ADVISOR_SOURCE, "// my own stops\r\n");
        }
        fs::remove(record);
        fs::rename(aside, record);

        write_bytes(mq5 / ADVISOR_SOURCE, SOURCE_TEXT + "// v3\r\n");
        const Report again = set_up_advisor(options(), compiler);
        ASSERT_FALSE(again.lines.empty());
        const std::string &line = again.lines.front();
        EXPECT_TRUE(contains(line, placed(0))) << line;
        EXPECT_EQ(read_bytes(advisor_folder(data) / ADVISOR_SOURCE), SOURCE_TEXT + "// v3\r\n");
        if (traders_change) {
            EXPECT_TRUE(
                contains(line, "left your own copy in " + path_utf8(in_data("TAVRO (new)"))))
                << line;
            EXPECT_EQ(read_bytes(beside / ADVISOR_SOURCE), "// my own stops\r\n");
        } else {
            EXPECT_TRUE(contains(line, "; removed the set-up's older copy from " +
                                           path_utf8(in_data("TAVRO (new)")) +
                                           " (attach it again from " +
                                           path_utf8(in_data(advisor_folder_name(0))) +
                                           " on a chart that ran it from there)"))
                << line;
            EXPECT_FALSE(fs::exists(beside));
        }
        fs::remove_all(data);
    }
}

// A placed source dated an hour ahead (a clock put back, a stick's file times): the .ex5 the
// compile wrote still counts, and uninstalling takes it away.
TEST_F(Run, ASourceDatedAheadStillCompiles)
{
    const fs::path installation = programs / "MT5";
    const fs::path data = terminal("F0000000000000000000000000000000", installation);
    ASSERT_TRUE(place_advisor(data, read_distribution(mq5)).placed);
    const fs::path source = advisor_folder(data) / ADVISOR_SOURCE;
    fs::last_write_time(source, fs::last_write_time(source) + 1h);
    const CompileOutcome outcome =
        compile_advisor(compiler, installation, advisor_folder(data), 10s);
    EXPECT_TRUE(outcome.compiled) << outcome.text;
    EXPECT_EQ(read_setup_state(advisor_folder(data)).placed.count(ADVISOR_PROGRAM), 1u);
    EXPECT_TRUE(remove_advisor(data).complete());
    EXPECT_FALSE(fs::exists(advisor_folder(data) / ADVISOR_PROGRAM));
}

TEST_F(Run, EveryTerminalFoundOrRecordedGetsALineAtUninstall)
{
    const fs::path set_up = terminal("A0000000000000000000000000000000", programs / "A");
    const fs::path never = terminal("B0000000000000000000000000000000", programs / "B");
    const fs::path portable = temp.path() / u"MT5 portable Ø";
    fs::create_directories(portable / "MQL5");
    write_bytes(portable / METAEDITOR_NAME, "MetaEditor");
    SetupOptions with_portable = options();
    with_portable.portable_folders = {portable};
    ASSERT_TRUE(set_up_advisor(with_portable, compiler).all_done);
    fs::remove_all(advisor_folder(never));

    // The Start-menu entry, with no folder named: the portable terminal is upgraded too.
    write_bytes(mq5 / ADVISOR_SOURCE, SOURCE_TEXT + "// v2\r\n");
    const Report again = set_up_advisor(options(), compiler);
    ASSERT_EQ(again.lines.size(), 4u);
    EXPECT_EQ(again.lines[2], "Set up: portable MT5 in " + path_utf8(portable) + ": " + placed() +
                                  "; compiled: 0 errors, 0 warnings.");
    EXPECT_EQ(read_bytes(advisor_folder(portable) / ADVISOR_SOURCE), SOURCE_TEXT + "// v2\r\n");
    fs::remove_all(advisor_folder(never));

    const Report removal = remove_advisor_everywhere(options());
    EXPECT_TRUE(removal.all_done);
    ASSERT_EQ(removal.lines.size(), 4u);
    EXPECT_TRUE(contains(removal.lines[0], "Removed: MT5 in " + path_utf8(programs / "A")))
        << removal.lines[0];
    EXPECT_EQ(removal.lines[1], "Nothing to remove: MT5 in " + path_utf8(programs / "B") +
                                    " (data folder " + path_utf8(never) +
                                    "): nothing of the set-up's is there.");
    EXPECT_TRUE(contains(removal.lines[2], "Removed: portable MT5 in " + path_utf8(portable)))
        << removal.lines[2];
    EXPECT_EQ(removal.lines[3], "The advisor is removed from 2 MT5 terminals.");
    EXPECT_FALSE(fs::exists(advisor_folder(set_up)));
    EXPECT_FALSE(fs::exists(advisor_folder(portable)));
    EXPECT_FALSE(fs::exists(temp.path() / "portable.txt"));
}

TEST_F(Run, NoTerminalIsNoFailureAndMissingFilesAreSaid)
{
    const Report report = set_up_advisor(options(), compiler);
    EXPECT_TRUE(report.all_done);
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_TRUE(contains(report.lines[0], "No MT5 terminal found in " + path_utf8(root)));

    SetupOptions missing = options();
    missing.mq5_folder = temp.path() / "no mq5";
    const Report broken = set_up_advisor(missing, compiler);
    EXPECT_FALSE(broken.all_done);
    EXPECT_TRUE(contains(broken.lines.at(0), "the advisor's files are missing"));
}

} // namespace

// The installer's last page: the count and the report first, then the terminals not set
// up, as many as the label shows and the rest counted; never more than the installer's
// strings hold.
TEST(OutcomeSummary, CountAndReportThenTheTerminalsNotSetUp)
{
    const std::string report = "C:\\R\\report.txt";
    const std::string see = " Report: " + report;
    Report all;
    all.terminals = 1;
    all.set_up = 1;
    EXPECT_EQ(outcome_summary(all, report), "The advisor is set up in 1 of 1 MT5 terminal." + see);

    Report some;
    some.terminals = 3;
    some.set_up = 1;
    some.not_set_up = {"MT5 A", "MT5 portable Ü"};
    EXPECT_EQ(outcome_summary(some, report), "The advisor is set up in 1 of 3 MT5 terminals." +
                                                 see + "\r\nNot set up: MT5 A, MT5 portable Ü.");

    Report none;
    none.all_done = false;
    none.lines = {"Not set up: the advisor's files are missing from the installation."};
    EXPECT_EQ(outcome_summary(none, report), none.lines.front() + see);

    // Five named whole, though four and "and 1 more — see the report." would not fit.
    Report five;
    five.terminals = 6;
    five.set_up = 1;
    for (int i = 1; i <= 5; ++i) {
        five.not_set_up.push_back("MT5 Hanging " + std::to_string(i));
    }
    const std::string installed =
        "C:\\users\\root\\AppData\\Local\\Programs\\TAVRO Capture\\advisor-setup-report.txt";
    EXPECT_EQ(outcome_summary(five, installed),
              "The advisor is set up in 1 of 6 MT5 terminals. Report: " + installed +
                  "\r\nNot set up: MT5 Hanging 1, MT5 Hanging 2, MT5 Hanging 3, MT5 Hanging 4, "
                  "MT5 Hanging 5.");

    // Sixty brokers' terminals: named while the label holds them, the others counted.
    Report many;
    many.terminals = 61;
    many.set_up = 1;
    for (int i = 0; i < 60; ++i) {
        many.not_set_up.push_back("Broker " + std::to_string(i) + " MetaTrader 5");
    }
    const std::string shown = outcome_summary(many, report);
    EXPECT_LE(utf16_units(shown), SHOWN_SUMMARY_CHARACTERS) << shown;
    EXPECT_EQ(shown.rfind("The advisor is set up in 1 of 61 MT5 terminals." + see +
                              "\r\n"
                              "Not set up: Broker 0 MetaTrader 5, Broker 1 MetaTrader 5, ",
                          0),
              0u)
        << shown;
    std::size_t named = 0;
    for (const std::string &name : many.not_set_up) {
        named += contains(shown, name + ",") || contains(shown, name + " and") ? 1 : 0;
    }
    EXPECT_TRUE(contains(shown, " and " + std::to_string(60 - named) + " more — see the report."))
        << shown;
    EXPECT_GE(named, 2u);

    // A report in a folder so deep that no name fits beside it: the count alone.
    const std::string deep = "C:\\" + std::string(200, 'd') + "\\report.txt";
    EXPECT_EQ(outcome_summary(many, deep),
              "The advisor is set up in 1 of 61 MT5 terminals. "
              "Report: " +
                  deep + "\r\nNot set up: 60 MT5 terminals — see the report.");

    // Within the installer's string length however long, counted in UTF-16 code units: a
    // character beyond the first plane takes two.
    const std::string deeper = "C:\\" + std::string(600, 'd') + "\\" + std::string(300, 'e') +
                               "\\\xf0\x9f\x93\x88 report.txt";
    const std::string cut = outcome_summary(many, deeper);
    EXPECT_EQ(utf16_units(cut), MAX_SUMMARY_UNITS) << cut;
    EXPECT_EQ(cut.substr(cut.size() - 3), "…");
    EXPECT_EQ(utf16_units("a\xc3\xa9\xe2\x80\x94\xf0\x9f\x93\x88"), 5u);
}

// A terminal named briefly, as the installer's last page names those not set up.
TEST(ShortName, TheLastPartOfItsFolder)
{
    const fs::path programs = fs::path("C:") / "Program Files";
    Terminal installed;
    installed.data_folder = fs::path("C:") / "Terminal" / "0ABC";
    installed.origin.installation = programs / "Broker MetaTrader 5";
    Terminal trailing = installed;
    trailing.origin.installation = programs / u"MT5 Ü" / "";
    Terminal unknown = installed;
    unknown.origin.problem = "cannot be read";
    const Terminal portable = portable_terminal(programs / "MT5 portable");
    Terminal at_root = installed;
    at_root.origin.installation = fs::path("/");

    EXPECT_EQ(short_name(installed), "Broker MetaTrader 5");
    EXPECT_EQ(short_name(trailing), "MT5 Ü");
    EXPECT_EQ(short_name(unknown), "0ABC");
    EXPECT_EQ(short_name(portable), "MT5 portable");
    EXPECT_EQ(short_name(at_root), "/");
}
