// The advisor set-up on Windows, against a stand-in MetaEditor64.exe built with the tests
// (metaeditor_stand_in.cpp) in installation folders with blanks and letters beyond ASCII:
// the command line MetaEditor gets, the outcome judged from its log and .ex5, whole runs
// over several terminals with their report lines, and the program's own output.
#include "advisor_files.h"
#include "advisor_setup.h"
#include "compile_outcome.h"
#include "compiler_run.h"
#include "file_io.h"
#include "setup_state.h"
#include "test_files.h"
#include "temp_dir.h"
#include "win_handle.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tavro::advisor;
using namespace std::chrono_literals;

namespace {

// The build's own paths: under Wine those of the Linux build, whose root Wine shows as
// drive Z:.
fs::path build_path(const char *path)
{
    const std::string text = path;
    return from_utf8(text.rfind('/', 0) == 0 ? "Z:" + text : text).make_preferred();
}

const fs::path STAND_IN = build_path(TAVRO_METAEDITOR_STAND_IN);
const fs::path PROGRAM = build_path(TAVRO_ADVISOR_SETUP_PROGRAM);
const fs::path MQ5 = build_path(TAVRO_MQ5_FOLDER);

std::string utf16le_marked(const std::wstring &text)
{
    std::string bytes = "\xff\xfe";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xff);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// An installation folder holding the stand-in in the given mode.
void install_metaeditor(const fs::path &installation, const std::string &mode)
{
    fs::create_directories(installation);
    fs::copy_file(STAND_IN, installation / METAEDITOR_NAME, fs::copy_options::overwrite_existing);
    write_bytes(installation / "stand-in-mode.txt", mode);
}

std::vector<std::string> calls_of(const fs::path &installation)
{
    std::vector<std::string> calls;
    std::ifstream in(installation / "metaeditor-calls.txt", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        calls.push_back(line);
    }
    return calls;
}

struct Captured
{
    DWORD exit_code = 0;
    std::string output;
};

// Runs a program with its standard output (and error) into a pipe and no input.
Captured run_captured(const std::wstring &command_line)
{
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    WinHandle read_end, write_end, input_read, input_write;
    if (!CreatePipe(read_end.out(), write_end.out(), &inheritable, 0) ||
        !CreatePipe(input_read.out(), input_write.out(), &inheritable, 0)) {
        throw std::runtime_error("no pipe");
    }
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(input_write.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read.get();
    startup.hStdOutput = write_end.get();
    startup.hStdError = write_end.get();
    PROCESS_INFORMATION info{};
    std::vector<wchar_t> writable(command_line.begin(), command_line.end());
    writable.push_back(L'\0');
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
        throw std::runtime_error("cannot start the program");
    }
    const WinHandle process(info.hProcess);
    const WinHandle thread(info.hThread);
    write_end.reset();
    input_write.reset();

    Captured captured;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        captured.output.append(buffer, got);
    }
    WaitForSingleObject(process.get(), 60000);
    GetExitCodeProcess(process.get(), &captured.exit_code);
    return captured;
}

std::wstring widen(const std::string &utf8_text)
{
    return from_utf8(utf8_text).wstring();
}

// ---------------------------------------------------------------------------------------

class Compiling : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(folder);
        write_bytes(folder / ADVISOR_SOURCE, read_bytes(MQ5 / ADVISOR_SOURCE));
        write_bytes(folder / ADVISOR_HEADER, read_bytes(MQ5 / ADVISOR_HEADER));
    }

    tavro::test::TempDir temp;
    const fs::path installation = temp.path() / u"Program Files" / u"MT5 Bröker 株";
    const fs::path folder = temp.path() / u"Data Ä" / u"MQL5" / u"Experts" / u"TAVRO";
};

TEST_F(Compiling, MetaEditorGetsThePlacedSourceAndItsOwnLogQuoted)
{
    install_metaeditor(installation, "ok");
    const fs::path source = folder / ADVISOR_SOURCE;
    const fs::path log = folder / COMPILE_LOG_NAME;
    const CompilerRun run = run_compiler(installation / METAEDITOR_NAME, source, log, 60s);
    ASSERT_EQ(run.end, CompilerRun::End::finished) << run.problem;
    EXPECT_EQ(
        calls_of(installation),
        (std::vector<std::string>{"\"" + utf8(installation / METAEDITOR_NAME) + "\" /compile:\"" +
                                  utf8(source) + "\" /log:\"" + utf8(log) + "\""}));
    // The stand-in read both paths back whole, blanks and all.
    EXPECT_TRUE(fs::exists(folder / ADVISOR_PROGRAM));
    EXPECT_TRUE(fs::exists(log));
}

