#pragma once

// The code editor control: a custom-drawn widget over a gap buffer and its
// line table, with a gutter, folding, a background highlighter, undo, find and
// autocomplete. One header; the implementation is split by concern:
//
//   CodeEditField.cpp             lifecycle, Qt event plumbing, owned objects, properties
//   CodeEditFieldRepaint.cpp      repaint control, metrics, marker pictures
//   CodeEditFieldScreen.cpp       what the screen shows; what a repaint request covers
//   CodeEditFieldView.cpp         display setters, coordinate mapping, scrolling, caret
//   CodeEditFieldPaint.cpp        painting, gutter, overlays, marks, folding commands
//   CodeEditFieldHighlighting.cpp bus messages and the background highlighter
//   CodeEditFieldEdit*.cpp        edit core, selection, undo, keys, mouse, clipboard, ...
//
// Threads: everything runs on the main thread except what the background
// highlighter reaches: InvalidateLine, redrawChanges (through the bus
// handlers), MaxVisibleLines (answered from its cache), VisibleLineRange
// (under the lines lock), EnableLineFoldings, IndentVisually and the line
// manager. The state those touch is atomic or guarded; see "Repaint control".
// On the main thread every routine that reads or changes line objects (their
// segments, block state and fold flags) or the hidden lines takes the lines
// lock (LinesLock) for its whole length; the lock is re-entrant, so routines
// that call each other each take it.
//
// Lifecycle: construct (repaint suppressed, count 1), apply initial property
// values (an owner lowers the count with setIgnoreRepaint(false)), Event_Open
// (called by the owner before the first show, or by the first showEvent),
// paint and edit, Event_Close (called by the window's close handling, by the
// control's own closeEvent, or by the destructor when it never ran).
//
// Events are std::function members named as the events; an empty one is "not
// handled" (False, null, or an unchanged by-reference argument) and costs
// nothing. No exception leaves a Qt handler, a timer action or a bus delivery:
// each boundary logs it through mLog.log with the place and skips the rest of
// that handler.

#include "editor/UndoTarget.h"
#include "highlighting/DocumentSymbol.h"
#include "platform/Color.h"
#include "textmodel/DataRange.h"
#include "textmodel/LinesOwner.h"

#include <QBasicTimer>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct AutocompleteOptions;
class CaretBlinker;
class CharSelection;
class CharSelectionManager;
class CodeEditFieldPrinter;
struct DragItem;
class GapBuffer;
class Graphics;
class HighlightDefinition;
struct KeyInput;
class LineHighlighter;
class LineHighlighterOwner;
class LineHighlighterOwnerLink;
class LineManager;
class Message;
class ModifiedLineRangeManager;
class Picture;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QMouseEvent;
class QWheelEvent;
class ScrollBar;
class SuggestionWindow;
class TextEncoding;
class TextLine;
class TextPlaceholder;
class TextSegment;
class Timer;
class UndoManager;

class CodeEditField : public QWidget, public LinesOwner, public UndoTarget {
    Q_OBJECT

public:
    // ======================================================================
    // Lifecycle (CodeEditField.cpp)
    // ======================================================================
    explicit CodeEditField(QWidget* parent = nullptr);
    ~CodeEditField() override;

    // Opening: runs once. The owner calls it after setting its initial
    // values and before the first show; otherwise the first showEvent does.
    void Event_Open();
    // Closing: runs once; unregisters from the bus, stops the redraw timer,
    // the highlighter and the blinker, lets the line manager go, then raises
    // Close. The destructor runs the same steps, without raising Close, when
    // the control was never closed.
    void Event_Close();
    // The paint entry: draws the whole control into g.
    void Event_Paint(Graphics& g);

    bool isOpened() const { return mOpened; }
    bool isClosed() const { return mWindowIsClosing.load(); }

    // ======================================================================
    // Events raised to the owner (empty = not handled)
    // ======================================================================
    std::function<std::shared_ptr<AutocompleteOptions>(const std::string& prefix)> AutocompleteOptionsForPrefix;
    std::function<void(const std::string& openChar, int64_t openPos, const std::string& closeChar,
                       int64_t closePos)>
        BlockCharsMatched;
    std::function<void()> Close;
    std::function<bool(QMenu* base, int64_t x, int64_t y)> ConstructContextualMenu;
    std::function<void()> EnableMenuItems;
    std::function<void()> GotFocus;
    std::function<void(int64_t lineIndex, int64_t x, int64_t y)> GutterClicked;
    std::function<void()> HighlightingComplete;
    std::function<void()> HorizontalScrollValueChanged;
    std::function<bool(const std::string& key)> KeyDown;
    std::function<void(int64_t lineCount)> LineCountChanged;
    std::function<void()> LostFocus;
    std::function<void(float width)> MaxLineLengthChanged;
    std::function<bool(int64_t x, int64_t y)> MouseDown;
    std::function<void()> MouseExit;
    std::function<void(int64_t x, int64_t y)> MouseMove;
    std::function<void(int64_t x, int64_t y)> MouseUp;
    std::function<void()> Open;
    std::function<void(int64_t lineIndex, Graphics& g, int64_t x, int64_t y, int64_t w, int64_t h)> PaintAboveLine;
    std::function<void(int64_t lineIndex, Graphics& g, int64_t x, int64_t y, int64_t w, int64_t h)> PaintBelowLine;
    std::function<void(Graphics& g, int64_t gutterWidth)> PaintOver;
    std::function<void(const std::string& placeholderText, int64_t lineIndex, const std::shared_ptr<TextLine>& line,
                       const std::shared_ptr<TextPlaceholder>& placeholder, bool flag)>
        PlaceholderSelected;
    std::function<void()> ScrollValuesChanged;
    std::function<void(int64_t line, int64_t column, int64_t selLength)> SelChanged;
    std::function<bool(int64_t& x, int64_t& y)> ShouldDisplaySuggestionWindowAtPos;
    std::function<bool(const std::string& key, bool hasOptions)> ShouldTriggerAutocomplete;
    std::function<void()> TextChanged;
    std::function<void(int64_t offset, const std::string& text)> TextInserted;
    std::function<void(int64_t offset, const std::string& text)> TextRemoved;
    std::function<bool(int64_t lineIndex, Color& lineColor)> UseBackgroundColorForLine;
    std::function<std::shared_ptr<Picture>(int64_t lineIndex)> UseBookmarkIconForLine;
    std::function<void()> VerticalScrollValueChanged;

    // ======================================================================
    // Properties: public stored fields (no side effects)
    // ======================================================================
    bool AutoCloseBrackets = false;
    bool AutocompleteAppliesStandardCase = true;
    bool AutoIndentNewLines = true;
    Color BracketHighlightColor = Color(0xFFFF00);
    bool ClearHighlightedRangesOnTextChange = true;
    bool disableReset = false;
    bool EnableAutocomplete = false;
    bool enableLineFoldingSetting = false;
    bool HighlightBlocksOnMouseOverGutter = false;
    bool HighlightMatchingBrackets = true;
    int64_t HighlightMatchingBracketsMode = 0;
    int64_t IndentPixels = 16;
    int64_t RightScrollMargin = 150;
    // The block outlined while the mouse is over the fold-marker column;
    // null when none.
    struct BlockHover {
        int64_t startLine = 0;
        double x = 0, y = 0, w = 0, h = 0;
    };
    std::shared_ptr<BlockHover> MouseOverBlock;

    // ======================================================================
    // Properties: computed, public (display properties; setters in
    // CodeEditFieldView.cpp make the change visible)
    // ======================================================================
    Color BackColor() const { return mBackColor; }
    void setBackColor(Color c);
    bool Border() const { return mDrawFrame; }
    void setBorder(bool on);
    Color BorderColor() const { return mFrameColor; }
    void setBorderColor(Color c);
    Color CaretColor() const { return mCaretColor; }
    void setCaretColor(Color c);
    Color DirtyLinesColor() const { return mDirtylinescolor; }
    void setDirtyLinesColor(Color c);
    bool DisplayDirtyLines() const { return mDisplaydirtylines; }
    void setDisplayDirtyLines(bool on);
    bool DisplayInvisibleCharacters() const { return mDisplayInvisibleCharacters; }
    void setDisplayInvisibleCharacters(bool on);
    bool DisplayLineNumbers() const { return mDisplayLineNumbers; }
    void setDisplayLineNumbers(bool on);
    bool DisplayRightMarginMarker() const { return mDisplayrightmarginmarker; }
    void setDisplayRightMarginMarker(bool on);
    bool EnableLineFoldings() const { return mEnablelinefoldings.load(); }
    void setEnableLineFoldings(bool on);
    Color GutterBackgroundColor() const { return mGutterBackgroundColor; }
    void setGutterBackgroundColor(Color c);
    Color GutterSeparationLineColor() const { return mGutterSeparationLineColor; }
    void setGutterSeparationLineColor(Color c);
    int64_t LeftMarginOffset() const { return mLeftMarginOffset; }
    void setLeftMarginOffset(int64_t px);
    Color LineNumbersColor() const { return mLineNumbersColor; }
    void setLineNumbersColor(Color c);
    const std::string& LineNumbersTextFont() const { return mLinenumberstextfont; }
    void setLineNumbersTextFont(const std::string& font);
    int64_t LineNumbersTextSize() const { return mLinenumberstextsize; }
    void setLineNumbersTextSize(int64_t size);
    int64_t TabWidth() const { return mTabwidth; }
    void setTabWidth(int64_t width);
    Color TextColor() const { return mTextColor; }
    void setTextColor(Color c);
    const std::string& TextFont() const { return mTextFont; }
    void setTextFont(const std::string& font);
    // Set to &h000000, the selection colour is derived from the system's
    // highlight colour so that the text colours (TextColor and the syntax
    // definition's) stay readable on it (see SelectionColors).
    Color TextSelectionColor() const { return mTextselectioncolor; }
    void setTextSelectionColor(Color c);
    // The selection's colour while the control lacks the focus: derived with
    // the system's colour, else BackColor darkened by 30.
    Color UnfocusedSelectionColor() const { return unfocusedSelectionColor(); }
    int64_t TextSize() const { return mTextSize; }
    void setTextSize(int64_t size);
    bool ThickInsertionPoint() const { return mThickInsertionPoint; }
    void setThickInsertionPoint(bool on);

