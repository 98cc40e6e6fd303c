#include "compiler_run.h"

#include "file_io.h"
#include "win_handle.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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
// set-up, whatever happens to the set-up.
WinHandle make_job()
{
    WinHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        return job;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

} // namespace

std::wstring compile_command_line(const fs::path &metaeditor, const fs::path &source,
                                  const fs::path &log)
{
    return L"\"" + metaeditor.wstring() + L"\" /compile:\"" + source.wstring() + L"\" /log:\"" +
           log.wstring() + L"\"";
}

CompilerRun run_compiler(const fs::path &metaeditor, const fs::path &source, const fs::path &log,
                         std::chrono::milliseconds timeout)
{
    CompilerRun run;
    for (const fs::path *path : {&metaeditor, &source, &log}) {
        if (path->wstring().find(L'"') != std::wstring::npos) {
            run.problem = "the path " + utf8(*path) + " holds a quote";
            return run;
        }
    }
    std::wstring command = compile_command_line(metaeditor, source, log);
    std::vector<wchar_t> writable(command.begin(), command.end());
    writable.push_back(L'\0');
    const std::wstring folder = metaeditor.parent_path().wstring();

    const WinHandle job = make_job();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Nothing of ours is inherited: a MetaEditor that hangs must not hold the set-up's
    // output (the installer's pipe) open.
    if (!CreateProcessW(metaeditor.c_str(), writable.data(), nullptr, nullptr, FALSE,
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
        if (in_job) {
            TerminateJobObject(job.get(), 1);
        }
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 10000);
        run.end = CompilerRun::End::timed_out;
        return run;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    run.end = CompilerRun::End::finished;
    run.exit_code = code;
    return run;
}

} // namespace tavro::advisor
