// The heartbeat worker of capture runs: while a run lasts it reports the device's presence
// through the run's client at once and then every period. The UI thread begins and ends
// runs; each run's worker reads that state beside it and ends at the first look that
// finds its run over.
#pragma once

#include "api_client.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tavro {

class Heartbeat
{
public:
    explicit Heartbeat(std::chrono::milliseconds period);
    // Ends the run, so no worker goes on.
    ~Heartbeat();
    Heartbeat(const Heartbeat &) = delete;
    Heartbeat &operator=(const Heartbeat &) = delete;

    // A new run with its client; the client is set before the run is running, so a worker
    // that sees it running also sees its client. Returns the run's number.
    std::uint64_t begin(std::shared_ptr<TavroClient> client);
    // The run that begin() numbered is running: its worker starts. Throws
    // std::system_error when no thread can be created.
    void start();
    // Whatever run is on ends; a worker waiting for its next heartbeat ends at once, a
    // heartbeat under way completes.
    void end();

    bool running() const;
    // The client of the current or last run (kept after end()), or nothing.
    std::shared_ptr<TavroClient> client() const;
    // Whether `run` is the run that is on now.
    bool is_current(std::uint64_t run) const;

private:
    // What the UI thread and the workers share. `run` counts the runs begun, so a worker
    // of an earlier run knows it is no longer wanted.
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool running = false;
        std::shared_ptr<TavroClient> client;
        std::uint64_t run = 0;
    };

    static void _hb_loop(std::shared_ptr<State> state, std::uint64_t run,
                         std::chrono::milliseconds period);

    std::chrono::milliseconds period_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace tavro
