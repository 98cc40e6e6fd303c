// A Windows handle that is closed when its owner goes: files, processes, threads, jobs,
// pipes, mutexes. Both "no handle" values (null and INVALID_HANDLE_VALUE) count as none.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tavro {

class WinHandle
{
public:
    explicit WinHandle(HANDLE handle = nullptr)
        : handle_(handle)
    {}
    ~WinHandle() { reset(); }
    WinHandle(WinHandle &&other) noexcept
        : handle_(other.handle_)
    {
        other.handle_ = nullptr;
    }
    WinHandle &operator=(WinHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    WinHandle(const WinHandle &) = delete;
    WinHandle &operator=(const WinHandle &) = delete;

    HANDLE get() const { return handle_; }
    // For the calls that hand a new handle back through a pointer: whatever was held is
    // closed first.
    HANDLE *out()
    {
        reset();
        return &handle_;
    }
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Closes the handle; false when closing failed (for a file written: its last bytes may
    // not have reached the disk).
    bool reset()
    {
        const bool closed = !*this || CloseHandle(handle_) != 0;
        handle_ = nullptr;
        return closed;
    }

private:
    HANDLE handle_;
};

} // namespace tavro
