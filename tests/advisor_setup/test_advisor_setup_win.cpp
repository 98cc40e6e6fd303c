// The advisor set-up on Windows, against a stand-in MetaEditor64.exe built with the tests
// (metaeditor_stand_in.cpp) in installation folders with blanks and letters beyond ASCII:
// the command line MetaEditor gets, the outcome judged from its log and .ex5, whole runs
// over several terminals with their report lines, and the program's own output, alone,
// twice at once and over names that are no text.
#include "advisor_files.h"
#include "compile_outcome.h"
#include "metaeditor_compiler.h"
#include "path_text.h"
#include "placement.h"
#include "setup_run.h"
#include "setup_state.h"
#include "temp_dir.h"
#include "test_files.h"
#include "win_handle.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace tavro::advisor;
using namespace std::chrono_literals;
using tavro::path_from_utf8;
using tavro::path_utf8;
using tavro::WinHandle;

namespace {

// The build's own paths: under Wine those of the Linux build, whose root Wine shows as
// drive Z:.
fs::path build_path(const char *path)
{
    const std::string text = path;
    return path_from_utf8(text.rfind('/', 0) == 0 ? "Z:" + text : text).make_preferred();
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

// Runs a program with its standard output (and error) into a pipe and no input;
// `on_output` sees the output so far each time more arrives.
Captured run_captured(const std::wstring &command_line,
                      const std::function<void(const std::string &)> &on_output = {})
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
        if (on_output) {
            on_output(captured.output);
        }
    }
    WaitForSingleObject(process.get(), 60000);
    GetExitCodeProcess(process.get(), &captured.exit_code);
    return captured;
}

std::wstring widen(const std::string &utf8_text)
{
    return path_from_utf8(utf8_text).wstring();
}

std::wstring text_of(const std::string &utf16le_output)
{
    std::wstring text;
    for (std::size_t at = 2; at + 1 < utf16le_output.size(); at += 2) {
        text += static_cast<wchar_t>(static_cast<unsigned char>(utf16le_output[at]) |
                                     (static_cast<unsigned char>(utf16le_output[at + 1]) << 8));
    }
    return text;
}