TEST_F(Compiling, AHangingMetaEditorIsEnded)
{
    install_metaeditor(installation, "hang");
    const CompilerRun run = run_compiler(installation / METAEDITOR_NAME, folder / ADVISOR_SOURCE,
                                         folder / COMPILE_LOG_NAME, 1500ms);
    EXPECT_EQ(run.end, CompilerRun::End::timed_out);
    // Ended, not left running: its file can go.
    std::error_code error;
    for (int attempt = 0; attempt < 50 && !fs::remove(installation / METAEDITOR_NAME, error);
         ++attempt) {
        Sleep(100);
    }
    EXPECT_FALSE(fs::exists(installation / METAEDITOR_NAME)) << error.message();
}

struct OutcomeCase
{
    const char *mode;
    bool compiled;
    bool recorded; // the .ex5 it wrote counts as the set-up's
    std::string text;
};

TEST_F(Compiling, TheOutcomeIsTheLogAndANewProgram)
{
    const std::string log = utf8(folder / COMPILE_LOG_NAME);
    const std::string by_hand = std::string("; ") + COMPILE_BY_HAND;
    const std::vector<OutcomeCase> cases = {
        {"ok", true, true, "compiled: 0 errors, 0 warnings"},
        {"warnings", true, true, "compiled: 0 errors, 2 warnings (see " + log + ")"},
        {"errors", false, false, "MetaEditor found 2 errors, 1 warning (see " + log + ")"},
        {"no-log", false, true,
         "not compiled: MetaEditor wrote no log (" + log + ", exit code 0)" + by_hand},
        {"no-result", false, true,
         "not compiled: MetaEditor's log " + log + " has no Result line" + by_hand},
        {"hang", false, false,
         "not compiled: MetaEditor did not finish within 1 s and was ended" + by_hand},
        {"no-program", false, false,
         "MetaEditor reported 0 errors, 0 warnings but wrote no new "
         "TAVRO_Executor.ex5 (see " +
             log + ")"},
    };
    for (const OutcomeCase &c : cases) {
        SCOPED_TRACE(c.mode);
        // An .ex5 of an earlier compile, newer than the source, and an earlier log: neither
        // passes for this compile's.
        write_bytes(folder / ADVISOR_PROGRAM, "old");
        write_bytes(folder / COMPILE_LOG_NAME, utf16le_marked(L"Result: 0 errors, 0 warnings"));
        install_metaeditor(installation, c.mode);
        const CompileOutcome outcome = compile_advisor(installation, folder, 1000ms);
        EXPECT_EQ(outcome.compiled, c.compiled);
        EXPECT_EQ(outcome.text, c.text);
        // Only an .ex5 this compile wrote is recorded as the set-up's.
        EXPECT_EQ(read_setup_state(folder).placed.count(ADVISOR_PROGRAM), c.recorded ? 1u : 0u);
        fs::remove(folder / STATE_FILE_NAME);
    }

    fs::remove_all(installation);
    const CompileOutcome none = compile_advisor(installation, folder, 1000ms);
    EXPECT_FALSE(none.compiled);
    EXPECT_EQ(none.text, "not compiled: there is no " + utf8(installation / METAEDITOR_NAME) +
                             " (the terminal was moved or removed)" + by_hand);
}

// ---------------------------------------------------------------------------------------

class WholeRun : public testing::Test
{
protected:
    fs::path terminal(const std::string &id, const fs::path &installation)
    {
        const fs::path data = root / id;
        fs::create_directories(data / "MQL5" / "Experts");
        write_bytes(data / "origin.txt", utf16le_marked(installation.wstring()));
        return data;
    }

    SetupOptions options() const
    {
        SetupOptions options;
        options.terminal_root = root;
        options.mq5_folder = MQ5;
        options.compile_timeout = 30s;
        return options;
    }

    tavro::test::TempDir temp;
    const fs::path root = temp.path() / u"Roaming Ü" / u"MetaQuotes" / u"Terminal";
    const fs::path programs = temp.path() / u"Program Files";
};

