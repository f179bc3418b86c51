#pragma once

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <string>

class CodeEditField;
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
    QPlainTextEdit* taPluginDescription() const;
    QScrollBar* scrCode() const;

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

    // The menu items, looked up by name in the window's menu bar.
    QAction* menuItem(const std::string& name) const;

    // Menu actions; each returns True once it has run, also when the command
    // it started failed.
    bool _FileNewPlugin_Action();
    bool _FileSave_Action();
    bool _FileOpen_Action();
    bool _FileSaveAs_Action();
    bool _FileOpenPluginfolder_Action();

    // Edit > Find...: shows the find window with its search text selected.
    bool _EditFind_Action();
    void SearchSetup() {}

    // Window events: Open when the window has been built and shown, Close
    // when it closes for good.
    void Open();
    void Close();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class pluginController;

    wVovivoZeveviz();
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void AddMenuHandlers();
    void AddFindMenuHandler();
    void setTabOrderOfControls();
    template <typename T>
    T* control(const char* name) const;

    // The plug-in's code as UTF-8, in and out of the code editor.
    std::string codeText() const;
    void setCodeText(const std::string& text);

    ControlAnchors* mAnchors = nullptr;
    bool mClosed = false;

    static QPointer<wVovivoZeveviz> sOpen;
};