// Every file of the distribution, as the installer lays it out.
void copy_distribution(const fs::path &to)
{
    fs::create_directories(to);
    for (const auto &entry : fs::directory_iterator(MQ5)) {
        fs::copy_file(entry.path(), to / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    }
}

// "placed A, B and C in MQL5\Experts\NAME" for the distribution as it is.
std::string placed_in(const fs::path &name = ADVISOR_FOLDER)
{
    return "placed " + read_distribution(MQ5).names() + " in " + path_utf8(in_data(name));
}

// ---------------------------------------------------------------------------------------

class Compiling : public testing::Test
{
protected:
    void SetUp() override { copy_distribution(folder); }

    MetaEditorCompiler compiler;
    tavro::test::TempDir temp;
    const fs::path installation = temp.path() / u"Program Files" / u"MT5 Bröker 株";
    const fs::path folder = temp.path() / u"Data Ä" / u"MQL5" / u"Experts" / u"TAVRO";
};

TEST_F(Compiling, MetaEditorGetsThePlacedSourceAndItsOwnLogQuoted)
{
    install_metaeditor(installation, "ok");
    const fs::path source = folder / ADVISOR_SOURCE;
    const fs::path log = folder / COMPILE_LOG_NAME;
    const CompilerRun run = compiler.compile(installation / METAEDITOR_NAME, source, log, 60s);
    ASSERT_EQ(run.end, CompilerRun::End::finished) << run.problem;
    EXPECT_EQ(calls_of(installation),
              (std::vector<std::string>{"\"" + path_utf8(installation / METAEDITOR_NAME) +
                                        "\" /compile:\"" + path_utf8(source) + "\" /log:\"" +
                                        path_utf8(log) + "\""}));
    // The stand-in read both paths back whole, blanks and all.
    EXPECT_TRUE(fs::exists(folder / ADVISOR_PROGRAM));
    EXPECT_TRUE(fs::exists(log));
}

TEST_F(Compiling, AHangingMetaEditorIsEnded)
{
    install_metaeditor(installation, "hang");
    const CompilerRun run = compiler.compile(
        installation / METAEDITOR_NAME, folder / ADVISOR_SOURCE, folder / COMPILE_LOG_NAME, 1500ms);
    EXPECT_EQ(run.end, CompilerRun::End::timed_out);
    // Ended, not left running: its file can go.
    std::error_code error;
    for (int attempt = 0; attempt < 50 && !fs::remove(installation / METAEDITOR_NAME, error);
         ++attempt) {
        Sleep(100);
    }
    EXPECT_FALSE(fs::exists(installation / METAEDITOR_NAME)) << error.message();
}

TEST_F(Compiling, AMetaEditorPathTooLongToStartIsSaidSo)
{
    fs::path deep = temp.path();
    while (deep.native().size() < MAX_PATH) {
        deep /= std::wstring(40, L'd');
    }
    const CompilerRun run = compiler.compile(deep / METAEDITOR_NAME, folder / ADVISOR_SOURCE,
                                             folder / COMPILE_LOG_NAME, 1000ms);
    EXPECT_EQ(run.end, CompilerRun::End::not_started);
    EXPECT_TRUE(contains(run.problem, "Windows starts no program from a path of 260 or more"))
        << run.problem;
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
    const std::string log = path_utf8(folder / COMPILE_LOG_NAME);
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
        // An .ex5 of an earlier compile and an earlier log: neither passes for this
        // compile's.
        write_bytes(folder / ADVISOR_PROGRAM, "old");
        write_bytes(folder / COMPILE_LOG_NAME, utf16le_marked(L"Result: 0 errors, 0 warnings"));
        install_metaeditor(installation, c.mode);
        const CompileOutcome outcome = compile_advisor(compiler, installation, folder, 1000ms);
        EXPECT_EQ(outcome.compiled, c.compiled);
        EXPECT_EQ(outcome.text, c.text);
        // Only an .ex5 this compile wrote is recorded as the set-up's.
        EXPECT_EQ(read_setup_state(folder).placed.count(ADVISOR_PROGRAM), c.recorded ? 1u : 0u);
        fs::remove(folder / STATE_FILE_NAME);
    }

    fs::remove_all(installation);
    const CompileOutcome none = compile_advisor(compiler, installation, folder, 1000ms);
    EXPECT_FALSE(none.compiled);
    EXPECT_EQ(none.text, "not compiled: there is no " + path_utf8(installation / METAEDITOR_NAME) +
                             " (the terminal was moved or removed)" + by_hand);
}

// A placed source dated an hour ahead (a clock put back, a stick's 2-second times): the
// compile's .ex5 is older than the source and still this compile's.
TEST_F(Compiling, ASourceDatedAheadStillCountsAsCompiled)
{
    install_metaeditor(installation, "ok");
    fs::remove(folder / ADVISOR_PROGRAM);
    const fs::path source = folder / ADVISOR_SOURCE;
    fs::last_write_time(source, fs::file_time_type::clock::now() + 1h);
    const CompileOutcome outcome = compile_advisor(compiler, installation, folder, 30s);
    EXPECT_TRUE(outcome.compiled) << outcome.text;
    EXPECT_EQ(read_setup_state(folder).placed.count(ADVISOR_PROGRAM), 1u);
}

TEST_F(Compiling, AnIncludeThatIsNotBesideTheSourceFailsTheCompile)
{
    install_metaeditor(installation, "ok");
    fs::remove(folder / "TavroSignal.mqh");
    const CompileOutcome outcome = compile_advisor(compiler, installation, folder, 30s);
    EXPECT_FALSE(outcome.compiled);
    EXPECT_TRUE(
        contains(read_bytes(folder / COMPILE_LOG_NAME), utf16le_marked(L"error 106").substr(2)));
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

    MetaEditorCompiler compiler;
    tavro::test::TempDir temp;
    const fs::path root = temp.path() / u"Roaming Ü" / u"MetaQuotes" / u"Terminal";
    const fs::path programs = temp.path() / u"Program Files";
};

