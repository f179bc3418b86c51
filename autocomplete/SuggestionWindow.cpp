#include "autocomplete/SuggestionWindow.h"

#include "autocomplete/AutocompleteOptions.h"
#include "platform/Graphics.h"
#include "platform/KeyTranslator.h"
#include "platform/KeyboardState.h"
#include "platform/Picture.h"
#include "platform/Timer.h"
#include "platform/Utf.h"
#include "services/mLog.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QResizeEvent>

#include <algorithm>
#include <exception>
#include <functional>

namespace {

// Runs an event handler; a failure is logged with the handler's name and
// never leaves the event loop's call. Answers whether the handler finished.
bool guarded(const char* place, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        mLog::log(e.what(), place);
    } catch (...) {
        mLog::log("unknown exception", place);
    }
    return false;
}

// Every row is rowHeight pixels high, whatever the font.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(SuggestionWindow::rowHeight);
        return s;
    }
};

// Widths are measured in the default font of one scratch picture that every
// window shares; it is made on first use and kept for the process.
Graphics& measuringContext() {
    static Picture* const scratch = new Picture(1, 1, 32);
    return scratch->graphics();
}

// The list's frame takes this many pixels on each side.
constexpr int frameWidth = 2;

} // namespace

std::shared_ptr<SuggestionWindow> SuggestionWindow::create() {
    return std::shared_ptr<SuggestionWindow>(new SuggestionWindow(), [](SuggestionWindow* w) { w->release(); });
}

SuggestionWindow::SuggestionWindow() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), mTimer1(std::make_unique<Timer>()) {
    setObjectName("SuggestionWindow");
    setWindowTitle("");
    setMaximumSize(32000, 32000);
    resize(initialWidth, initialHeight);

    mOptionList = new QListWidget(this);
    mOptionList->setObjectName("optionList");
    mOptionList->setItemDelegate(new FixedRowDelegate(mOptionList));
    mOptionList->setUniformItemSizes(true);
    mOptionList->setSpacing(0);
    mOptionList->setSelectionMode(QAbstractItemView::SingleSelection);
    mOptionList->setSelectionBehavior(QAbstractItemView::SelectRows);
    mOptionList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mOptionList->setDragDropMode(QAbstractItemView::NoDragDrop);
    mOptionList->setDragEnabled(false);
    mOptionList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mOptionList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mOptionList->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    mOptionList->setLineWidth(frameWidth);
    mOptionList->setAttribute(Qt::WA_MacShowFocusRect, false);
    mOptionList->setFocusPolicy(Qt::StrongFocus);
    // Typed text arrives as key presses, or as input-method commits where an
    // input method composes; either way it is handed on as keys.
    mOptionList->setAttribute(Qt::WA_InputMethodEnabled, toolkitInputMethodWanted());
    QFont small = mOptionList->font();
    small.setPixelSize(rowHeight - 3);
    mOptionList->setFont(small);

    // The list fills the window at any size (no layout: its minimum size
    // would keep a window of few rows from fitting them).
    mOptionList->setGeometry(rect());

    mTimer1->setPeriod(closeDelayMs);
    mTimer1->setMode(Timer::Mode::Off);
    mTimer1->Action = [this] { guarded("SuggestionWindow.Timer1_Action", [this] { Timer1_Action(); }); };

    mOptionList->installEventFilter(this);
    mOptionList->viewport()->installEventFilter(this);
}

SuggestionWindow::~SuggestionWindow() {
    mTimer1->Action = nullptr;
    mOptionList->removeEventFilter(this);
    mOptionList->viewport()->removeEventFilter(this);
}

void SuggestionWindow::release() {
    mReleased = true;
    if (mClosed) {
        deleteLater();
    } else if (!optionSubmitted) {
        // Nobody listens any more: close quietly.
        optionSubmitted = true;
        StartTimer();
    }
    // Otherwise the running timer closes the window and then deletes it.
}

