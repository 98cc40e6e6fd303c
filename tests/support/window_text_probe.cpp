// window_text_probe TITLE_START
// Run by the end-to-end tests under Wine, whose windows are not on the accessibility bus:
// prints, in UTF-8, what the visible top-level windows whose title starts with TITLE_START
// (an installer's pages add to it; its message boxes carry it)
// show: "WINDOW <title>" for each, "TEXT <class> <text>" for each child window with a text
// (labels, buttons, the installer's pages), "CHECKED <text>" for a ticked check box, and
// "ITEM <text>" for each item of a list view (the installer's details), read from the
// other process's memory. After each label's TEXT line, "FITS" or "CLIPPED" and the size
// its text needs against the label's ("CLIPPED 300x112 in 292x97"): the text word-wrapped
// in the program's dialog font, as the label draws it, so a text that holds what a test
// looks for may still hide it from the user ("UNMEASURED" when that font cannot be made).
// Another process's font handle cannot be read, so a label in a font of its own (a page's
// bold title) is measured in the dialog font too. Exit status 1 when no such window shows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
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

// The font a program's dialogs are made with, made as the dialog manager makes it from the
// first dialog resource that names one (DS_SETFONT): the font of each label that was not
// given one of its own. Another process's font handle cannot be read; its resources can.
class DialogFont
{
public:
    explicit DialogFont(HWND window)
    {
        DWORD process_id = 0;
        GetWindowThreadProcessId(window, &process_id);
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
        if (!process) {
            return;
        }
        std::wstring path(32768, L'\0');
        DWORD size = static_cast<DWORD>(path.size());
        const BOOL named = QueryFullProcessImageNameW(process, 0, path.data(), &size);
        CloseHandle(process);
        if (!named) {
            return;
        }
        path.resize(size);
        HMODULE image = LoadLibraryExW(path.c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!image) {
            return;
        }
        EnumResourceNamesW(image, MAKEINTRESOURCEW(5) /* RT_DIALOG */, take_first_font,
                           reinterpret_cast<LONG_PTR>(this));
        FreeLibrary(image);
    }
    ~DialogFont()
    {
        if (font_) {
            DeleteObject(font_);
        }
    }
    DialogFont(const DialogFont &) = delete;
    DialogFont &operator=(const DialogFont &) = delete;

    HFONT font() const { return font_; }

private:
    // Reads a DLGTEMPLATE or DLGTEMPLATEEX up to its font; false past its end.
    struct Reader
    {
        const BYTE *at;
        const BYTE *end;
        bool take(void *out, std::size_t size)
        {
            if (static_cast<std::size_t>(end - at) < size) {
                return false;
            }
            std::memcpy(out, at, size);
            at += size;
            return true;
        }
        bool skip(std::size_t size)
        {
            return static_cast<std::size_t>(end - at) >= size && (at += size);
        }
        bool text(std::wstring *out)
        {
            for (WORD unit = 0; take(&unit, 2);) {
                if (unit == 0) {
                    return true;
                }
                if (out) {
                    out->push_back(static_cast<wchar_t>(unit));
                }
            }
            return false;
        }
        // A menu or class: none, an ordinal, or a name.
        bool name_or_ordinal()
        {
            WORD first = 0;
            if (!take(&first, 2)) {
                return false;
            }
            if (first == 0) {
                return true;
            }
            if (first == 0xffff) {
                return skip(2);
            }
            return text(nullptr);
        }
    };

    static BOOL CALLBACK take_first_font(HMODULE image, LPCWSTR type, LPWSTR name, LONG_PTR self)
    {
        HRSRC found = FindResourceW(image, name, type);
        HGLOBAL loaded = found ? LoadResource(image, found) : nullptr;
        const auto *data = loaded ? static_cast<const BYTE *>(LockResource(loaded)) : nullptr;
        if (!data) {
            return TRUE;
        }
        Reader reader{data, data + SizeofResource(image, found)};
        WORD version = 0, signature = 0;
        DWORD style = 0;
        const bool extended = reader.take(&version, 2) && reader.take(&signature, 2) &&
                              version == 1 && signature == 0xffff;
        reader.at = data;
        const bool head = extended ? reader.skip(12) && reader.take(&style, 4)
                                   : reader.take(&style, 4) && reader.skip(4);
        WORD points = 0, weight = FW_NORMAL;
        BYTE italic = 0, charset = 0;
        std::wstring face;
        if (!head || !reader.skip(10) || !reader.name_or_ordinal() || !reader.name_or_ordinal() ||
            !reader.text(nullptr) || !(style & DS_SETFONT) || !reader.take(&points, 2) ||
            (extended &&
             !(reader.take(&weight, 2) && reader.take(&italic, 1) && reader.take(&charset, 1))) ||
            !reader.text(&face)) {
            return TRUE;
        }
        HDC screen = GetDC(nullptr);
        const int pixels = MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
        ReleaseDC(nullptr, screen);
        reinterpret_cast<DialogFont *>(self)->font_ =
            CreateFontW(-pixels, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                        PROOF_QUALITY, FF_DONTCARE, face.c_str());
        return FALSE;
    }

    HFONT font_ = nullptr;
};

// What a static control (SS_LEFT, the installer's labels) shows of its text: all of it
// only when the text, broken into lines between words in the dialog font, is no wider
// and no taller than the label; the control clips the rest.
void print_fit(HWND label, const std::wstring &text, HFONT dialog_font)
{
    if (!dialog_font) {
        std::printf("UNMEASURED the dialog font could not be made\n");
        return;
    }
    RECT client{};
    GetClientRect(label, &client);
    HDC screen = GetDC(nullptr);
    HGDIOBJ before = SelectObject(screen, dialog_font);
    UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_LEFT;
    if (GetWindowLongW(label, GWL_STYLE) & SS_NOPREFIX) {
        format |= DT_NOPREFIX;
    }
    RECT needed{0, 0, client.right, 0};
    DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &needed, format);
    SelectObject(screen, before);
    ReleaseDC(nullptr, screen);
    const bool fits = needed.right <= client.right && needed.bottom <= client.bottom;
    std::printf("%s %ldx%ld in %ldx%ld\n", fits ? "FITS" : "CLIPPED", needed.right, needed.bottom,
                client.right, client.bottom);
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

BOOL CALLBACK print_child(HWND child, LPARAM dialog_font)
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
        if (name == L"Static") {
            print_fit(child, text, reinterpret_cast<HFONT>(dialog_font));
        }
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
    // Sizes in the screen's own pixels, as the installer (DPI-aware) lays out its pages.
    SetProcessDPIAware();
    Search search{argv[1], {}};
    EnumWindows(find_top_level, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.found) {
        std::printf("WINDOW %s\n", utf8(text_of(window)).c_str());
        const DialogFont dialog_font(window);
        EnumChildWindows(window, print_child, reinterpret_cast<LPARAM>(dialog_font.font()));
    }
    std::fflush(stdout);
    return search.found.empty() ? 1 : 0;
}
