#pragma once

#include <memory>

class Picture;

// The per-line attribute object: the line's gutter icon. Shared by reference
// between the line, undo records that saved it and a line that adopted it.
class TextLineAttributes {
public:
    std::shared_ptr<Picture> Icon;
};
