#include "app/App.h"
#include "platform/Dialogs.h"
#include "services/mLog.h"

#include <QApplication>
#include <QDir>
#include <QStringList>

#include <exception>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::unique_ptr<App> app;
    try {
        std::vector<std::string> arguments;
        const QStringList args = QCoreApplication::arguments();
        for (qsizetype i = 1; i < args.size(); ++i) arguments.push_back(args[i].toStdString());
        app = startApplication(commandLineDocuments(arguments, QDir::currentPath().toStdString()));
    } catch (const std::exception& e) {
        mLog::log(std::string("Start-up failed: ") + e.what(), "main");
        dialogs().messageBox(std::string("Castorel Plugin Creator could not start.\n\n") + e.what());
        return 1;
    } catch (...) {
        mLog::log("Start-up failed", "main");
        dialogs().messageBox("Castorel Plugin Creator could not start.");
        return 1;
    }
    const int result = QApplication::exec();
    // Windows closed during the last turn of the event loop go now, so their
    // controls (the code editor's highlighter among them) end in order.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
