/*
 * Also gives tests raw file helpers, plugin XML text and a scoped application font. In AppTest,
 * members are built in declaration order and destroyed in reverse, so the XDG folders and settings
 * path exist before the fake dialogs and work folder and outlive them. SetUp then prepares the
 * application state each test starts from, and TearDown clears the dirty flag.
 */
#pragma once

// A headless application environment per test: temporary XDG folders (the
// settings store pointed at the preferences one), fake dialogs, the file
// types registered, and a main window showing a new, clean document.

#include "app/App.h"
#include "app/filetypePlugin.h"
#include "app/pluginController.h"
#include "app/wVovivoZeveviz.h"
#include "platform/ApplicationQuitting.h"
#include "services/FakeDialogs.h"
#include "services/FileTypesTxt.h"
#include "services/cSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace apptest {

// Opened at the end so tellg gives the size; binary mode keeps line endings as stored; an
// unopenable file reads as empty.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Creates or empties the file; write failures are not reported.
inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The default code separates its lines with carriage returns; menu name and description are
// derived from the plugin name.
inline std::string pluginText(const std::string& name, const std::string& code = "Function run() as string\r\tx\rEnd Function") {
    plugin p(7);
    p.pluginName = name;
    p.code = code;
    p.menuName = "Menu " + name;
    p.description = "About " + name;
    return p.toXMLString();
}

class XdgFolders {
public:
    // The settings store's folder is set directly, since the store takes it once when made, and
    // its entries are cleared so none carry over from an earlier test.
    XdgFolders() {
        setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
        setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
        cSettings::instance().settingsFilePath = config.path().toStdString();
        cSettings::instance().getSettingsDic().clear();
    }
    // The variables are removed rather than restored; the temporary folders go when their members
    // are destroyed.
    ~XdgFolders() {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    std::string configPath() const { return config.path().toStdString(); }
    std::string dataPath() const { return data.path().toStdString(); }
    std::string pluginFolder() const { return dataPath() + "/Castorel/Castorel_Plugins"; }

private:
    QTemporaryDir config;
    QTemporaryDir data;
};

class AppTest : public ::testing::Test {
protected:
    // ASSERT_TRUE stops the test here when the work folder could not be made.
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        setApplicationQuitting(false);
        filetypePlugin::init();
        FileTypesTxt::init();
        window = &wVovivoZeveviz::instance();
        // Cleared before newPlugin so the new document is not held up by a dirty earlier one.
        controller().setIsDirty(false);
        controller().newPlugin();
        dialogs->questions.clear();
    }
    void TearDown() override {
        // Nothing a test left dirty may ask anything of the next one.
        if (wVovivoZeveviz::openWindow()) controller().setIsDirty(false);
    }

    static pluginController& controller() { return pluginController::instance(); }
    std::string path(const std::string& name) const { return work.path().toStdString() + "/" + name; }

    XdgFolders xdg;
    FakeDialogsScope dialogs;
    QTemporaryDir work;
    wVovivoZeveviz* window = nullptr;
};

// The desktop's font at `points` while it lives, as it was afterwards.
class ApplicationFontAt {
public:
    // Copies the current font, changes only its point size and applies it to the whole
    // application.
    explicit ApplicationFontAt(int points) : mFont(QApplication::font()) {
        QFont large = mFont;
        large.setPointSize(points);
        QApplication::setFont(large);
    }
    ~ApplicationFontAt() { QApplication::setFont(mFont); }
    ApplicationFontAt(const ApplicationFontAt&) = delete;
    ApplicationFontAt& operator=(const ApplicationFontAt&) = delete;

private:
    QFont mFont;
};

} // namespace apptest
