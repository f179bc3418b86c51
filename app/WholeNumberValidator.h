#pragma once

#include <QValidator>

#include <cstdint>

// Keeps a text field to what a whole-number property of the plug-in can hold:
// an optional leading "-" followed by decimal digits, within the signed
// 64-bit range. Anything else typed or pasted is refused, so the field never
// shows a number other than the one saved. An empty text and a lone "-" are
// steps on the way to a number; fixup() makes them 0.
class WholeNumberValidator : public QValidator {
public:
    explicit WholeNumberValidator(QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    // The number a field showing `text` holds: exact over the whole 64-bit
    // range; 0 for a text that is not (yet) a number.
    static std::int64_t value(const QString& text);
};
