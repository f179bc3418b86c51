#pragma once

#include <cstddef>

// Moves `bytes` bytes from `source` to `destination`, which may overlap, as
// std::memmove does. A move far larger than the caches is copied in pieces
// no longer than the distance between the two places, so that no piece
// overlaps where it goes, with stores that bypass the caches: the memory
// written is not read again soon, and it is not read before it is written.
void moveMemory(void* destination, const void* source, std::size_t bytes);
