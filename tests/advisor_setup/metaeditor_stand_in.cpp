// A stand-in for a terminal's MetaEditor64.exe, for the set-up's tests: it records its
// command line in metaeditor-calls.txt beside itself, reads /compile:"SOURCE" and
// /log:"LOG" from it as MetaEditor does, and behaves as stand-in-mode.txt beside it says:
//   ok         writes SOURCE's .ex5 beside it and a UTF-16LE log ending "Result: 0 errors, 0
//   warnings" warnings   the same, with 2 warnings errors     a log with 2 errors and 1 warning, no
//   .ex5 no-log     the .ex5 and no log no-result  the .ex5 and a log without its Result line
//   no-program the log of "ok" and no .ex5
//   hang       never ends
//   ahead      "ok", the source first dated an hour ahead (a clock put back, a stick's
//              file times), so that the .ex5 written is older than the source
// Like MetaEditor, it fails with an error (and writes no .ex5) when a file the source
// includes (#include "NAME") is not beside the source.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path own_folder()
{
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    return fs::path(std::wstring(buffer, length)).parent_path();
}

std::string read_text(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string utf8(const std::wstring &wide)
{
    const fs::path path(wide);
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The value of /NAME:"VALUE" (or /NAME:VALUE up to a blank) in the raw command line.
std::wstring option(const std::wstring &command_line, const std::wstring &name)
{
    const std::wstring key = L"/" + name + L":";
    const std::size_t at = command_line.find(key);
    if (at == std::wstring::npos) {
        return {};
    }
    std::size_t start = at + key.size();
    if (start < command_line.size() && command_line[start] == L'"') {
        ++start;
        const std::size_t end = command_line.find(L'"', start);
        return command_line.substr(start, end == std::wstring::npos ? end : end - start);
    }
    const std::size_t end = command_line.find(L' ', start);
    return command_line.substr(start, end == std::wstring::npos ? end : end - start);
}

void write_utf16_log(const fs::path &file, const std::wstring &text)
{
    std::ofstream out(file, std::ios::binary);
    out.write("\xff\xfe", 2);
    for (wchar_t c : text) {
        const char bytes[2] = {static_cast<char>(c & 0xff), static_cast<char>(c >> 8)};
        out.write(bytes, 2);
    }
}

} // namespace

int main()
{
    const fs::path folder = own_folder();
    const std::wstring command_line = GetCommandLineW();
    {
        std::ofstream calls(folder / "metaeditor-calls.txt", std::ios::binary | std::ios::app);
        calls << utf8(command_line) << "\n";
    }
    std::string mode = read_text(folder / "stand-in-mode.txt");
    while (!mode.empty() && (mode.back() == '\n' || mode.back() == '\r' || mode.back() == ' ')) {
        mode.pop_back();
    }
    if (mode.empty()) {
        mode = "ok";
    }
    if (mode == "hang") {
        Sleep(INFINITE);
    }

    const fs::path source = option(command_line, L"compile");
    const fs::path log = option(command_line, L"log");
    const std::wstring compiling =
        source.wstring() + L" : information: compiling '" + source.filename().wstring() + L"'\r\n";
    const std::string text = read_text(source);
    std::string missing;
    for (std::size_t at = text.find("#include \""); at != std::string::npos;
         at = text.find("#include \"", at + 1)) {
        const std::size_t start = at + 10;
        const std::size_t end = text.find('"', start);
        if (end != std::string::npos &&
            !fs::exists(source.parent_path() / fs::path(text.substr(start, end - start)))) {
            missing = text.substr(start, end - start);
        }
    }
    if (!missing.empty()) {
        write_utf16_log(log, compiling + source.wstring() + L"(1,1) : error 106: can't open \"" +
                                 fs::path(missing).wstring() +
                                 L"\" include file\r\nResult: 1 errors, 0 warnings\r\n");
        return 1;
    }
    if (mode == "ahead") {
        std::error_code ignored;
        fs::last_write_time(source, fs::file_time_type::clock::now() + std::chrono::hours(1),
                            ignored);
        mode = "ok";
    }
    if (mode != "errors" && mode != "no-program") {
        std::ofstream program(fs::path(source).replace_extension(".ex5"), std::ios::binary);
        program << "EX5 stand-in of " << text.size() << " bytes\n";
    }
    if (mode == "ok" || mode == "no-program") {
        write_utf16_log(log, compiling + L"code generated\r\n"
                                         L"Result: 0 errors, 0 warnings, 41 msec elapsed, "
                                         L"cpu='X64 Regular'\r\n");
    } else if (mode == "warnings") {
        write_utf16_log(log, compiling + source.wstring() +
                                 L"(40,7) : warning 43: possible loss of data\r\n" +
                                 source.wstring() +
                                 L"(41,7) : warning 43: possible loss of data\r\n"
                                 L"Result: 0 errors, 2 warnings, 52 msec elapsed\r\n");
    } else if (mode == "errors") {
        write_utf16_log(log, compiling + source.wstring() +
                                 L"(12,5) : error 256: undeclared identifier\r\n" +
                                 source.wstring() +
                                 L"(13,5) : error 165: 'Result:' - unexpected "
                                 L"token\r\n" +
                                 source.wstring() +
                                 L"(40,7) : warning 43: possible loss of data\r\n"
                                 L"Result: 2 errors, 1 warnings, 57 msec elapsed\r\n");
    } else if (mode == "no-result") {
        write_utf16_log(log, compiling);
    }
    return mode == "errors" ? 1 : 0;
}