    // Editing half (subsystem 4): the caret and the selection
    // (CodeEditFieldSelection.cpp) and the text (CodeEditFieldEdit.cpp).
    // Assigning CaretPos another offset, or SelStart, leaves an empty
    // selection there; SelLength keeps the start. Every change goes through
    // changeSelection.
    int64_t CaretPos() const override { return mCaretPos; }
    void setCaretPos(int64_t pos);
    int64_t CaretLine() const { return mCaretline; }
    int64_t SelStart() const { return mSelStart; }
    void setSelStart(int64_t start) override;
    int64_t SelLength() const { return mSelLength; }
    void setSelLength(int64_t length);
    // The selected text; assigning replaces the selection as a new undo
    // group (paste, cut, the owner's templates). A text of a megabyte or
    // more is decoded straight into the store, its record reading it back
    // from the document when it is undone.
    std::string SelText();
    void setSelText(const std::string& text);
    // The whole text. Assigning loads a new document: the history is emptied
    // (or, with disableReset, the load recorded as one step), the line ending
    // becomes the loaded text's first break, the caret goes to 0. Text that is
    // not UTF-8 raises TextHasNoEncodingException before anything changes.
    std::string Text();
    void setText(const std::string& text);
    int64_t TextLength() override;
    // While true every edit request beeps and changes nothing; loading still
    // works. True stops the caret blinker, false restarts it when focused
    // with no selection.
    bool ReadOnly() const { return mReadOnly; }
    void setReadOnly(bool on);
    bool IndentVisually() const { return mIndentVisually.load(); }
    void setIndentVisually(bool on);
    bool KeepEntireTextIndented() const { return mKeepEntireTextIndented; }
    void setKeepEntireTextIndented(bool on);
    std::shared_ptr<HighlightDefinition> SyntaxDefinition() const { return mSyntaxDefinition; }
    void setSyntaxDefinition(std::shared_ptr<HighlightDefinition> definition);
    std::shared_ptr<UndoManager> UndoMgr();
    void setUndoMgr(std::shared_ptr<UndoManager> manager) { mUndomgr = std::move(manager); }

    // The editor control that last gained the focus; null when none, or
    // after it closed.
    static CodeEditField* CurrentFocusedField() { return mCurrentfocusedfield.data(); }

    // ======================================================================
    // Metrics (CodeEditFieldRepaint.cpp)
    // ======================================================================
    // Row height: the platform text height of TextFont at TextSize, plus 1;
    // cached. Assigning empties the cache (negative values like 0) or, for a
    // positive value, fixes the measured part at its truncation.
    double TextHeight();
    void setTextHeight(double value);
    // The gutter width (LineNumOffset), read-only.
    int64_t GutterWidth() { return LineNumOffset(); }
    // Text x of the right-margin line; 0 = the printable width of a new page
    // setup, taken at the next read.
    int64_t RightMarginAtPixel();
    void setRightMarginAtPixel(int64_t px);

    // ======================================================================
    // Repaint control (CodeEditFieldRepaint.cpp)
    // ======================================================================
    // True while the suppression count is above 0. True adds one level,
    // False removes one (never below 0). Main thread.
    bool IgnoreRepaint() const { return mIgnoreRepaintCount.load() > 0; }
    void setIgnoreRepaint(bool on);
    // Asks for a repaint of the whole control, every visible row and the
    // gutter, unless suppressed and not forced. Any thread: on the main
    // thread a forced request lowers the count by one; off it the count is
    // left alone.
    void Redraw(bool force);
    void ForceHonorRepaint();
    // Marks a line for the next paint; a negative index marks every line.
    // Any thread.
    void InvalidateLine(int64_t index);
    void InvalidateAllLines() { InvalidateLine(-1); }
    // The caret blink tick's repaint request.
    void RedrawCaret();

    // ======================================================================
    // View: mapping and scrolling (CodeEditFieldView.cpp)
    // ======================================================================
    // Rows that fit, at most the line count; from another thread the value
    // last computed on the main thread.
    int64_t MaxVisibleLines();
    // The lines painted last (first line, count); made on first read.
    std::shared_ptr<DataRange> VisibleLineRange();
    void setVisibleLineRange(std::shared_ptr<DataRange> range);
    int64_t ScrollPosition() const { return mscrollPosition; }
    void setScrollPosition(int64_t row);
    int64_t ScrollPositionX() const { return mScrollPositionX; }
    void setScrollPositionX(int64_t px);
    int64_t CharPosAtLineNum(int64_t line);
    int64_t CharPosAtXY(int64_t x, int64_t y);
    void XYAtCharPos(int64_t offset, double& x, double& y);
    // Attaches the owner's bars (either may be null); they get their ranges
    // at the next recalculation.
    void SetScrollbars(std::shared_ptr<ScrollBar> horizontal, std::shared_ptr<ScrollBar> vertical);

    // ======================================================================
    // Gutter marks, highlighted ranges, folding, printing
    // (CodeEditFieldMarks.cpp, CodeEditFieldFolding.cpp, CodeEditFieldPrinter.cpp)
    // ======================================================================
    // Bookmarks are line indexes, not tied to the lines: edits leave them on
    // their index. Each change marks its line(s) and asks for a paint.
    void AddBookmark(int64_t lineIndex);
    void ClearBookmark(int64_t lineIndex);
    void ClearBookmarks();
    bool LineHasBookmark(int64_t lineIndex);
    std::vector<int64_t> BookmarkList(); // ascending
    // The gutter picture of a line; null for none or no such line.
    std::shared_ptr<Picture> LineIcon(int64_t lineIndex);
    void setLineIcon(int64_t lineIndex, std::shared_ptr<Picture> picture);
    // Marks all lines; asks for no paint.
    void ClearLineIcons();
    // Clears every line's dirty mark; marks all lines and asks for a paint.
    void ClearDirtyLines();
    // Drops the highlighted ranges when there are any and marks all lines;
    // asks for no paint.
    void ClearHighlightedCharacterRanges();
    // Paints the range behind the text (cut to the end of the text) in the
    // colour, also while unfocused; merged with overlapping ranges of the
    // colour, cutting others. An offset outside the text or a length <= 0
    // changes nothing. Marks the range's lines; asks for no paint.
    void HighlightCharacterRange(int64_t offset, int64_t length, Color color, bool rounded);
    // Folding commands, while EnableLineFoldings; under the lines lock. A
    // caret left on a hidden line moves to the start of the first line of
    // the outermost folded block that holds it. They ask for no paint.
    void FoldAllLines();
    void UnfoldAllLines();
    void FoldBlockAtCaretPos();
    void ToggleLineFold(int64_t lineIndex);
    // Sets MouseOverBlock to the block around the line and asks for a paint
    // when its top or height changed; a line in no closed block changes
    // nothing.
    void CreateMouseOverBlockHighlight(int64_t lineIndex);
    // A printer of this control's live document onto g, in the control's
    // font, colour, invisibles and visual-indent settings.
    std::shared_ptr<::CodeEditFieldPrinter> CodeEditFieldPrinter(Graphics* g);

