#include "running_programs.h"

#include <tlhelp32.h>

namespace tavro::installer {

namespace fs = std::filesystem;

namespace {

constexpr DWORD ACCESS = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE;

fs::path image_of(HANDLE process)
{
    std::wstring buffer(32768, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) {
        return {};
    }
    buffer.resize(size);
    return fs::path(buffer);
}

// The whole path, for comparing: made absolute, "." and ".." gone, long names.
std::wstring comparable(const fs::path &path)
{
    std::wstring text = path.lexically_normal().native();
    if (DWORD size = GetLongPathNameW(text.c_str(), nullptr, 0)) {
        std::wstring long_name(size, L'\0');
        if (DWORD got = GetLongPathNameW(text.c_str(), long_name.data(), size); got < size) {
            long_name.resize(got);
            text = long_name;
        }
    }
    return text;
}

bool same_file_name(const fs::path &a, const fs::path &b)
{
    const std::wstring x = comparable(a), y = comparable(b);
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

struct WindowSearch
{
    DWORD process_id;
    bool asked = false;
};

BOOL CALLBACK close_top_level(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<WindowSearch *>(data);
    DWORD owner_process = 0;
    GetWindowThreadProcessId(window, &owner_process);
    if (owner_process == search->process_id && IsWindowVisible(window) &&
        GetWindow(window, GW_OWNER) == nullptr) {
        search->asked = PostMessageW(window, WM_CLOSE, 0, 0) != FALSE || search->asked;
    }
    return TRUE;
}

} // namespace

std::vector<RunningProgram> running(const fs::path &program)
{
    std::vector<RunningProgram> found;
    DWORD own_session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &own_session);
    const WinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return found;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        DWORD session = 0;
        if (entry.th32ProcessID == GetCurrentProcessId() ||
            !ProcessIdToSessionId(entry.th32ProcessID, &session) || session != own_session) {
            continue;
        }
        // The file name first: most processes are not ours and need not be opened.
        if (CompareStringOrdinal(entry.szExeFile, -1, program.filename().c_str(), -1, TRUE) !=
            CSTR_EQUAL) {
            continue;
        }
        RunningProgram candidate;
        candidate.id = entry.th32ProcessID;
        candidate.process = WinHandle(OpenProcess(ACCESS, FALSE, entry.th32ProcessID));
        if (!candidate.process) {
            continue;
        }
        candidate.image = image_of(candidate.process.get());
        if (!candidate.image.empty() && same_file_name(candidate.image, program)) {
            found.push_back(std::move(candidate));
        }
    }
    return found;
}

bool ask_to_close(const RunningProgram &program)
{
    WindowSearch search{program.id};
    EnumWindows(close_top_level, reinterpret_cast<LPARAM>(&search));
    return search.asked;
}

bool wait_for_end(const RunningProgram &program, std::chrono::milliseconds limit)
{
    return WaitForSingleObject(program.process.get(), static_cast<DWORD>(limit.count())) ==
           WAIT_OBJECT_0;
}

bool end_now(const RunningProgram &program)
{
    TerminateProcess(program.process.get(), 1);
    return wait_for_end(program, std::chrono::seconds(10));
}

} // namespace tavro::installer
