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

// A block for a large buffer that changes size where it stands: whole pages
// from the system, zero-filled and backed only as they are touched, advised
// for large pages as a whole. (Advice given to a part of a block splits the
// system's record of it, and such a block can only be resized by copying
// it.) Null when the system refuses it.
void* allocateLargeBlock(std::size_t bytes);
// Resizes a block from allocateLargeBlock to `newBytes`, keeping its content
// up to the smaller size; bytes it adds are zero. The pages are remapped,
// never copied: where the block cannot grow where it stands, the system
// moves the pages themselves. Null, the block unchanged, when refused.
void* resizeLargeBlock(void* block, std::size_t oldBytes, std::size_t newBytes);
void releaseLargeBlock(void* block, std::size_t bytes);
