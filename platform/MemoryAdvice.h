#pragma once

#include <cstddef>

// Tells the system that a large block about to be filled is best backed by
// large pages, so that filling it takes one fault per large page instead of
// one per small page. Only the whole pages inside the block are advised;
// does nothing for small blocks or where the system has no such advice.
void adviseLargePages(void* block, std::size_t bytes);

// A block of whole pages straight from the system, zero-filled and backed
// only as it is touched, and given back to the system whole when released
// (memory the allocator would keep). Null when the system refuses it.
void* allocatePages(std::size_t bytes);
void releasePages(void* block, std::size_t bytes);
