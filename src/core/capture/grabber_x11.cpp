#include "grabber_x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tavro {

namespace {

// Bounds the buffers a hand-edited region can ask for (32768 x 32768 x 4 bytes = 4 GiB).
constexpr int MAX_SIDE = 32768;

// Xlib's default handler ends the process; a failed request shows in its return value.
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

struct DisplayCloser
{
    void operator()(Display *d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The pixels belong to a shared segment or a vector, never to the image header.
struct ImageHeaderDeleter
{
    void operator()(XImage *image) const
    {
        image->data = nullptr;
        XDestroyImage(image);
    }
};
using ImagePtr = std::unique_ptr<XImage, ImageHeaderDeleter>;

bool is_bgrx(const XImage &image)
{
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
           image.red_mask == 0xff0000 && image.green_mask == 0xff00 && image.blue_mask == 0xff;
}

// A System V segment attached to us and to the X server. Marked for removal as soon as
// the server holds it, so it cannot outlive the process.
class ShmSegment
{
public:
    ShmSegment(Display *display, std::size_t size)
        : display_(display)
        , size_(size)
    {
        info_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (info_.shmid < 0) {
            return;
        }
        void *address = shmat(info_.shmid, nullptr, 0);
        if (address == reinterpret_cast<void *>(-1)) {
            shmctl(info_.shmid, IPC_RMID, nullptr);
            return;
        }
        info_.shmaddr = static_cast<char *>(address);
        info_.readOnly = False;
        attached_ = XShmAttach(display_, &info_) != 0;
        XSync(display_, False);
        shmctl(info_.shmid, IPC_RMID, nullptr);
    }
    ~ShmSegment()
    {
        if (attached_) {
            XShmDetach(display_, &info_);
            XSync(display_, False);
        }
        if (info_.shmaddr != nullptr) {
            shmdt(info_.shmaddr);
        }
    }
    ShmSegment(const ShmSegment &) = delete;
    ShmSegment &operator=(const ShmSegment &) = delete;

    bool usable() const { return attached_; }
    std::size_t size() const { return size_; }
    XShmSegmentInfo *info() { return &info_; }

private:
    Display *display_;
    std::size_t size_;
    XShmSegmentInfo info_{};
    bool attached_ = false;
};

} // namespace

struct X11Grabber::Impl
{
    DisplayPtr display;
    Window root = 0;
    Visual *visual = nullptr;
    unsigned depth = 0;
    // The screen size, followed through the root window's ConfigureNotify events so a
    // grab costs one round trip to the server.
    long long screen_width = 0;
    long long screen_height = 0;

    void follow_screen_size();

    // Shared memory: one segment for the run, replaced only by a larger one.
    std::unique_ptr<ShmSegment> segment;
    ImagePtr shm_image; // header over the segment, of the last grabbed size

    // A frame assembled here: parts off the screen, or every frame without shared memory.
    std::vector<std::uint8_t> frame;
    ImagePtr frame_image; // header over `frame`, for XGetSubImage

    bool use_shm() const { return segment != nullptr; }

