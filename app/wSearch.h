#pragma once

#include "app/WindowselfSaver.h"

#include <QPointer>

#include <string>

class QAction;
class QLineEdit;
class QPushButton;

// The find window: a search field with Search and Cancel buttons that selects
// the next occurrence of the field's text in the main window's code editor,
// ignoring letter case and wrapping round to the start. Its size and position
// are remembered under "wSearch.height", ".width", ".top" and ".left".
//
// One is open at a time; instance() reaches it. Every road that closes the
// window (Cancel, File > Close or Ctrl+W, Escape, the close box, the quit
// sequence) ends it: the next instance() makes a fresh window with an empty
// field at the remembered geometry. It has no menu bar of its own; the shared
// menu bar's shortcuts reach it.
class wSearch : public WindowselfSaver {
public:
    // The open find window, or a new one, built and shown.
    static wSearch& instance();
    // The open find window; nullptr when none.
    static wSearch* openWindow();
    // What Edit > Find does here: shows the find window (a new one when none
    // is open), brings it to the front with the keyboard focus in its search
    // field, and returns that field.
    static QLineEdit* showForFind();

    ~wSearch() override;

    // Size of the content area the controls are laid out for.
    static constexpr int designWidth = 368;
    static constexpr int designHeight = 94;

    // The controls, looked up by name.
    QLineEdit* tfSearchString() const;
    QPushButton* PushButton1() const;
    QPushButton* PushButton2() const;

    // Search: selects the next occurrence in the main window's code editor;
    // beeps when there is none.
    void PushButton1_Action(QPushButton* sender);
    // Cancel: closes the window.
    void PushButton2_Action(QPushButton* sender);

    // An item of the shared menu bar, by name; nullptr when none has it.
    QAction* menuItem(const std::string& name) const;

    // File > Close: closes the window; True, the command was handled.
    bool _FileClose_Action();

protected:
    void windowClosed() override;

private:
    wSearch();
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void AddMenuHandlers();

    static QPointer<wSearch> sOpen;
};
