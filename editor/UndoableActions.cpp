// The two kinds of recorded change: UndoableReplace and UndoableDelete.
#include "editor/UndoTarget.h"
#include "editor/UndoableDelete.h"
#include "editor/UndoableReplace.h"

#include "textmodel/LineManager.h"

#include <algorithm>

namespace {

// A caret position clamped into the text: at least 0, at most its length.
int64_t clampToText(UndoTarget& owner, int64_t position) {
    return std::min(owner.TextLength(), std::max<int64_t>(0, position));
}

} // namespace

UndoableReplace::UndoableReplace(UndoTarget& owner, int64_t offset, int64_t length, std::u32string originalText,
                                 std::u32string text, LineAttributesRecord attrs, int64_t oldCaretPos,
                                 int64_t eventID)
    : Reference(owner.undoTargetRef()), mEdit{offset, std::move(originalText), std::move(text)}, mLength(length),
      mAttrs(std::move(attrs)), mOldCaretPos(oldCaretPos) {
    setEventID(eventID);
}

UndoableReplace::UndoableReplace(UndoTarget& owner, int64_t offset, int64_t length, std::u32string originalText,
                                 int64_t insertedLength, LineAttributesRecord attrs, int64_t oldCaretPos,
                                 int64_t eventID)
    : UndoableReplace(owner, offset, length, std::move(originalText), std::u32string(), std::move(attrs), oldCaretPos,
                      eventID) {
    mInsertedInText = true;
    mInsertedLength = insertedLength;
}

void UndoableReplace::Undo() {
    const auto target = owner();
    if (!target) return;
    if (mInsertedInText) {
        // Kept from now on, for Redo.
        mEdit.inserted = target->private_cells(mEdit.offset, mInsertedLength);
        mInsertedInText = false;
    }
    // The inverse edit, read in place (the texts may be the whole document).
    target->private_replace(mEdit.offset, mEdit.insertedLength(), mEdit.removed, true, -1, false, false);
    mAttrs.restore(*target->private_lines(), mEdit.offset, mLength);
    target->setSelStart(clampToText(*target, mOldCaretPos));
}

void UndoableReplace::Redo() {
    const auto target = owner();
    if (!target) return;
    target->private_replace(mEdit.offset, mEdit.removedLength(), mEdit.inserted, true, -1, false, false);
    target->setSelStart(clampToText(*target, target->CaretPos()));
}

UndoableDelete::UndoableDelete(UndoTarget& owner, int64_t offset, int64_t length, std::u32string text,
                               LineAttributesRecord attrs, int64_t oldCaretPos, int64_t eventID)
    : Reference(owner.undoTargetRef()), mOffset(offset), mLength(length), mText(std::move(text)),
      mAttrs(std::move(attrs)), mOldCaretPos(oldCaretPos) {
    setEventID(eventID);
}

void UndoableDelete::Undo() {
    const auto target = owner();
    if (!target) return;
    target->private_replace(mOffset, 0, mText, true, -1, false, false);
    mAttrs.restore(*target->private_lines(), mOffset, mLength);
    target->setSelStart(clampToText(*target, mOldCaretPos));
}

void UndoableDelete::Redo() {
    const auto target = owner();
    if (!target) return;
    target->private_remove(mOffset, int64_t(mText.size()), true);
    // The removal itself moves the caret back by the removed length from where
    // it stood, which is right after a Backspace but lands before the removal
    // after a forward Delete: the caret belongs at the removal's offset.
    target->setSelStart(clampToText(*target, mOffset));
}
