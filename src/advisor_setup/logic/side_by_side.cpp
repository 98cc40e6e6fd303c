#include "side_by_side.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tavro::advisor {

void run_side_by_side(const std::vector<std::function<void()>> &tasks, int at_once,
                      const std::function<void(std::size_t)> &on_done)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;
    std::deque<std::size_t> finished;
    const auto work = [&] {
        for (;;) {
            std::size_t task = 0;
            {
                const std::lock_guard lock(mutex);
                if (next == tasks.size()) {
                    return;
                }
                task = next++;
            }
            tasks[task]();
            {
                const std::lock_guard lock(mutex);
                finished.push_back(task);
            }
            changed.notify_all();
        }
    };
    const int threads =
        std::clamp(at_once, 1, static_cast<int>(std::max<std::size_t>(tasks.size(), 1)));
    std::vector<std::thread> workers;
    for (int i = 0; i < threads && !tasks.empty(); ++i) {
        workers.emplace_back(work);
    }
    std::unique_lock lock(mutex);
    for (std::size_t reported = 0; reported < tasks.size();) {
        changed.wait(lock, [&] { return !finished.empty(); });
        while (!finished.empty()) {
            const std::size_t task = finished.front();
            finished.pop_front();
            ++reported;
            lock.unlock();
            if (on_done) {
                on_done(task);
            }
            lock.lock();
        }
    }
    lock.unlock();
    for (std::thread &worker : workers) {
        worker.join();
    }
}

} // namespace tavro::advisor
