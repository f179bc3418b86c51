#pragma once

#include <QDialog>

#include <string>

class cSettings;

// A top-level window that remembers its size and position in the settings
// store under four keys named after its own, most-derived class:
// "<class>.height", "<class>.width", "<class>.top" and "<class>.left". A window
// class derived from it declares no keys and calls nothing.
//
// The window opens when it is shown after being made or after a close: the
// stored geometry is then applied before it appears, key by key, each key only
// when the store holds a whole decimal number under it (a missing or unreadable
// key keeps the window's own value; with neither position key stored, the
// window system places the window). It closes when it is hidden by any road:
// close(), its close box, accept(), reject(), done(), Escape, hide(), or being
// destroyed while shown; the four keys are then stored, in memory only, from
// the content area's geometry. Subclasses learn of both through windowOpened()
// and windowClosed(), which run after the geometry was restored or stored.
//
// It is a dialog so that a subclass gets default and cancel buttons and Escape;
// shown with show() and without a parent, it is a plain, non-modal window.
class WindowselfSaver : public QDialog {
public:
    explicit WindowselfSaver(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~WindowselfSaver() override;

    void setVisible(bool visible) override;

    // The prefix of the window's keys: the plain name of the most-derived
    // class as the run-time type information reports it. A subclass may give
    // its name here when the compiler's type names would not do.
    virtual std::string selfSaverName() const;

    static constexpr const char* heightSuffix = ".height";
    static constexpr const char* widthSuffix = ".width";
    static constexpr const char* topSuffix = ".top";
    static constexpr const char* leftSuffix = ".left";

protected:
    // Raised after the geometry was restored as the window opens.
    virtual void windowOpened() {}
    // Raised after the geometry was stored as the window closes.
    virtual void windowClosed() {}

    // The store the keys go to, fetched afresh for every key.
    virtual cSettings& settingsStore() const;

private:
    void Event_Open();
    void Event_Close();
    void storeGeometry();

    // Between an open and the close that follows it.
    bool mOpen = false;
    // The prefix taken when the window opened, for a close that happens while
    // the subclass is already gone (destruction of a shown window).
    std::string mOpenName;
};
