/*
 * Each operation first logs the call, then pushes an UndoableReplace or UndoableDelete holding the
 * removed cells, the range's line attributes and the caret before the change. Only after that does
 * it edit the buffer and the line table, so the undo action is built from the state before the
 * change. Tests read log, text() and caret, and failNextEdit makes the next replace throw after it
 * is logged but before anything is pushed.
 */
#pragma once

// A stand-in for the editor in undo tests: a text in a gap buffer with its
// line table and a caret, edited through the same two operations as the
// editor's edit core, each recording its action in an undo manager before it
// changes anything. Every call is logged.

#include "editor/LineAttributesRecord.h"
#include "editor/UndoManager.h"
#include "editor/UndoTarget.h"
#include "editor/UndoableDelete.h"
#include "editor/UndoableReplace.h"
#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class FakeUndoTarget : public UndoTarget {
public:
    // The line table is built from the buffer's length, so the buffer must be filled first.
    explicit FakeUndoTarget(UndoManager& manager, const std::string& text = "") : mgr(manager) {
        buffer->setText(text);
        lines->setText(buffer->Length());
    }

    // The unnamed flags are ignored. A negative eventID falls back to currentEventID. The caret
    // goes to the end of the new text: replacing at 3 with "ab" leaves it at 5.
    void private_replace(int64_t offset, int64_t length, std::u32string_view text, bool, int64_t eventID, bool,
                         bool) override {
        log.push_back("replace " + std::to_string(offset) + "," + std::to_string(length) + " \"" +
                      utf32ToUtf8(text) + "\"");
        // The throw comes after logging but before the push, so the undo manager, the buffer and
        // the caret stay untouched.
        if (failNextEdit) {
            failNextEdit = false;
            throw std::runtime_error("edit failed");
        }
        // Only a positive length reads cells; zero or a negative length records an empty removal.
        std::u32string removed = length > 0 ? buffer->getCells(offset, length) : std::u32string();
        mgr.Push(std::make_shared<UndoableReplace>(*this, offset, length, removed, std::u32string(text),
                                                   LineAttributesRecord::read(*lines, offset, length), caret,
                                                   eventID < 0 ? currentEventID : eventID));
        buffer->replaceCells(offset, length, text);
        lines->replace(offset, length, text, true);
        caret = offset + int64_t(text.size());
    }

    // Always records currentEventID. With moveCaret the caret moves back by length, as in a
    // backspace (caret 5, remove 2, caret 3); otherwise it stays.
    void private_remove(int64_t offset, int64_t length, bool moveCaret) override {
        log.push_back("remove " + std::to_string(offset) + "," + std::to_string(length));
        std::u32string removed = buffer->getCells(offset, length);
        mgr.Push(std::make_shared<UndoableDelete>(*this, offset, length, removed,
                                                  LineAttributesRecord::read(*lines, offset, length), caret,
                                                  currentEventID));
        buffer->replaceCells(offset, length, U"");
        lines->replace(offset, length, std::u32string_view(), true);
        if (moveCaret) caret -= length;
    }

    std::shared_ptr<LineManager> private_lines() override { return lines; }
    int64_t CaretPos() const override { return caret; }
    void setSelStart(int64_t offset) override {
        log.push_back("caret " + std::to_string(offset));
        caret = offset;
    }
    int64_t TextLength() override { return buffer->Length(); }
    std::u32string private_cells(int64_t offset, int64_t length) override { return buffer->getCells(offset, length); }

    // Typing as the editor does it: a replacement at the caret.
    void type(const std::u32string& text) { private_replace(caret, 0, text, true, -1, false, false); }
    std::string text() const { return buffer->getText(0, buffer->Length()); }

    UndoManager& mgr;
    std::shared_ptr<GapBuffer> buffer = std::make_shared<GapBuffer>();
    // The line table shares buffer, and the declaration order makes buffer exist before lines is
    // built from it.
    std::shared_ptr<LineManager> lines = std::make_shared<LineManager>(buffer, 4);
    int64_t caret = 0;
    // Group ID for edits that pass a negative event ID or none at all.
    int64_t currentEventID = 0;
    bool failNextEdit = false;
    std::vector<std::string> log;
};
