// One run of the set-up at a time for this user (two clicks on the Start-menu entry, or the
// entry during an install): the second waits for the first. Held until the object goes.
#pragma once

#include "win_handle.h"

#include <chrono>
#include <functional>

namespace tavro::advisor {

// Per session: the installer, the uninstaller and the Start menu all run in the user's own.
// The installer's helper waits on it too, for a run started from the Start menu.
inline constexpr const wchar_t *SETUP_LOCK_NAME = L"Local\\TAVRO Capture advisor set-up";

class SingleRun
{
public:
    enum class Outcome { alone, waited, gave_up, no_lock };

    // Takes the user's lock on the set-up; when another run holds it, calls `on_wait` once
    // and waits at most `limit` for it.
    SingleRun(std::chrono::milliseconds limit, const std::function<void()> &on_wait);
    ~SingleRun();
    SingleRun(const SingleRun &) = delete;
    SingleRun &operator=(const SingleRun &) = delete;

    Outcome outcome() const { return outcome_; }

private:
    WinHandle mutex_;
    bool held_ = false;
    Outcome outcome_ = Outcome::no_lock;
};

} // namespace tavro::advisor
