#pragma once

#include <stdexcept>

// Raised when text that is not valid UTF-8 (a byte string without a known
// encoding), or cells that are not Unicode scalar values, would be stored in
// the gap buffer. Carries no message.
class TextHasNoEncodingException : public std::runtime_error {
public:
    TextHasNoEncodingException() : std::runtime_error("") {}
};
