#include "loopback.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace tavro::test {

namespace {

#ifdef _WIN32
using Handle = SOCKET;
const Handle NO_SOCKET = INVALID_SOCKET;
void close_socket(Handle s)
{
    closesocket(s);
}

class WinsockSession
{
public:
    WinsockSession()
    {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            throw std::runtime_error("Winsock cannot be started");
        }
    }
    ~WinsockSession() { WSACleanup(); }
    WinsockSession(const WinsockSession &) = delete;
    WinsockSession &operator=(const WinsockSession &) = delete;
};
#else
using Handle = int;
const Handle NO_SOCKET = -1;
void close_socket(Handle s)
{
    close(s);
}
#endif

class Socket
{
public:
    Socket()
        : handle_(::socket(AF_INET, SOCK_STREAM, 0))
    {}
    ~Socket()
    {
        if (handle_ != NO_SOCKET) {
            close_socket(handle_);
        }
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    Handle get() const { return handle_; }
    // Leaves the socket open for the rest of the process.
    void keep_open() { handle_ = NO_SOCKET; }

private:
    Handle handle_;
};

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<unsigned short>(port));
    return addr;
}

// Binds `s` to a free loopback port and says which; 0 on failure.
int bind_any_port(const Socket &s)
{
    sockaddr_in addr = loopback(0);
    socklen_t size = sizeof addr;
    // Port 0 asks the system for a free port, and getsockname() reads back which one it gave.
    if (s.get() == NO_SOCKET || ::bind(s.get(), reinterpret_cast<sockaddr *>(&addr), size) != 0 ||
        ::getsockname(s.get(), reinterpret_cast<sockaddr *>(&addr), &size) != 0) {
        return 0;
    }
    return ntohs(addr.sin_port);
}

} // namespace

void use_sockets()
{
#ifdef _WIN32
    // Started on the first call and cleaned up at process exit; later calls cost nothing.
    static const WinsockSession session;
#endif
}

int unused_port()
{
    use_sockets();
    const Socket s;
    // The socket closes on return, so the number is free again but not reserved.
    return bind_any_port(s);
}

int open_silent_port()
{
    use_sockets();
    Socket s;
    const int port = bind_any_port(s);
    // The system completes connections into the backlog by itself; as nobody calls accept(),
    // clients connect and then hear nothing.
    if (port == 0 || ::listen(s.get(), 16) != 0) {
        return 0;
    }
    s.keep_open();
    return port;
}

void wait_for_an_answer(int port, const std::function<void()> &connected)
{
    use_sockets();
    const Socket s;
    const sockaddr_in addr = loopback(port);
    ::connect(s.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    // Runs before the blocking read, so the caller can act while this thread waits for a byte or
    // for the connection to close.
    connected();
    char byte = 0;
    ::recv(s.get(), &byte, 1, 0);
}

} // namespace tavro::test
