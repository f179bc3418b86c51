// Lifecycle, Qt event plumbing and the objects the control owns.

#include "editor/CodeEditField.h"

#include "editor/CaretBlinker.h"
#include "editor/CharSelectionManager.h"
#include "platform/HighlightColor.h"
#include "platform/KeyTranslator.h"
#include "platform/KeyboardState.h"
#include "platform/QtBridge.h"
#include "platform/Timer.h"
#include "services/mLog.h"
#include "textmodel/DataRange.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/ModifiedLineRangeManager.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRect>
#include <QShowEvent>
#include <QVariant>

#include <exception>

QPointer<CodeEditField> CodeEditField::mCurrentfocusedfield;
QPointer<CodeEditField> CodeEditField::DragSource;

CodeEditField::CodeEditField(QWidget* parent)
    : QWidget(parent), mAlive(std::make_shared<std::atomic<CodeEditField*>>(this)) {
    setIgnoreRepaint(true);
}

CodeEditField::~CodeEditField() {
    // A control released without being closed still leaves the bus and
    // stops its timers and thread; the owner is being torn down, so its
    // Close event is not raised.
    if (!mWindowIsClosing.load()) guarded("CodeEditField.Destructor", [this] { closeSteps(); });
}

void CodeEditField::logFailure(const char* what, const char* place) { mLog::log(what, place); }

// ---------------------------------------------------------------------------
// Opening and closing

void CodeEditField::Event_Open() {
    if (mOpened) return;
    mOpened = true;
    // The paint covers the whole control; Qt's own double buffering stays.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    blockBeginPosX = -1;
    setIgnoreRepaint(true);
    if (Open) Open();
    if (mTextFont.empty()) setTextFont("System");
    if (mTextSize == 0) setTextSize(12);
    setCursor(Qt::IBeamCursor);
    cursorIsIbeam = true;
    setFocusPolicy(Qt::StrongFocus);
    mAcceptTabs = true;
    // Dead keys are composed by the key translation; the toolkit's input
    // method takes part only where it composes instead.
    setAttribute(Qt::WA_InputMethodEnabled, toolkitInputMethodWanted());
    CalculateMaxVerticalSB();
    CalculateMaxHorizontalSB();
    setAcceptDrops(true); // text and raw "objectID" drops
    setMouseTracking(true); // movement without a button sets the cursor and the hover block
    bindEditMenu();
    enableBlinker(hasFocus && SelLength() == 0);
    setIgnoreRepaint(false);
    if (mTextselectioncolor.rgb() == 0) setTextSelectionColor(HighlightColor());
}

void CodeEditField::closeSteps() {
    MessageCenter::unregisterReceiver(this);
    // An open suggestion popup is let go of: it closes without a word.
    currentSuggestionWindow.reset();
    mAlive->store(nullptr);
    {
        std::lock_guard<std::mutex> lock(mRedrawTimerMutex);
        if (mRedrawTimer) mRedrawTimer->setMode(Timer::Mode::Off);
        mRedrawTimer.reset();
    }
    shutDownHighlighter();
    caretBlinker.reset();
    setLines(nullptr);
    if (mCurrentfocusedfield == this) mCurrentfocusedfield = nullptr;
    if (DragSource == this) DragSource = nullptr;
    mWindowIsClosing.store(true);
}

void CodeEditField::Event_Close() {
    if (mWindowIsClosing.load()) return;
    closeSteps();
    if (Close) Close();
}

void CodeEditField::Event_Paint(Graphics& g) { drawContents(g); }

// ---------------------------------------------------------------------------
// Qt event plumbing: every handler is a boundary.

void CodeEditField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    guarded("CodeEditField.Open", [this] {
        if (!mOpened) Event_Open();
    });
}

void CodeEditField::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    guarded("CodeEditField.Close", [this] { Event_Close(); });
}

void CodeEditField::paintEvent(QPaintEvent* event) {
    guarded("CodeEditField.Paint", [&] {
        QPainter painter(this);
        std::unique_ptr<Graphics> g = graphicsForPainter(&painter, width(), height());
        // A paint of the window's surface draws what the event's region
        // touches (CodeEditFieldScreen.cpp); a paint into anything else (a
        // grab) draws the whole control and leaves the screen's record, whose
        // pending repaints are asked for first.
        QBackingStore* store = backingStore();
        const QPaintEngine* engine = painter.paintEngine();
        if (store && engine && engine->paintDevice() == store->paintDevice()) {
            mPaintingScreen = true;
            mPaintRegion = event->region();
        } else {
            queueRepaint(screenDamage());
        }
        Event_Paint(*g);
    });
    if (mPaintingScreen) heldHighlightPainted();
    mPaintingScreen = false;
    mPaintRegion = QRegion();
}

