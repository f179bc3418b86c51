#pragma once

#include "editor/LineAttributesRecord.h"
#include "editor/TextEdit.h"
#include "editor/UndoableAction.h"

#include <cstdint>
#include <memory>
#include <string>

class UndoTarget;

// A recorded replacement (an insertion when nothing was replaced): at
// `offset`, `originalText` gave way to `text`. Undo puts the original text
// back, returns the touched lines their attribute objects and puts the caret
// where it stood before; Redo replays the replacement and leaves the caret
// after it. Both replay the texts verbatim.
//
// A large insertion (a giant paste) is recorded without its text: until the
// record is first undone the text is where the edit put it (every later
// change was undone before), and Undo reads it from there.
class UndoableReplace : public UndoableAction {
public:
    UndoableReplace(UndoTarget& owner, int64_t offset, int64_t length, std::u32string originalText,
                    std::u32string text, LineAttributesRecord attrs, int64_t oldCaretPos, int64_t eventID);
    // An insertion of `insertedLength` characters whose text stays in the
    // document until the record is undone.
    UndoableReplace(UndoTarget& owner, int64_t offset, int64_t length, std::u32string originalText,
                    int64_t insertedLength, LineAttributesRecord attrs, int64_t oldCaretPos, int64_t eventID);

    int64_t EventID() const override { return EventDesc; }
    void setEventID(int64_t id) override { EventDesc = id; }
    void Redo() override;
    void Undo() override;

    // The editor, or null when it no longer exists.
    std::shared_ptr<UndoTarget> owner() const { return Reference.lock(); }
    // The recorded change as a value; `inserted` is empty while the text
    // stays in the document.
    const TextEdit& edit() const { return mEdit; }
    int64_t length() const { return mLength; }
    int64_t oldCaretPos() const { return mOldCaretPos; }
    const LineAttributesRecord& attrs() const { return mAttrs; }

private:
    std::weak_ptr<UndoTarget> Reference;
    TextEdit mEdit; // offset, originalText (removed), text (inserted)
    int64_t mLength;
    bool mInsertedInText = false;
    int64_t mInsertedLength = 0; // while mInsertedInText
    LineAttributesRecord mAttrs;
    int64_t mOldCaretPos;
    int64_t EventDesc = 0;
};