TEST_F(WholeRun, EveryTerminalGetsALineAndTheTradersCopyStaysAsItIs)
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
    write_bytes(advisor_folder(alpha) / ADVISOR_PROGRAM, "the trader's build");
    write_bytes(experts_folder(alpha) / ADVISOR_PROGRAM, "placed by hand long ago");

    const Report report = set_up_advisor(options(), compiler);
    EXPECT_FALSE(report.all_done);
    ASSERT_EQ(report.lines.size(), 4u);
    EXPECT_EQ(report.lines[0],
              "Set up: MT5 in " + path_utf8(alpha_install) + " (data folder " + path_utf8(alpha) +
                  "): " + placed_in("TAVRO (new)") + "; left your own copy in " +
                  path_utf8(in_data(ADVISOR_FOLDER)) +
                  " as it is (yours: TAVRO_Executor.ex5, TAVRO_Executor.mq5); left the older "
                  "copy " +
                  path_utf8(fs::path("MQL5") / "Experts" / ADVISOR_PROGRAM) +
                  " alone (the Navigator shows both; delete the one you do not use); compiled: 0 "
                  "errors, 0 warnings.");
    EXPECT_EQ(report.lines[1], "Not set up: MT5 in " + path_utf8(beta_install) + " (data folder " +
                                   path_utf8(beta) + "): " + placed_in() +
                                   "; MetaEditor found 2 errors, 1 warning (see " +
                                   path_utf8(advisor_folder(beta) / COMPILE_LOG_NAME) + ").");
    EXPECT_EQ(report.lines[2],
              "Not set up: MT5 in " + path_utf8(gone_install) + " (data folder " + path_utf8(gone) +
                  "): " + placed_in() + "; not compiled: there is no " +
                  path_utf8(gone_install / METAEDITOR_NAME) +
                  " (the terminal was moved or removed); " + COMPILE_BY_HAND + ".");
    EXPECT_EQ(report.lines[3], "The advisor is set up in 1 of 3 MT5 terminals.");

    for (const fs::path &folder :
         {experts_folder(alpha) / "TAVRO (new)", advisor_folder(beta), advisor_folder(gone)}) {
        for (const auto &entry : fs::directory_iterator(MQ5)) {
            EXPECT_EQ(read_bytes(folder / entry.path().filename()), read_bytes(entry.path()));
        }
    }
    EXPECT_EQ(read_bytes(advisor_folder(alpha) / ADVISOR_SOURCE), "// edited by the trader\r\n");
    EXPECT_EQ(read_bytes(advisor_folder(alpha) / ADVISOR_PROGRAM), "the trader's build");
    EXPECT_EQ(read_bytes(experts_folder(alpha) / ADVISOR_PROGRAM), "placed by hand long ago");
    for (const auto &[installation, folder] :
         {std::pair{alpha_install, experts_folder(alpha) / "TAVRO (new)"},
          {beta_install, advisor_folder(beta)}}) {
        const std::vector<std::string> calls = calls_of(installation);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(contains(calls[0], "/compile:\"" + path_utf8(folder / ADVISOR_SOURCE) + "\""))
            << calls[0];
    }

    // Once every terminal can compile, the run says so.
    install_metaeditor(beta_install, "ok");
    install_metaeditor(gone_install, "warnings");
    const Report again = set_up_advisor(options(), compiler);
    EXPECT_TRUE(again.all_done);
    EXPECT_EQ(again.lines.back(), "The advisor is set up in 3 of 3 MT5 terminals.");
    EXPECT_FALSE(fs::exists(experts_folder(alpha) / "TAVRO (new 2)"));
}

