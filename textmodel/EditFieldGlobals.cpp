/*
 * Colour helpers shift each RGB channel with clamping, prefix helpers count case-insensitively
 * shared code points, and the folded-block trail marker is loaded once and turned into a masked
 * picture, both kept in namespace-scope caches after the first call.
 */
#include "textmodel/EditFieldGlobals.h"

#include "platform/CaseFold.h"
#include "platform/Graphics.h"
#include "platform/Picture.h"
#include "platform/TextEncoding.h"
#include "platform/Utf.h"

#include <algorithm>

namespace EditFieldGlobals {

namespace {

// Both caches are touched only while painting on the main thread.
std::shared_ptr<Picture> mBlocktrailimage;
std::shared_ptr<Picture> trailMarkerBitmap;

// Keeps a channel in 0..255, so darkening a channel of 30 by 50 gives 0 rather than a negative
// value.
int clampChannel(int64_t v) { return int(std::clamp<int64_t>(v, 0, 255)); }

} // namespace

Color DarkerColor(Color color, int64_t amount) {
    return Color::RGB(clampChannel(color.Red() - amount), clampChannel(color.Green() - amount),
                      clampChannel(color.Blue() - amount));
}

Color LighterColor(Color color, int64_t amount) {
    return Color::RGB(clampChannel(color.Red() + amount), clampChannel(color.Green() + amount),
                      clampChannel(color.Blue() + amount));
}

Color InvertColor(Color color) { return Color::RGB(255 - color.Red(), 255 - color.Green(), 255 - color.Blue()); }

// Equal code points, or ones that fold to the same case, count as shared; the result is the first
// mismatch index, or the shorter length.
int64_t LongestCommonPrefixIndex(std::u32string_view a, std::u32string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i] && foldCase(a[i]) != foldCase(b[i])) return int64_t(i);
    return int64_t(n);
}

// Counts code points, not bytes, as both strings decode in step; values above 0x10FFFF match only
// when equal, never through folding.
int64_t LongestCommonPrefixIndex(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    int64_t shared = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = readUtf8Char(a, i), y = readUtf8Char(b, j);
        if (x != y && (x > 0x10FFFF || y > 0x10FFFF || foldCase(x) != foldCase(y))) break;
        ++shared;
    }
    return shared;
}

// The source's left half becomes the image and its right half the mask; for width 21 the picture
// gets 10 columns and the mask reads columns 11 to 20.
std::shared_ptr<Picture> loadMaskedPicture(const Picture* source) {
    if (!source) return nullptr;
    const int width = source->Width(), height = source->Height();
    const int half = width / 2;
    auto pic = std::make_shared<Picture>(half, height, 32);
    if (half <= 0 || height <= 0) return pic;
    pic->graphics().DrawPicture(*source, 0, 0);
    pic->Mask()->graphics().DrawPicture(*source, 0, 0, half, height, width - half, 0, half, height);
    return pic;
}

std::shared_ptr<Picture> blockFoldedTrailMarker() {
    if (!trailMarkerBitmap) trailMarkerBitmap = Picture::LoadResource("blockFoldedTrailMarker.bmp");
    return trailMarkerBitmap;
}

// If the marker is null, loadMaskedPicture returns null, the cache stays empty and the next call
// builds again.
std::shared_ptr<Picture> BlockFoldedTrailImage() {
    if (!mBlocktrailimage) {
        auto bitmap = blockFoldedTrailMarker();
        mBlocktrailimage = loadMaskedPicture(bitmap.get());
    }
    return mBlocktrailimage;
}

const TextEncoding& InternalEncoding() { return TextEncoding::UTF8(); }

} // namespace EditFieldGlobals
