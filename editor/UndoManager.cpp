#include "editor/UndoManager.h"

#include "editor/UndoableAction.h"
#include "platform/MenuRefresh.h"
#include "platform/TickCount.h"

#include <algorithm>

namespace {

// Sets a flag for one scope and clears it again, also when an exception
// leaves the scope.
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) : mFlag(flag) { mFlag = true; }
    ~ScopedFlag() { mFlag = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& mFlag;
};

} // namespace

UndoManager::UndoManager() { mEnabled = true; }

UndoManager::~UndoManager() = default;

void UndoManager::Push(std::shared_ptr<UndoableAction> action) {
    if (undoing || !action) return;
    if (!mEnabled) {
        mDroppedWhileDisabled = true;
        return;
    }
    // The clean point lies among the undone actions: dropping them loses it.
    if (undoStackIndex < 0 && !RedoStack.empty()) mCleanPointLost = true;
    // Ids handed out later stay above every recorded one, also when a group
    // was begun with a raw tick count.
    mLastEventID = std::max(mLastEventID, action->EventID());
    addActionToUndoStack(std::move(action));
    RedoStack.clear();
    RefreshMenus();
}

void UndoManager::Undo() {
    if (CanUndo()) Undo(UndoStack.back()->EventID());
}

void UndoManager::Redo() {
    if (CanRedo()) Redo(RedoStack.back()->EventID());
}

void UndoManager::Undo(int64_t eventID) { replayGroup(eventID, true); }

void UndoManager::Redo(int64_t eventID) { replayGroup(eventID, false); }

void UndoManager::replayGroup(int64_t eventID, bool undo) {
    if (undo ? !CanUndo() : !CanRedo()) return;
    auto& from = undo ? UndoStack : RedoStack;
    for (;;) {
        bool matched = false;
        {
            ScopedFlag replaying(undoing);
            std::shared_ptr<UndoableAction> action = from.back();
            if (action->EventID() == eventID) {
                matched = true;
                from.pop_back();
                // The action changes stacks before it runs, so an exception
                // inside it leaves the history consistent with the counter.
                if (undo) addActionToRedoStack(action);
                else addActionToUndoStack(action);
                if (undo) action->Undo();
                else action->Redo();
            }
        }
        if (eventID == 0 || !matched || (undo ? !CanUndo() : !CanRedo())) break;
    }
    RefreshMenus();
}

void UndoManager::Reset() {
    UndoStack.clear();
    RedoStack.clear();
    undoStackIndex = 0;
    undoing = false;
    mCleanPointLost = false;
    mDroppedWhileDisabled = false;
    RefreshMenus();
}

void UndoManager::ResetDirtyFlag() {
    undoStackIndex = 0;
    mCleanPointLost = false;
}

bool UndoManager::IsDirty() const { return undoStackIndex != 0 || mCleanPointLost; }

void UndoManager::setEnabled(bool value) {
    const bool resume = value && !mEnabled && mDroppedWhileDisabled;
    mEnabled = value;
    if (resume) {
        // Edits went unrecorded: the history cannot be replayed over the text
        // any more, and the text cannot be brought back to its clean point.
        Reset();
        mCleanPointLost = true;
    }
}

int64_t UndoManager::NewEventID() {
    mLastEventID = std::max<int64_t>({TickCount(), mLastEventID + 1, 1});
    return mLastEventID;
}

void UndoManager::addActionToUndoStack(std::shared_ptr<UndoableAction> action) {
    UndoStack.push_back(std::move(action));
    ++undoStackIndex;
}

void UndoManager::addActionToRedoStack(std::shared_ptr<UndoableAction> action) {
    RedoStack.push_back(std::move(action));
    --undoStackIndex;
}