TEST_F(WholeRun, EveryTerminalGetsALineAndTheOthersGoOnAfterAFailure)
{
    const fs::path alpha_install = programs / u"MT5 Alpha";
    const fs::path beta_install = programs / u"MT5 Bêta";
    const fs::path gone_install = programs / u"MT5 Gone";
    install_metaeditor(alpha_install, "ok");
    install_metaeditor(beta_install, "errors");
    const fs::path alpha = terminal("0AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", alpha_install);
    const fs::path beta = terminal("1BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", beta_install);
    const fs::path gone = terminal("2CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", gone_install);
    fs::create_directories(root / "Common" / "Files");
    write_bytes(advisor_folder(alpha) / ADVISOR_SOURCE, "// edited by the trader\r\n");
    write_bytes(experts_folder(alpha) / ADVISOR_PROGRAM, "placed by hand long ago");

    const Report report = set_up_advisor(options());
    EXPECT_FALSE(report.all_done);
    ASSERT_EQ(report.lines.size(), 4u);
    const std::string folder = utf8(advisor_folder_in_data());
    EXPECT_EQ(report.lines[0],
              "Set up: MT5 in " + utf8(alpha_install) + " (data folder " + utf8(alpha) +
                  "): placed TAVRO_Executor.mq5 and TavroSignal.mqh in " + folder +
                  "; kept your changed TAVRO_Executor.mq5 as \"TAVRO_Executor (your "
                  "changes).mq5\"; left the older copy " +
                  utf8(fs::path("MQL5") / "Experts" / ADVISOR_PROGRAM) +
                  " alone (the Navigator shows both; delete the one you do not use); compiled: 0 "
                  "errors, 0 warnings.");
    EXPECT_EQ(report.lines[1], "Not set up: MT5 in " + utf8(beta_install) + " (data folder " +
                                   utf8(beta) +
                                   "): placed TAVRO_Executor.mq5 and TavroSignal.mqh in " + folder +
                                   "; MetaEditor found 2 errors, 1 warning (see " +
                                   utf8(advisor_folder(beta) / COMPILE_LOG_NAME) + ").");
    EXPECT_EQ(report.lines[2],
              "Not set up: MT5 in " + utf8(gone_install) + " (data folder " + utf8(gone) +
                  "): placed TAVRO_Executor.mq5 and TavroSignal.mqh in " + folder +
                  "; not compiled: there is no " + utf8(gone_install / METAEDITOR_NAME) +
                  " (the terminal was moved or removed); " + COMPILE_BY_HAND + ".");
    EXPECT_EQ(report.lines[3], "The advisor is set up in 1 of 3 MT5 terminals.");

    for (const fs::path &data : {alpha, beta, gone}) {
        EXPECT_EQ(read_bytes(advisor_folder(data) / ADVISOR_SOURCE),
                  read_bytes(MQ5 / ADVISOR_SOURCE));
        EXPECT_EQ(read_bytes(advisor_folder(data) / ADVISOR_HEADER),
                  read_bytes(MQ5 / ADVISOR_HEADER));
    }
    EXPECT_EQ(read_bytes(advisor_folder(alpha) / "TAVRO_Executor (your changes).mq5"),
              "// edited by the trader\r\n");
    EXPECT_EQ(read_bytes(experts_folder(alpha) / ADVISOR_PROGRAM), "placed by hand long ago");
    for (const auto &[installation, data] :
         {std::pair{alpha_install, alpha}, {beta_install, beta}}) {
        const std::vector<std::string> calls = calls_of(installation);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(
            contains(calls[0], "/compile:\"" + utf8(advisor_folder(data) / ADVISOR_SOURCE) + "\""))
            << calls[0];
    }

    // Once every terminal can compile, the run says so.
    install_metaeditor(beta_install, "ok");
    install_metaeditor(gone_install, "warnings");
    const Report again = set_up_advisor(options());
    EXPECT_TRUE(again.all_done);
    EXPECT_EQ(again.lines.back(), "The advisor is set up in 3 of 3 MT5 terminals.");
    // Nothing more was kept: the files there were the set-up's own.
    EXPECT_FALSE(fs::exists(advisor_folder(alpha) / "TAVRO_Executor (your changes 2).mq5"));
}

