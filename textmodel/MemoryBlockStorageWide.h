#pragma once

#include "textmodel/IBufferStorage.h"

#include <cstdlib>
#include <memory>

// Buffer storage in one contiguous block of 4-byte cells (host byte order,
// never a byte-order mark). A new block is all zero, and so are the cells a
// larger size adds (written, so their memory is backed).
class MemoryBlockStorageWide final : public IBufferStorage {
public:
    explicit MemoryBlockStorageWide(int64_t size);

    // Throws std::bad_cast when `source` is another kind of storage.
    void Copy(const IBufferStorage& source, int64_t sourceOffset, int64_t destOffset, int64_t count) override;
    int64_t Size() const override { return size; }
    void setSize(int64_t value) override;
    std::string StringValue(int64_t offset, int64_t count) const override;
    // Throws TextHasNoEncodingException when `value` is not valid UTF-8.
    void setStringValue(int64_t offset, int64_t count, std::string_view value) override;
    char32_t* Cells() override { return Storage.get(); }
    const char32_t* Cells() const override { return Storage.get(); }

private:
    struct Free {
        void operator()(char32_t* p) const { std::free(p); }
    };
    static std::unique_ptr<char32_t, Free> allocate(int64_t cells);

    std::unique_ptr<char32_t, Free> Storage;
    int64_t size = 0;
};
