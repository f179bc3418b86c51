#pragma once

#include "platform/Timer.h"

#include <QPointer>

class CodeEditField;

// The caret's blink timer: 500 ms, repeating, running from the moment it is
// made. Each tick asks its control for a caret repaint (RedrawCaret) while the
// control exists; it holds the control only weakly.
class CaretBlinker : public Timer {
public:
    explicit CaretBlinker(CodeEditField* field);

protected:
    void onAction() override;

private:
    QPointer<CodeEditField> mField;
};
