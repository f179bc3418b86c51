#pragma once

#include "app/DescriptionBox.h"

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CodeEditField;
class PaTrie;
class ControlAnchors;
struct AutocompleteOptions;
class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;

// The main window: the plug-in's code on the left with its scroll bar, the
// metadata fields in a column on the right, the Insert buttons below the code.
// One is open at a time; instance() reaches it.
class wVovivoZeveviz : public QMainWindow {
    Q_OBJECT
public:
    // The open main window, or a new one, built and opened (its Open runs, so
    // it starts with a new document).
    static wVovivoZeveviz& instance();
    // The open main window (also while it is being opened); nullptr when none.
    static wVovivoZeveviz* openWindow();

    ~wVovivoZeveviz() override;

    // Size of the content area the controls are laid out for.
    static constexpr int designWidth = 894;
    static constexpr int designHeight = 565;

    // The controls, looked up by name.
    QLabel* stCodeLabel() const;
    QLabel* stNeededAPI() const;
    QLineEdit* tfNeededAPI() const;
    QLabel* stMenuNameLabel() const;
    QLineEdit* tfMenuName() const;
    QLabel* stPluginNameLAbel() const;
    QLineEdit* tfPluginName() const;
    QLabel* stPluginVersionLabel() const;
    QLineEdit* tfPluginVersion() const;
    QPushButton* btnFunction() const;
    QLabel* stInsert() const;
    QPushButton* btnForNext() const;
    QPushButton* btnIfEndif() const;
    CodeEditField* taCode() const;
    QLabel* stPluginVersionLabel1() const;
    DescriptionBox* taPluginDescription() const;
    QScrollBar* scrCode() const;
    // The plug-in's description as UTF-8, in and out of the description box:
    // every character as it stands (no-break spaces included); the line
    // breaks as opened while the text is unchanged, else all in the
    // Description's one form (see DescriptionBox). The box wraps a text at word
    // boundaries unless it holds a word too long for that (see
    // wVovivoZeveviz.cpp).
    std::string descriptionText() const;
    void setDescriptionText(const std::string& text);

    // Control event handlers.
    void tfNeededAPI_TextChange(QLineEdit* sender);
    void tfMenuName_TextChange(QLineEdit* sender);
    void tfPluginName_TextChange(QLineEdit* sender);
    void tfPluginVersion_TextChange(QLineEdit* sender);
    void btnFunction_Action(QPushButton* sender);
    void btnForNext_Action(QPushButton* sender);
    void btnIfEndif_Action(QPushButton* sender);
    void taCode_Open(CodeEditField* sender);
    std::shared_ptr<AutocompleteOptions> taCode_AutocompleteOptionsForPrefix(CodeEditField* sender,
                                                                            const std::string& prefix);
    bool taCode_ShouldTriggerAutocomplete(CodeEditField* sender, const std::string& key, bool hasOptions);
    void taCode_TextChanged(CodeEditField* sender);
    void taCode_ScrollValuesChanged(CodeEditField* sender);
    void taPluginDescription_TextChange(QPlainTextEdit* sender);
    void scrCode_ValueChanged(QScrollBar* sender);

    // The trie of autocomplete words; null until loadAutocompleteWords runs.
    std::unique_ptr<PaTrie> MyAutocomplete;
    // The blank-separated word list: the catalogue's short names, fetched on
    // the first reading that finds the cache empty.
    std::string autocompleteWords();
    void setAutocompleteWords(const std::string& words) { mautocompleteWords = words; }
    // Builds MyAutocomplete from autocompleteWords, each word once (letter
    // case ignored).
    void loadAutocompleteWords();

    // The menu items, looked up by name in the window's menu bar.
    QAction* menuItem(const std::string& name) const;
    QAction* FileSave() const { return menuItem("FileSave"); }
    QAction* FileSaveAs() const { return menuItem("FileSaveAs"); }
    QAction* EditUndo() const { return menuItem("EditUndo"); }
    QAction* EditRedo() const { return menuItem("EditRedo"); }
    QAction* EditCut() const { return menuItem("EditCut"); }
    QAction* EditCopy() const { return menuItem("EditCopy"); }
    QAction* EditPaste() const { return menuItem("EditPaste"); }
    QAction* EditClear() const { return menuItem("EditClear"); }
    QAction* EditSelectAll() const { return menuItem("EditSelectAll"); }

    // Menu actions; each returns True once it has run, also when the command
    // it started failed.
    bool _FileNewPlugin_Action();
    bool _FileSave_Action();
    bool _FileOpen_Action();
    bool _InsertFunction_Action();
    bool _InsertForNext_Action();
    bool _InsertIfEndIf_Action();
    bool _FileSaveAs_Action();
    bool _HelpFunctions_Action();
    // Undo and Redo act on the focused field (a plain text field, or the code
    // editor) and return False when neither has the focus.
    bool _EditUndo_Action();
    bool _EditRedo_Action();
    bool _HelpHelp_Action();
    bool _FileOpenPluginfolder_Action();
    bool _EditFind_Action();

    // The snippets of the Insert commands, always into the code editor,
    // whichever control has the focus; the placeholder word ends selected.
    void insertFunction();
    void insertIfEndif();
    void insertForNext();

    // The window's geometry (its content area, menu bar included) in the
    // settings store under "pluginWindowTop", "pluginWindowLeft",
    // "pluginWindowWidth" and "pluginWindowHeight".
    void loadWindowSettings();
    void saveWindowSettings();

    // Called by Find before it shows the find window; does nothing.
    void SearchSetup();

    // How Find shows the find window: the installed function shows it (made
    // when none is open) and returns its search field. An empty function
    // uninstalls it.
    static void setFindWindowShower(std::function<QLineEdit*()> shower);

    // Window events: Open when the window has been built and before it is
    // shown, Close when it closes for good, EnableMenuItems whenever the
    // enabled state of the menu items may have changed (and before a menu
    // opens).
    void Open();
    void Close();
    void EnableMenuItems();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class pluginController;

    wVovivoZeveviz();
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void AddMenuHandlers();
    void watchMenuInputs();
    void insert(const std::string& prefix, const std::string& placeholder, const std::string& suffix);
    // The control the Edit items act on: the focused one, also while the
    // menu bar is worked from the keyboard.
    QWidget* editFocus() const;
    // The window's focused control when it is a plain text field, else null.
    QWidget* focusedPlainField() const;
    bool forwardToPlainField(const char* command);
    void setTabOrderOfControls();
    template <typename T>
    T* control(const char* name) const;

    // The plug-in's code as UTF-8, in and out of the code editor.
    std::string codeText() const;
    void setCodeText(const std::string& text);
    // The whole number a number field (Needed API, Plugin Version) holds, as
    // it is saved; the field is set to show it as saved (a field left empty
    // or holding only "-" shows the 0 it saves, "007" shows 7).
    std::int64_t numberFieldValue(QLineEdit* field);

    ControlAnchors* mAnchors = nullptr;
    bool mClosed = false;
    std::string mautocompleteWords;
    // What the enabling of the menu items listens to outside the window.
    std::vector<QMetaObject::Connection> mMenuInputs;
    // The control that had the focus when the menu bar took it last.
    QPointer<QWidget> mFocusBeforeMenuBar;

    static QPointer<wVovivoZeveviz> sOpen;
};
