#pragma once

#include <QWidget>

#include <deque>
#include <memory>
#include <string>
#include <utility>

class QPushButton;
class QTableWidget;
class Timer;

// The log window: a floating "Log" window listing rows of time, sender and
// text. It hides itself when it opens and again with every row unless useLog
// is set. Rows are added in batches by a 1 ms one-shot timer. Main thread only.
class wKtLog : public QWidget {
public:
    // The open log window, made and opened on first use. Null when the
    // process has no widget application.
    static wKtLog* instance();

    ~wKtLog() override;

    // Queues one row and arms the timer; returns at once.
    void log(const std::string& text, const std::string& sender);

    QTableWidget* lbLog() const { return mLbLog; }
    QPushButton* btnClear() const { return mBtnClear; }

    // Clear: deletes every row; queued rows are added later all the same.
    void btnClear_Action();

    // Show the window when a row arrives; hidden otherwise.
    bool useLog = false;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    wKtLog();
    void Event_Open();
    void logCallback();
    void showLogEvent();
    void layoutControls();

    QTableWidget* mLbLog = nullptr;
    QPushButton* mBtnClear = nullptr;
    std::unique_ptr<Timer> tmCallback;
    std::deque<std::pair<std::string, std::string>> logEvent; // (text, sender)
};
