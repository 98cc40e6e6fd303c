// Giving memory that large replies took back to the system once they are gone.
#pragma once

namespace tavro {

// Makes every block of a megabyte or more a mapping of its own, returned to the system
// when it is freed. glibc otherwise raises that threshold after the first such block is
// freed, and a reply buffer freed at the top of a worker thread's heap then stays resident.
// Called once, at the program's network set-up (http_global_init); does nothing where the
// C library is not glibc.
void return_large_blocks_at_once();

// Hands the allocator's free pages back to the system where the C library keeps them
// (glibc keeps what worker threads' arenas freed) once a megabyte or more lies free;
// does nothing elsewhere.
void return_free_memory();

} // namespace tavro
