#include "app/WholeNumberValidator.h"

#include <charconv>
#include <string>

namespace {

// The text as a number, when it is an optional "-" and at least one digit
// and fits the 64-bit range.
bool parse(const QString& text, std::int64_t& value) {
    const std::string s = text.toStdString();
    const char* first = s.data();
    const char* last = first + s.size();
    // from_chars accepts the "-" but no "+" and no blanks, as wanted; the
    // digits must reach the end.
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last;
}

} // namespace

WholeNumberValidator::WholeNumberValidator(QObject* parent) : QValidator(parent) {}

QValidator::State WholeNumberValidator::validate(QString& input, int&) const {
    if (input.isEmpty() || input == QLatin1String("-")) return Intermediate;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digit && !(i == 0 && c == QLatin1Char('-'))) return Invalid;
    }
    std::int64_t value = 0;
    // Only digits are left: a failure means the number is out of range.
    return parse(input, value) ? Acceptable : Invalid;
}

void WholeNumberValidator::fixup(QString& input) const {
    std::int64_t value = 0;
    if (!parse(input, value)) input = QStringLiteral("0");
}

std::int64_t WholeNumberValidator::value(const QString& text) {
    std::int64_t number = 0;
    return parse(text, number) ? number : 0;
}
