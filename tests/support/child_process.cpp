#include "child_process.h"

#include "loopback.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Winsock before windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include "wide_text.h"

#include <random>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tavro::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// How long a program may take to end once asked, before it is killed.
constexpr auto STOP_WAIT = 10s;

// Clamped at both ends: a deadline already passed gives 0, so the wait becomes a mere look, where
// a negative number would make poll() wait forever. The upper bound of one day, 86,400,000 ms,
// fits an int.
int milliseconds_until(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 24 * 3600 * 1000));
}

} // namespace

#ifdef _WIN32

namespace {

// How long the relay may take to start and connect back.
constexpr auto START_WAIT = 60s;
// The relay ends the program after this many seconds, should the test never close the
// connection (a test hanging under a debugger, say).
constexpr int LIFETIME_SECONDS = 1800;

// Wine's own conversions between its drive paths and Linux paths; absent on Windows.
template<class Function> Function wine_function(const char *name)
{
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    return kernel32 ? reinterpret_cast<Function>(
                          reinterpret_cast<void (*)()>(GetProcAddress(kernel32, name)))
                    : nullptr;
}

// The program's path as CreateProcessW takes it.
std::wstring dos_path(const std::string &host)
{
    using ToDos = WCHAR *(CDECL *)(const char *);
    const auto to_dos = wine_function<ToDos>("wine_get_dos_file_name");
    // The function being absent is how plain Windows is told from Wine; the path then needs no
    // conversion.
    if (!to_dos) {
        return widen(host);
    }
    WCHAR *dos = to_dos(host.c_str());
    if (!dos) {
        throw std::runtime_error("no Windows path for " + host);
    }
    std::wstring result(dos);
    // The name was allocated on the process heap, so it is copied and then given back there.
    HeapFree(GetProcessHeap(), 0, dos);
    return result;
}

// One argument of a command line, quoted so that it is split back into exactly itself.
std::wstring quoted(const std::wstring &arg)
{
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote, so \" is written as \\\". Before other characters they are copied as counted.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Sole owner of a Winsock handle; moving leaves INVALID_SOCKET behind, so the handle is closed
// once.
class Socket
{
public:
    explicit Socket(SOCKET s = INVALID_SOCKET)
        : s_(s)
    {}
    ~Socket() { reset(); }
    Socket(Socket &&other) noexcept
        : s_(std::exchange(other.s_, INVALID_SOCKET))
    {}
    Socket &operator=(Socket &&other) noexcept
    {
        reset();
        s_ = std::exchange(other.s_, INVALID_SOCKET);
        return *this;
    }
    SOCKET get() const { return s_; }
    void reset()
    {
        if (s_ != INVALID_SOCKET) {
            closesocket(s_);
            s_ = INVALID_SOCKET;
        }
    }

private:
    SOCKET s_;
};

// Whether `s` has something to read (or a connection to accept) by `deadline`. A wait
// that ends early, without anything ready, is taken up again: under Wine that happens to
// the thread of a window while dialogs come and go.
bool socket_readable(SOCKET s, Clock::time_point deadline)
{
    for (;;) {
        // select() overwrites the set and time passes, so both the set and the timeout are built
        // anew in each round. 2500 ms, for instance, becomes 2 s and 500,000 µs.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        const int milliseconds = milliseconds_until(deadline);
        timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
        const int ready = select(0, &set, nullptr, nullptr, &tv);
        // A connection closed by the other side counts as readable too; the recv() that follows
        // then returns 0.
        if (ready > 0) {
            return true;
        }
        const bool interrupted = ready < 0 && WSAGetLastError() == WSAEINTR;
        if ((ready < 0 && !interrupted) || Clock::now() >= deadline) {
            return false;
        }
    }
}

// The relay's first words on a connection, so that nothing else connecting to the port
// is taken for it.
bool says_token(SOCKET s, const std::string &token, Clock::time_point deadline)
{
    std::string line;
    char c = 0;
    // Read byte by byte so that nothing behind the line end is taken: what follows belongs to the
    // program's output. A peer that sends more than the token's length without a line end is given
    // up after one byte too many.
    while (line.size() <= token.size() && socket_readable(s, deadline) && recv(s, &c, 1, 0) == 1) {
        if (c == '\n') {
            return line == token;
        }
        line += c;
    }
    return false;
}

std::string random_token()
{
    std::random_device random;
    // Four groups of eight hexadecimal digits and the terminating zero.
    char text[33];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", random(), random(), random(), random());
    return text;
}

} // namespace

std::string host_path(const fs::path &path)
{
    using ToUnix = char *(CDECL *)(const WCHAR *);
    const auto to_unix = wine_function<ToUnix>("wine_get_unix_file_name");
    if (!to_unix) {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    }
    // Made absolute first, so that the name does not depend on the directory the helper runs in.
    const std::wstring dos = fs::absolute(path).wstring();
    char *unix_name = to_unix(dos.c_str());
    if (!unix_name) {
        throw std::runtime_error("no Linux path for a Windows path");
    }
    std::string result(unix_name);
    HeapFree(GetProcessHeap(), 0, unix_name);
    return result;
}

struct ChildProcess::Channel
{
    Socket connection;

