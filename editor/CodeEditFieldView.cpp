// Display properties, coordinate mapping, scrolling and scroll bars, caret.

#include "editor/CodeEditField.h"

#include "editor/CaretBlinker.h"
#include "platform/Graphics.h"
#include "platform/HighlightColor.h"
#include "platform/MainThread.h"
#include "platform/Picture.h"
#include "platform/ScrollBar.h"
#include "platform/CaseFold.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/TextLine.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Display properties: each setter makes its change visible.

void CodeEditField::setBackColor(Color c) {
    mBackColor = c;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setBorder(bool on) {
    mDrawFrame = on;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setBorderColor(Color c) {
    mFrameColor = c;
    Redraw(false);
}

void CodeEditField::setCaretColor(Color c) {
    mCaretColor = c;
    Redraw(false);
}

void CodeEditField::setDirtyLinesColor(Color c) {
    mDirtylinescolor = c;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setDisplayDirtyLines(bool on) {
    mDisplaydirtylines = on;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setDisplayInvisibleCharacters(bool on) {
    mDisplayInvisibleCharacters = on;
    updateDesiredColumn(-1);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setDisplayLineNumbers(bool on) {
    mDisplayLineNumbers = on;
    updateDesiredColumn(-1);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setDisplayRightMarginMarker(bool on) {
    mDisplayrightmarginmarker = on;
    Redraw(false);
}

void CodeEditField::setEnableLineFoldings(bool on) {
    if (mEnablelinefoldings.load() && !on) lines()->unfoldAll();
    mEnablelinefoldings.store(on);
    setLineNumOffset(0);
    updateDesiredColumn(-1);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setGutterBackgroundColor(Color c) {
    mGutterBackgroundColor = c;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setGutterSeparationLineColor(Color c) {
    mGutterSeparationLineColor = c;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setLeftMarginOffset(int64_t px) {
    mLeftMarginOffset = px;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setLineNumbersColor(Color c) {
    mLineNumbersColor = c;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setLineNumbersTextFont(const std::string& font) {
    mLinenumberstextfont = font;
    setLineNumOffset(0);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setLineNumbersTextSize(int64_t size) {
    mLinenumberstextsize = size;
    setLineNumOffset(0);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setTabWidth(int64_t width) {
    if (width < 1) width = 1;
    mTabwidth = width;
    lines()->setTabWidth(width);
    updateDesiredColumn(-1);
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setTextColor(Color c) {
    mTextColor = c;
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setTextFont(const std::string& font) {
    if (equalsIgnoringCase(font, mTextFont)) return;
    mTextFont = font;
    setTextHeight(0);
    InvalidateAllLines();
    CalculateMaxHorizontalSB();
    CalculateMaxVerticalSB();
    Redraw(false);
}

void CodeEditField::setTextSelectionColor(Color c) {
    // Black cannot be the selection colour: it stands for the system's.
    mTextselectioncolor = c.rgb() == 0 ? HighlightColor() : c;
}

void CodeEditField::setTextSize(int64_t size) {
    if (size == mTextSize) return;
    mTextSize = size;
    setTextHeight(0);
    lastLongestLineLength = 0;
    lastLongestLinePixels = 0;
    MaxLineLengthChangedHandler(lines()->LongestLineIdx());
    CalculateMaxHorizontalSB();
    CalculateMaxVerticalSB();
    InvalidateAllLines();
    Redraw(false);
}

void CodeEditField::setThickInsertionPoint(bool on) { mThickInsertionPoint = on; }

void CodeEditField::updateDesiredColumn(int64_t pos) {
    if (lines()->Count() == 0) return;
    desiredColumnCharPos = pos < 0 ? CaretPos() : pos;
}

// ---------------------------------------------------------------------------
// Mapping

int64_t CodeEditField::MaxVisibleLines() {
    if (!isMainThread()) return mMaxVisibleLines.load();
    const double fit = double(height()) / TextHeight();
    const int64_t count = lines()->Count();
    const int64_t value = int64_t(std::trunc(std::min(fit, double(count))));
    mMaxVisibleLines.store(value);
    return value;
}

// ---------------------------------------------------------------------------
// Scroll bars

void CodeEditField::SetScrollbars(std::shared_ptr<ScrollBar> horizontal, std::shared_ptr<ScrollBar> vertical) {
    horizontalSB = std::move(horizontal);
    verticalSB = std::move(vertical);
}

void CodeEditField::CalculateMaxHorizontalSB() {
    if (!horizontalSB) return;
    const int64_t extent =
        int64_t(std::trunc(double(lastLongestLinePixels) + double(LineNumOffset()) + double(RightScrollMargin)));
    const int64_t over = extent - width();
    const int64_t maximum = over > 0 ? over : 0;
    const int64_t page = over > 0 ? width() : 0;
    horizontalSB->setEnabled(maximum > 0);
    horizontalSB->setMaximum(maximum);
    horizontalSB->setPageStep(page);
    horizontalSB->setLineStep(8);
}

void CodeEditField::CalculateMaxVerticalSB() {
    if (!verticalSB) return;
    int64_t largest = lines()->Count() - MaxVisibleLines();
    if (EnableLineFoldings()) largest -= lines()->invisibleLines();
    // With many hidden lines the difference goes below 0: the bar cannot
    // scroll then.
    verticalSB->setMaximum(std::max<int64_t>(largest, 0));
    verticalSB->setPageStep(MaxVisibleLines() - 1);
}

// ---------------------------------------------------------------------------
// Line manager announcements

void CodeEditField::LineCountChangedHandler(int64_t) {
    setLineNumOffset(0);
    if (LineCountChanged) LineCountChanged(lines()->Count());
    CalculateMaxVerticalSB();
    InvalidateAllLines();
}

void CodeEditField::MaxLineLengthChangedHandler(int64_t longest) {
    if (longest < 0) return;
    std::shared_ptr<TextLine> line = lines()->getLine(longest);
    if (!line) return;
    if (std::llabs(line->Length() - lastLongestLineLength) < 2) return;
    lastLongestLineLength = line->Length();
    const float w = line->TextWidth(*TextStorage(), tmpPicture().graphics(), mDisplayInvisibleCharacters, -1);
    if (w == lastLongestLinePixels) return;
    lastLongestLinePixels = w;
    if (MaxLineLengthChanged) MaxLineLengthChanged(w);
    CalculateMaxHorizontalSB();
}

// ---------------------------------------------------------------------------
// Caret

void CodeEditField::enableBlinker(bool on) {
    if (!caretBlinker) return;
    if (on && !mReadOnly) {
        caretBlinker->setMode(Timer::Mode::Multiple);
        CaretState = true;
    } else {
        caretBlinker->setMode(Timer::Mode::Off);
        CaretState = false;
    }
}
