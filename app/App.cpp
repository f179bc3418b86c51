/*
 * Holds the application object and the program's start-up. `registerApplication` makes the object
 * reachable through `instance()`. The menu bar's Quit item, the desktop's logout request and
 * `quit()` all run the same sequence: `beginQuit` asks about unsaved changes and closes the other
 * windows, then the main window closes, then `endQuit` saves the settings and leaves the event
 * loop. `startApplication` builds and wires the object, then posts each command-line document to
 * the event loop.
 */
#include "app/App.h"

#include "app/HandlerGuard.h"
#include "app/filetypePlugin.h"
#include "app/plugInMenuBar.h"
#include "app/pluginController.h"
#include "app/wSearch.h"
#include "app/wVovivoZeveviz.h"
#include "platform/ApplicationQuitting.h"
#include "platform/Dialogs.h"
#include "services/FileTypesTxt.h"
#include "services/cSettings.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>

// Set only by `registerApplication`; the destructor clears it only while it still names the object
// being destroyed.
App* App::sInstance = nullptr;

App::App() = default;

App::~App() {
    // The Quit lambda captures `this`, so it is cut here; otherwise a later Quit would call into a
    // destroyed object.
    QObject::disconnect(mQuitConnection);
    if (sInstance == this) sInstance = nullptr;
}

App* App::instance() { return sInstance; }

void App::registerApplication() { sInstance = this; }

void App::setMenuBar(plugInMenuBar& bar) {
    mMenuBar = &bar;
    // A second call drops the previous bar's link. A bar without a "FileQuit" item leaves no link
    // at all.
    QObject::disconnect(mQuitConnection);
    if (QAction* quitItem = bar.item("FileQuit")) {
        mQuitConnection = QObject::connect(quitItem, &QAction::triggered, quitItem, [this] {
            runGuarded("App.FileQuit", [this] { quit(); });
        });
    }
}

void App::Open() { cSettings::instance().loadSettings(); }

void App::Close() {
    cSettings& settings = cSettings::instance();
    if (settings.saveSettings()) return;
    // The file and the system's reason on a line of their own, when known.
    const std::string& why = settings.saveFailure();
    // With no reason known, the bare sentence is shown; otherwise the reason follows after a blank
    // line.
    dialogs().messageBox(why.empty() ? std::string("Unable to save settings") : "Unable to save settings\n\n" + why);
}

void App::OpenDocument(const std::string& path) { pluginController::instance().openPluginOrTell(path); }

bool App::beginQuit() {
    // Repeated calls return true without asking again.
    if (mQuitting) return true;
    // False means the user cancelled; `mQuitting` stays false, so a later quit asks again.
    if (!pluginController::instance().saveChangesFirst()) return false;
    mQuitting = true;
    setApplicationQuitting(true);
    // Every other window closes first, each storing its geometry: the find
    // window closes, the catalogue window (which only hides while the
    // application runs on) sees isQuitting() and closes too.
    wVovivoZeveviz* main = wVovivoZeveviz::openWindow();
    // Collected before any window closes. Each is held by a `QPointer`, so a window deleted by
    // closing an earlier one is skipped.
    std::vector<QPointer<QWidget>> others;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == main || !w->isWindow() || qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w)) continue;
        const Qt::WindowType type = w->windowType();
        // Only plain windows, tool windows and dialogs close here. Pop-ups and tool-tip windows
        // are left alone.
        if (type != Qt::Window && type != Qt::Tool && type != Qt::Dialog) continue;
        others.emplace_back(w);
    }
    for (const QPointer<QWidget>& w : others)
        if (w) w->close();
    return true;
}

void App::endQuit() {
    // Runs once: a later call neither saves nor quits again.
    if (mClosed) return;
    mClosed = true;
    Close();
    QCoreApplication::quit();
}

bool App::quit() {
    if (!beginQuit()) return false;
    // The main window closes between the two halves. Because `mQuitting` is already set, any
    // `beginQuit` reached from that close returns true at once.
    if (wVovivoZeveviz* main = wVovivoZeveviz::openWindow()) main->close();
    endQuit();
    return true;
}

bool App::logoutRequested(bool allowsInteraction) {
    // When the user cannot be asked, or a quit is already under way, the logout goes on.
    if (isQuitting() || !allowsInteraction) return true;
    return quit();
}

std::vector<std::string> commandLineDocuments(const std::vector<std::string>& arguments,
                                              const std::string& workingFolder) {
    std::vector<std::string> documents;
    const QDir base(QString::fromStdString(workingFolder));
    for (const std::string& arg : arguments) {
        if (arg.empty()) continue;
        const QString path = QString::fromStdString(arg);
        // Absolute arguments stand as given; relative ones join the working folder. For example,
        // "../a.txt" against "/w/docs" gives "/w/a.txt".
        documents.push_back(QDir::cleanPath(base.absoluteFilePath(path)).toStdString());
    }
    return documents;
}

std::unique_ptr<App> startApplication(const std::vector<std::string>& documents) {
    // Message boxes carry the name the user knows, not the executable's.
    setApplicationDisplayName("Castorel Plugin Creator");
    filetypePlugin::init();
    FileTypesTxt::init();
    auto app = std::make_unique<App>();
    app->setMenuBar(plugInMenuBar::instance());
    // Registered before `Open` and before any posted document, which all check `App::instance()`.
    app->registerApplication();
    app->Open();
    // Edit > Find shows the find window.
    wVovivoZeveviz::setFindWindowShower(&wSearch::showForFind);
    wVovivoZeveviz::instance();
    App* target = app.get();
    // Logging out of the desktop quits through the same sequence; Cancel in
    // the save question cancels the logout.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [target](QSessionManager& manager) {
        runGuarded("App.commitDataRequest", [&] {
            // The object may have been replaced or destroyed since; the destructor clears the
            // instance, so a stale `target` is never used.
            if (App::instance() != target) return;
            if (!target->logoutRequested(manager.allowsInteraction())) manager.cancel();
            manager.release();
        });
    });
    for (const std::string& path : documents)
        QTimer::singleShot(0, QCoreApplication::instance(), [target, path] {
            runGuarded("App.OpenDocument", [&] {
                if (App::instance() == target) target->OpenDocument(path);
            });
        });
    return app;
}