    Channel(const std::vector<std::string> &argv, const std::string &error_file)
    {
        use_sockets();
        Socket listener(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof addr;
        if (listener.get() == INVALID_SOCKET ||
            bind(listener.get(), reinterpret_cast<sockaddr *>(&addr), size) != 0 ||
            listen(listener.get(), 4) != 0 ||
            getsockname(listener.get(), reinterpret_cast<sockaddr *>(&addr), &size) != 0) {
            throw std::runtime_error("no loopback port for the relay");
        }
        const std::string token = random_token();
        std::wstring command = quoted(dos_path(TAVRO_PYTHON)) + L" -u " +
                               quoted(widen(TAVRO_CHILD_RELAY)) + L" " +
                               std::to_wstring(ntohs(addr.sin_port)) + L" " + widen(token);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &process)) {
            throw std::runtime_error("the relay cannot be started (error " +
                                     std::to_string(GetLastError()) + ")");
        }
        // Under Wine neither handle is of any use for a Linux program; the connection
        // tells when it has gone. Wine then gives no process handle, and what it leaves in
        // the thread handle is no handle of ours: closing that once closed Winsock's own
        // event, and every select after failed with WSAENOTSOCK.
        if (process.hProcess) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }

        const auto deadline = Clock::now() + START_WAIT;
        while (connection.get() == INVALID_SOCKET) {
            if (!socket_readable(listener.get(), deadline)) {
                throw std::runtime_error("the relay did not connect");
            }
            Socket candidate(accept(listener.get(), nullptr, nullptr));
            if (candidate.get() != INVALID_SOCKET && says_token(candidate.get(), token, deadline)) {
                connection = std::move(candidate);
            }
        }
        std::string request = "{\"argv\": [";
        for (std::size_t i = 0; i < argv.size(); ++i) {
            request += (i ? ", " : "") + json_string(argv[i]);
        }
        request += "], \"stderr\": " + (error_file.empty() ? "null" : json_string(error_file)) +
                   ", \"lifetime\": " + std::to_string(LIFETIME_SECONDS) + "}\n";
        if (!send_all(request)) {
            throw std::runtime_error("the relay went away");
        }
    }

    bool wait_readable(Clock::time_point deadline) const
    {
        return socket_readable(connection.get(), deadline);
    }
    long receive(char *buffer, std::size_t size)
    {
        return recv(connection.get(), buffer, static_cast<int>(size), 0);
    }
    bool send_all(std::string_view text)
    {
        // send() may take just part of the text, so the rest is offered again until none is left.
        while (!text.empty()) {
            const int n = send(connection.get(), text.data(), static_cast<int>(text.size()), 0);
            if (n <= 0) {
                return false;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The relay ends the program when our side closes, and closes its side once the
    // program is gone.
    void stop()
    {
        // Only the sending half is closed; the receiving half is still needed to notice the relay
        // closing its side.
        shutdown(connection.get(), SD_SEND);
        const auto deadline = Clock::now() + STOP_WAIT;
        char buffer[4096];
        // Output still on its way is read and thrown away until the connection ends or STOP_WAIT
        // is over.
        while (wait_readable(deadline) && receive(buffer, sizeof buffer) > 0) {
        }
        connection.reset();
    }
};

#else

std::string host_path(const fs::path &path)
{
    return path.string();
}

struct ChildProcess::Channel
{
    // -1 while there is no child to signal or to collect.
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;

    // Socket pairs rather than pipes: writing to a program that has gone then fails
    // instead of raising SIGPIPE in the test.
    Channel(const std::vector<std::string> &argv, const std::string &error_file)
    {
        int in[2];
        int out[2];
        // Close-on-exec keeps the test's own ends out of the child. Otherwise the child would hold
        // the far end of its own input and never see it end.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
            throw std::runtime_error("no socket pair");
        }
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) {
            close(in[0]);
            close(in[1]);
            throw std::runtime_error("no socket pair");
        }
        to_child = in[0];
        from_child = out[0];
        // posix_spawn() wants mutable, null-terminated strings. The pointers lead into args, which
        // therefore must not change before the call.
        std::vector<std::string> args = argv;
        std::vector<char *> pointers;
        for (std::string &a : args) {
            pointers.push_back(a.data());
        }
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates do not carry the close-on-exec flag, so they stay open in the new program
        // as its standard input and output.
        posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (!error_file.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        const int spawned =
            posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copies now. Were out[1] left open here, the output would never
        // appear to end, even with the program gone.
        close(in[1]);
        close(out[1]);
        if (spawned != 0) {
            // A failed spawn leaves pid unspecified. The descriptors are closed by hand because
            // they are plain integers and Channel has no destructor to do it.
            pid = -1;
            close_channels();
            throw std::runtime_error("cannot start " + argv.at(0));
        }
    }

    bool wait_readable(Clock::time_point deadline) const
    {
        pollfd p{from_child, POLLIN, 0};
        // A hang-up also makes poll() return a positive count, so the end of the output reaches
        // receive() as 0 bytes.
        return poll(&p, 1, milliseconds_until(deadline)) > 0;
    }
    long receive(char *buffer, std::size_t size) { return read(from_child, buffer, size); }
    bool send_all(std::string_view text)
    {
        while (!text.empty()) {
            // This flag is what turns SIGPIPE into an error return, and send() takes it on sockets
            // only.
            const ssize_t n = send(to_child, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Marks each descriptor as closed, so that calling it again does nothing.
    void close_channels()
    {
        for (int *fd : {&to_child, &from_child}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
    }

    void stop()
    {
        close_channels();
        // kill() with -1 would signal every process the test may signal, so this check must come
        // before it.
        if (pid <= 0) {
            return;
        }
        kill(pid, SIGTERM);
        const auto deadline = Clock::now() + STOP_WAIT;
        // waitpid() returns 0 while the child still runs; once it has ended, the same call
        // collects it. Until then its process id cannot be reused, so the signals reach the right
        // process.
        while (waitpid(pid, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid, SIGKILL);
                // SIGKILL cannot be caught or ignored, so this wait needs no deadline.
                waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid = -1;
    }
};

#endif

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::string &error_file)
    : channel_(std::make_unique<Channel>(argv, error_file))
{}

ChildProcess::~ChildProcess()
{
    stop();
}

// Buffered lines come first, even with a wait of zero or after the output has ended. With "ab\ncd"
// pending it returns "ab" and keeps "cd". An incomplete line stays in pending_ when time runs out,
// and the next call continues it.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (!fill(deadline)) {
            return std::nullopt;
        }
    }
}

bool ChildProcess::wait_for_end_of_output(std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    while (!ended_) {
        // Emptied in each round, so a talkative program does not fill memory during the wait.
        pending_.clear();
        if (!fill(deadline)) {
            // fill() fails both on a timeout and at the end of the output; ended_ tells which it
            // was.
            return ended_;
        }
    }
    return true;
}

bool ChildProcess::write(std::string_view text)
{
    return channel_ && channel_->send_all(text);
}

// May be called repeatedly: without a channel only the flag is set. Afterwards write() returns
// false and read_line() gives out just what was buffered.
void ChildProcess::stop()
{
    if (channel_) {
        channel_->stop();
        channel_.reset();
    }
    ended_ = true;
}

// Reads what has come by `deadline`; false when nothing came or the output has ended.
bool ChildProcess::fill(Clock::time_point deadline)
{
    if (ended_ || !channel_ || !channel_->wait_readable(deadline)) {
        return false;
    }
    char buffer[4096];
    const long n = channel_->receive(buffer, sizeof buffer);
    // 0 is an orderly end and a negative count an error; both end the output for good.
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

} // namespace tavro::test