    // ======================================================================
    // Editing: the edit core (CodeEditFieldEdit.cpp)
    // ======================================================================
    // The recorded replacement through which every change of the text
    // passes: `length` characters at `offset` (0 .. TextLength, else
    // std::out_of_range before anything is recorded; the length is clamped to
    // the text) become `text`, whose line breaks take the document's line
    // ending (a replayed undo record is taken verbatim). Records the undo
    // action, changes the store and then the line table, places the caret
    // after the text (keepSelection: shifts the selection with the change),
    // requests highlighting and raises TextChanged, TextRemoved, TextInserted
    // (none while an undo or redo replays). markDirty marks the changed lines
    // and the first for indentation; eventID < 0 records under
    // CurrentEventID; noBracketMatch suppresses matching a typed bracket.
    void private_replace(int64_t offset, int64_t length, std::u32string_view text, bool markDirty,
                         int64_t eventID, bool keepSelection, bool noBracketMatch) override;
    // private_replace of a text the caller gives away (`given` holds `text`):
    // the undo record keeps it without a copy when its line breaks already
    // are the document's (a pasted text is not copied again; setSelText
    // gives a text of a megabyte or more to recordedReplace as UTF-8).
    void replaceGiven(int64_t offset, int64_t length, std::u32string& given, bool markDirty, int64_t eventID,
                      bool keepSelection, bool noBracketMatch);
    // With `utf8` (valid UTF-8; `text` unused), the text is decoded straight
    // into the store and the record leaves it there until it is undone: a
    // giant paste is not held in a second copy.
    void recordedReplace(int64_t offset, int64_t length, std::u32string_view text, std::u32string* given,
                         bool markDirty, int64_t eventID, bool keepSelection, bool noBracketMatch,
                         const std::string* utf8 = nullptr);
    // The recorded removal: the same checks and clamps (a negative length is
    // 0). Raises TextRemoved once the line table is in step, then places the
    // caret (moveCaret: the old selection start less the length; otherwise the
    // selection shifts with the removal), requests highlighting and raises
    // TextChanged.
    void private_remove(int64_t offset, int64_t length, bool moveCaret) override;
    // Thin operations over private_replace; texts are UTF-8.
    void Insert(int64_t offset, const std::string& text);
    void Replace(int64_t offset, int64_t length, const std::string& text, bool markDirty);
    void AppendText(const std::string& text);
    // The text of a range; "" for offset < 0 or length < 1.
    std::string Text(int64_t offset, int64_t length);

    // ======================================================================
    // Editing: selection and line queries (CodeEditFieldSelection.cpp)
    // ======================================================================
    void SelectAll();
    // Selects a line without its break, unfolding what hides it; beeps for an
    // index outside the lines.
    void SelectLine(int64_t index, bool redraw);
    // CaretPos less the offset of the caret's line.
    int64_t CaretColumn();
    // The text of a line with its break; "" for no such line.
    std::string GetLine(int64_t index);
    int64_t LineCount();
    // The offset of a line's first character; 0 for no such line.
    int64_t LineOffset(int64_t index);
    int64_t LineNumAtCharPos(int64_t pos);
    // The document's line ending.
    std::string LineDelimiter();

    // ======================================================================
    // Editing: undo and redo (CodeEditFieldUndo.cpp)
    // ======================================================================
    // Takes back / puts back the top group of actions; beeps once and
    // changes nothing while ReadOnly. Raises SelChanged and TextChanged once
    // at the end, whether or not anything changed.
    void Undo();
    void Redo();
    bool CanUndo();
    bool CanRedo();
    int64_t CurrentUndoEventID() const { return CurrentEventID; }
    void DisableUndoHandling();
    bool IsDirty();
    bool IsUndoing();
    // Empties the history and clears the lines' dirty marks.
    void ResetUndo();
    // The current text becomes the clean point; the dirty marks stay.
    void ResetUndoDirtyFlag();

    // ======================================================================
    // Text scanners (CodeEditFieldScanners.cpp)
    // ======================================================================
    // Where a run of characters of one class ends. A forward scan tests
    // pos + 1 .. Length - 1 and answers the first offset that qualifies, else
    // Length; a backward scan tests pos - 2 .. 0 and answers the offset just
    // after the first character that qualifies, else 0. The character next
    // to pos on the scan's side is never tested. Word characters and white
    // space are the regular-expression classes \w and \s with Unicode
    // properties, tested on the cells directly.
    int64_t nextAlpha(int64_t pos);
    int64_t nextNonAlpha(int64_t pos);
    // A negative limit stands for Length.
    int64_t nextNonWhitespace(int64_t pos, int64_t limit);
    int64_t previousAlpha(int64_t pos);
    int64_t previousNonAlpha(int64_t pos);
    int64_t previousNonWhitespace(int64_t pos);
    // The start of the line before pos by the document's line ending (for
    // CR LF, by its LF).
    int64_t previousLineDelimiter(int64_t pos);
    // `set` is a regular-expression pattern tested on each single character.
    int64_t nextCharInSet(int64_t pos, const std::string& set);
    int64_t previousCharInSet(int64_t pos, const std::string& set);
    // The next and previous character that ends a dotted word ("[^\w.]" by
    // the character tables, without a search per character).
    int64_t nextWordStop(int64_t pos);
    int64_t previousWordStop(int64_t pos);
    // Whether the pattern matches somewhere in the text (one process-wide
    // search object, its pattern set on every call).
    static bool matchesRegex(const std::string& pattern, std::u32string_view text);
    // Whether any character of the text is a word character / white space;
    // False for the empty text.
    static bool IsAlpha(std::u32string_view text);
    static bool IsWhitespace(std::u32string_view text);

    // ======================================================================
    // Caret movement (CodeEditFieldCaret.cpp): the arrow keys. Shift (and,
    // for Left and Right, Option) are read from the keyboard state.
    // ======================================================================
    void moveCaretLeft(bool command);
    void moveCaretRight(bool command);
    void moveCaretUp(bool option, bool command);
    void moveCaretDown(bool option, bool command);

    // ======================================================================
    // Keyboard input (CodeEditFieldKeys.cpp) and focus (CodeEditFieldFocus.cpp)
    // ======================================================================
    // The key-down handler: translates the key through the keyboard layout
    // (dead keys are composed there), offers the key text to the owner
    // (KeyDown), restarts the caret blink and runs the key table. True when
    // the key was consumed: a dead key waiting for its next key, a key the
    // owner took, or a key the table handled. A key that types nothing and
    // waits for nothing is left to the platform (False).
    bool Event_KeyDown(const KeyInput& key);
    // Typed text that did not come from a key of the keyboard layout (an
    // input method's committed text): KeyDown, then the key table.
    bool Event_TextTyped(const std::string& text);
    // The focus handlers: gaining records this control as
    // CurrentFocusedField and lets the caret blink when nothing is selected;
    // losing ends the undo group and stops the blink. GotFocus / LostFocus
    // are raised before the blinker is switched. A closed control ignores
    // both.
    void Event_GotFocus();
    void Event_LostFocus();
    // Does what losing the focus does.
    void loseFocus();

protected:
    // The key table, for a key text (UTF-8; a navigation or editing key is
    // its control character: 1 Home, 4 End, 8 Backspace, 9 Tab, 11 Page Up,
    // 12 Page Down, 13 Return, 27 Escape, 28-31 arrows, 127 Delete). True
    // when handled; a key it does not handle (Escape, Enter, function keys,
    // Ctrl with a letter) changes nothing and gives False. Repainting waits
    // until the key is done, on every path.
    bool HandleKeyDown(const std::string& key);
    // Backspace (forward False) or Delete: the selection; else a placeholder
    // next to the caret (as the selection, when nothing is selected); else a
    // character (with Option a word; a CR LF pair whole), or under
    // KeepEntireTextIndented the leading blank together with the line break
    // above.
    void DeleteChars(bool forward);

private:
    // The table itself, for HandleKeyDown.
    bool keyTable(std::u32string_view key);
    // Opens a new undo group unless the last burst was of the same kind
    // (typing or deleting) and began at most kTypingBurstTicks ago.
    void beginKeyBurst(bool typingKey);
    // Typing a key text: Tab over a selection indents (Shift: un-indents)
    // its lines, any other text is typed; then the caret line is re-indented
    // after Return, when it became a block end, and when it stopped being a
    // block end that stood where the rule for block ends puts it.
    void typeKey(std::u32string_view key);
    // KeyDown, the blink restart and the key table for a key text.
    bool keyTextDown(std::u32string_view key);
    // A key event of the desktop's standard bindings (QKeySequence's
    // standard keys: Home, End, Ctrl+Home, Ctrl+End, Ctrl+Left, Ctrl+Right,
    // Page Up, Page Down, with Shift to select; Ctrl+Backspace, Ctrl+Delete)
    // as the key table's arrow or deleting key with the modifiers of the
    // same movement or deletion; Redo, and Cut, Copy and Paste as the Edit
    // menu's commands (CodeEditFieldStandardKeys.cpp). Nothing for any other
    // event.
    std::optional<bool> standardKeyDown(const QKeyEvent& event);
    // Whether the character after (or before) the caret is a line break.
    bool besideLineBreak(bool after);
    // Home: the free end of the selection to the first non-blank character
    // of its line, or, from there or on a line without leading blanks, to
    // the line's start; the desired column goes where that end went.
    bool homeKeyDown(bool shift);

public:
    // ======================================================================
    // Bracket matching (CodeEditFieldBrackets.cpp)
    // ======================================================================
    // Whether any character of the text is one of ( ) [ ] { }.
    static bool IsBlockChar(std::u32string_view text);
    // The partner after an opening bracket at pos (same kind, nesting
    // counted), or -1; `close` receives the closing bracket of the pair ("" for
    // no opening bracket).
    int64_t NextBlockChar(std::u32string_view open, int64_t pos, std::u32string& close);
    // The partner before a closing bracket at pos, or -1; `open` receives the
    // opening bracket of the pair.
    int64_t PreviousBlockChar(std::u32string_view close, int64_t pos, std::u32string& open);
    // The characters in reverse order.
    static std::u32string Reverse(std::u32string_view text);
    // Find, mark for the next paint and announce the partner (BlockCharsMatched);
    // a closing bracket without partner beeps.
    void HighlightClosingBlock(std::u32string_view opening, int64_t offset);
    void HighlightOpeningBlock(std::u32string_view closing, int64_t offset);
    // Where the view circles the partner in mode 0 (-1: no circle).
    double BlockBeginPosX() const { return blockBeginPosX; }
    double BlockBeginPosY() const { return blockBeginPosY; }
    // The partner mark of the other modes, until the next paint drops it.
    std::shared_ptr<CharSelection> MatchingBracketMark() const { return MatchingBlockHighlight; }
    // Typing a key text: it replaces the selection, or is inserted at the
    // caret with, under AutoCloseBrackets, the partner of an opening bracket
    // behind it; the caret goes back between the two only when the closing
    // bracket was actually inserted.
    void insertTypedText(std::u32string_view key);

