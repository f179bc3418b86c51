#pragma once

#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QCloseEvent;
class Message;
class QListWidget;
class QResizeEvent;
class Timer;
struct AutocompleteOptions;

// The popup list of completions that the editor opens at its caret. It knows
// nothing of the editor: every exchange is a message on the bus
// (MessageCenter), sent at once, with this window (a `const void*` of the
// SuggestionWindow object) as both the message type and the sender. The
// editor registers for that type before calling show(). Info 1 is the kind
// (MessageKinds.h):
//   1 MsgSuggestionCancelled     2: true when the user dismissed the list
//                                   (a key, or nothing left to list); false
//                                   when it lost the focus or was closed
//                                   by anything but its own timer
//   2 MsgSuggestionOptionsWanted the receiver adds 3: its current options, a
//                                   std::shared_ptr<AutocompleteOptions>
//                                   (absent or null: none)
//   3 MsgSuggestionKey           2: a typed key (UTF-8 text, control
//                                   characters for editing keys), for the
//                                   editor to handle as if typed there
//   4 MsgSuggestionChosen        2: the chosen option (text)
// Exactly one of kinds 1 and 4 is sent per window; nothing follows it, and
// the window closes itself 10 ms later from the event loop, never inside one
// of its own handlers.
//
// Ownership: made by create() and held by the editor through the shared
// pointer. When the last reference goes, the window is deleted from the
// event loop once it has closed; a window that was still open and undecided
// then reports nothing more and closes through its timer. So the editor may
// drop its reference inside its handling of any of the messages above.
// Main thread only.
class SuggestionWindow : public QWidget {
public:
    static std::shared_ptr<SuggestionWindow> create();
    ~SuggestionWindow() override;

    // Asks for the options (kind 2), fills the list and shows the window with
    // its top-left corner at the screen position (x, y); a window that would
    // reach below the bottom of the screen holding (x, y) is moved up to end
    // there. Without options (no answer, or no option in it) the window is
    // not shown and reports a cancel by the user (kind 1, true).
    void show(int x, int y);

    QListWidget* optionList() const { return mOptionList; }
    Timer& Timer1() const { return *mTimer1; }

    // Handlers, run by the list's and the timer's events (and callable
    // directly). optionList_KeyDown answers true when the key was handled
    // and the list must not process it; optionList_CellClick answers false
    // so that the list also processes the click.
    bool optionList_CellClick(int row, int column, int x, int y);
    bool optionList_KeyDown(const std::string& key);
    void optionList_LostFocus();
    void Timer1_Action();

    // How many option widths this window has measured. An option is measured
    // once per window: a refill with options seen before measures nothing.
    int64_t measuredOptionCount() const { return mMeasuredOptionCount; }

    static constexpr int initialWidth = 120;
    static constexpr int initialHeight = 300;
    static constexpr int rowHeight = 14;
    static constexpr int closeDelayMs = 10;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SuggestionWindow();
    // The owner's last reference went away.
    void release();

    std::shared_ptr<Message> newMessage(int64_t kind) const;
    // Sends kind 2 and answers info 3 of the reply; null when there is none.
    std::shared_ptr<AutocompleteOptions> requestOptions();

    void cancel(bool userCancelled);
    void submit(std::string option);
    // Refills the list (null: empty it) and fits the window to it.
    void loadSuggestions(const std::vector<std::string>* options);
    void StartTimer();
    // The option shown in a row, as it was given.
    std::string listedText(int row) const;

    int optionWidth(const std::string& option);
    // The screen that holds the window's position (the primary screen while
    // none does); null only without any screen.
    QScreen* placementScreen() const;

    QListWidget* mOptionList = nullptr;
    std::unique_ptr<Timer> mTimer1;

    // Set by the first cancel or submit (or by the owner letting go); while
    // true neither reports anything.
    bool optionSubmitted = false;
    bool mShown = false;
    bool mClosingByTimer = false;
    bool mClosed = false;
    bool mReleased = false;
    QPointer<QScreen> mScreen;

    // The options now in the list, and every option's measured width.
    std::vector<std::string> mListed;
    std::unordered_map<std::string, int> mOptionWidths;
    int64_t mMeasuredOptionCount = 0;
};
