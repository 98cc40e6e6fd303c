// A compiler for whole runs of the set-up on any platform, behaving per installation folder
// as the stand-in MetaEditor does (metaeditor_stand_in.cpp): it writes the source's .ex5
// and a UTF-16LE log, or reports errors, or hangs until it is ended. Like MetaEditor it
// fails with an error when a file the source includes is not beside it. Keeps when each
// compile ended, for the tests of a run's bounds.
#pragma once

#include "compiler.h"
#include "test_files.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::advisor::test {

// Every `#include "NAME"` of the source.
inline std::vector<std::string> includes_of(const std::string &source)
{
    std::vector<std::string> names;
    const std::string key = "#include \"";
    for (std::size_t at = source.find(key); at != std::string::npos;
         at = source.find(key, at + 1)) {
        const std::size_t start = at + key.size();
        const std::size_t end = source.find('"', start);
        if (end != std::string::npos) {
            names.push_back(source.substr(start, end - start));
        }
    }
    return names;
}

inline std::string utf16le_log(const std::string &ascii)
{
    std::string bytes = "\xff\xfe";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

class FakeCompiler : public Compiler
{
public:
    using Clock = std::chrono::steady_clock;

    // Mode per installation folder: ok, warnings, errors, no-log, no-result, no-program,
    // hang. Unnamed installations compile ("ok").
    void set_mode(const std::filesystem::path &installation, const std::string &mode)
    {
        const std::lock_guard lock(mutex_);
        modes_[installation] = mode;
    }

    CompilerRun compile(const std::filesystem::path &metaeditor,
                        const std::filesystem::path &source, const std::filesystem::path &log,
                        std::chrono::milliseconds timeout) override
    {
        std::string mode;
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(source);
            const auto found = modes_.find(metaeditor.parent_path());
            mode = found == modes_.end() ? "ok" : found->second;
        }
        CompilerRun run;
        run.end = CompilerRun::End::finished;
        if (mode == "hang") {
            std::this_thread::sleep_for(timeout);
            run.end = CompilerRun::End::timed_out;
        } else {
            const std::string text = read_bytes(source);
            std::string missing;
            for (const std::string &name : includes_of(text)) {
                if (!std::filesystem::exists(source.parent_path() / name)) {
                    missing = name;
                }
            }
            const std::filesystem::path program =
                std::filesystem::path(source).replace_extension(".ex5");
            if (!missing.empty()) {
                write_bytes(log,
                            utf16le_log("error 106: can't open \"" + missing +
                                        "\" include file\r\nResult: 1 errors, 0 warnings\r\n"));
                run.exit_code = 1;
            } else if (mode == "errors") {
                write_bytes(log, utf16le_log("Result: 2 errors, 1 warnings\r\n"));
                run.exit_code = 1;
            } else {
                if (mode != "no-program") {
                    write_bytes(program, "EX5 of " + std::to_string(text.size()) + " bytes");
                    const std::lock_guard lock(mutex_);
                    written_[program] = ++writes_;
                }
                if (mode == "ok" || mode == "no-program") {
                    write_bytes(log, utf16le_log("Result: 0 errors, 0 warnings, 41 msec\r\n"));
                } else if (mode == "warnings") {
                    write_bytes(log, utf16le_log("Result: 0 errors, 2 warnings, 52 msec\r\n"));
                } else if (mode == "no-result") {
                    write_bytes(log, utf16le_log("compiling\r\n"));
                }
            }
        }
        const std::lock_guard lock(mutex_);
        ended_.push_back(Clock::now());
        return run;
    }

    std::optional<std::uint64_t> written_at(const std::filesystem::path &file) override
    {
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            return std::nullopt;
        }
        const std::lock_guard lock(mutex_);
        const auto found = written_.find(file);
        return found == written_.end() ? 0 : found->second;
    }

    std::vector<std::filesystem::path> calls() const
    {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<Clock::time_point> ended() const
    {
        const std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, std::string> modes_;
    std::map<std::filesystem::path, std::uint64_t> written_;
    std::uint64_t writes_ = 0;
    std::vector<std::filesystem::path> calls_;
    std::vector<Clock::time_point> ended_;
};

} // namespace tavro::advisor::test