void CodeEditField::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Shown again, the control is painted whole.
    mShown.valid = false;
}

bool CodeEditField::focusNextPrevChild(bool next) {
    // Tab and Shift+Tab reach the key handling instead of moving the focus.
    if (mAcceptTabs) return false;
    return QWidget::focusNextPrevChild(next);
}

void CodeEditField::keyPressEvent(QKeyEvent* event) {
    bool consumed = false;
    guarded("CodeEditField.KeyDown", [&] {
        // The key's own modifiers, not the live keyboard's.
        EventModifiersScope modifiers(*event);
        const std::optional<bool> standard = standardKeyDown(*event);
        consumed = standard ? *standard : Event_KeyDown(keyInputFromEvent(*event));
    });
    if (consumed)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void CodeEditField::inputMethodEvent(QInputMethodEvent* event) {
    const QString committed = event->commitString();
    if (!committed.isEmpty())
        guarded("CodeEditField.InputMethod", [&] { Event_TextTyped(committed.toStdString()); });
    event->accept();
}

QVariant CodeEditField::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return testAttribute(Qt::WA_InputMethodEnabled);
    case Qt::ImCursorRectangle: {
        // The caret cell, for the input method's candidate window.
        double x = 0, y = 0;
        auto* self = const_cast<CodeEditField*>(this);
        int64_t rowHeight = 0;
        self->guarded("CodeEditField.InputMethodQuery", [&] {
            self->XYAtCharPos(mCaretPos, x, y);
            rowHeight = int64_t(self->TextHeight());
        });
        return QRect(int(x), int(y - double(rowHeight)), 1, int(rowHeight));
    }
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void CodeEditField::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    guarded("CodeEditField.GotFocus", [this] { Event_GotFocus(); });
}

void CodeEditField::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    guarded("CodeEditField.LostFocus", [this] { Event_LostFocus(); });
}

// ---------------------------------------------------------------------------
// Owned objects

std::shared_ptr<GapBuffer> CodeEditField::TextStorage() {
    if (!mTextstorage) {
        mTextstorage = std::make_shared<GapBuffer>();
        if (!mWindowIsClosing.load()) caretBlinker = std::make_unique<CaretBlinker>(this);
    }
    return mTextstorage;
}

std::shared_ptr<LineManager> CodeEditField::lines() {
    std::lock_guard<std::mutex> lock(mLinesMutex);
    if (!mLines) {
        mLines = std::make_shared<LineManager>(TextStorage(), mTabwidth);
        // Lines from the first use on (one empty line for an empty store), so
        // that edits before any load find a table. Built before the control
        // registers, so no announcement reaches it from inside this getter.
        mLines->setText(mTextstorage->Length());
        // A closed control takes no more messages.
        if (!mWindowIsClosing.load()) MessageCenter::registerForMessage(this, mLines.get());
    }
    return mLines;
}

void CodeEditField::setLines(std::shared_ptr<LineManager> manager) {
    std::shared_ptr<LineManager> old;
    std::lock_guard<std::mutex> lock(mLinesMutex);
    old = std::move(mLines); // released after the lock, outside it
    mLines = std::move(manager);
}

std::shared_ptr<CharSelectionManager> CodeEditField::HighlightedRanges() {
    if (!mHighlightedranges) mHighlightedranges = std::make_shared<CharSelectionManager>();
    return mHighlightedranges;
}

std::shared_ptr<ModifiedLineRangeManager> CodeEditField::modifiedLines() {
    if (!mModifiedlines) mModifiedlines = std::make_shared<ModifiedLineRangeManager>();
    return mModifiedlines;
}

std::shared_ptr<std::set<int64_t>> CodeEditField::BookmarkTable() {
    if (!mBookmarktable) mBookmarktable = std::make_shared<std::set<int64_t>>();
    return mBookmarktable;
}

std::shared_ptr<DataRange> CodeEditField::VisibleLineRange() {
    std::lock_guard<std::mutex> lock(mLinesMutex);
    if (!mVisibleLineRange) mVisibleLineRange = std::make_shared<DataRange>();
    return mVisibleLineRange;
}

void CodeEditField::setVisibleLineRange(std::shared_ptr<DataRange> range) {
    std::lock_guard<std::mutex> lock(mLinesMutex);
    mVisibleLineRange = std::move(range);
    mShownLines.runs.clear(); // they belong to the range the paint wrote
}

// ---------------------------------------------------------------------------
// The bus entry

void CodeEditField::receiveMessage(const std::shared_ptr<Message>& msg) {
    if (mWindowIsClosing.load()) return;
    guarded("CodeEditField.receiveMessage", [&] { handleMessage(msg); });
}
