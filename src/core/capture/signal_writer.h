// The signal file and the info file beside it as one capture run writes them, at every
// cycle that yields a word: the terminal's common files folder is looked up once, the
// temporary files that a killed earlier run left are cleared at the first write, and the
// folder is made again only when a write finds it missing. A folder shared with the
// trader's other programs may hold many files; a write lists none of them.
#pragma once

#include "signal_file.h"
#include "signal_info_file.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavro {

class SignalWriter
{
public:
    // In the common files folder under the user's home, looked up at the first write (and
    // again at the next while no home can be found).
    SignalWriter() = default;
    // In `folder`; `replace` puts the signal file's new copy in its place (tests pass one
    // that refuses, to reach the rewrite in place).
    explicit SignalWriter(std::filesystem::path folder, ReplaceFunction replace = replace_file);

    // Both replace their file whole or leave it as it was; every failure is swallowed, and
    // the next cycle that yields a word writes again. The capture loop writes the info file
    // just before the signal file.
    void write_info(const SignalInfo &info);
    void write_signal(std::string_view signal);

private:
    // The folder, its stale temporary files cleared at the first call; null when there is
    // no home folder.
    const std::filesystem::path *_folder();

    std::optional<std::filesystem::path> folder_;
    ReplaceFunction replace_ = replace_file;
    bool cleared_ = false;
};

} // namespace tavro
