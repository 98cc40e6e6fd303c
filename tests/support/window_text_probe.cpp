// window_text_probe TITLE_START
// Run by the end-to-end tests under Wine, whose windows are not on the accessibility bus:
// prints, in UTF-8, what the visible top-level windows whose title starts with TITLE_START
// (an installer's pages add to it; its message boxes carry it)
// show: "WINDOW <title>" for each, "TEXT <class> <text>" for each child window with a text
// (labels, buttons, the installer's pages), "CHECKED <text>" for a ticked check box, and
// "ITEM <text>" for each item of a list view (the installer's details), read from the
// other process's memory. Exit status 1 when no such window shows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One line of output per text: line breaks inside it are written as "\n".
std::string utf8(std::wstring text)
{
    for (std::size_t at = 0; (at = text.find_first_of(L"\r\n", at)) != std::wstring::npos;) {
        const std::size_t length = text.compare(at, 2, L"\r\n") == 0 ? 2 : 1;
        text.replace(at, length, L"\\n");
        at += 2;
    }
    if (text.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::wstring text_of(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) {
        return {};
    }
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 2000, &got);
    text.resize(got);
    return text;
}

std::wstring class_of(HWND window)
{
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return name;
}

// The list view's items through a buffer in its own process: its messages carry pointers
// that only mean something there.
void print_items(HWND list)
{
    DWORD process_id = 0;
    GetWindowThreadProcessId(list, &process_id);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process_id);
    if (!process) {
        return;
    }
    constexpr SIZE_T TEXT_UNITS = 4096;
    void *remote = VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + TEXT_UNITS * 2,
                                  MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote) {
        auto *remote_text =
            reinterpret_cast<wchar_t *>(static_cast<char *>(remote) + sizeof(LVITEMW));
        const LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(i);
            item.pszText = remote_text;
            item.cchTextMax = static_cast<int>(TEXT_UNITS);
            SIZE_T moved = 0;
            WriteProcessMemory(process, remote, &item, sizeof(item), &moved);
            const LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                                                reinterpret_cast<LPARAM>(remote));
            std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
            if (length > 0) {
                ReadProcessMemory(process, remote_text, text.data(), text.size() * 2, &moved);
            }
            std::printf("ITEM %s\n", utf8(text).c_str());
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
}

BOOL CALLBACK print_child(HWND child, LPARAM)
{
    if (!IsWindowVisible(child)) {
        return TRUE;
    }
    const std::wstring name = class_of(child);
    if (name == L"SysListView32") {
        print_items(child);
        return TRUE;
    }
    const std::wstring text = text_of(child);
    if (!text.empty()) {
        std::printf("TEXT %s %s\n", utf8(name).c_str(), utf8(text).c_str());
        if (name == L"Button" && SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED) {
            std::printf("CHECKED %s\n", utf8(text).c_str());
        }
    }
    return TRUE;
}

struct Search
{
    std::wstring title;
    std::vector<HWND> found;
};

BOOL CALLBACK find_top_level(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<Search *>(data);
    if (IsWindowVisible(window) && text_of(window).rfind(search->title, 0) == 0) {
        search->found.push_back(window);
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_text_probe TITLE_START\n");
        return 2;
    }
    Search search{argv[1], {}};
    EnumWindows(find_top_level, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.found) {
        std::printf("WINDOW %s\n", utf8(text_of(window)).c_str());
        EnumChildWindows(window, print_child, 0);
    }
    std::fflush(stdout);
    return search.found.empty() ? 1 : 0;
}
