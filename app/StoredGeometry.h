#pragma once

#include <QRect>
#include <QSize>

#include <optional>
#include <string>

class cSettings;

// A window's position or size as the settings store holds it: the text of a
// whole decimal number with an optional sign and nothing else, within the
// range of a window coordinate. Anything else (hand-edited text, fractions,
// blanks) counts as not stored.
std::optional<int> storedWholeNumber(const std::string& text);

// The setting `key` as a stored window coordinate: nothing when the store
// lacks it or it is not a whole number.
std::optional<int> storedWholeNumber(cSettings& store, const std::string& key);

// What the store holds of one window's geometry; each value on its own.
struct StoredGeometry {
    std::optional<int> top, left, width, height;

    bool moves() const { return top || left; }
    bool sizes() const { return width || height; }
    // `current` with the stored values put in, the size kept within
    // `minimum` … `maximum`; what is not stored stays as it is.
    QRect appliedTo(QRect current, QSize minimum, QSize maximum) const;
};
