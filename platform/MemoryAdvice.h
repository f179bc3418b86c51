#pragma once

#include <cstddef>

// Blocks of whole pages straight from the system. None of them is advised
// for large pages: a large page is zeroed whole at its first touch, which on
// some systems (virtual machines above all) costs far more than the small
// pages it replaces, and these blocks are filled as soon as they are taken
// (a document being loaded, a copy of a giant line).

// A block of whole pages straight from the system, zero-filled and backed
// only as it is touched, and given back to the system whole when released
// (memory the allocator would keep). Null when the system refuses it.
void* allocatePages(std::size_t bytes);
void releasePages(void* block, std::size_t bytes);

// A block for a large buffer that changes size where it stands: whole pages
// from the system, zero-filled and backed at once (it is to be filled right
// away: backing it in one go costs less than a fault for each page), the
// parts of a large one side by side by helper threads. Advice given to a
// part of it would split the system's record of the block, and such a block
// could only be resized by copying it. Null when the system refuses it.
void* allocateLargeBlock(std::size_t bytes);
// Resizes a block from allocateLargeBlock to `newBytes`, keeping its content
// up to the smaller size; bytes it adds are zero, and backed at once. The
// pages are remapped, never copied: where the block cannot grow where it
// stands, the system moves the pages themselves. A block that shrinks keeps
// its place, and the pages it no longer needs go back as a released block's
// do. Null, the block unchanged, when refused.
void* resizeLargeBlock(void* block, std::size_t oldBytes, std::size_t newBytes);
// Gives a block from allocateLargeBlock back to the system. The caller does
// not wait for its pages to go: one thread of the process gives them back,
// one block after another. Letting a block go allocates nothing and never
// fails: where that thread cannot be had, for whatever reason, the pages go
// back here. A large block taken or grown first gives back, in the caller's
// thread, every block let go before it that still waits for that thread, and
// takes what is left of the block the thread is giving back; it then waits
// for that block's steps still in flight and its unmapping, and for nothing
// more: blocks other threads let go meanwhile it leaves to the thread. So
// the process never holds pages of large blocks let go before a take or a
// growth beside the fresh ones.
//
// None of these needs the heap: a block is taken, resized and let go where
// operator new refuses.
void releaseLargeBlock(void* block, std::size_t bytes);