    // ======================================================================
    // Automatic indentation (CodeEditFieldIndent.cpp)
    // ======================================================================
    // Re-indents the lines of a range (one undo group) by the syntax rules.
    void ReindentText();
    void ReindentText(int64_t fromLine, int64_t toLine);
    // Brings the block state of a line (and of the stale lines above it, from
    // the nearest line whose state is known) up to date without changing
    // the text.
    void refreshIndentationState(int64_t index);

    // ======================================================================
    // Highlighter coordination (CodeEditFieldHighlighting.cpp)
    // ======================================================================
    // The bus entry; a boundary: an exception is logged, never passed on.
    void receiveMessage(const std::shared_ptr<Message>& msg) override;
    // The line manager, made on first use (LinesOwner).
    std::shared_ptr<LineManager> private_lines() override { return lines(); }
    std::u32string private_cells(int64_t offset, int64_t length) override;
    // True while the highlighter thread exists and a run is under way.
    bool HighLighterTaskBusy();
    // True while the longest line's width waits to be measured (after keys
    // that left a long line's width unknown); the horizontal range follows
    // it once measured.
    bool LongestLineWidthPending() const { return mLongestLineMeasure.isActive(); }
    // Announces every line as changed and starts a run.
    void ReHighlight();

    // ======================================================================
    // Find (CodeEditFieldFind.cpp)
    // ======================================================================
    // Selects the first occurrence of `text`, taken literally, at or after
    // startPos (a negative startPos: the end of the selection; past the end:
    // the end), unfolding the blocks that hide it, and returns SelStart; -1
    // for an empty text or no occurrence. With wrap, a miss beeps once and
    // searches again from the start without wrapping. redraw asks for a
    // repaint after a match.
    int64_t Find(const std::string& text, bool ignoreCase, bool wrap, bool redraw, int64_t startPos);

    // ======================================================================
    // Placeholders (CodeEditFieldPlaceholders.cpp)
    // ======================================================================
    // Selects the first placeholder after the caret on a visible line,
    // wrapping at the end of the text (the caret line's placeholders before
    // the caret come last); does nothing when there is none.
    void SelectNextPlaceholder();
    // Whether any line holds a placeholder.
    bool HasPlaceholders();

    // ======================================================================
    // Document symbols (CodeEditFieldSymbols.cpp)
    // ======================================================================
    // Every symbol of every line in the document-symbol table (the lines the
    // highlighter reported with symbols), in document order (within a line
    // in the order the line's scan found them), with document offsets.
    // Nothing (nullopt) before the table exists, that is before the first
    // line with symbols was reported; an empty list when it exists but holds
    // no symbol. Lines no longer in the document are skipped.
    std::optional<std::vector<DocumentSymbol>> DocumentSymbols();
    // The symbol that owns a line: its own first symbol, else that of the
    // line above a block start, else that of the enclosing blocks' opening
    // lines (or the lines above them), innermost first; null when none or
    // for an index outside the lines.
    std::shared_ptr<DocumentSymbol> SymbolAtLine(int64_t index);
    // The number of lines in the document-symbol table; 0 before it exists.
    int64_t SymbolCount();
    std::shared_ptr<DocumentSymbol> CaretSymbol() { return SymbolAtLine(CaretLine()); }

    // ======================================================================
    // Saving (CodeEditFieldSave.cpp)
    // ======================================================================
    // Writes the whole text to the file, converted to `encoding` (UTF-8 when
    // null), with nothing added, and makes it the clean point of the undo
    // history and clears the lines' dirty marks. False only for an empty
    // path. The file is replaced whole through a temporary file: a character
    // the encoding cannot hold or a failing write raises std::runtime_error
    // naming the path and the reason, and the old file stays as it was. The
    // file type name is accepted and not used.
    bool Save(const std::filesystem::path& file, const std::string& fileTypeName, const TextEncoding* encoding);
    bool Save(const std::filesystem::path& file, const TextEncoding* encoding) {
        return Save(file, "Text", encoding);
    }

    // ======================================================================
    // Clipboard and the Edit menu (CodeEditFieldClipboard.cpp)
    // ======================================================================
    // Handlers of the Edit menu's items; each answers True when it handled
    // the item.
    bool _EditCut_Action();
    bool _EditCopy_Action();
    bool _EditPaste_Action();
    bool _EditClear_Action();
    bool _EditSelectAll_Action();
    // Sets the enabled state of the Edit menu's items, then raises
    // EnableMenuItems.
    void Event_EnableMenuItems();
    // The selection to the clipboard (code 1 as code 0); nothing for an
    // empty selection.
    void Copy();
    // The clipboard's text in place of the selection, as one undo step
    // (code 0 as code 1; every line left-trimmed while IndentVisually).
    void Paste();
    // Every line of the text without its leading spaces and tabs, the lines
    // joined by LF.
    static std::string LTrimLines(const std::string& text);
    // Fills `base` (after a separator when it holds items) with copies of
    // the Edit items Cut, Copy, Paste, Delete, a separator and Select All,
    // unless the owner's ConstructContextualMenu built it. Items missing
    // from the menu registry are left out. Answers True.
    bool Event_ConstructContextualMenu(QMenu* base, int64_t x, int64_t y);
    // Runs the Edit menu handler of that item name; False for another name.
    bool runEditMenuHandler(const std::string& name);

    // ======================================================================
    // Mouse input (CodeEditFieldMouse.cpp)
    // ======================================================================
    // Handlers of the control's mouse events, in control pixels. A press
    // answers True when the editor takes it (drags and the release follow),
    // False for a contextual click; the wheel answers False.
    bool Event_MouseDown(int64_t x, int64_t y);
    void Event_MouseDrag(int64_t x, int64_t y);
    void Event_MouseUp(int64_t x, int64_t y);
    void Event_MouseMove(int64_t x, int64_t y);
    void Event_MouseExit();
    // deltaX in units of 5 pixels, deltaY in lines (positive: down / right).
    bool Event_MouseWheel(int64_t x, int64_t y, int64_t deltaX, int64_t deltaY);
    // Click tests of a release: each answers True when it selected.
    bool checkDoubleClick(int64_t x, int64_t y);
    bool checkTripleClick(int64_t x, int64_t y);
    // The desktop's double-click interval in ticks; 20 when it reports none.
    int64_t getDoubleClickTimeTicks();
    // The word, white-space run, bracket contents or placeholder at the
    // caret / the caret's whole line.
    void handleDoubleClick();
    void handleTripleClick();
    // Selection and auto-scroll steps of a selection drag.
    void HandleDragOnGutter(int64_t x, int64_t y);
    void HandleHorizontalMouseDrag(int64_t x, int64_t y);
    void HandleVerticalMouseDrag(int64_t x, int64_t y);

    // ======================================================================
    // Drag and drop (CodeEditFieldDragDrop.cpp)
    // ======================================================================
    // How a drop came: Default (a drop into the source editor moves the
    // text) or Copy (Ctrl held: the text is inserted, the original stays).
    enum class DragAction { Default, Copy };
    // Starts the text drag of the selection from the mouse point and runs
    // it; when it returns (dropped or cancelled) the drag state is cleared.
    void HandleTextDrag(int64_t x, int64_t y);
    // The label of the selection drawn for the drag: its first 200
    // characters, a space, "..." when longer; at most the control wide.
    std::shared_ptr<Picture> SelectedTextDragImage();
    // Drop target handlers; enter and over answer False (not refused).
    bool Event_DragEnter(const DragItem& item, DragAction action);
    bool Event_DragOver(int64_t x, int64_t y, const DragItem& item, DragAction action);
    void Event_DropObject(const DragItem& item, DragAction action);
    // The editor whose text drag is under way; null when none.
    static CodeEditField* CurrentDragSource() { return DragSource; }

    // ======================================================================
    // Completion (autocomplete hooks)
    // ======================================================================

protected:
    // Computes the inline suggestion for a caret at the end of its line.
    void AutocompleteEOL();
    // Asks the owner for the options of the word at the caret and keeps an
    // answer that has options; True when one is kept.
    bool fetchAutocompleteOptions();
    // The trigger: accepts the inline suggestion or opens the popup.
    void AutocompleteManual();
    // The word at the caret: the run of word characters and dots around it
    // (document offsets); length 0 when the caret touches none.
    TextSegment CurrentWord();
    // The answer kept by the last fetch; null when it had no options.
    std::shared_ptr<AutocompleteOptions> CurrentAutocompleteOptions() const { return mCurrentAutocompleteOptions; }
    // Applies a chosen option: replaces the selection, or completes the word
    // before the caret (in the option's letter case with
    // AutocompleteAppliesStandardCase), lets go of the popup, re-indents a
    // line that became a block end, takes the focus and redraws.
    void AutocompleteOptionSelected(const std::string& option);
    // The popup closed without a choice: lets go of it; takes the focus back
    // when the user dismissed it.
    void AutocompleteCancelled(bool userCancelled);
    // The screen position of the control's top-left corner.
    void getFieldXY(double& x, double& y);
    // Unregisters from the open popup's messages and lets go of it (the popup
    // then closes by itself without reporting); nothing when none is open.
    void detachSuggestionWindow();