TEST_F(WholeRun, AFileThatCannotBeReadIsLeftAndTheAdvisorGoesBesideIt)
{
    install_metaeditor(programs / "A", "ok");
    install_metaeditor(programs / "B", "ok");
    const fs::path a = terminal("A0000000000000000000000000000000", programs / "A");
    const fs::path b = terminal("B0000000000000000000000000000000", programs / "B");
    ASSERT_TRUE(set_up_advisor(options(), compiler).all_done);

    // A new version, while another program holds A's source open without sharing it.
    tavro::test::TempDir newer;
    copy_distribution(newer.path());
    write_bytes(newer.path() / ADVISOR_SOURCE, read_bytes(MQ5 / ADVISOR_SOURCE) + "// v2\r\n");
    const std::string before = read_bytes(advisor_folder(a) / ADVISOR_SOURCE);
    {
        const WinHandle held(CreateFileW((advisor_folder(a) / ADVISOR_SOURCE).c_str(), GENERIC_READ,
                                         0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        SetupOptions with_newer = options();
        with_newer.mq5_folder = newer.path();
        const Report report = set_up_advisor(with_newer, compiler);
        ASSERT_EQ(report.lines.size(), 3u);
        EXPECT_TRUE(contains(report.lines[0], "Set up: MT5 in " + path_utf8(programs / "A")))
            << report.lines[0];
        EXPECT_TRUE(contains(report.lines[0], "in " + path_utf8(in_data("TAVRO (new)")) +
                                                  "; left " + path_utf8(in_data(ADVISOR_FOLDER)) +
                                                  " as it is (TAVRO_Executor.mq5 there cannot "
                                                  "be read ("))
            << report.lines[0];
        EXPECT_TRUE(contains(report.lines[1], "Set up: MT5 in " + path_utf8(programs / "B")))
            << report.lines[1];
    }
    EXPECT_EQ(read_bytes(advisor_folder(a) / ADVISOR_SOURCE), before);
    EXPECT_EQ(read_bytes(advisor_folder(b) / ADVISOR_SOURCE),
              read_bytes(newer.path() / ADVISOR_SOURCE));

    // The next version, once the file is free again: back into TAVRO, and the set-up's own
    // older copy in TAVRO (new) goes, so the Navigator lists one advisor.
    write_bytes(newer.path() / ADVISOR_SOURCE, read_bytes(MQ5 / ADVISOR_SOURCE) + "// v3\r\n");
    SetupOptions with_newer = options();
    with_newer.mq5_folder = newer.path();
    const Report report = set_up_advisor(with_newer, compiler);
    ASSERT_EQ(report.lines.size(), 3u);
    EXPECT_TRUE(contains(
        report.lines[0],
        "in " + path_utf8(in_data(ADVISOR_FOLDER)) + "; removed the set-up's older copy from " +
            path_utf8(in_data("TAVRO (new)")) + " (attach it again from " +
            path_utf8(in_data(ADVISOR_FOLDER)) + " on a chart that ran it from there)"))
        << report.lines[0];
    EXPECT_EQ(read_bytes(advisor_folder(a) / ADVISOR_SOURCE),
              read_bytes(newer.path() / ADVISOR_SOURCE));
    EXPECT_FALSE(fs::exists(experts_folder(a) / "TAVRO (new)"));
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

    const Report report = set_up_advisor(with_portable, compiler);
    EXPECT_FALSE(report.all_done);
    ASSERT_EQ(report.lines.size(), 4u);
    EXPECT_EQ(report.lines[0],
              "Not set up: MT5 with data folder " + path_utf8(broken) +
                  " (its origin.txt is not UTF-16LE text as MT5 writes it): " + placed_in() +
                  "; not compiled: the installation folder is not known; " + COMPILE_BY_HAND + ".");
    EXPECT_EQ(report.lines[1], "Set up: portable MT5 in " + path_utf8(portable) + ": " +
                                   placed_in() + "; compiled: 0 errors, 0 warnings.");
    EXPECT_EQ(report.lines[2], "Not set up: portable MT5 in " + path_utf8(not_mt5) +
                                   ": not placed: there is no MQL5 folder in it.");
    EXPECT_EQ(report.lines[3], "The advisor is set up in 1 of 3 MT5 terminals.");
    EXPECT_EQ(read_bytes(advisor_folder(broken) / ADVISOR_SOURCE),
              read_bytes(MQ5 / ADVISOR_SOURCE));
    EXPECT_TRUE(fs::is_empty(not_mt5));
}

TEST_F(WholeRun, RemovingReportsWhatWentAndWhatWasLeft)
{
    install_metaeditor(programs / "A", "ok");
    const fs::path a = terminal("A0000000000000000000000000000000", programs / "A");
    const fs::path b = terminal("B0000000000000000000000000000000", programs / "gone");
    const fs::path c = terminal("C0000000000000000000000000000000", programs / "never set up");
    ASSERT_EQ(set_up_advisor(options(), compiler).lines.size(), 4u);
    fs::remove_all(advisor_folder(c));
    write_bytes(advisor_folder(b) / "TavroSignal.mqh", "// edited\n");

    const Report report = remove_advisor_everywhere(options());
    EXPECT_TRUE(report.all_done);
    ASSERT_EQ(report.lines.size(), 4u);
    EXPECT_EQ(report.lines[0], "Removed: MT5 in " + path_utf8(programs / "A") + " (data folder " +
                                   path_utf8(a) + "): removed TAVRO_Executor.ex5, " +
                                   read_distribution(MQ5).names().replace(
                                       read_distribution(MQ5).names().rfind(" and "), 5, ", ") +
                                   " from " + path_utf8(in_data(ADVISOR_FOLDER)) +
                                   "; removed the folder " + path_utf8(in_data(ADVISOR_FOLDER)) +
                                   ".");
    EXPECT_EQ(report.lines[1], "Removed: MT5 in " + path_utf8(programs / "gone") +
                                   " (data folder " + path_utf8(b) + "): left your own copy in " +
                                   path_utf8(in_data(ADVISOR_FOLDER)) +
                                   " as it is (yours: TavroSignal.mqh).");
    EXPECT_EQ(report.lines[2], "Nothing to remove: MT5 in " + path_utf8(programs / "never set up") +
                                   " (data folder " + path_utf8(c) +
                                   "): nothing of the set-up's is there.");
    EXPECT_EQ(report.lines[3], "The advisor is removed from 2 MT5 terminals.");
    EXPECT_FALSE(fs::exists(advisor_folder(a)));
    EXPECT_EQ(read_bytes(advisor_folder(b) / "TavroSignal.mqh"), "// edited\n");
    EXPECT_TRUE(fs::exists(advisor_folder(b) / ADVISOR_SOURCE));
}

// A file held open while removing stays, and stays recorded: the next removal takes it.
TEST_F(WholeRun, WhatCouldNotBeRemovedStaysRecorded)
{
    install_metaeditor(programs / "A", "ok");
    const fs::path a = terminal("A0000000000000000000000000000000", programs / "A");
    ASSERT_TRUE(set_up_advisor(options(), compiler).all_done);
    const fs::path program = advisor_folder(a) / ADVISOR_PROGRAM;
    {
        // Shared for reading, not for deleting: as a terminal holds a loaded program.
        const WinHandle held(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        const Report report = remove_advisor_everywhere(options());
        EXPECT_FALSE(report.all_done);
        ASSERT_EQ(report.lines.size(), 2u);
        EXPECT_TRUE(contains(report.lines[0], "Not all removed: ")) << report.lines[0];
        EXPECT_TRUE(contains(report.lines[0], "cannot remove TAVRO_Executor.ex5 ("))
            << report.lines[0];
        EXPECT_TRUE(contains(report.lines[0], "still recorded")) << report.lines[0];
    }
    EXPECT_TRUE(fs::exists(program));
    EXPECT_EQ(read_setup_state(advisor_folder(a)).placed.count(ADVISOR_PROGRAM), 1u);

    // Upgrading meanwhile does not take the leftover for the trader's.
    const Report upgrade = set_up_advisor(options(), compiler);
    EXPECT_TRUE(upgrade.all_done) << upgrade.lines[0];
    EXPECT_TRUE(contains(upgrade.lines[0], placed_in() + ";")) << upgrade.lines[0];

    const Report again = remove_advisor_everywhere(options());
    EXPECT_TRUE(again.all_done) << again.lines[0];
    EXPECT_FALSE(fs::exists(advisor_folder(a)));
}

// ---------------------------------------------------------------------------------------

class Program : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(installed / "bin");
        fs::copy_file(PROGRAM, installed / "bin" / "tavro-advisor-setup.exe");
        copy_distribution(installed / "mq5");
    }

    std::wstring command(const std::vector<fs::path> &folders) const
    {
        std::wstring line =
            L"\"" + (installed / "bin" / "tavro-advisor-setup.exe").wstring() + L"\"";
        for (const fs::path &folder : folders) {
            line += L" \"" + folder.wstring() + L"\"";
        }
        return line;
    }

    fs::path portable(const std::wstring &name, const std::string &mode = "ok") const
    {
        const fs::path folder = temp.path() / name;
        fs::create_directories(folder / "MQL5" / "Experts");
        install_metaeditor(folder, mode);
        return folder;
    }

    tavro::test::TempDir temp;
    const fs::path installed = temp.path() / u"TAVRO Capture ü";
};

TEST_F(Program, ReportsInUtf16ToAPipeAndKeepsTheReportBesideTheInstallation)
{
    const fs::path terminal = portable(L"MT5 portable 株");
    const Captured run = run_captured(command({terminal}));
    ASSERT_GE(run.output.size(), 2u);
    EXPECT_EQ(run.output.substr(0, 2), "\xff\xfe");
    const std::wstring text = text_of(run.output);
    const std::wstring line = widen("Set up: portable MT5 in " + path_utf8(terminal) + ": " +
                                    placed_in() + "; compiled: 0 errors, 0 warnings.\r\n");
    EXPECT_NE(text.find(line), std::wstring::npos) << path_utf8(fs::path(text));
    const fs::path kept = installed / "advisor-setup-report.txt";
    EXPECT_NE(text.find(widen("This report is also in " + path_utf8(kept) + ".\r\n")),
              std::wstring::npos);
    const std::string kept_text = read_bytes(kept);
    EXPECT_EQ(kept_text.substr(0, 3), "\xef\xbb\xbf");
    EXPECT_TRUE(contains(kept_text, path_utf8(fs::path(line))));
    EXPECT_EQ(read_bytes(advisor_folder(terminal) / ADVISOR_SOURCE),
              read_bytes(MQ5 / ADVISOR_SOURCE));

    const Captured unknown = run_captured(
        L"\"" + (installed / "bin" / "tavro-advisor-setup.exe").wstring() + L"\" --everything");
    EXPECT_EQ(unknown.exit_code, 1u);
}

// The trader's own advisor (an edited source and include, their own build) stays byte for
// byte through install, upgrade and uninstall; the set-up's goes beside it.
TEST_F(Program, TheTradersAdvisorIsNeverTouched)
{
    const fs::path terminal = portable(L"MT5 portable");
    const fs::path theirs = advisor_folder(terminal);
    write_bytes(theirs / ADVISOR_SOURCE, "// my stops\r\n#include \"TavroSignal.mqh\"\r\n");
    write_bytes(theirs / "TavroSignal.mqh", "// my decisions\r\n");
    write_bytes(theirs / ADVISOR_PROGRAM, "the trader's build");
    const auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto &entry : fs::directory_iterator(theirs)) {
            files[path_utf8(entry.path().filename())] = read_bytes(entry.path());
        }
        return files;
    };
    const std::map<std::string, std::string> before = snapshot();

    for (const std::string mark : {"", "// v2\r\n"}) {
        write_bytes(installed / "mq5" / ADVISOR_SOURCE, read_bytes(MQ5 / ADVISOR_SOURCE) + mark);
        const Captured run = run_captured(command({terminal}));
        const std::string text = path_utf8(fs::path(text_of(run.output)));
        EXPECT_EQ(run.exit_code, 0u) << text;
        EXPECT_EQ(snapshot(), before) << text;
        EXPECT_TRUE(contains(text, placed_in("TAVRO (new)") + "; left your own copy in " +
                                       path_utf8(in_data(ADVISOR_FOLDER)) + " as it is (yours: "))
            << text;
        EXPECT_EQ(read_bytes(experts_folder(terminal) / "TAVRO (new)" / ADVISOR_SOURCE),
                  read_bytes(MQ5 / ADVISOR_SOURCE) + mark);
    }
    const Captured removal = run_captured(command({terminal}) + L" --remove");
    EXPECT_EQ(removal.exit_code, 0u) << path_utf8(fs::path(text_of(removal.output)));
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(fs::exists(experts_folder(terminal) / "TAVRO (new)"));
}

