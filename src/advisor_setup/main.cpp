// tavro-advisor-setup [--remove] [--wait] [DATA_FOLDER ...]
// Places the expert advisor in every MT5 terminal of the current user (and in the portable
// terminals named), compiles it with each terminal's own MetaEditor and reports per
// terminal; --remove takes away what it placed. Run by the installer, the uninstaller and
// the Start menu. Exit status 0 when every terminal found was set up (or removed).
#include "advisor_setup.h"
#include "file_io.h"
#include "report_output.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <shlobj.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tavro::advisor;

namespace {

constexpr const char *USAGE = "Usage: tavro-advisor-setup [--remove] [--wait] [DATA_FOLDER ...]\n"
                              "DATA_FOLDER: the folder of a terminal started with /portable "
                              "(the one holding MQL5).\n";
constexpr const wchar_t *WINDOW_TITLE = L"Set up the advisor in MT5";
constexpr const char *REPORT_FILE_NAME = "advisor-setup-report.txt";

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
    return write_file_replacing(file, text);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    ReportOutput output;
    bool remove = false;
    bool wait = false;
    SetupOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--remove") {
            remove = true;
        } else if (argument == L"--wait") {
            wait = true;
        } else if (argument.rfind(L"-", 0) == 0) {
            output.write("Unknown option " + utf8(fs::path(argument)) + "\n" + USAGE);
            return 1;
        } else {
            options.portable_folders.emplace_back(argument);
        }
    }
    if (wait && output.is_console()) {
        SetConsoleTitleW(WINDOW_TITLE);
    }

    const fs::path executable = own_executable();
    const fs::path installation = executable.parent_path().parent_path();
    options.mq5_folder = installation / "mq5";
    const fs::path app_data = roaming_app_data();
    Report report;
    if (app_data.empty() && options.portable_folders.empty()) {
        report.lines.push_back("Not set up: the folder of the user's application data "
                               "(APPDATA) is not known, so no terminal can be found.");
        report.all_done = false;
    } else {
        if (!app_data.empty()) {
            options.terminal_root = app_data / "MetaQuotes" / "Terminal";
        }
        report = remove ? remove_advisor_everywhere(options) : set_up_advisor(options);
        if (!remove) {
            const fs::path report_file = installation / REPORT_FILE_NAME;
            const std::string unkept = keep_report(report_file, report.lines);
            report.lines.push_back(unkept.empty()
                                       ? "This report is also in " + utf8(report_file) + "."
                                       : "This report could not be kept in " + utf8(report_file) +
                                             " (" + unkept + ").");
        }
    }
    std::string text;
    for (const std::string &line : report.lines) {
        text += line + "\n";
    }
    output.write(text);
    if (wait) {
        output.write("\nPress Enter to close this window.\n");
        output.wait_for_enter();
    }
    return report.all_done ? 0 : 1;
}
