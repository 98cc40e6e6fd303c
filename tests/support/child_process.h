// A helper program of a test (a loopback server, a decoder, a certificate maker) in a
// process of its own: its standard output read as lines with a bounded wait, its standard
// input written, and the program ended with the test.
//
// Helper programs are Linux programs, also when the test is a Windows program under Wine.
// Wine gives such a program neither standard handles nor a usable process handle, so on
// Windows it is started through tests/support/child_relay.py, connected over loopback.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::test {

// How helper programs name `path`: under Wine the Linux path of a Windows path, elsewhere
// the path itself.
std::string host_path(const std::filesystem::path &path);

class ChildProcess
{
public:
    // `argv[0]` is the program; it and every path among the arguments are named as
    // `host_path` names them. Standard error goes to `error_file` (a host path) when
    // given, else where the test's own goes. Throws when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string> &argv, const std::string &error_file = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // The next line of its output, without the line end; nothing when no whole line comes
    // within `wait` or the output has ended.
    std::optional<std::string> read_line(std::chrono::milliseconds wait);
    // Whether its output ends (the program closed it or ended) within `wait`; lines not
    // yet read are dropped.
    bool wait_for_end_of_output(std::chrono::milliseconds wait);
    // Sends text to its standard input; false once that is closed.
    bool write(std::string_view text);
    // Ends the program and waits (bounded) until it is gone. Also done on destruction.
    void stop();

private:
    struct Channel;

    bool fill(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<Channel> channel_;
    std::string pending_;
    bool ended_ = false;
};

} // namespace tavro::test
