#include "heartbeat.h"

#include "memory_return.h"

#include <thread>
#include <utility>

namespace tavro {

Heartbeat::Heartbeat(std::chrono::milliseconds period)
    : period_(period)
{}

Heartbeat::~Heartbeat()
{
    end();
}

std::uint64_t Heartbeat::begin(std::shared_ptr<TavroClient> client)
{
    std::uint64_t run = 0;
    {
        std::lock_guard lock(state_->mutex);
        state_->client = std::move(client);
        run = ++state_->run;
    }
    state_->changed.notify_all();
    return run;
}

void Heartbeat::start()
{
    std::uint64_t run = 0;
    {
        std::lock_guard lock(state_->mutex);
        state_->running = true;
        run = state_->run;
    }
    std::thread(_hb_loop, state_, run, period_).detach();
}

void Heartbeat::end()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->running = false;
    }
    state_->changed.notify_all();
}

bool Heartbeat::running() const
{
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

std::shared_ptr<TavroClient> Heartbeat::client() const
{
    std::lock_guard lock(state_->mutex);
    return state_->client;
}

bool Heartbeat::is_current(std::uint64_t run) const
{
    std::lock_guard lock(state_->mutex);
    return run == state_->run && state_->running;
}

void Heartbeat::_hb_loop(std::shared_ptr<State> state, std::uint64_t run,
                         std::chrono::milliseconds period)
{
    for (;;) {
        std::shared_ptr<TavroClient> client;
        {
            std::lock_guard lock(state->mutex);
            if (!state->running || !state->client || state->run != run) {
                return;
            }
            client = state->client;
        }
        try {
            client->heartbeat();
        } catch (...) {
            // The reply is not looked at; neither is a failure.
        }
        client.reset();
        return_free_memory();
        std::unique_lock lock(state->mutex);
        state->changed.wait_for(lock, period, [&] { return !state->running || state->run != run; });
    }
}

} // namespace tavro
