#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class UndoableAction;

// An editor's undo history: the recorded actions (UndoStack, oldest first),
// the undone ones (RedoStack, the next to redo last), and a counter of how
// far the text has moved from its clean point (the last save).
//
// Grouping happens at undo time: Undo takes back the contiguous run of
// actions at the top that share the top's event id (an id of 0 stands
// alone), Redo puts such a run back in its recorded order.
//
// The clean point: undoStackIndex moves by one per action recorded, undone
// or redone and is 0 at the clean point. Recording a new action while the
// clean point lies in the redo history (the counter below 0) throws that
// history away, and with it the way back: the clean point is then
// unreachable and IsDirty stays true until ResetDirtyFlag or Reset.
//
// Main thread only; no lock.
class UndoManager {
public:
    UndoManager();
    virtual ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Records an action (nothing while replaying, while disabled, or for
    // null) and empties the redo history; refreshes the menus.
    virtual void Push(std::shared_ptr<UndoableAction> action);

    // Undoes the group of the top action / of the given id at the top.
    virtual void Undo();
    virtual void Undo(int64_t eventID);
    virtual void Redo();
    virtual void Redo(int64_t eventID);

    // Empties both stacks; the current text becomes the clean point.
    virtual void Reset();
    // The current text becomes the clean point; the stacks stay.
    virtual void ResetDirtyFlag();
    virtual bool IsDirty() const;
    virtual bool IsUndoing() const { return undoing; }

    bool CanUndo() const { return mEnabled && !UndoStack.empty(); }
    bool CanRedo() const { return mEnabled && !RedoStack.empty(); }

    // Recording on or off. Actions pushed while off are dropped, so the
    // history no longer matches the text: switching recording back on after
    // that empties the history and leaves the clean point unreachable.
    bool Enabled() const { return mEnabled; }
    void setEnabled(bool value);

    // A fresh undo group id: the current tick count, but always above the
    // last id handed out or recorded (so two groups begun in one tick never
    // merge) and never 0 (which means "no group").
    int64_t NewEventID();

    // For tests and diagnostics.
    int64_t undoCount() const { return int64_t(UndoStack.size()); }
    int64_t redoCount() const { return int64_t(RedoStack.size()); }
    int64_t dirtyCounter() const { return undoStackIndex; }

private:
    void addActionToUndoStack(std::shared_ptr<UndoableAction> action);
    void addActionToRedoStack(std::shared_ptr<UndoableAction> action);
    // One group replay: Undo when `undo`, else Redo.
    void replayGroup(int64_t eventID, bool undo);

    std::vector<std::shared_ptr<UndoableAction>> UndoStack;
    std::vector<std::shared_ptr<UndoableAction>> RedoStack;
    int64_t undoStackIndex = 0;
    int64_t mLastEventID = 0;
    bool mEnabled = true;
    bool undoing = false;
    bool mCleanPointLost = false;     // no way back to the clean point
    bool mDroppedWhileDisabled = false; // a push was ignored while disabled
};