// A placed source dated an hour ahead of the compile: the compile still counts, and
// uninstalling takes its .ex5 away.
TEST_F(Program, ASourceDatedAheadStillCountsAsCompiled)
{
    const fs::path terminal = portable(L"MT5 on a stick", "ahead");
    const Captured run = run_captured(command({terminal}));
    const std::string text = path_utf8(fs::path(text_of(run.output)));
    EXPECT_EQ(run.exit_code, 0u) << text;
    EXPECT_TRUE(contains(text, "compiled: 0 errors, 0 warnings.")) << text;
    const Captured removal = run_captured(command({terminal}) + L" --remove");
    EXPECT_EQ(removal.exit_code, 0u) << path_utf8(fs::path(text_of(removal.output)));
    EXPECT_FALSE(fs::exists(advisor_folder(terminal) / ADVISOR_PROGRAM));
}

// A removal while a terminal holds the compiled advisor open: it stays recorded, and the
// next removal takes it away.
TEST_F(Program, ARemovalCutShortIsFinishedByTheNext)
{
    const fs::path terminal = portable(L"MT5 portable");
    ASSERT_EQ(run_captured(command({terminal})).exit_code, 0u);
    {
        const WinHandle held(CreateFileW((advisor_folder(terminal) / ADVISOR_PROGRAM).c_str(),
                                         GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                         nullptr));
        ASSERT_TRUE(held);
        const Captured cut_short = run_captured(command({terminal}) + L" --remove");
        EXPECT_EQ(cut_short.exit_code, 1u) << path_utf8(fs::path(text_of(cut_short.output)));
    }
    const Captured again = run_captured(command({terminal}) + L" --remove");
    EXPECT_EQ(again.exit_code, 0u) << path_utf8(fs::path(text_of(again.output)));
    EXPECT_FALSE(fs::exists(advisor_folder(terminal)));
}

