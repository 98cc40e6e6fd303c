// A Windows handle that is closed when its owner goes: processes, threads, jobs, pipes.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tavro::advisor {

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
    WinHandle(const WinHandle &) = delete;
    WinHandle &operator=(const WinHandle &) = delete;

    HANDLE get() const { return handle_; }
    // For the calls that hand a new handle back through a pointer.
    HANDLE *out() { return &handle_; }
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset()
    {
        if (*this) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

} // namespace tavro::advisor
