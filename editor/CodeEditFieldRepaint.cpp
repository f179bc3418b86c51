// Repaint control, text and gutter metrics, marker pictures.

#include "editor/CodeEditField.h"

#include "platform/CaseFold.h"
#include "platform/Graphics.h"
#include "platform/MainThread.h"
#include "platform/PageSetup.h"
#include "platform/Picture.h"
#include "platform/Timer.h"
#include "services/mLog.h"
#include "textmodel/EditFieldGlobals.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"

#include <cmath>
#include <string>

// ---------------------------------------------------------------------------
// Suppression count and requests

void CodeEditField::setIgnoreRepaint(bool on) {
    // Levels nest: two calls with true need two with false; a negative stored count is read as 0,
    // and false never takes it below 0.
    int64_t count = mIgnoreRepaintCount.load();
    if (count < 0) count = 0;
    if (on)
        ++count;
    else if (count > 0)
        --count;
    mIgnoreRepaintCount.store(count);
}

void CodeEditField::Redraw(bool force) {
    // The owner's paint events may draw anything on any row, and a display
    // property may change any pixel: every row is repainted, the gutter
    // included.
    requestRepaint(force, true);
}

void CodeEditField::redrawChanges() { requestRepaint(false, false); }

void CodeEditField::requestRepaint(bool force, bool wholeControl) {
    // force bypasses suppression but still goes through the same flags and path.
    if (IgnoreRepaint() && !force) return;
    // The count belongs to the main thread; a request from the highlighter
    // only arms the repaint. A request of the main thread follows something
    // the user or the owner did: a bracket's circle shown already goes.
    if (isMainThread()) {
        // Each main-thread request lowers the suppression count by one level.
        setIgnoreRepaint(false);
        dropShownCircle();
    }
    // The flags are set before the repaint is requested so the paint that follows sees them.
    if (wholeControl) mRedrawWholeControl.store(true);
    mRedrawEverything.store(true);
    redrawThreadSafe();
}

void CodeEditField::ForceHonorRepaint() { mIgnoreRepaintCount.store(0); }

void CodeEditField::redrawThreadSafe() {
    if (isMainThread()) {
        // On the main thread the repaint is asked for directly; only other threads go through the
        // timer.
        requestScreenRepaint();
        return;
    }
    std::lock_guard<std::mutex> lock(mRedrawTimerMutex);
    // Once the window is closing, no timer is armed.
    if (mWindowIsClosing.load()) return;
    // Requests made before the timer fires merge into one repaint.
    if (mRedrawPending.exchange(true)) return;
    // The timer is made once, under the mutex, and each new request re-arms it in single mode.
    if (!mRedrawTimer) {
        mRedrawTimer = std::make_unique<Timer>();
        mRedrawTimer->Action = [this] { redrawNow(); };
        mRedrawTimer->setPeriod(0);
    }
    mRedrawTimer->setMode(Timer::Mode::Single);
}

void CodeEditField::redrawNow() {
    // Pending is cleared before painting, so a request made during the paint arms a new timer
    // instead of merging into this one.
    mRedrawPending.store(false);
    guarded("CodeEditField.redrawNow", [this] { requestScreenRepaint(); });
}

void CodeEditField::RedrawCaret() {
    if (IgnoreRepaint() || mWindowIsClosing.load()) return;
    // The blink ends a bracket's circle: its pixels are repainted wherever
    // the caret is.
    const bool circleGone = dropShownCircle();
    int64_t top = mscrollPosition;
    if (EnableLineFoldings()) {
        LinesLock lock(this);
        top = lines()->getNumberOfLinesNeededToView(mscrollPosition);
    }
    // Both ends count: the caret is shown on any line from top through top + the visible range's
    // length.
    const bool caretShown = CaretLine() >= top && CaretLine() <= top + VisibleLineRange()->Length();
    if (caretShown) mRedrawCaret.store(true);
    if (caretShown || circleGone) redrawThreadSafe();
}

bool CodeEditField::dropShownCircle() {
    // The positions go to -1 and true is returned only when a circle was shown, so callers know
    // pixels must be repainted.
    if (!mCircleShown) return false;
    mCircleShown = false;
    blockBeginPosX = -1.0;
    blockBeginPosY = -1.0;
    blockBeginCellWidth = -1.0;
    return true;
}

// ---------------------------------------------------------------------------
// The record of invalid lines

namespace {
// Above this many buckets the set of marked lines is made anew when cleared.
constexpr size_t kInvalidLinesBuckets = 1024;
} // namespace