    // ======================================================================
    // Editing, protected (CodeEditFieldEdit.cpp, CodeEditFieldSelection.cpp)
    // ======================================================================
    // The selection setter through which every change of the selection and
    // the caret passes (normalised, clamped, off hidden lines, never between
    // CR and LF, placeholders as one unit); raises SelChanged and
    // PlaceholderSelected unless an undo or redo replays.
    void changeSelection(int64_t start, int64_t length, bool fromDoubleClick);
    // Clears the highlighted ranges when ClearHighlightedRangesOnTextChange,
    // then raises TextChanged.
    void HandleTextChanged();

    // ======================================================================
    // Automatic indentation, protected (CodeEditFieldIndent.cpp)
    // ======================================================================
    // `count` tab characters, at most 256.
    std::string indentStr(int64_t count);
    // One line's indentation by the rules; True when its state, level or
    // text changed, and for an index without a line. `state` carries the
    // state out of the line above within a run (empty: the line's own).
    bool private_indentline(int64_t index, bool replaceIndent, std::optional<std::string>& state);
    // One tab more or one leading tab less on every line of the range.
    void IndentLines(int64_t fromLine, int64_t toLine, bool indent);
    // Re-indents the lines waiting for indentation; called by every paint.
    void updateIndentation();

    // ======================================================================
    // Qt event plumbing (CodeEditField.cpp); each is a boundary
    // ======================================================================
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // Mouse, wheel, contextual menu and drops (CodeEditFieldMouse.cpp,
    // CodeEditFieldClipboard.cpp, CodeEditFieldDragDrop.cpp).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // ======================================================================
    // Owned objects, made on first read
    // ======================================================================
    // The characters; the first read also makes the caret blinker.
    std::shared_ptr<GapBuffer> TextStorage();
    void setTextStorage(std::shared_ptr<GapBuffer> storage) { mTextstorage = std::move(storage); }
    // The line table over TextStorage with TabWidth; the first read registers
    // the control on the bus for its messages. After closing, a read makes a
    // line manager that is not registered.
    std::shared_ptr<LineManager> lines();
    void setLines(std::shared_ptr<LineManager> manager);
    std::shared_ptr<CharSelectionManager> HighlightedRanges();
    void setHighlightedRanges(std::shared_ptr<CharSelectionManager> ranges) {
        mHighlightedranges = std::move(ranges);
    }
    std::shared_ptr<ModifiedLineRangeManager> modifiedLines();
    void setModifiedLines(std::shared_ptr<ModifiedLineRangeManager> ranges) { mModifiedlines = std::move(ranges); }
    // The bookmarked line indexes.
    std::shared_ptr<std::set<int64_t>> BookmarkTable();
    void setBookmarkTable(std::shared_ptr<std::set<int64_t>> table) { mBookmarktable = std::move(table); }

    // ======================================================================
    // Properties: protected
    // ======================================================================
    double AutocompleteSuggestionInsertionX = 0;
    double blockBeginPosX = 0;
    double blockBeginPosY = 0;
    // The width of the bracket's cell at blockBeginPosX; < 0: not known (the
    // width of "(" in the text font then).
    double blockBeginCellWidth = -1;
    // Marks the bracket at the offset for the circle. The circle shows from
    // the next paint until the next repaint asked for on the main thread
    // after that paint: the caret's blink, a key, a click, an owner's
    // Redraw. The repaints the highlighter asks for draw it again.
    void circleBracketAt(int64_t offset);
    // A paint has shown the circle at blockBeginPosX/Y. Main thread.
    bool mCircleShown = false;
    // Drops a circle that a paint has shown; true when there was one.
    bool dropShownCircle();
    std::unique_ptr<CaretBlinker> caretBlinker;
    int64_t CurrentEventID = 0;
    std::shared_ptr<SuggestionWindow> currentSuggestionWindow;
    bool cursorIsIbeam = true;
    int64_t desiredColumnCharPos = 0;
    bool DragTextOnDrag = false;
    int64_t DragTextPos = 0;
    std::shared_ptr<DataRange> DragTextSelection;
    std::shared_ptr<Picture> Gutter; // declared cache, left empty by the paint
    bool hasFocus = false;
    std::shared_ptr<ScrollBar> horizontalSB;
    int64_t lastClickTicks = 0;
    int64_t lastDragTicks = 0;
    int64_t lastDrawnTopLine = 0;
    int64_t lastLongestLineLength = 0;
    float lastLongestLinePixels = 0;
    int64_t lastTripleClickTicks = 0;
    std::shared_ptr<CharSelection> MatchingBlockHighlight;
    std::shared_ptr<CharSelection> previouslyDrawnSelection;
    std::string trailingSuggestion;
    bool typing = false;
    std::shared_ptr<ScrollBar> verticalSB;

    // The x of the column that vertical caret moves keep (editing half): the
    // x of desiredColumnCharPos (of the caret when negative) from the text's
    // left edge.
    int64_t caretDesiredColumn();
    void updateDesiredColumn(int64_t pos);

    // ======================================================================
    // Metrics and marker pictures, protected (CodeEditFieldRepaint.cpp)
    // ======================================================================
    // The measuring picture, reset to TextFont at TextSize, plain style.
    Picture& tmpPicture();
    // Gutter width: 0 while line numbers are off; else the bold width of the
    // line count in the line-number font, + 10, + the fold column. Cached;
    // assigning any value empties the cache.
    int64_t LineNumOffset();
    void setLineNumOffset(int64_t ignored);
    // Width of the fold-marker column (not cached); 0 without folding.
    int64_t FoldingOffset();
    // Class-wide marker pictures, loaded once. A bitmap that cannot be
    // loaded gives null (width 0, not drawn), logged once and not retried.
    static std::shared_ptr<Picture> BlockStartImage();
    static std::shared_ptr<Picture> BlockFoldedImage();
    static std::shared_ptr<Picture> BlockEndImage();
    static std::shared_ptr<Picture> BookmarkImage();
    static std::shared_ptr<Picture> RightMarginLineImage();
    // The resource bitmaps (picture and mask side by side).
    static std::shared_ptr<Picture> blockStartMarker();
    static std::shared_ptr<Picture> blockFoldedMarker();
    static std::shared_ptr<Picture> blockEndMarker();
    static std::shared_ptr<Picture> bookmarksimg();
    // The width of a marker picture; 0 for none.
    static int64_t markerWidth(const std::shared_ptr<Picture>& picture);

    // ======================================================================
    // Repaint control, protected (CodeEditFieldRepaint.cpp)
    // ======================================================================
    // A copy of the marked line indexes (a negative key marks every line).
    std::unordered_set<int64_t> invalidLines();
    void setInvalidLines(const std::unordered_set<int64_t>& lines);
    bool fullRefresh();
    void setFullRefresh(bool on);
    // Whether the next paint has to redraw the line.
    bool lineIsInvalid(int64_t line);
    // After the rows of a paint: no line marked, fullRefresh off.
    void clearInvalidLines();

    // ======================================================================
    // View, protected (CodeEditFieldView.cpp)
    // ======================================================================
    // Offset of the character boundary nearest to a line-relative x on the
    // line (never inside its line delimiter). Bisects the prefix widths.
    int64_t offsetForXPos(const std::shared_ptr<TextLine>& line, int64_t x);
    // Line-relative x of the left edge of the character at an offset (an
    // offset outside the line counts as its nearer end), visual indent
    // included.
    float XposForOffset(const std::shared_ptr<TextLine>& line, int64_t offset);
    // Control point of an offset on a given line: x of the character's left
    // edge, y of the bottom of its row; unchanged when there is no such line.
    void XYAtCharPos(int64_t offset, int64_t line, double& x, double& y);
    // Scrolls so that the character at the offset is in view: its line among
    // the whole rows shown (by row while folding) and its x right of the
    // gutter and left of the right edge. A hidden line is revealed by the
    // caller first.
    void ViewToCharPos(int64_t offset);
    void ViewToCharPos(int64_t line, int64_t offset);
    void PageUp();
    void PageDown();
    void ScrollHome();
    void ScrollEnd();
    void CalculateMaxHorizontalSB();
    void CalculateMaxVerticalSB();
    // The one place where both scroll positions change: clamps, stores,
    // updates the bars, marks the lines and raises the scroll events.
    void changeScrollValues(int64_t x, int64_t y);
    // Starts (on, unless read-only) or stops the blink; on shows the caret
    // at the next paint.
    void enableBlinker(bool on);
    // Draws the caret at pos unless read-only, unfocused (outside a drag),
    // hidden by a selection, in its hidden phase or left of leftLimit / above
    // the view. Only a paint that the blink tick alone asked for flips the
    // phase.
    void PaintCaret(int64_t pos, Graphics& g, int64_t leftLimit);

