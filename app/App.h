#pragma once

#include <QMetaObject>

#include <memory>
#include <string>
#include <vector>

class plugInMenuBar;

// The application object: handles the application's Open, Close and
// OpenDocument events and runs the quit sequence. Exactly one is registered
// during start-up; instance() reaches it.
class App {
public:
    App();
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The registered application object; nullptr before start-up made one.
    static App* instance();
    // Registers this object as the application object.
    void registerApplication();

    // The application's menu bar; its Quit item runs quit().
    plugInMenuBar* menuBar() const { return mMenuBar; }
    void setMenuBar(plugInMenuBar& bar);

    // The application has started: loads the settings (a missing or unreadable
    // file leaves the store as it is).
    virtual void Open();
    // The application is quitting: writes the settings; tells the user once
    // when that fails, naming the settings file and the system's reason.
    virtual void Close();
    // Opens a plug-in file the system or the command line handed over, after
    // offering to save unsaved changes; a file that cannot be opened is
    // reported in a message box.
    virtual void OpenDocument(const std::string& path);

    // The quit sequence shared by File > Quit, the main window's close box and
    // the desktop's logout request: offers to save unsaved changes (Cancel
    // stops here and returns False), closes the other windows, then the main
    // window, then runs Close and leaves the event loop.
    bool quit();
    // True from the moment the user agreed to quit.
    bool isQuitting() const { return mQuitting; }

    // The desktop's logout request: when the user can be asked, quits through
    // quit(); False (the user cancelled the save question) cancels the logout.
    // Without interaction, or while already quitting, the logout goes on.
    bool logoutRequested(bool allowsInteraction);

    // The two halves of quit(), for the main window's close box, which is
    // itself the step between them.
    bool beginQuit();
    void endQuit();

private:
    plugInMenuBar* mMenuBar = nullptr;
    // The Quit item's link to this object; cut when the object goes.
    QMetaObject::Connection mQuitConnection;
    bool mQuitting = false;
    bool mClosed = false;
    static App* sInstance;
};

// The documents named on the command line, as absolute paths: relative ones
// are taken against `workingFolder`. Arguments are everything after the
// program's name.
std::vector<std::string> commandLineDocuments(const std::vector<std::string>& arguments,
                                              const std::string& workingFolder);

// The program's start-up on the running QApplication, in this order: the
// application's display name for message boxes, the two file types, the
// application object with the shared menu bar, registered, its Open
// (settings), the main window; then `documents` (absolute paths), each
// delivered on its own by the event loop, in order.
std::unique_ptr<App> startApplication(const std::vector<std::string>& documents);
