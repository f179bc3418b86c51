#pragma once

#include <cstddef>

// Tells the system that a large block about to be filled is best backed by
// large pages, so that filling it takes one fault per large page instead of
// one per small page. Only the whole pages inside the block are advised;
// does nothing for small blocks or where the system has no such advice.
void adviseLargePages(void* block, std::size_t bytes);
