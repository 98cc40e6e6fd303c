// Giving memory that large replies took back to the system once they are gone.
#pragma once

namespace tavro {

// Hands the allocator's free pages back to the system where the C library keeps them
// (glibc keeps what worker threads' arenas freed); does nothing elsewhere. Cheap when
// little is free.
void return_free_memory();

} // namespace tavro