TEST_F(WholeRun, AFileInUseFailsItsTerminalOnly)
{
    install_metaeditor(programs / "A", "ok");
    install_metaeditor(programs / "B", "ok");
    const fs::path a = terminal("A0000000000000000000000000000000", programs / "A");
    const fs::path b = terminal("B0000000000000000000000000000000", programs / "B");
    ASSERT_TRUE(set_up_advisor(options()).all_done);

    // A new version, while another program holds A's source open without sharing it.
    tavro::test::TempDir newer;
    write_bytes(newer.path() / ADVISOR_SOURCE, read_bytes(MQ5 / ADVISOR_SOURCE) + "// v2\r\n");
    write_bytes(newer.path() / ADVISOR_HEADER, read_bytes(MQ5 / ADVISOR_HEADER));
    const WinHandle held(CreateFileW((advisor_folder(a) / ADVISOR_SOURCE).c_str(), GENERIC_READ, 0,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    SetupOptions with_newer = options();
    with_newer.mq5_folder = newer.path();
    const Report report = set_up_advisor(with_newer);
    EXPECT_FALSE(report.all_done);
    ASSERT_EQ(report.lines.size(), 3u);
    EXPECT_TRUE(contains(report.lines[0], "Not set up: MT5 in " + utf8(programs / "A")))
        << report.lines[0];
    EXPECT_TRUE(contains(report.lines[0], "not placed: cannot ")) << report.lines[0];
    EXPECT_TRUE(contains(report.lines[1], "Set up: MT5 in " + utf8(programs / "B")))
        << report.lines[1];
    EXPECT_EQ(read_bytes(advisor_folder(b) / ADVISOR_SOURCE),
              read_bytes(newer.path() / ADVISOR_SOURCE));
}

TEST_F(WholeRun, ATerminalWithoutAKnownInstallationStillGetsTheFiles)
{
    const fs::path broken = terminal("D0000000000000000000000000000000", programs / "D");
    write_bytes(broken / "origin.txt", "C:\\MT5 in 8-bit text");
    const fs::path portable = temp.path() / u"MT5 portable Ø";
    install_metaeditor(portable, "ok");
    fs::create_directories(portable / "MQL5");
    const fs::path not_mt5 = temp.path() / "Documents";
    fs::create_directories(not_mt5);
    SetupOptions with_portable = options();
    with_portable.portable_folders = {portable, not_mt5};

    const Report report = set_up_advisor(with_portable);
    EXPECT_FALSE(report.all_done);
    ASSERT_EQ(report.lines.size(), 4u);
    EXPECT_EQ(report.lines[0], "Not set up: MT5 with data folder " + utf8(broken) +
                                   " (its origin.txt is not UTF-16LE text as MT5 writes it): "
                                   "placed TAVRO_Executor.mq5 and TavroSignal.mqh in " +
                                   utf8(advisor_folder_in_data()) +
                                   "; not compiled: the installation folder is not known; " +
                                   COMPILE_BY_HAND + ".");
    EXPECT_EQ(report.lines[1], "Set up: portable MT5 in " + utf8(portable) +
                                   ": placed TAVRO_Executor.mq5 and TavroSignal.mqh in " +
                                   utf8(advisor_folder_in_data()) +
                                   "; compiled: 0 errors, 0 warnings.");
    EXPECT_EQ(report.lines[2], "Not set up: portable MT5 in " + utf8(not_mt5) +
                                   ": not placed: there is no MQL5 folder in it.");
    EXPECT_EQ(report.lines[3], "The advisor is set up in 1 of 3 MT5 terminals.");
    EXPECT_EQ(read_bytes(advisor_folder(broken) / ADVISOR_SOURCE),
              read_bytes(MQ5 / ADVISOR_SOURCE));
    EXPECT_TRUE(fs::is_empty(not_mt5));
}

TEST_F(WholeRun, RemovingReportsWhatWentAndWhatWasKept)
{
    install_metaeditor(programs / "A", "ok");
    const fs::path a = terminal("A0000000000000000000000000000000", programs / "A");
    const fs::path b = terminal("B0000000000000000000000000000000", programs / "gone");
    terminal("C0000000000000000000000000000000", programs / "never set up");
    ASSERT_EQ(set_up_advisor(options()).lines.size(), 4u);
    fs::remove_all(advisor_folder(terminal("C0000000000000000000000000000000", programs / "x")));
    write_bytes(advisor_folder(b) / ADVISOR_HEADER, "// edited\n");

    const Report report = remove_advisor_everywhere(options());
    EXPECT_TRUE(report.all_done);
    ASSERT_EQ(report.lines.size(), 3u);
    EXPECT_EQ(report.lines[0], "Removed: MT5 in " + utf8(programs / "A") + " (data folder " +
                                   utf8(a) +
                                   "): removed TAVRO_Executor.ex5, TAVRO_Executor.mq5, "
                                   "TavroSignal.mqh; removed the folder " +
                                   utf8(advisor_folder_in_data()) + ".");
    EXPECT_EQ(report.lines[1], "Removed: MT5 in " + utf8(programs / "gone") + " (data folder " +
                                   utf8(b) +
                                   "): removed TAVRO_Executor.mq5; kept TavroSignal.mqh, "
                                   "changed since the set-up placed it.");
    EXPECT_EQ(report.lines[2], "The advisor is removed from 2 MT5 terminals.");
    EXPECT_FALSE(fs::exists(advisor_folder(a)));
    EXPECT_EQ(read_bytes(advisor_folder(b) / ADVISOR_HEADER), "// edited\n");
}

TEST_F(WholeRun, NoTerminalIsNoFailure)
{
    const Report report = set_up_advisor(options());
    EXPECT_TRUE(report.all_done);
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_TRUE(contains(report.lines[0], "No MT5 terminal found in " + utf8(root)));

    SetupOptions missing = options();
    missing.mq5_folder = temp.path() / "no mq5";
    const Report broken = set_up_advisor(missing);
    EXPECT_FALSE(broken.all_done);
    EXPECT_TRUE(contains(broken.lines.at(0), "the advisor's files are missing"));
}

// ---------------------------------------------------------------------------------------

TEST(Program, ReportsInUtf16ToAPipeAndKeepsTheReportBesideTheInstallation)
{
    tavro::test::TempDir temp;
    const fs::path installed = temp.path() / u"TAVRO Capture ü";
    fs::create_directories(installed / "bin");
    fs::copy_file(PROGRAM, installed / "bin" / "tavro-advisor-setup.exe");
    fs::create_directories(installed / "mq5");
    fs::copy_file(MQ5 / ADVISOR_SOURCE, installed / "mq5" / ADVISOR_SOURCE);
    fs::copy_file(MQ5 / ADVISOR_HEADER, installed / "mq5" / ADVISOR_HEADER);
    const fs::path portable = temp.path() / u"MT5 portable 株";
    fs::create_directories(portable / "MQL5" / "Experts");
    install_metaeditor(portable, "ok");

    const Captured run =
        run_captured(L"\"" + (installed / "bin" / "tavro-advisor-setup.exe").wstring() + L"\" \"" +
                     portable.wstring() + L"\"");
    ASSERT_GE(run.output.size(), 2u);
    EXPECT_EQ(run.output.substr(0, 2), "\xff\xfe");
    std::wstring text;
    for (std::size_t at = 2; at + 1 < run.output.size(); at += 2) {
        text += static_cast<wchar_t>(static_cast<unsigned char>(run.output[at]) |
                                     (static_cast<unsigned char>(run.output[at + 1]) << 8));
    }
    const std::wstring line =
        widen("Set up: portable MT5 in " + utf8(portable) +
              ": placed TAVRO_Executor.mq5 and TavroSignal.mqh in " +
              utf8(advisor_folder_in_data()) + "; compiled: 0 errors, 0 warnings.\r\n");
    EXPECT_NE(text.find(line), std::wstring::npos) << utf8(fs::path(text));
    const fs::path kept = installed / "advisor-setup-report.txt";
    EXPECT_NE(text.find(widen("This report is also in " + utf8(kept) + ".\r\n")),
              std::wstring::npos);
    const std::string kept_text = read_bytes(kept);
    EXPECT_EQ(kept_text.substr(0, 3), "\xef\xbb\xbf");
    EXPECT_TRUE(contains(kept_text, utf8(fs::path(line))));
    EXPECT_EQ(read_bytes(advisor_folder(portable) / ADVISOR_SOURCE),
              read_bytes(MQ5 / ADVISOR_SOURCE));

    const Captured unknown = run_captured(
        L"\"" + (installed / "bin" / "tavro-advisor-setup.exe").wstring() + L"\" --everything");
    EXPECT_EQ(unknown.exit_code, 1u);
}

} // namespace
