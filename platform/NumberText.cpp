#include "platform/NumberText.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Parsing in the C locale, whatever the process locale says about the
// decimal separator.
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// The leading number of text: blanks skipped, an optional sign, digits with
// an optional fraction, and an exponent only when digits follow it. Empty
// when there is no digit.
std::string leadingNumberText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return {};
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    return text.substr(start, i - start);
}

} // namespace

std::int64_t leadingNumberToInt64(const std::string& text) {
    // A whole number is read exactly: through a double, numbers beyond 2^53
    // would come back as a neighbour.
    const std::string number = leadingNumberText(text);
    if (!number.empty() && number.find_first_of(".eE") == std::string::npos) {
        const bool negative = number[0] == '-';
        const char* first = number.data() + (number[0] == '+' ? 1 : 0);
        std::int64_t whole = 0;
        const std::errc error = std::from_chars(first, number.data() + number.size(), whole).ec;
        if (error == std::errc()) return whole;
        if (error == std::errc::result_out_of_range)
            return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    const double value = leadingNumberToDouble(text);
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

double leadingNumberToDouble(const std::string& text) {
    const std::string number = leadingNumberText(text);
    if (number.empty()) return 0;
    const double value = strtod_l(number.c_str(), nullptr, cLocale());
    return std::isnan(value) ? 0 : value;
}
