#include "textmodel/MemoryBlockStorageWide.h"

#include "platform/MemoryAdvice.h"
#include "platform/MemoryMove.h"
#include "platform/Utf.h"
#include "textmodel/TextHasNoEncodingException.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <typeinfo>

// calloc: large blocks come zeroed from the system, so a fresh block costs
// nothing before it is written.
std::unique_ptr<char32_t, MemoryBlockStorageWide::Free> MemoryBlockStorageWide::allocate(int64_t cells) {
    if (cells <= 0) return nullptr;
    auto* p = static_cast<char32_t*>(std::calloc(size_t(cells), sizeof(char32_t)));
    if (!p) throw std::bad_alloc();
    // A document's worth of cells is filled right away: large pages make
    // that one fault per 2 MiB.
    adviseLargePages(p, size_t(cells) * sizeof(char32_t));
    return std::unique_ptr<char32_t, Free>(p);
}

MemoryBlockStorageWide::MemoryBlockStorageWide(int64_t cells) : Storage(allocate(cells)), size(cells > 0 ? cells : 0) {}

void MemoryBlockStorageWide::Copy(const IBufferStorage& source, int64_t sourceOffset, int64_t destOffset,
                                  int64_t count) {
    const auto& src = dynamic_cast<const MemoryBlockStorageWide&>(source);
    if (src.size == 0 || count <= 0 || sourceOffset < 0 || destOffset < 0) return;
    if (sourceOffset >= src.size || destOffset >= size) return;
    int64_t n = std::min({count, src.size - sourceOffset, size - destOffset});
    // A move of the gap across a large part of the text goes past the caches.
    moveMemory(Storage.get() + destOffset, src.Storage.get() + sourceOffset, size_t(n) * sizeof(char32_t));
}

void MemoryBlockStorageWide::setSize(int64_t value) {
    if (value < 0) value = 0;
    if (value == size) return;
    if (value == 0 || size == 0) {
        Storage = allocate(value);
        size = value;
        return;
    }
    // realloc remaps a large block instead of copying it.
    auto* p = static_cast<char32_t*>(std::realloc(Storage.get(), size_t(value) * sizeof(char32_t)));
    if (!p) throw std::bad_alloc();
    (void)Storage.release();
    Storage.reset(p);
    if (value > size) {
        adviseLargePages(p, size_t(value) * sizeof(char32_t));
        std::memset(p + size, 0, size_t(value - size) * sizeof(char32_t));
    }
    size = value;
}

std::string MemoryBlockStorageWide::StringValue(int64_t offset, int64_t count) const {
    std::string out;
    if (count <= 0 || offset < 0 || offset >= size) return out;
    appendUtf8(out, Storage.get() + offset, size_t(std::min(count, size - offset)));
    return out;
}

void MemoryBlockStorageWide::setStringValue(int64_t offset, int64_t count, std::string_view value) {
    if (count <= 0) return;
    Utf8Scan scan = scanUtf8(value);
    if (!scan.valid) throw TextHasNoEncodingException();
    if (offset < 0 || offset >= size) return;
    std::u32string cells(scan.characters, U'\0');
    decodeValidUtf8(value, cells.data());
    std::u32string_view v = cells;
    // A mark the conversion might have put in front is not part of the text;
    // a value of exactly `count` characters is stored as it stands.
    if (int64_t(v.size()) != count && !v.empty() && v.front() == U'\uFEFF') v.remove_prefix(1);
    int64_t n = std::min({count, int64_t(v.size()), size - offset});
    std::memcpy(Storage.get() + offset, v.data(), size_t(n) * sizeof(char32_t));
}
