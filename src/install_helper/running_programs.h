// The programs of one installation that run in this user's session (the window and the
// advisor's set-up), found by the file each was started from, and the ways to end them
// that the installer and the uninstaller use before they replace or remove those files.
#pragma once

#include "win_handle.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tavro::installer {

struct RunningProgram
{
    unsigned long id = 0;
    std::filesystem::path image; // the file it was started from
    WinHandle process;           // to wait for it, and to end it
};

// Every process of this session started from `program` (compared as Windows compares
// paths: without regard to case, after making them whole).
std::vector<RunningProgram> running(const std::filesystem::path &program);

// Asks the program to close as its own close button would: its visible top-level windows
// (those no other window owns) get WM_CLOSE. False when it shows no such window.
bool ask_to_close(const RunningProgram &program);

// Waits until it has ended, at most `limit`.
bool wait_for_end(const RunningProgram &program, std::chrono::milliseconds limit);

// Ends it at once and waits (briefly) for it to be gone.
bool end_now(const RunningProgram &program);

} // namespace tavro::installer
