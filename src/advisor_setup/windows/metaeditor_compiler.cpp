#include "metaeditor_compiler.h"

#include "error_text.h"
#include "path_text.h"
#include "win_handle.h"

#include <system_error>
#include <vector>

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

std::string last_error_text()
{
    return describe(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

// A job whose processes all end when its last handle closes: MetaEditor cannot outlive the
// set-up, whatever happens to the set-up. None when the limit cannot be set: a job that
// would not end them is no help.
WinHandle make_job()
{
    WinHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        return job;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        job.reset();
    }
    return job;
}

// Windows starts no program, and sets no working folder, from a path of MAX_PATH characters
// or more; the folder's short (8.3) name may still be short enough.
fs::path startable(const fs::path &path)
{
    if (path.native().size() < MAX_PATH) {
        return path;
    }
    const std::wstring prefixed = L"\\\\?\\" + path.native();
    std::wstring short_path(32768, L'\0');
    const DWORD length = GetShortPathNameW(prefixed.c_str(), short_path.data(),
                                           static_cast<DWORD>(short_path.size()));
    if (length == 0 || length >= short_path.size()) {
        return path;
    }
    short_path.resize(length);
    if (short_path.rfind(L"\\\\?\\", 0) == 0) {
        short_path.erase(0, 4);
    }
    return fs::path(short_path);
}

} // namespace

std::optional<std::uint64_t> MetaEditorCompiler::written_at(const fs::path &file)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

CompilerRun MetaEditorCompiler::compile(const fs::path &metaeditor, const fs::path &source,
                                        const fs::path &log, std::chrono::milliseconds timeout)
{
    CompilerRun run;
    for (const fs::path *path : {&metaeditor, &source, &log}) {
        if (path->native().find(L'"') != std::wstring::npos) {
            run.problem = "the path " + path_utf8(*path) + " holds a quote";
            return run;
        }
    }
    const fs::path program = startable(metaeditor);
    const fs::path folder = startable(metaeditor.parent_path());
    if (program.native().size() >= MAX_PATH || folder.native().size() >= MAX_PATH - 1) {
        run.problem = "its path is " + std::to_string(metaeditor.native().size()) +
                      " characters long, and Windows starts no program from a path of " +
                      std::to_string(MAX_PATH) + " or more";
        return run;
    }
    std::wstring command = compile_command_line(program, source, log);
    std::vector<wchar_t> writable(command.begin(), command.end());
    writable.push_back(L'\0');

    const WinHandle job = make_job();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Nothing of ours is inherited: a MetaEditor that hangs must not hold the set-up's
    // output (the installer's pipe) open.
    if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup,
                        &info)) {
        run.problem = last_error_text();
        return run;
    }
    const WinHandle process(info.hProcess);
    const WinHandle thread(info.hThread);
    // Where jobs cannot nest (before Windows 8, or a parent job that forbids it) the
    // time-out still ends MetaEditor itself.
    const bool in_job = job && AssignProcessToJobObject(job.get(), process.get());
    ResumeThread(thread.get());

    const DWORD waited = WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count()));
    if (waited != WAIT_OBJECT_0) {
        run.problem = waited == WAIT_FAILED ? last_error_text() : std::string();
        if (in_job) {
            TerminateJobObject(job.get(), 1);
        }
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 10000);
        run.end =
            waited == WAIT_TIMEOUT ? CompilerRun::End::timed_out : CompilerRun::End::wait_failed;
        return run;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    run.end = CompilerRun::End::finished;
    run.exit_code = code;
    return run;
}

} // namespace tavro::advisor
