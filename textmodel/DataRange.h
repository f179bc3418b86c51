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

    // Virtual so that a text line can read its offset from the line table,
    // which shifts the offsets of later lines lazily.
    virtual int64_t Offset() const { return moffset; }
    virtual void setOffset(int64_t offset) { moffset = offset; }
    int64_t Length() const { return mLength; }
    // Stores the length, then raises LengthChanged, when the value changes.
    void setLength(int64_t length);
    // The first position after the range.
    int64_t EndOffset() const { return Offset() + mLength; }
    // "[offset,end[" for debugging.
    std::string DebugDescription() const;

    // Offset <= position < EndOffset.
    virtual bool InRange(int64_t position) const;
    // The ranges share a position; ranges that only meet do not overlap.
    bool OverlapsRange(const DataRange& other) const;
    // The ranges share a position or meet at a boundary.
    bool OverlapsOrTouchesRange(const DataRange& other) const;

protected:
    // Raised after the length changed from oldLength; a subclass handles it.
    virtual void LengthChanged(int64_t oldLength) { (void)oldLength; }
    // The stored offset itself, for subclasses that keep it elsewhere.
    int64_t storedOffset() const { return moffset; }
    void setStoredOffset(int64_t offset) { moffset = offset; }
    // Stores a length without raising LengthChanged.
    void setStoredLength(int64_t length) { mLength = length; }

private:
    int64_t moffset = 0;
    int64_t mLength = 0;
};
