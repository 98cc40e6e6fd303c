// The GDI grabber against the real screen: a topmost window over the whole virtual
// desktop paints a known picture, which is grabbed back pixel for pixel, with black
// wherever the rectangle leaves the desktop.
#include "screen_grabber.h"

#include "grab_pattern.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using tavro::BgraImage;
using tavro::CaptureRect;
using tavro::test::shows_pattern;

namespace {

// The bounding rectangle of all monitors, in screen coordinates. Left and top are negative when a
// monitor sits left of or above the primary one, so the tests place their rectangles relative to
// them and not to zero.
CaptureRect virtual_desktop()
{
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// A borderless topmost window over the whole desktop that paints the pattern.
class PatternWindow
{
public:
    explicit PatternWindow(const CaptureRect &desk)
        : desk_(desk)
        , pixels_(tavro::test::pattern_pixels(desk))
    {
        // A class name can be registered once per module, so a second live PatternWindow would
        // fail here.
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &PatternWindow::procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = CLASS_NAME;
        if (!RegisterClassExW(&wc))
            throw std::runtime_error("RegisterClassExW failed");
        // `this` comes back to procedure() in WM_NCCREATE. Messages already arrive during this
        // call, while window_ is still null, so procedure() works from its hwnd argument.
        window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, CLASS_NAME, L"pattern",
                                  WS_POPUP, desk.left, desk.top, desk.width, desk.height, nullptr,
                                  nullptr, wc.hInstance, this);
        if (window_ == nullptr) {
            // The destructor does not run when a constructor throws, so the class is unregistered
            // here.
            UnregisterClassW(CLASS_NAME, wc.hInstance);
            throw std::runtime_error("CreateWindowExW failed");
        }
        ShowWindow(window_, SW_SHOW);
        // Sends WM_PAINT straight to procedure() if a repaint is due, without waiting for pump().
        UpdateWindow(window_);
    }
    ~PatternWindow()
    {
        // The window goes first: a class cannot be unregistered while one of its windows exists.
        DestroyWindow(window_);
        pump();
        UnregisterClassW(CLASS_NAME, GetModuleHandleW(nullptr));
    }
    PatternWindow(const PatternWindow &) = delete;
    PatternWindow &operator=(const PatternWindow &) = delete;

    // Handles what is queued and returns without waiting. It sees messages of the calling thread
    // only, so it must run on the thread that created the window.
    static void pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

private:
    static constexpr const wchar_t *CLASS_NAME = L"TavroGrabberTestPattern";

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // Messages sent before WM_NCCREATE find a null pointer and get the default handling. This
        // one also goes on to DefWindowProcW, whose result lets the creation continue.
        if (message == WM_NCCREATE) {
            const auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto *self = reinterpret_cast<PatternWindow *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr && message == WM_ERASEBKGND)
            return 1;
        if (self != nullptr && message == WM_PAINT) {
            PAINTSTRUCT ps;
            // BeginPaint marks the window as painted. Without it WM_PAINT would keep coming and
            // pump() would not end.
            HDC dc = BeginPaint(hwnd, &ps);
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(info.bmiHeader);
            info.bmiHeader.biWidth = self->desk_.width;
            // A negative height means rows run top to bottom, so pixels_ starts at the top left
            // corner.
            info.bmiHeader.biHeight = -self->desk_.height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(self->desk_.width),
                              static_cast<DWORD>(self->desk_.height), 0, 0, 0,
                              static_cast<UINT>(self->desk_.height), self->pixels_.data(), &info,
                              DIB_RGB_COLORS);
            EndPaint(hwnd, &ps);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    // desk_ and pixels_ are ready before the constructor body creates the window, which may paint
    // at once.
    CaptureRect desk_;
    std::vector<std::uint32_t> pixels_;
    HWND window_ = nullptr;
};

class GdiGrabber : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        desk_ = virtual_desktop();
        window_ = std::make_unique<PatternWindow>(desk_);
        // The window reaches the screen a little after it is shown.
        auto grabber = tavro::open_screen_grabber();
        const CaptureRect whole{desk_.left, desk_.top, desk_.width, desk_.height};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Grabs at least once, then about every 100 ms until the whole desktop matches. After 20
        // seconds setup ends without a failure of its own, and the tests make their own
        // comparisons.
        do {
            PatternWindow::pump();
            if (shows_pattern(grabber->grab(whole), whole, desk_))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
    }
    // Destroys the window when the suite ends, not during static destruction.
    static void TearDownTestSuite() { window_.reset(); }

    static CaptureRect desk_;
    static std::unique_ptr<PatternWindow> window_;
};
CaptureRect GdiGrabber::desk_{};
std::unique_ptr<PatternWindow> GdiGrabber::window_;

// One grabber through a sequence of sizes: the bitmap grows, is reused for smaller
// frames, and parts off the desktop come back black.
TEST_F(GdiGrabber, GrabsTheDesktopPixelExactWithBlackOffIt)
{
    const int l = desk_.left;
    const int t = desk_.top;
    const int w = desk_.width;
    const int h = desk_.height;
    // Off the left and top, 100x80 starting at l - 40, t - 30 has 40 black columns and 30 black
    // rows, leaving 60x50 of pattern. The -700 is an absolute coordinate: with l = 0, 100 of the
    // 800 columns show the pattern.
    const std::vector<std::pair<const char *, CaptureRect>> cases = {
        {"inside", {l + 200, t + 150, 640, 400}},
        {"smallest", {l, t, 32, 32}},
        {"odd width", {l + 3, t + 5, 33, 17}},
        {"whole desktop", {l, t, w, h}},
        {"smaller again", {l + 1000, t + 700, 101, 53}},
        {"off the left and top", {l - 40, t - 30, 100, 80}},
        {"off the right and bottom", {l + w - 50, t + h - 20, 100, 64}},
        {"negative left, taller than the desktop", {-700, t, 800, h + 100}},
        {"around the whole desktop", {l - 10, t - 10, w + 20, h + 20}},
        {"wholly off the desktop", {l + w + 10, t, 32, 32}},
        {"inside after black", {l + 200, t + 150, 640, 400}},
    };
    auto grabber = tavro::open_screen_grabber();
    for (const auto &[name, rect] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(shows_pattern(grabber->grab(rect), rect, desk_));
    }
}

TEST_F(GdiGrabber, RefusesRectanglesOfUnusableSize)
{
    auto grabber = tavro::open_screen_grabber();
    for (const CaptureRect rect :
         {CaptureRect{0, 0, 0, 32}, CaptureRect{0, 0, 32, -5}, CaptureRect{0, 0, 40000, 32}}) {
        SCOPED_TRACE(std::to_string(rect.width) + "x" + std::to_string(rect.height));
        EXPECT_THROW(grabber->grab(rect), std::runtime_error);
    }
    // The same grabber must still deliver a correct picture after three refusals.
    const CaptureRect small{desk_.left + 10, desk_.top + 10, 32, 32};
    EXPECT_TRUE(shows_pattern(grabber->grab(small), small, desk_));
}

} // namespace