    // The shared image of that size; nullptr when no larger segment can be had, after
    // which every frame is copied over the connection.
    XImage *shm_image_of(int width, int height);
    void prepare_frame(int width, int height);
    bool copy_into_frame(int x, int y, int width, int height, int dest_x, int dest_y);
};

XImage *X11Grabber::Impl::shm_image_of(int width, int height)
{
    if (shm_image && shm_image->width == width && shm_image->height == height) {
        return shm_image.get();
    }
    shm_image.reset();
    const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (segment->size() < bytes) {
        segment.reset();
        auto bigger = std::make_unique<ShmSegment>(display.get(), bytes);
        if (!bigger->usable()) {
            return nullptr;
        }
        segment = std::move(bigger);
    }
    shm_image.reset(XShmCreateImage(display.get(), visual, depth, ZPixmap, segment->info()->shmaddr,
                                    segment->info(), static_cast<unsigned>(width),
                                    static_cast<unsigned>(height)));
    if (!shm_image) {
        throw std::runtime_error("cannot create the shared screen image");
    }
    return shm_image.get();
}

void X11Grabber::Impl::prepare_frame(int width, int height)
{
    const auto stride = static_cast<std::size_t>(width) * 4;
    frame.assign(stride * static_cast<std::size_t>(height), 0);
    if (frame_image && frame_image->width == width && frame_image->height == height &&
        frame_image->data == reinterpret_cast<char *>(frame.data())) {
        return;
    }
    frame_image.reset(XCreateImage(
        display.get(), visual, depth, ZPixmap, 0, reinterpret_cast<char *>(frame.data()),
        static_cast<unsigned>(width), static_cast<unsigned>(height), 32, static_cast<int>(stride)));
    if (!frame_image) {
        throw std::runtime_error("cannot create the screen image");
    }
}

// Takes the size from events already received; reading them needs no round trip.
void X11Grabber::Impl::follow_screen_size()
{
    XEvent event;
    while (XCheckTypedWindowEvent(display.get(), root, ConfigureNotify, &event)) {
        screen_width = event.xconfigure.width;
        screen_height = event.xconfigure.height;
    }
}

// Copies a rectangle of the root window into the frame at (dest_x, dest_y).
bool X11Grabber::Impl::copy_into_frame(int x, int y, int width, int height, int dest_x, int dest_y)
{
    if (XImage *image = use_shm() ? shm_image_of(width, height) : nullptr) {
        if (!XShmGetImage(display.get(), root, image, x, y, AllPlanes)) {
            return false;
        }
        const auto frame_stride = static_cast<std::size_t>(frame_image->bytes_per_line);
        const auto row_bytes = static_cast<std::size_t>(width) * 4;
        for (int row = 0; row < height; ++row) {
            std::memcpy(frame.data() + static_cast<std::size_t>(dest_y + row) * frame_stride +
                            static_cast<std::size_t>(dest_x) * 4,
                        image->data + static_cast<std::size_t>(row) * image->bytes_per_line,
                        row_bytes);
        }
        return true;
    }
    return XGetSubImage(display.get(), root, x, y, static_cast<unsigned>(width),
                        static_cast<unsigned>(height), AllPlanes, ZPixmap, frame_image.get(),
                        dest_x, dest_y) != nullptr;
}

X11Grabber::X11Grabber(bool allow_shared_memory)
    : impl_(std::make_unique<Impl>())
{
    XSetErrorHandler(ignore_x_error);
    impl_->display.reset(XOpenDisplay(nullptr));
    if (!impl_->display) {
        throw std::runtime_error("cannot open the X display");
    }
    Display *display = impl_->display.get();
    const int screen = DefaultScreen(display);
    impl_->root = RootWindow(display, screen);
    impl_->visual = DefaultVisual(display, screen);
    impl_->depth = static_cast<unsigned>(DefaultDepth(display, screen));
    XSelectInput(display, impl_->root, StructureNotifyMask);
    XWindowAttributes root_attributes{};
    if (!XGetWindowAttributes(display, impl_->root, &root_attributes)) {
        throw std::runtime_error("cannot read the screen size");
    }
    impl_->screen_width = root_attributes.width;
    impl_->screen_height = root_attributes.height;

    impl_->prepare_frame(1, 1);
    if (!is_bgrx(*impl_->frame_image)) {
        throw std::runtime_error("the X screen does not use 32-bit BGRX pixels");
    }

    if (allow_shared_memory && XShmQueryExtension(display)) {
        // A remote server has the extension but cannot attach our segment: probe once.
        impl_->segment = std::make_unique<ShmSegment>(display, 4096);
        bool works = impl_->segment->usable();
        if (works) {
            XImage *probe = impl_->shm_image_of(1, 1);
            works = probe != nullptr && is_bgrx(*probe) &&
                    XShmGetImage(display, impl_->root, probe, 0, 0, AllPlanes);
        }
        if (!works) {
            impl_->shm_image.reset();
            impl_->segment.reset();
        }
    }
}

X11Grabber::~X11Grabber() = default;

bool X11Grabber::shared_memory() const
{
    return impl_->use_shm();
}

BgraImage X11Grabber::grab(const CaptureRect &rect)
{
    if (rect.width <= 0 || rect.height <= 0 || rect.width > MAX_SIDE || rect.height > MAX_SIDE) {
        throw std::runtime_error("screen rectangle of unusable size");
    }

    Impl &d = *impl_;
    d.follow_screen_size();
    const long long screen_width = d.screen_width;
    const long long screen_height = d.screen_height;

    // The part of the rectangle that lies on the screen.
    const long long left = rect.left;
    const long long top = rect.top;
    const long long x0 = std::max(left, 0LL);
    const long long y0 = std::max(top, 0LL);
    const long long x1 = std::min(left + rect.width, screen_width);
    const long long y1 = std::min(top + rect.height, screen_height);
    const bool on_screen =
        x0 == left && y0 == top && x1 == left + rect.width && y1 == top + rect.height;

    if (XImage *image =
            on_screen && d.use_shm() ? d.shm_image_of(rect.width, rect.height) : nullptr) {
        if (!XShmGetImage(d.display.get(), d.root, image, rect.left, rect.top, AllPlanes)) {
            throw std::runtime_error("the screen grab failed");
        }
        return {rect.width, rect.height, static_cast<std::size_t>(image->bytes_per_line),
                reinterpret_cast<const std::uint8_t *>(image->data)};
    }

    d.prepare_frame(rect.width, rect.height);
    if (x1 > x0 && y1 > y0 &&
        !d.copy_into_frame(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                           static_cast<int>(y1 - y0), static_cast<int>(x0 - left),
                           static_cast<int>(y0 - top))) {
        throw std::runtime_error("the screen grab failed");
    }
    return {rect.width, rect.height, static_cast<std::size_t>(d.frame_image->bytes_per_line),
            d.frame.data()};
}

std::unique_ptr<ScreenGrabber> open_screen_grabber()
{
    return std::make_unique<X11Grabber>();
}

} // namespace tavro
