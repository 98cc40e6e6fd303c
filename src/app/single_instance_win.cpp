#include "single_instance.h"

#include "win_handle.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace tavro {

namespace {

constexpr const wchar_t *WINDOW_CLASS = L"TavroCaptureInstance";
// A first program still starting has its lock before its window: a later start looks for
// that long.
constexpr std::chrono::milliseconds LOOK_FOR_FIRST{5000};
constexpr std::chrono::milliseconds LOOK_AGAIN{100};

// The settings folder as a name of the kernel's: no backslash, one text whatever the case.
std::wstring instance_name(const std::filesystem::path &folder)
{
    std::wstring text = folder.lexically_normal().native();
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (wchar_t unit : text) {
        hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211ull;
    }
    wchar_t hex[17];
    swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return std::wstring(L"TAVRO Capture ") + hex;
}

UINT show_message()
{
    static const UINT message = RegisterWindowMessageW(L"TAVRO Capture: show the window");
    return message;
}

} // namespace

struct SingleInstance::Lock
{
    WinHandle mutex;
    bool first = false;
    HWND window = nullptr;
    std::function<void()> show_window;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l)
    {
        if (message == show_message()) {
            auto *lock = reinterpret_cast<Lock *>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (lock && lock->show_window) {
                lock->show_window();
            }
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }

    // A message-only window: the UI thread's event loop (Qt's) hands it its messages, and
    // later starts find it by its class and name.
    void open_window(const std::wstring &name)
    {
        WNDCLASSEXW type{};
        type.cbSize = sizeof(type);
        type.lpfnWndProc = procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = WINDOW_CLASS;
        RegisterClassExW(&type);
        window = CreateWindowExW(0, WINDOW_CLASS, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, type.hInstance, nullptr);
        if (window) {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        }
    }

    bool take(const std::wstring &name)
    {
        mutex = WinHandle(CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str()));
        // Without a mutex at all the program still runs, as it did before this lock.
        return !mutex || GetLastError() != ERROR_ALREADY_EXISTS;
    }

    // Asks the first program for its window; false when none shows within the wait.
    static bool ask_first(const std::wstring &name)
    {
        const auto deadline = std::chrono::steady_clock::now() + LOOK_FOR_FIRST;
        for (;;) {
            if (HWND first = FindWindowExW(HWND_MESSAGE, nullptr, WINDOW_CLASS, name.c_str())) {
                DWORD process = 0;
                GetWindowThreadProcessId(first, &process);
                // This start came from the user, so it may hand the foreground on.
                AllowSetForegroundWindow(process);
                return PostMessageW(first, show_message(), 0, 0) != FALSE;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(LOOK_AGAIN);
        }
    }
};

SingleInstance::SingleInstance(const std::filesystem::path &settings_folder)
    : lock_(std::make_unique<Lock>())
{
    const std::wstring name = instance_name(settings_folder);
    if (!lock_->take(name)) {
        if (Lock::ask_first(name)) {
            return;
        }
        // The first one showed no window in time: it ended meanwhile (its lock went with
        // it, and this start takes it), or it hangs (this one ends; the other stays).
        lock_->mutex.reset();
        if (!lock_->take(name)) {
            return;
        }
    }
    lock_->first = true;
    lock_->open_window(name);
}

SingleInstance::~SingleInstance()
{
    if (lock_->window) {
        DestroyWindow(lock_->window);
    }
}

bool SingleInstance::first() const
{
    return lock_->first;
}

void SingleInstance::on_asked(std::function<void()> show_window)
{
    lock_->show_window = std::move(show_window);
}

} // namespace tavro
