// Values that a background thread hands to a UI object, of which only a few wait for the
// UI thread at once. When the UI thread falls behind, the newest value takes the place of
// the last one waiting, so the UI shows the newest and the queue stays small.
#pragma once

#include "ui_post.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tavro {

template<class T, class V>
class BoundedHandOver : public std::enable_shared_from_this<BoundedHandOver<T, V>>
{
public:
    using Show = std::function<void(T &, const V &)>;

    // Make it on the UI thread, as UiTarget asks; `show` runs there for each value.
    BoundedHandOver(T *target, Show show, std::size_t max_waiting)
        : target_(target)
        , show_(std::move(show))
        , max_waiting_(max_waiting < 1 ? 1 : max_waiting)
    {}

    // From any thread; returns at once.
    void hand_over(V value)
    {
        {
            std::lock_guard lock(mutex_);
            if (waiting_.size() >= max_waiting_) {
                // Its closure is already posted and takes this value in its turn.
                waiting_.back() = std::move(value);
                return;
            }
            waiting_.push_back(std::move(value));
        }
        // One closure per waiting value; each takes the oldest, so values show in order.
        target_.post([self = this->shared_from_this()](T &target) {
            const V value = self->_take();
            self->show_(target, value);
        });
    }

    std::size_t waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_.size();
    }

private:
    V _take()
    {
        std::lock_guard lock(mutex_);
        V value = std::move(waiting_.front());
        waiting_.pop_front();
        return value;
    }

    UiTarget<T> target_;
    Show show_;
    const std::size_t max_waiting_;
    mutable std::mutex mutex_;
    std::deque<V> waiting_;
};

} // namespace tavro
