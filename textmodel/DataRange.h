#pragma once

#include <cstdint>
#include <string>

// A range of positions: its first position and its length. Nothing ties the
// two together; negative values are stored as they come.
class DataRange {
public:
    DataRange() = default;
    DataRange(int64_t offset, int64_t length) : moffset(offset), mLength(length) {}
    virtual ~DataRange() = default;
    DataRange(const DataRange&) = default;
    DataRange& operator=(const DataRange&) = default;

    int64_t Offset() const { return moffset; }
    void setOffset(int64_t offset) { moffset = offset; }
    int64_t Length() const { return mLength; }
    // Stores the length, then raises LengthChanged, when the value changes.
    void setLength(int64_t length);
    // The first position after the range.
    int64_t EndOffset() const { return moffset + mLength; }
    // "[offset,end[" for debugging.
    std::string DebugDescription() const;

    // Offset <= position < EndOffset.
    virtual bool InRange(int64_t position) const;
    // The ranges share a position; ranges that only meet do not overlap.
    bool OverlapsRange(const DataRange& other) const;
    // The ranges share a position or meet at a boundary.
    bool OverlapsOrTouchesRange(const DataRange& other) const;

protected:
    // Raised after the length changed; a subclass handles it.
    virtual void LengthChanged() {}

private:
    int64_t moffset = 0;
    int64_t mLength = 0;
};