std::shared_ptr<Message> SuggestionWindow::newMessage(int64_t kind) const {
    const void* self = static_cast<const SuggestionWindow*>(this);
    auto msg = std::make_shared<Message>(self, self);
    msg->AddInfo(1, kind);
    return msg;
}

std::shared_ptr<AutocompleteOptions> SuggestionWindow::requestOptions() {
    auto msg = newMessage(MsgSuggestionOptionsWanted);
    MessageCenter::sendMessage(msg);
    return msg->Info(3).toObject<AutocompleteOptions>();
}

void SuggestionWindow::show(int x, int y) {
    if (optionSubmitted) return;
    mScreen = QGuiApplication::screenAt(QPoint(x, y));
    if (!mScreen) mScreen = QGuiApplication::primaryScreen();

    const std::shared_ptr<AutocompleteOptions> answer = requestOptions();
    if (optionSubmitted) return; // let go while answering
    if (!answer || answer->Options.empty()) {
        cancel(true);
        return;
    }
    loadSuggestions(&answer->Options);

    int top = y;
    if (QScreen* screen = placementScreen()) {
        const QRect area = screen->geometry();
        const int bottom = area.y() + area.height();
        if (top + height() > bottom) top = bottom - height();
    }
    move(x, top);
    QWidget::show();
    raise();
    activateWindow();
    mOptionList->setFocus(Qt::PopupFocusReason);
    mShown = true;
}

QScreen* SuggestionWindow::placementScreen() const {
    if (mScreen) return mScreen;
    return QGuiApplication::primaryScreen();
}

int SuggestionWindow::optionWidth(const std::string& option) {
    auto found = mOptionWidths.find(option);
    if (found != mOptionWidths.end()) return found->second;
    ++mMeasuredOptionCount;
    const double measured = measuringContext().StringWidth(QString::fromStdString(option).toStdU32String());
    const int w = int(std::clamp(measured, 0.0, 1.0e9));
    mOptionWidths.emplace(option, w);
    return w;
}

void SuggestionWindow::loadSuggestions(const std::vector<std::string>* options) {
    static const std::vector<std::string> none;
    const std::vector<std::string>& wanted = options ? *options : none;

    // The same options as listed give the same rows and widths: the window
    // only grows, and it has grown for these already.
    if (wanted != mListed || mOptionList->count() != int(mListed.size())) {
        mOptionList->clear();
        mListed = wanted;
        QStringList rows;
        rows.reserve(qsizetype(mListed.size()));
        int w = width();
        for (const std::string& option : mListed) {
            rows.append(QString::fromStdString(option));
            const int optionW = optionWidth(option);
            if (w < optionW) w = optionW + 10;
        }
        mOptionList->addItems(rows);
        if (w != width()) resize(w, height());
    }

    if (mOptionList->count() > 0) {
        mOptionList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        mOptionList->scrollToTop();
    }

    int64_t h = int64_t(mOptionList->count()) * rowHeight + 2 * frameWidth;
    if (QScreen* screen = placementScreen()) h = std::min<int64_t>(h, screen->geometry().height() / 2);
    resize(width(), int(h));
}

std::string SuggestionWindow::listedText(int row) const {
    if (row >= 0 && size_t(row) < mListed.size()) return mListed[size_t(row)];
    QListWidgetItem* item = mOptionList->item(row);
    return item ? item->text().toStdString() : std::string();
}

void SuggestionWindow::StartTimer() { mTimer1->setMode(Timer::Mode::Single); }

void SuggestionWindow::cancel(bool userCancelled) {
    if (optionSubmitted) return;
    optionSubmitted = true;
    // Armed before the report, so the window closes even when the receiver
    // fails; it fires from the event loop, after this call.
    StartTimer();
    auto msg = newMessage(MsgSuggestionCancelled);
    msg->AddInfo(2, userCancelled);
    MessageCenter::sendMessage(msg);
}

