#include "memory_return.h"

// Any C library header tells which C library this is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavro {

void return_large_blocks_at_once()
{
#if defined(__GLIBC__)
    constexpr int LARGE_BLOCK_BYTES = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK_BYTES);
#endif
}

void return_free_memory()
{
#if defined(__GLIBC__)
    // A trim hands back free pages one system call at a time, each making every CPU that
    // runs one of our threads drop its address cache, and the next capture cycle faults
    // them in again: after an ordinary reply there is little free, and it is left.
    constexpr std::size_t WORTH_RETURNING = 1024 * 1024;
    if (mallinfo2().fordblks >= WORTH_RETURNING) {
        malloc_trim(0);
    }
#endif
}

} // namespace tavro
