// The X11 grabber against a real X server: a known picture covering the whole screen is
// grabbed back pixel for pixel, with black wherever the rectangle leaves the screen.
#include "grabber_x11.h"

#include "grab_pattern.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using tavro::BgraImage;
using tavro::CaptureRect;
using tavro::X11Grabber;
using tavro::test::shows_pattern;

namespace {

struct DisplayCloser
{
    void operator()(Display *d) const { XCloseDisplay(d); }
};

// An override-redirect window over the whole screen whose background is the pattern;
// the server paints it, so nothing else can draw over it while it is mapped.
class PatternScreen
{
public:
    PatternScreen()
        : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            throw std::runtime_error("no X display");
        Display *d = display_.get();
        const int screen = DefaultScreen(d);
        width_ = DisplayWidth(d, screen);
        height_ = DisplayHeight(d, screen);
        const Window root = RootWindow(d, screen);
        const auto depth = static_cast<unsigned>(DefaultDepth(d, screen));

        std::vector<std::uint32_t> pixels = tavro::test::pattern_pixels(area());
        XImage *image = XCreateImage(
            d, DefaultVisual(d, screen), depth, ZPixmap, 0, reinterpret_cast<char *>(pixels.data()),
            static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, width_ * 4);
        const Pixmap pixmap = XCreatePixmap(d, root, static_cast<unsigned>(width_),
                                            static_cast<unsigned>(height_), depth);
        GC gc = XCreateGC(d, pixmap, 0, nullptr);
        XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width_),
                  static_cast<unsigned>(height_));
        XFreeGC(d, gc);
        image->data = nullptr;
        XDestroyImage(image);

        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixmap = pixmap;
        window_ =
            XCreateWindow(d, root, 0, 0, static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_), 0, static_cast<int>(depth), InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
        XFreePixmap(d, pixmap);
        XSelectInput(d, window_, ExposureMask);
        XMapRaised(d, window_);
        // The server has painted the background by the time the window is exposed.
        XEvent event;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!XCheckWindowEvent(d, window_, ExposureMask, &event) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        XSync(d, False);
    }
    ~PatternScreen()
    {
        XDestroyWindow(display_.get(), window_);
        XSync(display_.get(), False);
    }

    int width() const { return width_; }
    int height() const { return height_; }
    CaptureRect area() const { return {0, 0, width_, height_}; }

private:
    std::unique_ptr<Display, DisplayCloser> display_;
    Window window_ = 0;
    int width_ = 0;
    int height_ = 0;
};

class X11GrabberTest : public ::testing::TestWithParam<bool>
{
protected:
    static void SetUpTestSuite() { screen_ = std::make_unique<PatternScreen>(); }
    static void TearDownTestSuite() { screen_.reset(); }
    static std::unique_ptr<PatternScreen> screen_;
};
std::unique_ptr<PatternScreen> X11GrabberTest::screen_;

TEST_P(X11GrabberTest, UsesSharedMemoryOnTheLocalServerUnlessForbidden)
{
    X11Grabber grabber(GetParam());
    EXPECT_EQ(grabber.shared_memory(), GetParam());
}

// One grabber through a sequence of sizes, as a run with a changed region would not do
// but a reused segment must survive: growing, shrinking, and the off-screen copy path.
TEST_P(X11GrabberTest, GrabsTheScreenPixelExactWithBlackOffTheScreen)
{
    const int w = screen_->width();
    const int h = screen_->height();
    const std::vector<std::pair<const char *, CaptureRect>> cases = {
        {"inside", {200, 150, 640, 400}},
        {"smallest", {0, 0, 32, 32}},
        {"odd width", {3, 5, 33, 17}},
        {"whole screen", {0, 0, w, h}},
        {"smaller again", {1000, 700, 101, 53}},
        {"off the left and top", {-40, -30, 100, 80}},
        {"off the right and bottom", {w - 50, h - 20, 100, 64}},
        {"negative left, taller than the screen", {-700, 0, 800, h + 100}},
        {"around the whole screen", {-10, -10, w + 20, h + 20}},
        {"wholly off the screen", {w + 10, 0, 32, 32}},
        {"wholly above the screen", {100, -500, 64, 400}},
        {"inside after the copy path", {200, 150, 640, 400}},
    };
    X11Grabber grabber(GetParam());
    for (const auto &[name, rect] : cases) {
        SCOPED_TRACE(name);
        const BgraImage image = grabber.grab(rect);
        EXPECT_TRUE(shows_pattern(image, rect, screen_->area()));
    }
}

TEST_P(X11GrabberTest, RefusesRectanglesOfUnusableSize)
{
    X11Grabber grabber(GetParam());
    for (const CaptureRect rect :
         {CaptureRect{0, 0, 0, 32}, CaptureRect{0, 0, 32, -5}, CaptureRect{0, 0, 40000, 32}}) {
        SCOPED_TRACE(std::to_string(rect.width) + "x" + std::to_string(rect.height));
        EXPECT_THROW(grabber.grab(rect), std::runtime_error);
    }
    // The grabber is still usable afterwards.
    EXPECT_TRUE(shows_pattern(grabber.grab({10, 10, 32, 32}), {10, 10, 32, 32}, screen_->area()));
}

INSTANTIATE_TEST_SUITE_P(Transfer, X11GrabberTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "SharedMemory" : "GetImage";
                         });

TEST(X11GrabberOpen, FailsCleanlyWithoutADisplay)
{
    const char *saved = std::getenv("DISPLAY");
    const std::string display = saved ? saved : "";
    setenv("DISPLAY", ":4095", 1);
    EXPECT_THROW(tavro::open_screen_grabber(), std::runtime_error);
    setenv("DISPLAY", display.c_str(), 1);
}

} // namespace