void CodeEditField::InvalidateLine(int64_t index) {
    std::lock_guard<std::mutex> lock(mInvalidLinesMutex);
    // A negative index also turns on full refresh, and the index is still recorded.
    if (index < 0) mFullRefresh = true;
    if (!mInvalidlines) mInvalidlines = std::make_unique<std::unordered_set<int64_t>>();
    mInvalidlines->insert(index);
}

std::unordered_set<int64_t> CodeEditField::invalidLines() {
    std::lock_guard<std::mutex> lock(mInvalidLinesMutex);
    if (!mInvalidlines) mInvalidlines = std::make_unique<std::unordered_set<int64_t>>();
    // A copy is returned so callers can iterate without holding the mutex.
    return *mInvalidlines;
}

void CodeEditField::setInvalidLines(const std::unordered_set<int64_t>& lines) {
    std::lock_guard<std::mutex> lock(mInvalidLinesMutex);
    mInvalidlines = std::make_unique<std::unordered_set<int64_t>>(lines);
}

bool CodeEditField::fullRefresh() {
    std::lock_guard<std::mutex> lock(mInvalidLinesMutex);
    return mFullRefresh;
}

void CodeEditField::setFullRefresh(bool on) {
    std::lock_guard<std::mutex> lock(mInvalidLinesMutex);
    mFullRefresh = on;
}

bool CodeEditField::lineIsInvalid(int64_t line) {
    std::lock_guard<std::mutex> lock(mInvalidLinesMutex);
    // With no set made yet, only a full refresh marks a line.
    return mFullRefresh || (mInvalidlines && mInvalidlines->count(line) != 0);
}

void CodeEditField::clearInvalidLines() {
    std::lock_guard<std::mutex> lock(mInvalidLinesMutex);
    // Clearing empties every bucket: an empty set is left alone, and the
    // buckets a long highlighting run grew are given back.
    if (mInvalidlines && !mInvalidlines->empty()) {
        // A set whose buckets grew past 1024 is replaced by a new small one; smaller sets are
        // cleared in place. Full refresh is reset in every case.
        if (mInvalidlines->bucket_count() > kInvalidLinesBuckets)
            mInvalidlines = std::make_unique<std::unordered_set<int64_t>>();
        else
            mInvalidlines->clear();
    }
    mFullRefresh = false;
}

// ---------------------------------------------------------------------------
// Metrics

std::string CodeEditField::drawingFont(const std::string& name) {
    // "System" in any case maps to the platform's fixed font; any other name is used as given.
    return equalsIgnoringCase(name, "System") ? std::string(Graphics::SystemFixedFont) : name;
}

Picture& CodeEditField::tmpPicture() {
    // One 2x2 picture serves every measurement, and its font is reset on each call because
    // LineNumOffset switches it to the bold line-number font.
    if (!sharedTmpPicture) sharedTmpPicture = std::make_unique<Picture>(2, 2, 32);
    Graphics& g = sharedTmpPicture->graphics();
    g.setTextFont(drawingFont(mTextFont));
    g.setTextSize(double(mTextSize));
    g.setBold(false);
    g.setItalic(false);
    g.setUnderline(false);
    return *sharedTmpPicture;
}

double CodeEditField::TextHeight() {
    // 0 means not measured; a measured 14 is returned as 15.
    if (mTextHeight == 0) mTextHeight = tmpPicture().graphics().TextHeight();
    return double(mTextHeight + 1);
}

void CodeEditField::setTextHeight(double value) {
    // A negative value empties the cache like 0.
    const double t = std::trunc(value);
    // e.g. 13.7 is stored as 13, while -2 or 0.5 store 0 and force a new measurement.
    mTextHeight = t > 0 ? int64_t(t) : 0;
}

int64_t CodeEditField::LineNumOffset() {
    if (!mDisplayLineNumbers) return 0;
    // The cached width is the line count's digits plus 10, e.g. "250" at width 21 gives 31, plus
    // the start marker's width + 2 with folding.
    if (mlineNumOffset != 0) return mlineNumOffset;
    Graphics& g = tmpPicture().graphics();
    g.setTextFont(drawingFont(mLinenumberstextfont));
    g.setTextSize(double(mLinenumberstextsize));
    g.setBold(true);
    const std::string digits = std::to_string(lines()->Count());
    const std::u32string text(digits.begin(), digits.end());
    mlineNumOffset = int64_t(std::trunc(g.StringWidth(text) + 10));
    if (EnableLineFoldings()) mlineNumOffset += markerWidth(BlockStartImage()) + 2;
    return mlineNumOffset;
}

// The argument is ignored; any call only empties the cache so the next read measures again.
void CodeEditField::setLineNumOffset(int64_t) { mlineNumOffset = 0; }

int64_t CodeEditField::FoldingOffset() {
    if (!EnableLineFoldings()) return 0;
    return markerWidth(BlockStartImage()) + 2;
}

