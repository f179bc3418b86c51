#pragma once

#include "textmodel/IBufferStorage.h"

// Buffer storage in one contiguous block of 4-byte cells (host byte order,
// never a byte-order mark). A new block is all zero, and so are the cells a
// larger size adds (written, so their memory is backed).
//
// A block of a large document is whole pages of its own, resized by
// remapping its pages: growing it copies no cell, and never needs room for
// the document twice.
class MemoryBlockStorageWide final : public IBufferStorage {
public:
    explicit MemoryBlockStorageWide(int64_t size);
    ~MemoryBlockStorageWide() override;
    MemoryBlockStorageWide(const MemoryBlockStorageWide&) = delete;
    MemoryBlockStorageWide& operator=(const MemoryBlockStorageWide&) = delete;

    // Throws std::bad_cast when `source` is another kind of storage.
    void Copy(const IBufferStorage& source, int64_t sourceOffset, int64_t destOffset, int64_t count) override;
    int64_t Size() const override { return size; }
    // Throws std::bad_alloc, the storage unchanged, when the memory is refused.
    void setSize(int64_t value) override;
    // Only a large block, for a size that keeps it large: its pages are
    // remapped (growing) or let go (shrinking), never copied.
    bool resizeForNewContent(int64_t value) override;
    std::string StringValue(int64_t offset, int64_t count) const override;
    // Throws TextHasNoEncodingException when `value` is not valid UTF-8.
    void setStringValue(int64_t offset, int64_t count, std::string_view value) override;
    char32_t* Cells() override { return Storage; }
    const char32_t* Cells() const override { return Storage; }

private:
    // A zeroed block of `cells` (null for none); `large` tells whether it is
    // whole pages of its own. Throws std::bad_alloc.
    static char32_t* allocate(int64_t cells, bool& large);
    static void release(char32_t* cells, int64_t count, bool large);

    char32_t* Storage = nullptr;
    int64_t size = 0;
    bool mLarge = false;
};
