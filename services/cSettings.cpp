/*
 * Keeps the program's settings as a string-to-string dictionary in one shared instance and moves
 * them to and from a file in the preferences folder. Values enter through set, which refuses keys
 * and values that would break the file's form. serialize writes each entry as key, separator and
 * value, joined by lineEnding, and deSerialize splits them again. loadSettings merges the file
 * into the dictionary rather than replacing it. saveSettings records why a save failed in
 * mSaveFailure.
 */
#include "services/cSettings.h"

#include "platform/ExecutableFile.h"
#include "platform/SaveFile.h"
#include "platform/UserFolders.h"
#include "services/mLog.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>
#include <system_error>

cSettings& cSettings::instance() {
    static cSettings store;
    return store;
}

cSettings::cSettings() { init(); }

void cSettings::init() {
    settingsDic.clear();
    // An empty preferences folder leaves the path empty, and then loading, saving and deleting all
    // return false.
    settingsFilePath = preferencesFolder();
    setDefaultSettings();
}

void cSettings::setDefaultSettings() {}

bool cSettings::loadSettings() {
    const std::string path = getSettingsFile();
    if (path.empty()) return false;
    QFile file(QString::fromStdString(path));
    // A missing file gives false, just like a failed read, so callers cannot tell the two apart.
    if (!file.exists()) return false;
    // A file that cannot be opened or read counts as missing.
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    return deSerialize(bytes.toStdString());
}

bool cSettings::saveSettings() {
    // Cleared first so that a successful save leaves no failure text from an earlier attempt.
    mSaveFailure.clear();
    const std::string path = getSettingsFile();
    if (path.empty()) return false;
    // On a fresh account the preferences folder may not exist yet.
    std::error_code folderError;
    // create_directories reports no error when the folder already exists.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), folderError);
    if (folderError) {
        mSaveFailure = path + ": " + folderError.message();
        return false;
    }
    SaveFileError error;
    if (!saveFileReplacing(path, serialize(), &error)) {
        mSaveFailure = path + ": " + error.text;
        return false;
    }
    return true;
}

void cSettings::set(const std::string& key, const std::string& value) {
    // An empty key is dropped without a log entry.
    if (key.empty()) return;
    auto hasLineBreak = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
    // The key may not hold the separator because reading splits each line at its first separator;
    // the value may hold it. Line breaks are refused in both so that each entry stays on one line.
    if (key.find(separator) != std::string::npos || hasLineBreak(key)) {
        mLog::log("Refused key holding the separator or a line break: " + key, "cSettings.set");
        return;
    }
    if (hasLineBreak(value)) {
        mLog::log("Refused value holding a line break for key: " + key, "cSettings.set");
        return;
    }
    settingsDic[key] = value;
}

std::string cSettings::get(const std::string& key) {
    // A missing key and an empty value both give the empty text; settingExists tells them apart.
    auto it = settingsDic.find(key);
    return it == settingsDic.end() ? std::string() : it->second;
}

bool cSettings::settingExists(const std::string& key) { return settingsDic.count(key) != 0; }

bool cSettings::hasSetting(const std::string& key) { return settingExists(key); }

bool cSettings::deleteSettingsFile() {
    if (settingsFilePath.empty()) return false;
    QFile file(QString::fromStdString(settingsFilePath + "/com.vantor." + executableFileName()));
    if (!file.exists()) return false;
    return file.remove();
}

cSettings::Dictionary& cSettings::getSettingsDic() { return settingsDic; }

std::string cSettings::getSettingsFile() {
    if (settingsFilePath.empty()) return {};
    return settingsFilePath + "/" + getSettingsFileName();
}

std::string cSettings::getSettingsFileName() { return "com.vantor." + executableFileName(); }

std::string cSettings::serialize() {
    std::string text;
    std::size_t i = 0;
    for (const auto& [key, value] : settingsDic) {
        text += key;
        text += separator;
        text += value;
        // No line ending follows the last entry.
        if (++i < settingsDic.size()) text += lineEnding;
    }
    return escapeChars(text);
}

bool cSettings::deSerialize(const std::string& input) {
    // Empty input counts as success and leaves the dictionary unchanged.
    if (input.empty()) return true;
    const std::string text = deEscapeChars(input);
    const std::string sep(separator);
    const std::string eol(lineEnding);
    bool result = true;
    std::size_t start = 0;
    while (true) {
        // A later line overwrites an earlier one with the same key, and keys already in the
        // dictionary that the text does not mention stay.
        const std::size_t end = text.find(eol, start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t at = line.find(sep);
        if (at == std::string::npos) {
            // A line without the separator makes the result false, but reading goes on, so the
            // other lines still load.
            result = false;
        } else {
            // The value is everything after the first separator.
            settingsDic[line.substr(0, at)] = line.substr(at + sep.size());
        }
        if (end == std::string::npos) break;
        start = end + eol.size();
    }
    return result;
}

std::string cSettings::escapeChars(const std::string& text) { return text; }

std::string cSettings::deEscapeChars(const std::string& text) { return text; }