    // ======================================================================
    // Painting (CodeEditFieldPaint.cpp, CodeEditFieldFolding.cpp)
    // ======================================================================
    // The first line of the block enclosing a line (a block opening at line
    // 0 included); else the line itself when it starts a block; else -1.
    int64_t OpeningBlockLineForLine(int64_t lineIndex);
    // When the caret's line is hidden in a folded block, moves the caret to
    // the start of the first line of the outermost folded block holding it.
    void keepCaretOffHiddenLines();
    // The circle around the matched bracket at blockBeginPosX/Y.
    void PaintHighlightedBlock(Graphics& g);

    // ======================================================================
    // Scrolling handlers of the line manager's messages (CodeEditFieldView.cpp)
    // ======================================================================
    // The line count changed: the gutter is measured again, the owner's
    // LineCountChanged is raised, the vertical range is set again and every
    // line is marked.
    void LineCountChangedHandler(int64_t count);
    // The longest line (by index) changed: measured again when its width is
    // known without measuring a long line's text; else the measure waits
    // (mLongestLineMeasure), off the keys' path.
    void MaxLineLengthChangedHandler(int64_t longest);
    // The measure that waited: the longest line as it is then, once no key
    // came for kLongestLineWait ms and the highlighter, which measures a
    // long line it highlights, is done with it; a line whose width is still
    // not known then is measured in steps of kLongestLineStep.
    void measureLongestLine();
    // Takes the line's width as the longest line's and sets the horizontal
    // range by it.
    void takeLongestLineWidth(TextLine& line);
    // The highlighter gave the longest line, a giant one, its colours and
    // the widths it measured for them (or left them to be measured): the
    // width is taken again on the main thread, so that the range follows
    // the line as the colours show it. Any thread.
    void longestLineHighlighted();
    // Runs handle on the main thread, guarded as `what`, after what runs
    // there now, unless a post of it is still waiting (`posted`): one post
    // carries all that came before it runs. Any thread.
    void postOnce(std::atomic<bool> CodeEditField::*posted, const char* what, void (*handle)(CodeEditField&));
    QBasicTimer mLongestLineMeasure;
    static constexpr int kLongestLineWait = 100;
    // The highlighter is waited for this long at most (ticks) from the
    // first key that started the wait.
    static constexpr int64_t kLongestLineMostWaitTicks = 180;
    int64_t mLongestLineWaitSince = 0;
    // One step of measuring a giant line on the main thread takes about
    // this long (a key or a paint that comes meanwhile waits for it).
    static constexpr std::chrono::milliseconds kLongestLineStep{4};

    // ======================================================================
    // Highlighter coordination, protected (CodeEditFieldHighlighting.cpp)
    // ======================================================================
    // The line manager's, the highlighter's and the popup's messages, by
    // sender; called by receiveMessage.
    void handleMessage(const std::shared_ptr<Message>& msg);
    // The lines whose last reported highlighting left document symbols, in
    // no particular order (a copy; the table is written on both threads);
    // lines of a document let go meanwhile are not among them.
    std::vector<std::shared_ptr<TextLine>> CurrentDocumentSymbols();
    // HighlightNow(nullptr): starts background highlighting of the lines
    // recorded as changed (each request is also counted in
    // mHighlightRequests).
    void Highlight();

private:
    friend class CaretBlinker;
    friend class CodeEditFieldTestHook;