// Five MetaEditors that hang: the run ends within its budget (not five minutes), and the
// first terminal's line reaches the pipe while the last MetaEditor still runs.
TEST_F(Program, HangingMetaEditorsEndWithinTheRunAndLinesComeAsTheyAreKnown)
{
    std::vector<fs::path> terminals;
    for (int i = 0; i < 5; ++i) {
        terminals.push_back(portable(L"MT5 stuck " + std::to_wstring(i), "hang"));
    }
    std::optional<std::chrono::steady_clock::duration> first_line;
    const auto start = std::chrono::steady_clock::now();
    const Captured run = run_captured(command(terminals), [&](const std::string &output) {
        if (!first_line && text_of(output).find(L"Not set up: ") != std::wstring::npos) {
            first_line = std::chrono::steady_clock::now() - start;
        }
    });
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string text = path_utf8(fs::path(text_of(run.output)));
    ASSERT_TRUE(first_line.has_value()) << text;
    std::cout << "five hanging MetaEditors: first line after "
              << std::chrono::duration_cast<std::chrono::seconds>(*first_line).count()
              << " s, run over after "
              << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s\n";
    EXPECT_LT(took, 120s) << text;
    // The fifth MetaEditor starts when the first four are ended and runs until the budget.
    EXPECT_LT(*first_line + 20s, took) << text;
    EXPECT_TRUE(contains(text, "The advisor is set up in 0 of 5 MT5 terminals.")) << text;
}

