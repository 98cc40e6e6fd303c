// The main of every Windows test program. A crash must fail the test: without this,
// Wine's debugger may report success or wait on a dialog.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI end_with_exception_code(EXCEPTION_POINTERS *info)
{
    DWORD code = info->ExceptionRecord->ExceptionCode;
    std::fprintf(stderr, "\nunhandled exception 0x%08lx\n", static_cast<unsigned long>(code));
    std::fflush(stdout);
    std::fflush(stderr);
    // Under Wine a POSIX parent sees the status modulo 256; never let that be 0.
    if ((code & 0xff) == 0)
        code |= 1;
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Physical pixels, as the program gets them from its manifest. Windows before 10 1703
// and Wine refuse; the tests then run in whatever awareness they have, which is harmless
// on an unscaled screen.
void ask_for_per_monitor_dpi_awareness()
{
    using SetContext = BOOL(WINAPI *)(HANDLE);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr)
        return;
    const auto set_context = reinterpret_cast<SetContext>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (set_context != nullptr)
        set_context(reinterpret_cast<HANDLE>(-4)); // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
}

} // namespace

int main(int argc, char **argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(end_with_exception_code);
    ask_for_per_monitor_dpi_awareness();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
