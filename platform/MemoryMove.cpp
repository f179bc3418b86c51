#include "platform/MemoryMove.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Moves larger than this go past the caches.
constexpr std::size_t kStreamedMove = std::size_t(8) << 20;
// Nor does a move by less than this: its pieces would be too small.
constexpr std::size_t kShortestDistance = std::size_t(64) << 10;

// Copies `bytes` bytes between places that do not overlap, the bulk with
// stores that bypass the caches.
void streamCopy(char* to, const char* from, std::size_t bytes) {
    const std::size_t lead = std::min(bytes, (16 - std::uintptr_t(to) % 16) % 16);
    std::memcpy(to, from, lead);
    std::size_t i = lead;
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
    }
    std::memcpy(to + i, from + i, bytes - i);
}
#endif

} // namespace

void moveMemory(void* destination, const void* source, std::size_t bytes) {
#if defined(__SSE2__)
    auto* to = static_cast<char*>(destination);
    const auto* from = static_cast<const char*>(source);
    const std::size_t distance = to > from ? std::size_t(to - from) : std::size_t(from - to);
    if (bytes >= kStreamedMove && distance >= kShortestDistance) {
        const std::size_t piece = std::min(distance, std::size_t(1) << 20);
        if (to > from) {
            // Upwards from the end: each piece lands above what is still to be read.
            for (std::size_t end = bytes; end > 0;) {
                const std::size_t n = std::min(piece, end);
                end -= n;
                streamCopy(to + end, from + end, n);
            }
        } else {
            // Downwards from the start: each piece lands below what is still to be read.
            for (std::size_t at = 0; at < bytes;) {
                const std::size_t n = std::min(piece, bytes - at);
                streamCopy(to + at, from + at, n);
                at += n;
            }
        }
        // The streamed stores are seen before anything that follows.
        _mm_sfence();
        return;
    }
#endif
    std::memmove(destination, source, bytes);
}
