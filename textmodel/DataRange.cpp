/*
 * Implements the range's length setter and position tests; the tests read offsets through the
 * virtual Offset, so subclasses keeping it elsewhere work alike.
 */
#include "textmodel/DataRange.h"

void DataRange::setLength(int64_t length) {
    if (length == mLength) return;
    const int64_t old = mLength;
    mLength = length;
    LengthChanged(old);
}

std::string DataRange::DebugDescription() const {
    std::string out = "[";
    out += std::to_string(Offset());
    out += ',';
    out += std::to_string(EndOffset());
    out += '[';
    return out;
}

bool DataRange::InRange(int64_t position) const { return Offset() <= position && position < EndOffset(); }

bool DataRange::OverlapsRange(const DataRange& other) const {
    return Offset() < other.EndOffset() && other.Offset() < EndOffset();
}

// [2,5[ and [5,8[ touch here but do not overlap, since 5 < 5 fails.
bool DataRange::OverlapsOrTouchesRange(const DataRange& other) const {
    return Offset() <= other.EndOffset() && other.Offset() <= EndOffset();
}
