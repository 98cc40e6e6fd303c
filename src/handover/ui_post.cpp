#include "ui_post.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVRO_TSAN 1
#endif
#elif defined(__SANITIZE_THREAD__)
#define TAVRO_TSAN 1
#endif

#ifdef TAVRO_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace tavro {

namespace {

// Qt's event queue hands the closure over under locks inside Qt, which ThreadSanitizer
// cannot see when Qt is not built with it; these tell it that everything the posting
// thread wrote into the closure happens before the UI thread runs it.
void handed_over([[maybe_unused]] void *parcel)
{
#ifdef TAVRO_TSAN
    __tsan_release(parcel);
#endif
}

void taken_over([[maybe_unused]] void *parcel)
{
#ifdef TAVRO_TSAN
    __tsan_acquire(parcel);
#endif
}

} // namespace

void post_to(QObject *receiver, std::function<void()> fn)
{
    auto parcel = std::make_shared<std::function<void()>>(std::move(fn));
    handed_over(parcel.get());
    QMetaObject::invokeMethod(
        receiver,
        [parcel] {
            taken_over(parcel.get());
            (*parcel)();
        },
        Qt::QueuedConnection);
}

void post_to_ui(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    // A queued call on the application object lands in the UI thread's event queue,
    // which keeps the order of posting across threads.
    post_to(app, std::move(fn));
}

} // namespace tavro
