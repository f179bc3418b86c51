#pragma once

#include "textmodel/MessageReceiver.h"

#include <memory>

class LineManager;

// What the document model needs of the editor control that owns it: the
// accessor through which a lines guard reaches the line manager, and the
// receiver role for the line manager's messages.
class LinesOwner : public MessageReceiver {
public:
    // The owner's line manager, never null: made on first use over the
    // owner's gap buffer, and the owner then registers itself for its
    // messages. Every later call returns the same object.
    virtual std::shared_ptr<LineManager> private_lines() = 0;

protected:
    LinesOwner() = default;
    ~LinesOwner() override = default;
};
