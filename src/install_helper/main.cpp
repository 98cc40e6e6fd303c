// tavro-install-helper running|close INSTALL_FOLDER
// Run by the installer and the uninstaller (from their own temporary folder, never from
// the installation) before they replace or remove the installation's files.
//   running  exit status: 1 when TAVRO Capture runs from the folder, plus 2 when the
//            advisor's set-up does; 0 when neither.
//   close    asks TAVRO Capture to close as its close button would (the window saves what
//            any close saves) and waits for it; waits for a set-up run to end and then
//            ends the set-up's window; each step is a line of output for the installer's
//            details. Exit status 0 when nothing of the folder runs any more, 1 otherwise.
#include "report_output.h"
#include "running_programs.h"
#include "single_run.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace tavro::installer;

namespace {

// A window closes within a second or two; a capture cycle under way does not hold it.
constexpr std::chrono::seconds PROGRAM_CLOSE_WAIT{20};
// The set-up ends its own run within its budget (about a minute and a half).
constexpr std::chrono::seconds SETUP_RUN_WAIT{150};

constexpr const wchar_t *PROGRAM = L"tavro-capture.exe";
constexpr const wchar_t *SETUP = L"tavro-advisor-setup.exe";

std::string seconds(std::chrono::seconds wait)
{
    return std::to_string(wait.count()) + " seconds";
}

bool close_program(const fs::path &program, tavro::advisor::ReportOutput &out)
{
    bool all_closed = true;
    for (const RunningProgram &running_one : running(program)) {
        out.write("TAVRO Capture is running: asking it to close (its settings are kept)...\n");
        if (!ask_to_close(running_one)) {
            out.write("TAVRO Capture shows no window to close; it is ended.\n");
            all_closed = end_now(running_one) && all_closed;
            continue;
        }
        if (wait_for_end(running_one, PROGRAM_CLOSE_WAIT)) {
            out.write("TAVRO Capture closed.\n");
            continue;
        }
        out.write("TAVRO Capture did not close within " + seconds(PROGRAM_CLOSE_WAIT) +
                  " (a message of it may be waiting for an answer): close it, then run the "
                  "installer again.\n");
        all_closed = false;
    }
    return all_closed;
}

// A run of the set-up is let finish (its report stands); what is left of it after its run
// is the Start menu's window waiting for Enter, which is closed.
bool close_setup(const fs::path &setup, tavro::advisor::ReportOutput &out)
{
    std::vector<RunningProgram> runs = running(setup);
    if (runs.empty()) {
        return true;
    }
    out.write("The advisor's set-up is running: waiting for it to finish (at most " +
              seconds(SETUP_RUN_WAIT) + ")...\n");
    const tavro::WinHandle lock(OpenMutexW(SYNCHRONIZE, FALSE, tavro::advisor::SETUP_LOCK_NAME));
    if (lock) {
        const DWORD waited =
            WaitForSingleObject(lock.get(), static_cast<DWORD>(SETUP_RUN_WAIT.count() * 1000));
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            ReleaseMutex(lock.get());
        } else {
            out.write("The set-up did not finish in time; it is ended.\n");
        }
    }
    bool all_ended = true;
    for (const RunningProgram &run : runs) {
        all_ended = (wait_for_end(run, std::chrono::seconds(3)) || end_now(run)) && all_ended;
    }
    out.write(all_ended ? "The advisor's set-up is done.\n"
                        : "The advisor's set-up could not be ended.\n");
    return all_ended;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    tavro::advisor::ReportOutput out;
    if (argc != 3) {
        out.write("Usage: tavro-install-helper running|close INSTALL_FOLDER\n");
        return 1;
    }
    const std::wstring command = argv[1];
    const fs::path bin = fs::path(argv[2]) / L"bin";
    if (command == L"running") {
        return (running(bin / PROGRAM).empty() ? 0 : 1) | (running(bin / SETUP).empty() ? 0 : 2);
    }
    if (command == L"close") {
        const bool setup_done = close_setup(bin / SETUP, out);
        const bool program_closed = close_program(bin / PROGRAM, out);
        return setup_done && program_closed ? 0 : 1;
    }
    out.write("Unknown command\n");
    return 1;
}
