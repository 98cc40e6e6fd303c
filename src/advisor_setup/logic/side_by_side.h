// Running tasks side by side on a few threads (the compiles of many terminals, some of which
// may hang), and hearing of each on the calling thread as soon as it ends.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace tavro::advisor {

// Runs every task, at most `at_once` of them at a time; `on_done(i)` is called on the
// calling thread for each task i in the order they end. Returns when all have ended. A task
// must not throw.
void run_side_by_side(const std::vector<std::function<void()>> &tasks, int at_once,
                      const std::function<void(std::size_t)> &on_done);

} // namespace tavro::advisor
