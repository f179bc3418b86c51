#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The cells behind a gap buffer: one 32-bit cell per character. Offsets,
// counts and sizes are in cells. Out-of-range arguments are cut to the
// storage; nothing reads or writes outside it.
class IBufferStorage {
public:
    virtual ~IBufferStorage() = default;

    // Copies `count` cells of `source` from `sourceOffset` to `destOffset` of
    // this storage; source and destination may be the same storage and
    // overlap.
    virtual void Copy(const IBufferStorage& source, int64_t sourceOffset, int64_t destOffset, int64_t count) = 0;

    virtual int64_t Size() const = 0;
    // Resizes to `value` cells, keeping the cells that still fit.
    virtual void setSize(int64_t value) = 0;
    // Makes the storage `value` cells where it stands, for content written
    // anew: the cells it keeps or adds hold anything. False, the storage as
    // it was, where it does not resize so (the caller then takes a fresh
    // storage): a large text set anew reuses the memory that holds the
    // text before it, rather than having both at once.
    virtual bool resizeForNewContent(int64_t value) {
        (void)value;
        return false;
    }

    // The cells from `offset` as UTF-8 ("" past the end; cut at the end).
    virtual std::string StringValue(int64_t offset, int64_t count) const = 0;
    // Stores the characters of UTF-8 `value` (at most `count`) from `offset`.
    virtual void setStringValue(int64_t offset, int64_t count, std::string_view value) = 0;

    // The Size() cells themselves, for code that moves or scans characters
    // without converting them.
    virtual char32_t* Cells() = 0;
    virtual const char32_t* Cells() const = 0;
};
