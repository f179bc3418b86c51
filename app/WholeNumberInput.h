#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

// Makes a text field a whole-number field. The field takes only what
// WholeNumberValidator accepts, and it never changes what arrives: a key, a
// paste or an input method's text that the field refuses is refused whole and
// rings the error bell at once, so the person hears which character was
// refused while typing. Text dragged in from elsewhere that the field would
// refuse is not taken: the drag shows that it cannot drop there, and a drag
// source that moves its text keeps it.
class WholeNumberInput : public QObject {
public:
    // Gives `field` its validator and bell; both live as long as the field.
    static void attach(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WholeNumberInput(QLineEdit* field);

    // Whether `dropped`, let go at x (field coordinates), leaves a text the
    // field takes: the field inserts a drop at the character boundary there.
    bool takesDropAt(const QString& dropped, int x) const;
    // Whether there is a place in the field where `dropped` could go.
    bool takesDropAnywhere(const QString& dropped) const;
    bool takes(const QString& text) const;

    QLineEdit* mField;
};
