#pragma once

#include <cstdint>
#include <string>

// Reads the leading number of a text and truncates it toward zero: optional
// blanks, an optional sign, digits with an optional fraction and exponent.
// "12.9" gives 12, "-3" gives -3, "7abc" gives 7; a whole number is read
// exactly over the whole 64-bit range; a text without a leading number gives 0. Values beyond the 64-bit range
// saturate at its ends; "inf" and "nan" are no numbers and give 0.
std::int64_t leadingNumberToInt64(const std::string& text);

// Reads the leading decimal number of a text like leadingNumberToInt64, without
// truncating it: "1.45" gives 1.45. A text without a leading number gives 0.
double leadingNumberToDouble(const std::string& text);
