#pragma once

#include <cstdint>

// One recorded change of an editor's text that can be taken back and put
// back again. Actions carry the undo group (event id) they were recorded in;
// the undo manager replays whole groups.
class UndoableAction {
public:
    virtual ~UndoableAction() = default;

    virtual int64_t EventID() const = 0;
    virtual void setEventID(int64_t id) = 0;
    virtual void Redo() = 0;
    virtual void Undo() = 0;

protected:
    UndoableAction() = default;
    UndoableAction(const UndoableAction&) = default;
    UndoableAction& operator=(const UndoableAction&) = default;
};
