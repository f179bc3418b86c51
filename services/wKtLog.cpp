/*
 * Builds the log window as one shared instance and adds its rows in batches. log() only appends a
 * (text, sender) pair to logEvent and arms tmCallback when it is off. When the timer fires,
 * logCallback turns it off and showLogEvent drains the queue into table rows, each stamped with
 * the current short time. The constructor builds the table and Clear button, lays them out and
 * runs Event_Open, which hides the window, places it and makes the timer.
 */
#include "services/wKtLog.h"

#include "platform/DateTimeText.h"
#include "platform/Timer.h"

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

namespace {
// A QPointer turns null once the window is deleted on close, so instance() then builds a fresh
// one.
QPointer<wKtLog> sharedWindow;
} // namespace

wKtLog* wKtLog::instance() {
    if (!sharedWindow) {
        // Widgets need a QApplication; without one, null is returned and no window is made.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
        sharedWindow = new wKtLog();
    }
    return sharedWindow;
}

wKtLog::wKtLog()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint) {
    // Closing the window destroys it and its rows; the next instance() makes a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Log"));
    resize(444, 480);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    // Three columns for time, sender and text; rows start at zero and grow only in showLogEvent.
    mLbLog = new QTableWidget(0, 3, this);
    mLbLog->setObjectName(QStringLiteral("lbLog"));
    mLbLog->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Sender"), QStringLiteral("Msg")});
    mLbLog->setSelectionMode(QAbstractItemView::SingleSelection);
    mLbLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    mLbLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mLbLog->setShowGrid(false);
    mLbLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mLbLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mLbLog->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    mLbLog->verticalHeader()->hide();
    mLbLog->setDragEnabled(false);

    mBtnClear = new QPushButton(QStringLiteral("Clear"), this);
    mBtnClear->setObjectName(QStringLiteral("btnClear"));
    mBtnClear->setAutoDefault(false);
    mBtnClear->setDefault(false);
    connect(mBtnClear, &QPushButton::clicked, this, [this] { btnClear_Action(); });

    setTabOrder(mLbLog, mBtnClear);
    layoutControls();
    Event_Open();
}

wKtLog::~wKtLog() = default;

void wKtLog::Event_Open() {
    hide();
    // log() dereferences tmCallback, so this must run before any row is queued.
    tmCallback = std::make_unique<Timer>();
    tmCallback->setMode(Timer::Mode::Off);
    tmCallback->setPeriod(1);
    tmCallback->Action = [this] { logCallback(); };
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect main = screen->geometry();
        // Puts the window against the screen's right edge, 40 px below its top: a 1920-wide screen
        // and 444-wide window give x = 1476.
        move(main.width() - width(), main.top() + 40);
    }
}

void wKtLog::log(const std::string& text, const std::string& sender) {
    logEvent.emplace_back(text, sender);
    // Armed once per batch, so steady logging cannot keep putting it off.
    if (tmCallback->mode() == Timer::Mode::Off) tmCallback->setMode(Timer::Mode::Single);
}

void wKtLog::logCallback() {
    // Switched off before draining, so a log() call made after this re-arms the timer.
    tmCallback->setMode(Timer::Mode::Off);
    showLogEvent();
}

void wKtLog::showLogEvent() {
    while (!logEvent.empty()) {
        const auto& [text, sender] = logEvent.front();
        // Applied for every row, so a change to useLog shows at the next row added.
        setVisible(useLog);
        const int row = mLbLog->rowCount();
        mLbLog->insertRow(row);
        mLbLog->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(shortTimeNow())));
        mLbLog->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(sender)));
        mLbLog->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(text)));
        // Popped only after the row is built, since text and sender refer into the front element.
        logEvent.pop_front();
    }
}

// The queue in logEvent is untouched, so pending rows still appear after a clear.
void wKtLog::btnClear_Action() { mLbLog->setRowCount(0); }

void wKtLog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutControls();
}

void wKtLog::layoutControls() {
    // The list follows all four edges; the button keeps to the bottom right.
    mLbLog->setGeometry(20, 14, width() - 40, height() - 66);
    mBtnClear->setGeometry(width() - 100, height() - 40, 80, 20);
    // Columns share the viewport width 10/30/60 with integer division: 400 px gives 40, 120 and
    // 240.
    const int w = mLbLog->viewport()->width();
    mLbLog->setColumnWidth(0, w * 10 / 100);
    mLbLog->setColumnWidth(1, w * 30 / 100);
    mLbLog->setColumnWidth(2, w * 60 / 100);
}
