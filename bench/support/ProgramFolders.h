#pragma once

// The program's settings and data folders, temporary while this lives, with
// the program's state set up as at its start: no quit under way, the file
// types known. Also a temporary folder of the benchmark's own (`work`).
#include "app/filetypePlugin.h"
#include "platform/ApplicationQuitting.h"
#include "services/FileTypesTxt.h"
#include "services/cSettings.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace benchsupport {

class ProgramFolders {
public:
    ProgramFolders() {
        setenv("XDG_CONFIG_HOME", mConfig.path().toUtf8().constData(), 1);
        setenv("XDG_DATA_HOME", mData.path().toUtf8().constData(), 1);
        cSettings::instance().settingsFilePath = mConfig.path().toStdString();
        setApplicationQuitting(false);
        filetypePlugin::init();
        FileTypesTxt::init();
    }
    ~ProgramFolders() {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    ProgramFolders(const ProgramFolders&) = delete;
    ProgramFolders& operator=(const ProgramFolders&) = delete;

    // A path in the benchmark's own folder.
    std::string work(const std::string& name) const { return mWork.path().toStdString() + "/" + name; }

private:
    QTemporaryDir mConfig, mData, mWork;
};

} // namespace benchsupport
