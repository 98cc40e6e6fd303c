// tavro-advisor-setup [--remove] [--wait] [--summary FILE] [DATA_FOLDER ...]
// Places the expert advisor in every MT5 terminal of the current user (and in the portable
// terminals named), compiles it with each terminal's own MetaEditor and reports per
// terminal; --remove takes away what it placed; --summary writes the outcome in a few
// sentences (UTF-16LE) to FILE, for the installer's last page. Run by the installer, the
// uninstaller and the Start menu. Exit status 0 when every terminal found was set up (or removed),
// 1 when not, 2 when the set-up stopped early (its report says why).
#include "error_text.h"
#include "metaeditor_compiler.h"
#include "outcome_summary.h"
#include "path_text.h"
#include "report_output.h"
#include "setup_run.h"
#include "single_run.h"
#include "whole_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tavro::advisor;

namespace {

constexpr const char *USAGE = "Usage: tavro-advisor-setup [--remove] [--wait] [--summary FILE] "
                              "[DATA_FOLDER ...]\n"
                              "DATA_FOLDER: the folder of a terminal started with /portable "
                              "(the one holding MQL5).\n";
constexpr const wchar_t *WINDOW_TITLE = L"Set up the advisor in MT5";
constexpr const char *REPORT_FILE_NAME = "advisor-setup-report.txt";
constexpr const char *PORTABLE_RECORD_NAME = "advisor-setup-portable.txt";
// Another run is bounded well within this.
constexpr std::chrono::milliseconds WAIT_FOR_OTHER_RUN{5 * 60 * 1000};

fs::path own_executable()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        if (buffer.size() >= 32768) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

fs::path roaming_app_data()
{
    wchar_t *folder = nullptr;
    fs::path path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) {
        path = folder;
    }
    CoTaskMemFree(folder);
    return path;
}

// The last report beside the installation, for a trader (or support) to look at later.
std::string keep_report(const fs::path &file, const std::vector<std::string> &lines)
{
    std::string text = "\xef\xbb\xbf";
    for (const std::string &line : lines) {
        text += line + "\r\n";
    }
    const tavro::WholeWrite write = tavro::write_file_replacing(file, text);
    return write.error ? describe(write.error) : std::string();
}

// UTF-16LE without a byte-order mark: the installer reads it a line at a time.
void keep_summary(const fs::path &file, const std::string &text)
{
    std::string bytes;
    const fs::path wide = tavro::path_from_utf8(text);
    for (wchar_t unit : wide.native()) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>((unit >> 8) & 0xff);
    }
    tavro::write_file_replacing(file, bytes);
}

struct Arguments
{
    bool remove = false;
    bool wait = false;
    fs::path summary;
    std::vector<fs::path> portable_folders;
    std::string unknown; // an option not known
};

Arguments read_arguments(int argc, wchar_t **argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--remove") {
            arguments.remove = true;
        } else if (argument == L"--wait") {
            arguments.wait = true;
        } else if (argument == L"--summary" && i + 1 < argc) {
            arguments.summary = argv[++i];
        } else if (argument.rfind(L"-", 0) == 0) {
            arguments.unknown = tavro::path_utf8(fs::path(argument));
        } else {
            arguments.portable_folders.emplace_back(argument);
        }
    }
    return arguments;
}

// The run itself: every line goes to `output` as soon as it is known.
int run(const Arguments &arguments, ReportOutput &output)
{
    const auto say = [&](const std::string &line) { output.write(line + "\n"); };
    const SingleRun single(WAIT_FOR_OTHER_RUN, [&] {
        output.write("Another run of the advisor set-up is under way; this one waits for it "
                     "to end.\n");
    });
    if (single.outcome() == SingleRun::Outcome::gave_up) {
        say("Not set up: another run of the set-up did not end within " +
            std::to_string(WAIT_FOR_OTHER_RUN.count() / 60000) + " minutes; run this again later.");
        return 1;
    }

    const fs::path executable = own_executable();
    const fs::path installation = executable.parent_path().parent_path();
    SetupOptions options;
    options.portable_folders = arguments.portable_folders;
    options.mq5_folder = installation / "mq5";
    options.portable_record = installation / PORTABLE_RECORD_NAME;
    const fs::path app_data = roaming_app_data();
    std::vector<std::string> first_lines;
    if (app_data.empty()) {
        first_lines.push_back("Not set up: the folder of the user's application data (APPDATA) "
                              "is not known, so no terminal can be found there; only portable "
                              "ones are looked at.");
        say(first_lines.back());
    } else {
        options.terminal_root = app_data / "MetaQuotes" / "Terminal";
    }
    MetaEditorCompiler compiler;
    const Report report = arguments.remove ? remove_advisor_everywhere(options, say)
                                           : set_up_advisor(options, compiler, say);
    if (!arguments.remove) {
        // Terminals in the order found, not as their compiles ended.
        const fs::path report_file = installation / REPORT_FILE_NAME;
        first_lines.insert(first_lines.end(), report.lines.begin(), report.lines.end());
        const std::string unkept = keep_report(report_file, first_lines);
        say(unkept.empty() ? "This report is also in " + tavro::path_utf8(report_file) + "."
                           : "This report could not be kept in " + tavro::path_utf8(report_file) +
                                 " (" + unkept + ").");
        if (!arguments.summary.empty()) {
            keep_summary(arguments.summary, outcome_summary(report, tavro::path_utf8(report_file)));
        }
    }
    return report.all_done && !app_data.empty() ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    ReportOutput output;
    const Arguments arguments = read_arguments(argc, argv);
    if (!arguments.unknown.empty()) {
        output.write("Unknown option " + arguments.unknown + "\n" + USAGE);
        return 1;
    }
    if (arguments.wait && output.is_console()) {
        SetConsoleTitleW(WINDOW_TITLE);
    }
    int status = 2;
    // Whatever goes wrong, the report so far stands and a line says where it stopped.
    try {
        status = run(arguments, output);
    } catch (const std::exception &error) {
        output.write(std::string("The set-up stopped early: ") + error.what() +
                     ". Run it again from the Start menu (\"Set up the advisor in MT5\").\n");
    } catch (...) {
        output.write("The set-up stopped early on an unknown error. Run it again from the "
                     "Start menu (\"Set up the advisor in MT5\").\n");
    }
    if (arguments.wait) {
        output.write("\nPress Enter to close this window.\n");
        output.wait_for_enter();
    }
    return status;
}
