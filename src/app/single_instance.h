// One running program per settings folder, which for a trader means one per user: two
// would capture into one signal file and save one settings file. A later start finds the
// first (a named mutex and a message window on Windows, a lock file and a local socket
// elsewhere), asks it to bring its window to the front, and ends. A lock left by a program
// that died is no lock. One file per platform.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace tavro {

class SingleInstance
{
public:
    // Takes the lock for `settings_folder` (which exists), or, when a running program
    // holds it, asks that program for its window: then `first()` is false. Needs a
    // QApplication; runs on the UI thread.
    explicit SingleInstance(const std::filesystem::path &settings_folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    bool first() const;
    // Called on the UI thread each time a later start asks for the window.
    void on_asked(std::function<void()> show_window);

private:
    struct Lock;
    std::unique_ptr<Lock> lock_;
};

} // namespace tavro
