// Linked into the ThreadSanitizer build of the suites that start processes with QProcess.
// Clang 14's ThreadSanitizer intercepts clone() and fails its own internal check on the
// vfork-style clone that Qt uses to start a child (the whole test process aborts). This
// strong definition takes the place of the runtime's weak interceptor and hands the call
// straight to the C library: the child shares the parent's memory only until it execs,
// while the parent waits, so nothing is hidden that the sanitizer could have judged.
#include <dlfcn.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    using CloneFn = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto libc_clone = reinterpret_cast<CloneFn>(dlsym(RTLD_NEXT, "clone"));
    va_list rest;
    va_start(rest, arg);
    void *parent_tid = va_arg(rest, void *);
    void *tls = va_arg(rest, void *);
    void *child_tid = va_arg(rest, void *);
    va_end(rest);
    return libc_clone(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
