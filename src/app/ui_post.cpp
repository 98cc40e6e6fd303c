#include "ui_post.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tavro {

void post_to_ui(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // A queued call on the application object lands in the UI thread's event queue,
    // which keeps the order of posting across threads.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace tavro