    // ======================================================================
    // Lifecycle, private
    // ======================================================================
    // The closing steps without the owner's Close event.
    void closeSteps();
    // Forgets the shared marker pictures and their load failures (tests).
    static void resetMarkerPicturesForTests();
    // Runs fn; an exception is logged with the place and swallowed. (A
    // template: the highlighter's reports come through here once a line.)
    template <class F> void guarded(const char* place, F&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            logFailure(e.what(), place);
        } catch (...) {
            logFailure("unknown exception", place);
        }
    }
    static void logFailure(const char* what, const char* place);

    bool mOpened = false;
    std::atomic<bool> mWindowIsClosing{false};
    bool mAcceptTabs = false;
    // Class-wide pointers to an editor turn null when that editor goes away.
    static QPointer<CodeEditField> mCurrentfocusedfield;
    static QPointer<CodeEditField> DragSource;

    // ======================================================================
    // Repaint control, private (CodeEditFieldRepaint.cpp)
    // ======================================================================
    // The editor's own request (keys, caret, selection, scrolling,
    // highlighting): a repaint of what it knows changed on the screen, unless
    // suppressed. Any thread.
    void redrawChanges();
    // Redraw and redrawChanges: the suppression, then the request.
    void requestRepaint(bool force, bool wholeControl);
    // The one place that asks the platform for a repaint; any thread.
    void redrawThreadSafe();
    // The redraw timer's action: marks the control for repaint.
    void redrawNow();

    std::atomic<int64_t> mIgnoreRepaintCount{0}; // written on the main thread only
    std::atomic<bool> mRedrawEverything{false};
    std::atomic<bool> mRedrawCaret{false};
    // Set by Redraw: the next paint of the screen covers the whole control
    // (what its region misses is asked for again at its start, where the
    // flag is cleared).
    std::atomic<bool> mRedrawWholeControl{false};
    // The repaint record shared with the highlighter thread.
    std::mutex mInvalidLinesMutex;
    std::unique_ptr<std::unordered_set<int64_t>> mInvalidlines; // guarded by mInvalidLinesMutex
    bool mFullRefresh = false;                                  // guarded by mInvalidLinesMutex
    // The one-shot timer that brings a background repaint request to the
    // main thread; made on the first such request.
    std::mutex mRedrawTimerMutex;
    std::unique_ptr<Timer> mRedrawTimer; // guarded by mRedrawTimerMutex
    std::atomic<bool> mRedrawPending{false};

    // ======================================================================
    // What the screen shows, private (CodeEditFieldScreen.cpp)
    // ======================================================================
    // The widget keeps its pixels between paints. The editor's own repaint
    // requests ask the platform to repaint only what differs from the last
    // paint on the screen: the rows of the marked lines, the caret's old and
    // new rows, the selection's rows when it changed, the gutter rows of
    // lines that came or went, the bracket circle. Lines that move (lines
    // typed or removed above them) and vertical scrolls of at most a page
    // move the pixels with the platform. Everything else (Redraw, a resize,
    // a horizontal scroll, a longer scroll, folding, visual indentation, a
    // new gutter width, a marked full refresh) repaints the whole control.
    // Main thread.
    struct ScreenShown {
        bool valid = false; // the last whole paint still stands, moved as recorded
        int width = 0, height = 0;
        int64_t top = 0; // the top row the pixels show
        int64_t scrollX = 0;
        int64_t gutterWidth = 0;
        int64_t rowHeight = 0;
        int64_t lineCount = 0;
        bool border = false;
        uint32_t borderColor = 0;
        int64_t marginX = -1; // the right-margin line's x; -1 none
        bool hover = false;   // the block-hover overlay
        // The items below are forgotten (and their rows handed to the
        // platform) before pixels move; -1 or empty: none shown.
        int64_t caretCellRow = -1; // gutter row shown as the caret's
        QRect caret;               // the caret's pixels
        uint32_t caretColor = 0;
        int64_t selStartLine = -1, selEndLine = -1; // the selection's lines
        int64_t selStart = 0, selLength = 0;
        uint32_t selColor = 0;
        int64_t suggestionLine = -1;
        QRect circle;
        // What each row's gutter cell shows, by row, as the paint that drew
        // the whole cell left it (line -1: no line, or not known). A row
        // whose line changed while its cell would be drawn the same is
        // repainted right of the gutter only. Kept through moves of the text
        // area (the cells stay), dropped when the whole screen scrolls.
        struct GutterCell {
            int64_t line = -1;
            bool caret = false, dirty = false, bookmark = false;
            const Picture* icon = nullptr;
            bool operator==(const GutterCell&) const = default;
        };
        std::vector<GutterCell> cells;
    };
    ScreenShown mShown;
    // The gutter cell the paint would draw for the line now.
    ScreenShown::GutterCell gutterCellOf(int64_t lineIndex, const TextLine* line);
    // Whether a change to the line at the row leaves its gutter cell as the
    // screen shows it.
    bool gutterCellStands(int64_t row, int64_t line);
    // A paint of the screen: the cell of the row as drawn now, or forgotten
    // when the paint covered part of it.
    void recordGutterCell(int64_t row, const ScreenShown::GutterCell& cell, bool whole);
    // Set while a paint of the widget itself runs: the region it covers.
    bool mPaintingScreen = false;
    QRegion mPaintRegion;
    // Whether line moves and scrolls can move the pixels on the screen: a
    // whole paint stands, nothing waits for a full repaint, and rows are
    // plain lines (no folding, no visual indentation).
    bool screenRetained();
    // What differs between the screen and the control's state now.
    QRegion screenDamage();
    // The rect of a row counted from the top of the control.
    QRect screenRow(int64_t row) const;
    // Asks the platform to repaint the damage (the whole control when none
    // is known).
    void requestScreenRepaint();
    // Hands what the screen shows of the marked lines and the shown items to
    // the platform as regions to repaint, and forgets the items: the
    // platform moves pending regions with the pixels.
    void handOverShownItems();
    // Lines from index `from` on (numbered before the change) moved by
    // `delta` lines: their pixels move in the text area.
    void screenLinesMoved(int64_t from, int64_t delta);
    // Marks the changed lines that are on the screen for the next paint.
    void screenLinesChanged(int64_t first, int64_t count);
    // The top row went from `from` to `to`: true when the pixels were moved
    // with the platform, false when the whole control has to be repainted.
    bool screenScrolled(int64_t from, int64_t to);
    // At the start of a paint of the widget: asks for another paint of what
    // the screen needs and this paint's region does not cover.
    void requestWhatThisPaintMisses();
    // At the end of a paint of the widget: records what the screen shows,
    // with the circle drawn (empty: none).
    void recordShownScreen(const QRect& circle);
    // Asks for a repaint from the event loop (requests made during a paint:
    // the platform would not move them with the pixels); waits in
    // mQueuedRepaint, which a pixel move hands over first.
    void queueRepaint(const QRegion& region);
    QRegion mQueuedRepaint;
    bool mRepaintQueued = false;
    // Pixels had to move while a paint ran: the whole screen is redone.
    bool mScreenStale = false;
    // Whether the caret (the drop position's mark during a drag) is drawn
    // now, before any blink flip; with anyPhase, whatever the phase.
    bool caretShows(bool anyPhase);
    // The pixels the caret covers where it is drawn now; empty when it is
    // not drawn.
    QRect caretScreenRect(bool anyPhase);
    // Lines whose objects hold an icon exist (the gutter moves with them).
    bool mLineIconsSet = false;

    // ======================================================================
    // Selection colours, private (CodeEditFieldView.cpp)
    // ======================================================================
    // Asked for as &h000000: derived from the system highlight colour so
    // that the text colours (TextColor and the syntax definition's) stay
    // readable on it; derived again when those change.
    bool mSelectionColorIsSystem = false;
    Color mUnfocusedSelectionColor;
    void deriveSelectionColors();
    // The selection's colour while the control lacks the focus: the derived
    // one for the system's colour, else the background darkened by 30.
    Color unfocusedSelectionColor() const;

    // ======================================================================
    // Metrics and pictures, private (CodeEditFieldRepaint.cpp)
    // ======================================================================
    std::unique_ptr<Picture> sharedTmpPicture;
    int64_t mTextHeight = 0;
    int64_t mlineNumOffset = 0;
    int64_t mRightmargin = 0;
    static std::shared_ptr<Picture> mBlockstartimage;
    static std::shared_ptr<Picture> mBlockfoldedimage;
    static std::shared_ptr<Picture> mBlockendimage;
    static std::shared_ptr<Picture> mBookmarkimage;
    static std::shared_ptr<Picture> mRightmarginlineimage;

    // ======================================================================
    // Painting, private (CodeEditFieldPaint.cpp)
    // ======================================================================
    // The whole paint of the control into g.
    void drawContents(Graphics& g);
    // Parts of a paint: the gutter background, one row's ranges and gutter
    // cell, the right-margin line, the block-hover overlay.
    void paintGutterBackground(Graphics& g, int64_t gutterWidth, bool onScreen);
    void paintRowRanges(Graphics& g, int64_t lineIndex, const std::shared_ptr<TextLine>& line,
                        const std::shared_ptr<CharSelection>& selection, int64_t gutterWidth, int64_t rowTop);
    void paintGutterCell(Graphics& g, int64_t lineIndex, const std::shared_ptr<TextLine>& line,
                         int64_t gutterWidth, double rowBottom, const std::string& textFont);
    void paintRightMargin(Graphics& g);
    void paintBlockHover(Graphics& g, int64_t gutterWidth);
    // The end line of the folded block that starts at a visible line, from
    // its hidden run; -1 when none.
    int64_t foldedBlockEnd(int64_t lineIndex);
    // The rectangle of the circle around the matched bracket, from
    // blockBeginPosX/Y and the bracket's cell width, in the text font.
    QRect bracketCircleRect();
    // The lines first..last that wait for the highlighter and were never
    // highlighted (a newly loaded document) are highlighted at once, top
    // down: by the load for the rows its first paint shows, by a paint for
    // its rows. Nothing without a definition or while folding.
    void highlightUnseenLines(int64_t first, int64_t last);
    // mShownLines' runs while they stand, else none (under mLinesMutex).
    const std::vector<DataRange>* shownLineRunsLocked() const;
    // A copy of them, for the highlighter (under the lines lock).
    std::vector<DataRange> shownLineRuns();
    // The family a Graphics draws for a font name: "System" is the
    // desktop's fixed-width font for code.
    static std::string drawingFont(const std::string& name);

    // ======================================================================
    // Property stores
    // ======================================================================
    Color mBackColor;
    Color mCaretColor;
    Color mDirtylinescolor = Color(0xFF9999);
    bool mDisplaydirtylines = false;
    bool mDisplayInvisibleCharacters = false;
    bool mDisplayLineNumbers = false;
    bool mDisplayrightmarginmarker = false;
    bool mDrawFrame = false;
    std::atomic<bool> mEnablelinefoldings{false}; // read by the highlighter thread
    Color mFrameColor;
    Color mGutterBackgroundColor;
    Color mGutterSeparationLineColor;
    std::atomic<bool> mIndentVisually{false}; // read by the highlighter thread
    bool mKeepEntireTextIndented = false;
    int64_t mLeftMarginOffset = 0;
    Color mLineNumbersColor;
    std::string mLinenumberstextfont = "System";
    int64_t mLinenumberstextsize = 9;
    bool mReadOnly = false;
    int64_t mTabwidth = 4;
    Color mTextColor;
    std::string mTextFont;
    Color mTextselectioncolor;
    int64_t mTextSize = 0;
    bool mThickInsertionPoint = true;

    // Owned objects (made on first read).
    // Guards mLines (the highlighter reaches it through private_lines) and
    // the making of mVisibleLineRange: the highlighter's report of a line
    // reads both, once a line, under one lock.
    std::mutex mLinesMutex;
    std::shared_ptr<LineManager> mLines;
    std::shared_ptr<GapBuffer> mTextstorage;
    std::shared_ptr<UndoManager> mUndomgr;
    std::shared_ptr<CharSelectionManager> mHighlightedranges;
    std::shared_ptr<ModifiedLineRangeManager> mModifiedlines;
    std::shared_ptr<std::set<int64_t>> mBookmarktable;
    std::shared_ptr<DataRange> mVisibleLineRange; // made and replaced under mLinesMutex
    // The lines the last paint showed while folding was on, as ascending
    // runs of consecutive lines (its rows' lines and the end lines drawn
    // beside folded ones), with the first line and length it gave
    // VisibleLineRange: they stand while that range still holds them.
    // Written by the paint under the lines lock and mLinesMutex.
    struct ShownLines {
        int64_t first = 0, length = -1;
        std::vector<DataRange> runs;
    } mShownLines;
    std::shared_ptr<HighlightDefinition> mSyntaxDefinition;
    std::shared_ptr<LineHighlighter> mHighlighter;
    std::shared_ptr<AutocompleteOptions> mCurrentAutocompleteOptions;
    std::shared_ptr<Picture> mBackBuffer; // declared cache, left empty by the paint

    // ======================================================================
    // View state, private (CodeEditFieldView.cpp)
    // ======================================================================
    // Line indexes one screenful can span: MaxVisibleLines plus, while
    // folding, every hidden line.
    int64_t visibleAndHiddenLines();
    // The largest top row: line count - hidden lines - MaxVisibleLines (may
    // be negative; clamped by its users).
    int64_t largestTopRow();
    // Makes sure the line's segments carry their painted widths, which the
    // x-to-segment lookup reads.
    void measureSegments(const std::shared_ptr<TextLine>& line);
    // The character boundaries of a plain text segment as laid out in g's
    // font in the segment's style, from one layout kept for the next call
    // with the same text and style; null when the layout cannot give them.
    const std::vector<double>* segmentEdges(const std::shared_ptr<TextLine>& line, const TextSegment& seg,
                                            Graphics& g);
    struct SegmentEdges;
    std::shared_ptr<SegmentEdges> mSegmentEdges;

    std::atomic<int64_t> mMaxVisibleLines{0}; // last value computed on the main thread
    int64_t mscrollPosition = 0;
    int64_t mScrollPositionX = 0;
    // The blink phase: true = the caret shows. enableBlinker(true) and a drag
    // set it; a paint that the blink tick alone asked for flips it first.
    bool CaretState = false;
    bool mPaintIsBlinkTick = false; // the current paint was asked for by the blink tick alone
    // Announcements of the line manager that arrive on another thread are
    // carried to the main thread, merged, while the control lives.
    std::shared_ptr<std::atomic<CodeEditField*>> mAlive;
    std::atomic<bool> mLineCountPosted{false};
    // The number of lines shown (the line count less the hidden lines) when
    // a line-count announcement was last handled or carried over; -1 before
    // the first. Read and written under the lines lock.
    std::atomic<int64_t> mShownLineCount{-1};
    std::atomic<bool> mLongestLinePosted{false};
    std::atomic<int64_t> mPostedLongestLine{-1};
    std::atomic<bool> mLongestLineHighlightedPosted{false};

    // ======================================================================
    // Editing state, private (subsystem 4)
    // ======================================================================
    std::string blockCharsPattern;
    bool Dragging = false;
    bool isDoubleClick = false;
    int64_t lastMouseDownX = 0;
    int64_t lastMouseDownY = 0;
    int64_t lastMouseUpX = 0;
    int64_t lastMouseUpY = 0;
    bool loadingDocument = false;
    int64_t mCaretline = 0;
    int64_t mCaretPos = 0;
    std::string mIndentString;
    int64_t mSelLength = 0;
    int64_t mSelStart = 0;
    std::string OptionForTrailingSuggestion;
    int64_t selectedLine = -1;
    // Highlight requests made so far (tests read the count).
    int64_t mHighlightRequests = 0;

    // ======================================================================
    // Mouse and drag state, private (CodeEditFieldMouse.cpp,
    // CodeEditFieldDragDrop.cpp)
    // ======================================================================
    // Binds the Edit menu handlers and the enabling pass to this control.
    void bindEditMenu();
    // Drops the gutter hover block, with a redraw when there was one.
    void dropBlockHover();
    // Re-feeds the last drag point every 50 ms while the button is down and
    // the point lies outside the text area; stops otherwise.
    void keepAutoScrolling(int64_t x, int64_t y);
    void stopAutoScrolling();
    // Clears the text-drag state (arming flag, dragged range and text, the
    // shared source when it is this editor) and asks for a repaint.
    void endTextDrag();

    bool mPressIsContextual = false; // the press being handled is a contextual click
    bool mMouseTaken = false;        // the last press was taken: drags and its release follow
    std::unique_ptr<Timer> mAutoScrollTimer;
    // The text's gap and the line table's follow the caret when it lands far
    // from where the last edit left them: moved on the next turn of the
    // event loop, so that the first key typed there does not wait for text
    // to be moved across the document.
    void gapFollowsCaret();
    std::unique_ptr<Timer> mGapTimer;
    int64_t mAutoScrollX = 0, mAutoScrollY = 0;
    // Wheel input not yet turned into whole steps: 120ths of a notch, and
    // pixels of a touchpad.
    int64_t mWheelAngleX = 0, mWheelAngleY = 0;
    int64_t mWheelPixelsX = 0, mWheelPixelsY = 0;
    // The text of DragTextSelection when the drag started.
    std::u32string mDraggedText;

    // ======================================================================
    // Caret movement and indentation, private
    // ======================================================================
    // Offset of the free end of the selection for Right, Up and Down.
    int64_t freeEndForward() const;
    // After a move: the end of the selection away from the caret, which
    // under Shift stays at the anchor; the caret without a selection.
    int64_t movedEnd() const;
    // After a change of the text: the block state of the lines that hold
    // offset .. offset + length is no longer known.
    void forgetIndentationState(int64_t offset, int64_t length);
    // The level a block end takes: the level of the line that opened its
    // block (of the line above when none did).
    int64_t blockEndLevel(int64_t index);
    // Whether the line is a block end whose leading blank is the tabs of
    // that level, as the rule for block ends left it (tab mode); its block
    // state is brought up to date first.
    bool placedAsBlockEnd(int64_t index);
    // An edit of the caret line as the rule for block ends sees it: the line
    // the edit starts on (-1: none to look at) and whether the rule had
    // placed that line before the edit.
    struct BlockEndEdit {
        int64_t line = -1;
        bool placed = false;
    };
    // Taken before an edit of offset .. offset + length (when the caret
    // line is re-indented at all): placed only when the edit stays inside a
    // line the rule placed.
    BlockEndEdit noteBlockEndEdit(int64_t offset, int64_t length);
    // Taken after the edit, whose text now ends at `end`: the line goes to
    // its level when it is a block end now or was placed as one before;
    // the further lines of the edit move by as many levels as it moved.
    // Recorded under CurrentEventID, the edit's undo step.
    void placeEditedBlockEnd(const BlockEndEdit& edit, int64_t end);

    // The selection as SelChanged reports it, with its offset.
    struct SelectionReport {
        int64_t start = 0, length = 0, line = 0, column = 0;
        bool operator==(const SelectionReport&) const = default;
    };
    SelectionReport selectionReport();
    // Places the selection after an edit through changeSelection, which
    // then also takes a range equal to the current one, because the text
    // under it changed (its line, or a CR LF pair formed around its start);
    // SelChanged is raised when the report differs from `before`.
    void placeSelectionAfterEdit(int64_t start, int64_t length, const SelectionReport& before);
    // Set by placeSelectionAfterEdit for the changeSelection it calls.
    std::optional<SelectionReport> mSelectionBeforeEdit;

    // Suspends repainting for a scope (IgnoreRepaint up, and down again
    // also when an exception leaves the scope).
    class RepaintSuspension {
    public:
        explicit RepaintSuspension(CodeEditField& field);
        ~RepaintSuspension();
        RepaintSuspension(const RepaintSuspension&) = delete;
        RepaintSuspension& operator=(const RepaintSuspension&) = delete;

    private:
        CodeEditField& mField;
    };
    // Undo (true) or redo (false) of the top group, with the events.
    void replayUndoHistory(bool undo);
    // While replayUndoHistory replays a group, each step's caret keeps the
    // vertical scroll in step (rows only, as cheap as a lookup) and the
    // horizontal one, which measures the line, is settled once at the end.
    bool mReplayingHistory = false;
    bool mCaretViewDeferred = false;
    bool mHighlightDeferred = false;
    // A replayed step left the caret without its end-of-line suggestion:
    // it is looked for once, where the group leaves the caret.
    bool mSuggestionDeferred = false;
    // Highlight, or while a group replays, noted for its end; while a key
    // is handled, held for the key's end.
    void requestHighlight();
    // While a key is handled (HandleKeyDown), the edit core's highlight
    // requests are held. At the key's end the lines it changed are coloured
    // on this thread (as the caret-line rule colours a line), so that its
    // repaint shows them coloured; the thread starts after that repaint: the
    // paint starts a zero timer, which the event loop fires on its next
    // pass, so that waking the thread and its work on the lines never delay
    // the key. Neither step posts an event (a post wakes the event loop with
    // a system call). A key whose repaint does not come (a hidden control, a
    // window not shown) starts it after kHeldHighlightWait ms. A held request
    // counts as a busy highlighter.
    class KeyHighlightHold {
    public:
        explicit KeyHighlightHold(CodeEditField& field);
        ~KeyHighlightHold();
        KeyHighlightHold(const KeyHighlightHold&) = delete;
        KeyHighlightHold& operator=(const KeyHighlightHold&) = delete;

    private:
        CodeEditField& mField;
    };
    int mKeyHighlightHolds = 0;
    std::atomic<bool> mHighlightHeld{false};
    QBasicTimer mHeldHighlightStart;
    // The timer waits for the key's repaint (kHeldHighlightWait ms) rather
    // than for the next pass of the event loop.
    bool mHeldHighlightAwaitsPaint = false;
    static constexpr int kHeldHighlightWait = 50;
    // The first line the held key changed (-1: none).
    int64_t mKeyChangedFrom = -1;
    void releaseKeyHighlight();
    // A paint of the screen: a held start goes on the next pass.
    void heldHighlightPainted();
    void timerEvent(QTimerEvent* event) override;
    // The vertical half of ViewToCharPos: scrolls the line's row into view.
    void scrollLineIntoView(int64_t line);
    // The top row that shows the line: the current one when it does.
    int64_t scrollRowFor(int64_t line);
    // Replaces without recording, placing the selection, highlighting or
    // raising anything; a lone CR or Enter character becomes the line ending.
    void internalReplace(int64_t offset, int64_t length, std::u32string_view text);
    // The document's line ending as cells.
    std::u32string lineEndingCells();

    // ======================================================================
    // Highlighter coordination, private (CodeEditFieldHighlighting.cpp)
    // ======================================================================
    // Ends a run under way and returns once the thread is between batches
    // (at once when this thread holds the lines lock); the thread stays and
    // the lines lock object is kept. Nothing when none was made.
    void StopHighlighter();
    // On close: lets go of the link the thread reaches the control by, then
    // stops and joins the thread and drops it. Not under the lines lock.
    void shutDownHighlighter();
    // The thread, made and registered for when create is true and none exists.
    std::shared_ptr<LineHighlighter> highLighterTask(bool create);
    // Starts a run unless one is under way (the thread takes the ranges
    // recorded meanwhile). The timer is not used; callers pass null.
    void HighlightNow(Timer* timer);
    // Handler of the highlighter's line message (any thread).
    void LineHighlighted(int64_t index);

    // What the thread reads of the control, reached through the link.
    // What the highlighter thread reads of the control and asks of it.
    class HighlighterView;
    std::shared_ptr<LineHighlighterOwner> mHighlighterView;
    std::shared_ptr<LineHighlighterOwnerLink> mHighlighterLink;
    // The line count the pending ranges were last brought in step with.
    int64_t mPendingLineCount = 0;
    // Whether the document-symbol table exists: from the first line reported
    // with symbols on (emptying it keeps it). The table itself is the line
    // table's list of its lines with symbols, read under the lines lock.
    std::atomic<bool> mDocumentSymbolsExist{false};
};
