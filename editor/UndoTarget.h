#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

class LineManager;

// What an undo action needs of the editor it was recorded in: the edit core's
// recorded replacement and removal, the line table (to give lines back their
// attribute objects), the caret and the text length. The editor control
// implements it; tests implement it over a plain text.
//
// Actions hold their editor only weakly (undoTargetRef): the editor owns its
// undo manager, the manager its actions, so a strong reference back would
// keep the editor alive. The reference expires when the target is destroyed.
class UndoTarget {
public:
    UndoTarget(const UndoTarget&) = delete;
    UndoTarget& operator=(const UndoTarget&) = delete;

    // Replaces `length` characters at `offset` by `text`. While the undo
    // manager replays an action, the text is taken verbatim.
    virtual void private_replace(int64_t offset, int64_t length, std::u32string_view text, bool markDirty,
                                 int64_t eventID, bool keepSelection, bool noBracketMatch) = 0;
    // Removes `length` characters at `offset`.
    virtual void private_remove(int64_t offset, int64_t length, bool moveCaret) = 0;
    virtual std::shared_ptr<LineManager> private_lines() = 0;
    virtual int64_t CaretPos() const = 0;
    // Leaves an empty selection (the caret) at `offset`.
    virtual void setSelStart(int64_t offset) = 0;
    virtual int64_t TextLength() = 0;
    // The cells of a range of the text (a record that left a large inserted
    // text in the document reads it there when it is undone).
    virtual std::u32string private_cells(int64_t offset, int64_t length) = 0;

    // A weak reference that expires when this target is destroyed.
    std::weak_ptr<UndoTarget> undoTargetRef() const { return mSelf; }

protected:
    UndoTarget() : mSelf(this, [](UndoTarget*) {}) {}
    virtual ~UndoTarget() = default;

private:
    // Owns nothing (no-op deleter): it only lends its control block to the
    // weak references, which expire when it goes away with the target.
    std::shared_ptr<UndoTarget> mSelf;
};
