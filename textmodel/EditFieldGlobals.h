#pragma once

#include "platform/Color.h"

#include <cstdint>
#include <memory>
#include <string_view>

class Picture;
class TextEncoding;

// Functions shared by the text model, the highlighter and the editor control.
namespace EditFieldGlobals {

// Colour shading; the result is always opaque. Channels clamp at 0 and 255.
Color DarkerColor(Color color, int64_t amount);
Color LighterColor(Color color, int64_t amount);
Color InvertColor(Color color);

// The number of leading characters two texts share, ignoring letter case
// (UTF-8 text counts characters, not bytes).
int64_t LongestCommonPrefixIndex(std::u32string_view a, std::u32string_view b);
int64_t LongestCommonPrefixIndex(std::string_view a, std::string_view b);

// Turns a bitmap holding an image in its left half and its mask in its right
// half into one masked picture half as wide. Null for null. For an odd width
// the middle column is left out: the mask is the last (width / 2) columns.
std::shared_ptr<Picture> loadMaskedPicture(const Picture* source);

// The bitmap "blockFoldedTrailMarker.bmp" from the application's resources,
// loaded on first success and kept; null (retried next time) when missing.
std::shared_ptr<Picture> blockFoldedTrailMarker();

// The folded-block trail marker as a masked picture, made once and kept;
// null (retried next time) when its bitmap cannot be loaded. Main thread.
std::shared_ptr<Picture> BlockFoldedTrailImage();

// The encoding of text inside the text model: UTF-8.
const TextEncoding& InternalEncoding();

} // namespace EditFieldGlobals
