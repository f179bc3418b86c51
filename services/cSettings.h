#pragma once

#include <cstdint>
#include <map>
#include <string>

// The per-user settings store: text keys to text values, kept in memory and in
// one UTF-8 file in the user's preferences folder, one "key<:>value" line per
// entry. One store per process, reached through instance(); main thread only.
class cSettings {
public:
    using Dictionary = std::map<std::string, std::string>;

    static cSettings& instance();

    // A store on the user's preferences folder (instance() uses this one).
    cSettings();
    virtual ~cSettings() = default;
    cSettings(const cSettings&) = delete;
    cSettings& operator=(const cSettings&) = delete;

    // Reads the settings file into the store. False when there is no file,
    // it cannot be read, or a line lacks the separator (the other lines are
    // read all the same). Entries the file does not name stay.
    virtual bool loadSettings();

    // Writes every entry to the settings file through a temporary file that
    // replaces the old one only when it was written whole. False on failure,
    // leaving the old file as it was; saveFailure then says why.
    virtual bool saveSettings();

    // Why the last saveSettings failed, for the user: the settings file and
    // the system's reason ("/home/ann/.config/x: Permission denied"); empty
    // after a save that worked or when there is no settings file to name.
    const std::string& saveFailure() const { return mSaveFailure; }

    // Stores the value's text form under key (memory only). An empty key is
    // ignored; a key holding the separator or a line break, or a value holding
    // a line break, is refused and logged, since the file could not hold it.
    virtual void set(const std::string& key, const std::string& value);
    void set(const std::string& key, const char* value) { set(key, std::string(value)); }
    void set(const std::string& key, int64_t value) { set(key, std::to_string(value)); }
    void set(const std::string& key, int value) { set(key, static_cast<int64_t>(value)); }

    // The stored text, or an empty text when the key is absent.
    virtual std::string get(const std::string& key);

    virtual bool settingExists(const std::string& key);

    // Deletes the settings file; False when it did not exist or could not go.
    // The entries in memory stay.
    virtual bool deleteSettingsFile();

    // What callers test before get.
    virtual bool hasSetting(const std::string& key);

    // The store's own dictionary, not a copy.
    virtual Dictionary& getSettingsDic();

    // Full path of the settings file (it need not exist); empty when the
    // preferences folder is unknown.
    virtual std::string getSettingsFile();

    // "com.vantor." followed by the executable's file name.
    virtual std::string getSettingsFileName();

    // Absolute path of the folder that holds the settings file, taken once
    // when the store is made. Tests point it at a temporary folder.
    std::string settingsFilePath;

    static constexpr const char* separator = "<:>";
    static constexpr const char* lineEnding = "\n";

private:
    void init();
    void setDefaultSettings();
    std::string serialize();
    bool deSerialize(const std::string& text);
    std::string escapeChars(const std::string& text);
    std::string deEscapeChars(const std::string& text);

    Dictionary settingsDic;
    std::string mSaveFailure;
};