void SuggestionWindow::submit(std::string option) {
    if (optionSubmitted) return;
    optionSubmitted = true;
    if (option.empty()) {
        const QList<QListWidgetItem*> selected = mOptionList->selectedItems();
        if (!selected.isEmpty()) option = listedText(mOptionList->row(selected.first()));
    }
    StartTimer();
    auto msg = newMessage(MsgSuggestionChosen);
    msg->AddInfo(2, option);
    MessageCenter::sendMessage(msg);
}

bool SuggestionWindow::optionList_KeyDown(const std::string& key) {
    if (key.empty()) return false;
    size_t i = 0;
    switch (readUtf8Char(key, i)) {
    case 27: // Escape
    case 8:  // Backspace
    case 127: // Delete
        cancel(true);
        return true;
    case 9:  // Tab
    case 13: // Return
    case 3:  // Enter
    case 32: // Space
        submit("");
        return true;
    case 28: // Left
    case 29: // Right
    case 30: // Up
    case 31: // Down
        return false;
    default:
        break;
    }

    // Decided: the key goes nowhere.
    if (optionSubmitted) return true;
    auto keyMsg = newMessage(MsgSuggestionKey);
    keyMsg->AddInfo(2, key);
    MessageCenter::sendMessage(keyMsg);
    if (optionSubmitted) return true; // let go while typing

    const std::shared_ptr<AutocompleteOptions> answer = requestOptions();
    if (optionSubmitted) return true;
    if (!answer) {
        cancel(true);
        return true;
    }
    loadSuggestions(&answer->Options);
    if (mOptionList->count() == 0) cancel(true);
    return true;
}

bool SuggestionWindow::optionList_CellClick(int row, int column, int x, int y) {
    (void)column;
    (void)x;
    (void)y;
    if (row >= 0 && row < mOptionList->count()) submit(listedText(row));
    return false;
}

void SuggestionWindow::optionList_LostFocus() { cancel(false); }

void SuggestionWindow::Timer1_Action() {
    mClosingByTimer = true;
    close();
    mClosed = true;
    if (mReleased) deleteLater();
}

void SuggestionWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    mOptionList->setGeometry(rect());
}

void SuggestionWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closed from outside (a click elsewhere, the window system): the list
    // has lost the focus.
    if (!mClosingByTimer) guarded("SuggestionWindow.optionList_LostFocus", [this] { optionList_LostFocus(); });
}

bool SuggestionWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mOptionList) {
        if (event->type() == QEvent::KeyPress) {
            auto* keyEvent = static_cast<QKeyEvent*>(event);
            bool handled = true;
            guarded("SuggestionWindow.optionList_KeyDown", [&] {
                EventModifiersScope modifiers(*keyEvent);
                const KeyText typed = keyTranslator().translate(keyInputFromEvent(*keyEvent));
                // A modifier alone goes to the list; a dead key waits here.
                if (typed.text.empty())
                    handled = typed.composing;
                else
                    handled = optionList_KeyDown(utf32ToUtf8(typed.text));
            });
            return handled;
        }
        if (event->type() == QEvent::InputMethod) {
            auto* input = static_cast<QInputMethodEvent*>(event);
            const std::string committed = input->commitString().toStdString();
            if (!committed.empty())
                guarded("SuggestionWindow.optionList_KeyDown", [&] { optionList_KeyDown(committed); });
            event->accept();
            return true;
        }
        if (event->type() == QEvent::FocusOut && mShown)
            guarded("SuggestionWindow.optionList_LostFocus", [this] { optionList_LostFocus(); });
    } else if (watched == mOptionList->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QPoint p = mouse->position().toPoint();
        const QModelIndex index = mOptionList->indexAt(p);
        if (!index.isValid()) return false;
        bool handled = false;
        guarded("SuggestionWindow.optionList_CellClick",
                [&] { handled = optionList_CellClick(index.row(), index.column(), p.x(), p.y()); });
        return handled;
    }
    return QWidget::eventFilter(watched, event);
}
