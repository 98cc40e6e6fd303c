/*
 * Writes the report to standard output and waits for Enter. The constructor settles once whether
 * the output is a console, and each write then goes either to the console as wide text or to a
 * pipe or file as bytes.
 */
#include "report_output.h"

#include "path_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

namespace tavro::advisor {

ReportOutput::ReportOutput()
    : out_(GetStdHandle(STD_OUTPUT_HANDLE))
{
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which is how a pipe or a file is told
    // apart.
    console_ = out_ != nullptr && out_ != INVALID_HANDLE_VALUE && GetConsoleMode(out_, &mode);
}

void ReportOutput::write(std::string_view text)
{
    if (out_ == nullptr || out_ == INVALID_HANDLE_VALUE) {
        return;
    }
    std::wstring wide;
    const std::filesystem::path as_wide = path_from_utf8(text);
    for (wchar_t c : as_wide.native()) {
        if (c == L'\n') {
            wide += L'\r';
        }
        wide += c;
    }
    if (console_) {
        std::size_t at = 0;
        while (at < wide.size()) {
            DWORD written = 0;
            // Written in pieces of at most 8192 units; the loop advances by what was really taken.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
            if (!WriteConsoleW(out_, wide.data() + at, chunk, &written, nullptr) || written == 0) {
                return;
            }
            at += written;
        }
        return;
    }
    std::string bytes;
    if (!marked_) {
        bytes = "\xff\xfe";
        marked_ = true;
    }
    // A first write of "a\n" gives FF FE 61 00 0D 00 0A 00; later writes carry no mark.
    for (wchar_t c : wide) {
        bytes += static_cast<char>(c & 0xff);
        bytes += static_cast<char>((c >> 8) & 0xff);
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(out_, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written,
                       nullptr) ||
            written == 0) {
            return;
        }
        at += written;
    }
}

void ReportOutput::wait_for_enter()
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) {
        // Drops keys pressed during the run, so that an earlier Enter does not close the window at
        // once.
        FlushConsoleInputBuffer(in);
        wchar_t buffer[256];
        for (;;) {
            DWORD got = 0;
            if (!ReadConsoleW(in, buffer, 256, &got, nullptr) || got == 0) {
                return;
            }
            if (std::wstring_view(buffer, got).find(L'\n') != std::wstring_view::npos ||
                std::wstring_view(buffer, got).find(L'\r') != std::wstring_view::npos) {
                return;
            }
        }
    }
    char byte = 0;
    DWORD got = 0;
    // Without a console, input is read up to a line feed, its end or an error.
    while (ReadFile(in, &byte, 1, &got, nullptr) && got == 1 && byte != '\n') {
    }
}

} // namespace tavro::advisor
