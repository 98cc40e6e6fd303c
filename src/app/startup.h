// Start-up and leaving of the program: shared by its entry point and by the tests that
// run the program's start-up in a child process.
#pragma once

#include "app.h"
#include "config.h"
#include "secret_store.h"

#include <functional>
#include <memory>

namespace tavro {

// Fixes and creates the settings folder, builds the main window and runs the event loop
// until the window is closed; returns the exit code. When the settings folder cannot be
// fixed or created, a modal dialog names it and the reason, and the code is 1.
// Needs a QApplication.
using SecretStoreFactory =
    std::function<std::shared_ptr<SecretStore>(const config::Paths &settings_paths)>;
int run_program(const SecretStoreFactory &make_secrets, AppOptions options = {},
                const EnvLookup &env = process_environment());
// With one store whatever the settings folder (tests).
int run_program(std::shared_ptr<SecretStore> secrets, AppOptions options = {},
                const EnvLookup &env = process_environment());

// Ends the process at once. Detached workers may still be inside a service call or a
// capture cycle, using objects that the destructors of a normal exit would tear down.
[[noreturn]] void leave(int code);

} // namespace tavro
