#pragma once

#include "editor/LineAttributesRecord.h"
#include "editor/UndoableAction.h"

#include <cstdint>
#include <memory>
#include <string>

class UndoTarget;

// A recorded removal of `text` at `offset`. Undo inserts the text again,
// returns the touched lines their attribute objects and puts the caret where
// it stood before; Redo removes it again and leaves the caret at `offset`.
class UndoableDelete : public UndoableAction {
public:
    UndoableDelete(UndoTarget& owner, int64_t offset, int64_t length, std::u32string text,
                   LineAttributesRecord attrs, int64_t oldCaretPos, int64_t eventID);

    int64_t EventID() const override { return EventDesc; }
    void setEventID(int64_t id) override { EventDesc = id; }
    void Redo() override;
    void Undo() override;

    std::shared_ptr<UndoTarget> owner() const { return Reference.lock(); }
    int64_t offset() const { return mOffset; }
    int64_t length() const { return mLength; }
    const std::u32string& text() const { return mText; }
    int64_t oldCaretPos() const { return mOldCaretPos; }
    const LineAttributesRecord& attrs() const { return mAttrs; }

private:
    std::weak_ptr<UndoTarget> Reference;
    int64_t mOffset;
    int64_t mLength;
    std::u32string mText;
    LineAttributesRecord mAttrs;
    int64_t mOldCaretPos;
    int64_t EventDesc = 0;
};
