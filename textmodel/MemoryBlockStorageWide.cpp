#include "textmodel/MemoryBlockStorageWide.h"

#include "platform/MemoryAdvice.h"
#include "platform/MemoryMove.h"
#include "platform/Utf.h"
#include "textmodel/TextHasNoEncodingException.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <typeinfo>

namespace {

// From this size on a block is whole pages of its own, resized by remapping
// them. (It is not advised for large pages: a document's worth of cells is
// filled as soon as it is taken, and filling fresh large pages costs more
// than filling small ones on some systems.)
constexpr int64_t kLargeBlockCells = (int64_t(4) << 20) / int64_t(sizeof(char32_t));

size_t bytesOf(int64_t cells) { return size_t(cells) * sizeof(char32_t); }

} // namespace

// A small block from calloc costs nothing before it is written; a large one
// is backed at once, as it is filled right away (see allocateLargeBlock).
char32_t* MemoryBlockStorageWide::allocate(int64_t cells, bool& large) {
    large = cells >= kLargeBlockCells;
    if (cells <= 0) return nullptr;
    void* p = large ? allocateLargeBlock(bytesOf(cells)) : std::calloc(size_t(cells), sizeof(char32_t));
    if (!p) throw std::bad_alloc();
    return static_cast<char32_t*>(p);
}

void MemoryBlockStorageWide::release(char32_t* cells, int64_t count, bool large) {
    if (large) releaseLargeBlock(cells, bytesOf(count));
    else std::free(cells);
}

MemoryBlockStorageWide::MemoryBlockStorageWide(int64_t cells) {
    Storage = allocate(cells, mLarge);
    size = cells > 0 ? cells : 0;
}

MemoryBlockStorageWide::~MemoryBlockStorageWide() { release(Storage, size, mLarge); }

void MemoryBlockStorageWide::Copy(const IBufferStorage& source, int64_t sourceOffset, int64_t destOffset,
                                  int64_t count) {
    const auto& src = dynamic_cast<const MemoryBlockStorageWide&>(source);
    if (src.size == 0 || count <= 0 || sourceOffset < 0 || destOffset < 0) return;
    if (sourceOffset >= src.size || destOffset >= size) return;
    int64_t n = std::min({count, src.size - sourceOffset, size - destOffset});
    // A move of the gap across a large part of the text goes past the caches.
    moveMemory(Storage + destOffset, src.Storage + sourceOffset, size_t(n) * sizeof(char32_t));
}

void MemoryBlockStorageWide::setSize(int64_t value) {
    if (value < 0) value = 0;
    if (value == size) return;
    if (value == 0 || size == 0) {
        bool large = false;
        char32_t* fresh = allocate(value, large);
        release(Storage, size, mLarge);
        Storage = fresh;
        mLarge = large;
        size = value;
        return;
    }
    char32_t* p = nullptr;
    if (mLarge) {
        // Its pages are remapped, not copied (a block that shrinks keeps
        // pages of its own).
        p = static_cast<char32_t*>(resizeLargeBlock(Storage, bytesOf(size), bytesOf(value)));
        if (!p) throw std::bad_alloc();
    } else if (value >= kLargeBlockCells) {
        // A small block becomes a large one: its cells are copied this once.
        bool large = false;
        p = allocate(value, large);
        std::memcpy(p, Storage, bytesOf(size));
        std::free(Storage);
        mLarge = large;
    } else {
        p = static_cast<char32_t*>(std::realloc(Storage, bytesOf(value)));
        if (!p) throw std::bad_alloc();
    }
    Storage = p;
    if (value > size) std::memset(p + size, 0, bytesOf(value - size));
    size = value;
}

bool MemoryBlockStorageWide::resizeForNewContent(int64_t value) {
    if (!mLarge || value < kLargeBlockCells) return false;
    if (value == size) return true;
    auto* p = static_cast<char32_t*>(resizeLargeBlock(Storage, bytesOf(size), bytesOf(value)));
    if (!p) return false;
    Storage = p;
    size = value;
    return true;
}

std::string MemoryBlockStorageWide::StringValue(int64_t offset, int64_t count) const {
    std::string out;
    if (count <= 0 || offset < 0 || offset >= size) return out;
    appendUtf8(out, Storage + offset, size_t(std::min(count, size - offset)));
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
    std::memcpy(Storage + offset, v.data(), size_t(n) * sizeof(char32_t));
}
