// Handing work from one thread to another through Qt event loops, mostly to the UI thread.
#pragma once

#include <QPointer>

#include <functional>
#include <utility>

namespace tavro {

// Runs `fn` on the thread of `receiver` once its event loop is free, as a queued call;
// calls posted from one thread run in the order of posting.
void post_to(QObject *receiver, std::function<void()> fn);

// Runs `fn` on the UI thread once its event loop is free. Closures run in the order in
// which they were posted, from any thread; without an application they are dropped.
void post_to_ui(std::function<void()> fn);

// A handle on a UI object that background threads may keep and copy: made on the UI
// thread, it posts closures that run only while the object still exists, so results
// that arrive after the window is gone are dropped without touching freed memory.
template<class T> class UiTarget
{
public:
    explicit UiTarget(T *target)
        : target_(target)
    {}

    void post(std::function<void(T &)> fn) const
    {
        post_to_ui([target = target_, fn = std::move(fn)] {
            if (T *t = target.data()) {
                fn(*t);
            }
        });
    }

private:
    QPointer<T> target_;
};

} // namespace tavro
