// Undo and redo commands of the editor over its undo manager.
#include "editor/CodeEditField.h"

#include "editor/UndoManager.h"
#include "platform/Beep.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/TextLine.h"

std::shared_ptr<UndoManager> CodeEditField::UndoMgr() {
    if (!mUndomgr) mUndomgr = std::make_shared<UndoManager>();
    return mUndomgr;
}

void CodeEditField::Undo() { replayUndoHistory(true); }

void CodeEditField::Redo() { replayUndoHistory(false); }

void CodeEditField::replayUndoHistory(bool undo) {
    // A read-only text refuses the whole command, not each replayed step:
    // one beep, and the history stays as it is.
    if (ReadOnly()) {
        Beep();
        return;
    }
    LinesLock lock(this);
    {
        RepaintSuspension suspended(*this);
        {
            // Each step keeps the rows in view; the caret's x is measured
            // once, for where the group leaves it, and the highlighting is
            // asked for once.
            struct ReplayScope {
                CodeEditField& f;
                bool was;
                explicit ReplayScope(CodeEditField& field) : f(field), was(field.mReplayingHistory) {
                    f.mReplayingHistory = true;
                }
                ~ReplayScope() { f.mReplayingHistory = was; }
                ReplayScope(const ReplayScope&) = delete;
                ReplayScope& operator=(const ReplayScope&) = delete;
            } replaying(*this);
            if (undo) UndoMgr()->Undo();
            else UndoMgr()->Redo();
        }
        if (mCaretViewDeferred) {
            mCaretViewDeferred = false;
            ViewToCharPos(mCaretline, mCaretPos);
        }
        if (mHighlightDeferred) {
            mHighlightDeferred = false;
            Highlight();
        }
        if (mSuggestionDeferred) {
            mSuggestionDeferred = false;
            if (SelLength() == 0 && EnableAutocomplete) {
                const auto line = lines()->getLine(CaretLine());
                if (line && mCaretPos == line->Offset() + line->Length() - line->delimiterLength) AutocompleteEOL();
                InvalidateLine(mCaretline);
            }
        }
        if (const auto line = lines()->getLine(CaretLine()); line && SelChanged)
            SelChanged(CaretLine() + 1, SelStart() - line->Offset(), SelLength());
        HandleTextChanged();
        if (!UndoMgr()->IsDirty()) ClearDirtyLines();
    }
    redrawChanges();
}

bool CodeEditField::CanUndo() { return UndoMgr()->CanUndo(); }

bool CodeEditField::CanRedo() { return UndoMgr()->CanRedo(); }

void CodeEditField::DisableUndoHandling() { UndoMgr()->setEnabled(false); }

bool CodeEditField::IsDirty() { return UndoMgr()->IsDirty(); }

bool CodeEditField::IsUndoing() { return UndoMgr()->IsUndoing(); }

void CodeEditField::ResetUndo() {
    UndoMgr()->Reset();
    ClearDirtyLines();
}

void CodeEditField::ResetUndoDirtyFlag() { UndoMgr()->ResetDirtyFlag(); }