// Two runs at once (two clicks on the Start-menu entry): the second waits for the first,
// and both find every terminal set up; nothing is kept twice, nothing fails.
TEST_F(Program, TwoRunsAtOnceWaitForEachOther)
{
    std::vector<fs::path> terminals;
    for (int i = 0; i < 20; ++i) {
        terminals.push_back(portable(L"MT5 portable " + std::to_wstring(i)));
    }
    Captured first, second;
    std::thread other([&] { second = run_captured(command(terminals)); });
    first = run_captured(command(terminals));
    other.join();
    EXPECT_EQ(first.exit_code, 0u) << path_utf8(fs::path(text_of(first.output)));
    EXPECT_EQ(second.exit_code, 0u) << path_utf8(fs::path(text_of(second.output)));
    const std::wstring waited = L"this one waits for it to end";
    EXPECT_EQ((text_of(first.output).find(waited) != std::wstring::npos) +
                  (text_of(second.output).find(waited) != std::wstring::npos),
              1);
    for (const fs::path &terminal : terminals) {
        EXPECT_EQ(read_bytes(advisor_folder(terminal) / ADVISOR_SOURCE),
                  read_bytes(MQ5 / ADVISOR_SOURCE));
        EXPECT_FALSE(fs::exists(experts_folder(terminal) / "TAVRO (new)"));
        EXPECT_EQ(calls_of(terminal).size(), 2u);
    }
}