int64_t CodeEditField::RightMarginAtPixel() {
    // 0 means not measured; without a page setup it stays 0 and is asked again next time.
    if (mRightmargin != 0) return mRightmargin;
    std::unique_ptr<PageSetup> page = PageSetup::create();
    mRightmargin = page ? page->Width() : 0;
    return mRightmargin;
}

void CodeEditField::setRightMarginAtPixel(int64_t px) {
    mRightmargin = px;
    Redraw(false);
}

// ---------------------------------------------------------------------------
// Marker pictures, shared by every editor and made on the main thread.

std::shared_ptr<Picture> CodeEditField::mBlockstartimage;
std::shared_ptr<Picture> CodeEditField::mBlockfoldedimage;
std::shared_ptr<Picture> CodeEditField::mBlockendimage;
std::shared_ptr<Picture> CodeEditField::mBookmarkimage;
std::shared_ptr<Picture> CodeEditField::mRightmarginlineimage;

namespace {

// One resource bitmap: loaded on first use; a file that cannot be loaded is
// logged once and not tried again.
struct ResourceBitmap {
    const char* fileName;
    std::shared_ptr<Picture> bitmap;
    bool failed = false;

    std::shared_ptr<Picture> get() {
        if (!bitmap && !failed) {
            // A failed load sets failed, so later calls return null without loading again until
            // the test reset.
            bitmap = Picture::LoadResource(fileName);
            if (!bitmap) {
                failed = true;
                mLog::log(std::string("cannot load the marker picture ") + fileName, "CodeEditField.markerPicture");
            }
        }
        return bitmap;
    }
};

ResourceBitmap startBitmap{"blockStartMarker.bmp", nullptr};
ResourceBitmap foldedBitmap{"blockFoldedMarker.bmp", nullptr};
ResourceBitmap endBitmap{"blockEndMarker.bmp", nullptr};
ResourceBitmap bookmarkBitmap{"bookmarksimg.bmp", nullptr};

// The masked copy is made once into store; while the bitmap is missing, store stays empty.
std::shared_ptr<Picture> masked(std::shared_ptr<Picture>& store, ResourceBitmap& source) {
    if (!store) {
        std::shared_ptr<Picture> bitmap = source.get();
        if (bitmap) store = EditFieldGlobals::loadMaskedPicture(bitmap.get());
    }
    return store;
}

} // namespace

// These return the raw bitmaps; the Image accessors below return masked copies.
std::shared_ptr<Picture> CodeEditField::blockStartMarker() { return startBitmap.get(); }
std::shared_ptr<Picture> CodeEditField::blockFoldedMarker() { return foldedBitmap.get(); }
std::shared_ptr<Picture> CodeEditField::blockEndMarker() { return endBitmap.get(); }
std::shared_ptr<Picture> CodeEditField::bookmarksimg() { return bookmarkBitmap.get(); }

std::shared_ptr<Picture> CodeEditField::BlockStartImage() { return masked(mBlockstartimage, startBitmap); }
std::shared_ptr<Picture> CodeEditField::BlockFoldedImage() { return masked(mBlockfoldedimage, foldedBitmap); }
std::shared_ptr<Picture> CodeEditField::BlockEndImage() { return masked(mBlockendimage, endBitmap); }
std::shared_ptr<Picture> CodeEditField::BookmarkImage() { return masked(mBookmarkimage, bookmarkBitmap); }

std::shared_ptr<Picture> CodeEditField::RightMarginLineImage() {
    if (!mRightmarginlineimage) {
        // Built in code, not loaded, so it cannot fail to exist.
        auto pic = std::make_shared<Picture>(1, 1, 32);
        pic->SetPixel(0, 0, Color(0xFF0000));
        pic->Mask()->SetPixel(0, 0, Color(0xAAAAAA));
        mRightmarginlineimage = pic;
    }
    return mRightmarginlineimage;
}

int64_t CodeEditField::markerWidth(const std::shared_ptr<Picture>& picture) {
    // A missing picture counts as width 0, so gutter offsets shrink to the 2-pixel gap.
    return picture ? picture->Width() : 0;
}

void CodeEditField::resetMarkerPicturesForTests() {
    // Clearing failed lets the next get() try each file again.
    for (ResourceBitmap* b : {&startBitmap, &foldedBitmap, &endBitmap, &bookmarkBitmap}) {
        b->bitmap.reset();
        b->failed = false;
    }
    mBlockstartimage.reset();
    mBlockfoldedimage.reset();
    mBlockendimage.reset();
    mBookmarkimage.reset();
    mRightmarginlineimage.reset();
}
