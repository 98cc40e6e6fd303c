// The capture thread of one capture run: grab the locked rectangle, encode it as PNG,
// upload it, hand BUY/SELL/HOLD to the terminal and report every cycle to the owner.
#pragma once

#include "api_client.h"
#include "screen_grabber.h"
#include "settings_table.h"
#include "signal_info_file.h"
#include "value.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tavro {

class PngEncoder;

// What the loop hands to its owner for every cycle.
struct CaptureResult
{
    int http = 0; // 0 when no reply was obtained or the cycle failed
    Value body;   // the reply body, {} when blank, or {"error": text} for a failed cycle
    std::int64_t frames = 0;
    std::int64_t uploads_ok = 0;
};

// Set once, never cleared; a timed wait on it ends as soon as it is set.
class StopEvent
{
public:
    void set();
    bool is_set() const;
    // Waits up to `seconds` (any length, infinity included); true when the event is set.
    bool wait_for(double seconds);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// Test seams. The program uses the defaults: the steady clock with a real wait on the
// stop event, the settings' floor of the interval and 0.2 seconds between cycles, the
// platform's grabber and signal file.
struct CaptureOptions
{
    // Seconds with a fraction, never set back. Empty: the steady clock.
    std::function<double()> now;
    // The pacing wait on the stop event; returns whether it is set. Empty: a real wait.
    std::function<bool(StopEvent &, double seconds)> wait;
    double interval_floor = static_cast<double>(settings::INTERVAL_SEC.floor);
    double pause_floor = 0.2;
    // Empty: open_screen_grabber().
    std::function<std::unique_ptr<ScreenGrabber>()> open_grabber;
    // Empty: the signal file, through the run's SignalWriter.
    std::function<void(const std::string &signal)> write_signal;
    // Called just before each write_signal. Empty: the info file, through the same writer.
    std::function<void(const SignalInfo &info)> write_signal_info;
};

class CaptureLoop : public std::enable_shared_from_this<CaptureLoop>
{
public:
    using ResultCallback = std::function<void(const CaptureResult &)>;
    // Called on the capture thread when the run ends on its own (the grabber cannot be
    // opened, a region member cannot be converted, the callback fails while reporting a
    // failure). Never called once stop() has been called.
    using EndCallback = std::function<void(const std::string &reason)>;

    // Touches neither the screen nor the network. Hold the loop in a std::shared_ptr:
    // start() shares ownership with the thread.
    CaptureLoop(
        std::shared_ptr<TavroClient> api_client, Value region,
        double interval_sec = static_cast<double>(settings::blank_seconds(settings::INTERVAL_SEC)),
        ResultCallback on_result = {}, EndCallback on_end = {}, CaptureOptions options = {});
    CaptureLoop(const CaptureLoop &) = delete;
    CaptureLoop &operator=(const CaptureLoop &) = delete;

    // Begins the detached capture thread, which holds the loop (and so the client) until
    // it ends. Only the first call starts a thread. Throws std::system_error when no
    // thread can be created.
    void start();
    // Sets the stop event and returns at once; a cycle in progress still reports.
    void stop();
    // The body of the capture thread; tests may call it directly.
    void run();

    double interval_sec() const { return interval_sec_; }
    std::int64_t frames() const { return frames_; }
    std::int64_t uploads_ok() const { return uploads_ok_; }

private:
    // The capture rectangle as derived from the region record, before the grab bounds.
    struct Monitor
    {
        std::int64_t left = 0;
        std::int64_t top = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
    };

    Monitor _monitor() const;
    void _run();
    void _cycle(ScreenGrabber &grabber, PngEncoder &encoder, const Monitor &monitor);
    void _report_failure(const std::string &message);
    void _end(const std::string &reason);

    std::shared_ptr<TavroClient> api_client_;
    const Value region_;
    double interval_sec_;
    ResultCallback on_result_;
    EndCallback on_end_;
    CaptureOptions options_;
    StopEvent stop_;
    std::atomic<bool> started_{false};
    std::atomic<std::int64_t> frames_{0};
    std::atomic<std::int64_t> uploads_ok_{0};
    std::uint64_t signal_writes_ = 0; // the info file's seq
};

} // namespace tavro