// A name no text holds (a lone surrogate, which NTFS allows) under Experts: a report and an
// exit status, never an abort.
TEST_F(Program, ANameThatIsNoTextIsReportedNotThrownOn)
{
    // Named on the command line: a line for it, and the others go on.
    const fs::path terminal = portable(L"MT5 portable");
    const fs::path odd_terminal = temp.path() / L"MT5 \xd800portable";
    const Captured named = run_captured(command({terminal, odd_terminal}));
    const std::string named_text = path_utf8(fs::path(text_of(named.output)));
    EXPECT_EQ(named.exit_code, 1u) << named_text;
    EXPECT_TRUE(contains(named_text, "Not set up: portable MT5 in " + path_utf8(odd_terminal) +
                                         ": not placed: there is no MQL5 folder in it."))
        << named_text;
    EXPECT_TRUE(contains(named_text, "The advisor is set up in 1 of 2 MT5 terminals."))
        << named_text;

    // A folder under Experts, where the file system takes such a name (Wine's does not).
    const fs::path odd = experts_folder(terminal) / (L"Old\xdc01");
    if (!CreateDirectoryW(odd.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        GTEST_SKIP() << "this file system takes no such name";
    }
    const WinHandle copy(CreateFileW((odd / L"TAVRO_Executor.ex5").c_str(), GENERIC_WRITE, 0,
                                     nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(copy);
    const Captured run = run_captured(command({terminal}));
    const std::string text = path_utf8(fs::path(text_of(run.output)));
    EXPECT_EQ(run.exit_code, 0u) << text;
    EXPECT_TRUE(contains(text, "left the older copy " + path_utf8(fs::path("MQL5") / "Experts" /
                                                                  L"Old\xdc01" / ADVISOR_PROGRAM)))
        << text;
}

} // namespace
