// A POSIX file descriptor that is closed when its owner goes; a negative one counts as
// none. The counterpart of WinHandle.
#pragma once

#include <unistd.h>

namespace tavro {

class FdHandle
{
public:
    explicit FdHandle(int fd = -1)
        : fd_(fd)
    {}
    ~FdHandle() { reset(); }
    FdHandle(const FdHandle &) = delete;
    FdHandle &operator=(const FdHandle &) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes the descriptor; false when closing failed (for a file written: its last bytes
    // may not have reached the disk).
    bool reset()
    {
        const bool closed = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

private:
    int fd_;
};

} // namespace tavro
