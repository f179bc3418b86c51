#include "app/wVovivoZeveviz.h"

#include "app/App.h"
#include "app/ControlAnchors.h"
#include "app/HandlerGuard.h"
#include "app/plugInMenuBar.h"
#include "autocomplete/AutocompleteOptions.h"
#include "editor/CodeEditField.h"
#include "app/pluginController.h"
#include "catalogue/helperController.h"
#include "platform/Color.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

QPointer<wVovivoZeveviz> wVovivoZeveviz::sOpen;

wVovivoZeveviz& wVovivoZeveviz::instance() {
    if (sOpen) return *sOpen;
    auto* window = new wVovivoZeveviz();
    sOpen = window;
    // The controls open before the window does.
    window->taCode()->Event_Open();
    window->setTabOrderOfControls();
    window->show();
    window->Open();
    return *window;
}

wVovivoZeveviz* wVovivoZeveviz::openWindow() { return sOpen.data(); }

wVovivoZeveviz::wVovivoZeveviz() {
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    AddMenuHandlers();
    AddFindMenuHandler();
    // The catalogue window opens level with the top of this window's content.
    QPointer<wVovivoZeveviz> self(this);
    helperController::setMainWindowContentGeometry([self]() -> QRect {
        if (self) return self->geometry();
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    });
}

wVovivoZeveviz::~wVovivoZeveviz() = default;

void wVovivoZeveviz::Layout() {
    setMenuBar(plugInMenuBar::instance().createMenuBar(this));
    setObjectName("wVovivoZeveviz");
    // "[*]" is where the toolkit shows the modified mark.
    setWindowTitle("Castorel Plugin Creator[*]");
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // A document window with close and minimise buttons and no zoom button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    auto* content = new QWidget(this);
    content->setObjectName("content");
    setCentralWidget(content);
    mAnchors = new ControlAnchors(content, QSize(designWidth, designHeight));

    // The content area (below the menu bar) gets the design size.
    resize(designWidth, designHeight + menuBar()->sizeHint().height());
    layout()->activate();
    const QSize extra = size() - content->size();
    resize(QSize(designWidth, designHeight) + extra);
}

void wVovivoZeveviz::CreateControls() { _CreateControls0(); }

namespace {

using A = ControlAnchors::Anchor;

QLabel* makeLabel(QWidget* parent, const char* name, const char* caption) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromUtf8(caption));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QLineEdit* makeField(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setFrame(true);
    field->setFocusPolicy(Qt::StrongFocus);
    return field;
}

QPushButton* makeBevelButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
}

// The code editor's initial settings, through its own setters in this order,
// before any of its events is wired.
void applyEditorSettings(CodeEditField* e) {
    e->enableLineFoldingSetting = false;
    e->disableReset = false;
    e->setFocusPolicy(Qt::NoFocus); // the editor takes focus and tabs once it opens
    e->AutoCloseBrackets = false;
    e->AutocompleteAppliesStandardCase = true;
    e->AutoIndentNewLines = true;
    e->setBackColor(Color(0xFFFFFF));
    e->setBorder(true);
    e->setBorderColor(Color(0x888888));
    e->BracketHighlightColor = Color(0xFFFF00);
    e->setCaretColor(Color(0x000000));
    e->setCaretPos(0);
    e->ClearHighlightedRangesOnTextChange = true;
    e->setDirtyLinesColor(Color(0xFF9999));
    e->setDisplayDirtyLines(false);
    e->setDisplayInvisibleCharacters(false);
    e->setDisplayLineNumbers(true);
    e->setDisplayRightMarginMarker(false);
    e->EnableAutocomplete = true;
    e->setEnabled(true);
    e->setEnableLineFoldings(false);
    e->setGutterBackgroundColor(Color(0xEEEEEE));
    e->setGutterSeparationLineColor(Color(0x888888));
    e->HighlightBlocksOnMouseOverGutter = true;
    e->HighlightMatchingBrackets = true;
    e->HighlightMatchingBracketsMode = 0;
    e->setIgnoreRepaint(false);
    e->IndentPixels = 16;
    // IndentVisually and KeepEntireTextIndented stay False, the editor's own start.
    e->setLeftMarginOffset(4);
    e->setLineNumbersColor(Color(0x888888));
    e->setLineNumbersTextFont("System");
    e->setLineNumbersTextSize(9);
    e->setReadOnly(false);
    e->setRightMarginAtPixel(0);
    e->RightScrollMargin = 150;
    e->setScrollPosition(0);
    e->setScrollPositionX(0);
    e->setSelLength(0);
    e->setSelStart(0);
    e->setSelText("");
    e->setTabWidth(0);
    e->setText("");
    e->setTextColor(Color(0x000000));
    e->setTextFont("System");
    e->setTextHeight(0);
    e->setTextSelectionColor(Color(0x000000));
    e->setTextSize(0);
    e->setThickInsertionPoint(true);
    e->setVisible(true);
}

} // namespace

void wVovivoZeveviz::_CreateControls0() {
    QWidget* content = centralWidget();
    auto place = [&](QWidget* w, int left, int top, int width, int height, unsigned anchors) {
        mAnchors->add(w, QRect(left, top, width, height), anchors);
    };

    place(makeLabel(content, "stCodeLabel", "Code"), 20, 14, 100, 20, A::Left | A::Top);
    place(makeLabel(content, "stNeededAPI", "Needed API"), 589, 46, 100, 20, A::Top | A::Right);
    place(makeField(content, "tfNeededAPI"), 589, 78, 285, 22, A::Top | A::Right);
    connect(tfNeededAPI(), &QLineEdit::textChanged, this,
            [this] { runGuarded("wVovivoZeveviz.tfNeededAPI_TextChange", [this] { tfNeededAPI_TextChange(tfNeededAPI()); }); });
    place(makeLabel(content, "stMenuNameLabel", "Menu Name"), 589, 112, 100, 20, A::Top | A::Right);
    place(makeField(content, "tfMenuName"), 589, 144, 285, 22, A::Top | A::Right);
    connect(tfMenuName(), &QLineEdit::textChanged, this,
            [this] { runGuarded("wVovivoZeveviz.tfMenuName_TextChange", [this] { tfMenuName_TextChange(tfMenuName()); }); });
    place(makeLabel(content, "stPluginNameLAbel", "Plugin Name"), 589, 178, 100, 20, A::Top | A::Right);
    place(makeField(content, "tfPluginName"), 589, 210, 285, 22, A::Top | A::Right);
    connect(tfPluginName(), &QLineEdit::textChanged, this, [this] {
        runGuarded("wVovivoZeveviz.tfPluginName_TextChange", [this] { tfPluginName_TextChange(tfPluginName()); });
    });
    place(makeLabel(content, "stPluginVersionLabel", "Plugin Version"), 589, 244, 100, 20, A::Top | A::Right);
    place(makeField(content, "tfPluginVersion"), 589, 276, 285, 22, A::Top | A::Right);
    connect(tfPluginVersion(), &QLineEdit::textChanged, this, [this] {
        runGuarded("wVovivoZeveviz.tfPluginVersion_TextChange",
                   [this] { tfPluginVersion_TextChange(tfPluginVersion()); });
    });
    place(makeBevelButton(content, "btnFunction", "Function"), 74, 525, 60, 22, A::Left | A::Bottom);
    connect(btnFunction(), &QPushButton::clicked, this,
            [this] { runGuarded("wVovivoZeveviz.btnFunction_Action", [this] { btnFunction_Action(btnFunction()); }); });
    place(makeLabel(content, "stInsert", "Insert"), 20, 525, 59, 20, A::Left | A::Bottom);
    place(makeBevelButton(content, "btnForNext", "For/Next"), 133, 525, 60, 22, A::Left | A::Bottom);
    connect(btnForNext(), &QPushButton::clicked, this,
            [this] { runGuarded("wVovivoZeveviz.btnForNext_Action", [this] { btnForNext_Action(btnForNext()); }); });
    place(makeBevelButton(content, "btnIfEndif", "If/End If"), 192, 525, 60, 22, A::Left | A::Bottom);
    connect(btnIfEndif(), &QPushButton::clicked, this,
            [this] { runGuarded("wVovivoZeveviz.btnIfEndif_Action", [this] { btnIfEndif_Action(btnIfEndif()); }); });

    auto* code = new CodeEditField(content);
    code->setObjectName("taCode");
    applyEditorSettings(code);
    place(code, 20, 46, 542, 467, A::Left | A::Top | A::Right | A::Bottom);
    code->Open = [this] { runGuarded("wVovivoZeveviz.taCode_Open", [this] { taCode_Open(taCode()); }); };
    code->AutocompleteOptionsForPrefix = [this](const std::string& prefix) {
        std::shared_ptr<AutocompleteOptions> options;
        runGuarded("wVovivoZeveviz.taCode_AutocompleteOptionsForPrefix",
                   [&] { options = taCode_AutocompleteOptionsForPrefix(taCode(), prefix); });
        return options;
    };
    code->ShouldTriggerAutocomplete = [this](const std::string& key, bool hasOptions) {
        bool trigger = false;
        runGuarded("wVovivoZeveviz.taCode_ShouldTriggerAutocomplete",
                   [&] { trigger = taCode_ShouldTriggerAutocomplete(taCode(), key, hasOptions); });
        return trigger;
    };
    code->TextChanged = [this] {
        runGuarded("wVovivoZeveviz.taCode_TextChanged", [this] { taCode_TextChanged(taCode()); });
    };
    code->ScrollValuesChanged = [this] {
        runGuarded("wVovivoZeveviz.taCode_ScrollValuesChanged", [this] { taCode_ScrollValuesChanged(taCode()); });
    };

    place(makeLabel(content, "stPluginVersionLabel1", "Description"), 589, 310, 100, 20, A::Top | A::Right);

    auto* description = new QPlainTextEdit(content);
    description->setObjectName("taPluginDescription");
    description->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    description->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    description->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    description->setTabChangesFocus(true);
    description->setFocusPolicy(Qt::StrongFocus);
    place(description, 589, 342, 285, 171, A::Top | A::Right | A::Bottom);
    connect(description, &QPlainTextEdit::textChanged, this, [this] {
        runGuarded("wVovivoZeveviz.taPluginDescription_TextChange",
                   [this] { taPluginDescription_TextChange(taPluginDescription()); });
    });

    auto* scroll = new QScrollBar(Qt::Vertical, content);
    scroll->setObjectName("scrCode");
    scroll->setMinimum(0);
    scroll->setMaximum(100);
    scroll->setValue(0);
    scroll->setSingleStep(1);
    scroll->setPageStep(20);
    scroll->setTracking(true);
    scroll->setFocusPolicy(Qt::StrongFocus);
    place(scroll, 561, 46, 16, 467, A::Top | A::Right | A::Bottom);
    connect(scroll, &QScrollBar::valueChanged, this,
            [this] { runGuarded("wVovivoZeveviz.scrCode_ValueChanged", [this] { scrCode_ValueChanged(scrCode()); }); });

}

void wVovivoZeveviz::setTabOrderOfControls() {
    // Keyboard focus follows the tab indexes; labels and bevel buttons take
    // none. The toolkit orders only controls that take the focus, which the
    // editor does once it has opened.
    setTabOrder(tfNeededAPI(), tfMenuName());
    setTabOrder(tfMenuName(), tfPluginName());
    setTabOrder(tfPluginName(), tfPluginVersion());
    setTabOrder(tfPluginVersion(), taPluginDescription());
    setTabOrder(taPluginDescription(), taCode());
    setTabOrder(taCode(), scrCode());
}

template <typename T>
T* wVovivoZeveviz::control(const char* name) const {
    return centralWidget()->findChild<T*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

QLabel* wVovivoZeveviz::stCodeLabel() const { return control<QLabel>("stCodeLabel"); }
QLabel* wVovivoZeveviz::stNeededAPI() const { return control<QLabel>("stNeededAPI"); }
QLineEdit* wVovivoZeveviz::tfNeededAPI() const { return control<QLineEdit>("tfNeededAPI"); }
QLabel* wVovivoZeveviz::stMenuNameLabel() const { return control<QLabel>("stMenuNameLabel"); }
QLineEdit* wVovivoZeveviz::tfMenuName() const { return control<QLineEdit>("tfMenuName"); }
QLabel* wVovivoZeveviz::stPluginNameLAbel() const { return control<QLabel>("stPluginNameLAbel"); }
QLineEdit* wVovivoZeveviz::tfPluginName() const { return control<QLineEdit>("tfPluginName"); }
QLabel* wVovivoZeveviz::stPluginVersionLabel() const { return control<QLabel>("stPluginVersionLabel"); }
QLineEdit* wVovivoZeveviz::tfPluginVersion() const { return control<QLineEdit>("tfPluginVersion"); }
QPushButton* wVovivoZeveviz::btnFunction() const { return control<QPushButton>("btnFunction"); }
QLabel* wVovivoZeveviz::stInsert() const { return control<QLabel>("stInsert"); }
QPushButton* wVovivoZeveviz::btnForNext() const { return control<QPushButton>("btnForNext"); }
QPushButton* wVovivoZeveviz::btnIfEndif() const { return control<QPushButton>("btnIfEndif"); }
CodeEditField* wVovivoZeveviz::taCode() const { return control<CodeEditField>("taCode"); }
QLabel* wVovivoZeveviz::stPluginVersionLabel1() const { return control<QLabel>("stPluginVersionLabel1"); }
QPlainTextEdit* wVovivoZeveviz::taPluginDescription() const { return control<QPlainTextEdit>("taPluginDescription"); }
QScrollBar* wVovivoZeveviz::scrCode() const { return control<QScrollBar>("scrCode"); }

// Every change of a metadata field, the program's own included, marks the
// document; the controller clears the mark after it has filled the fields.
void wVovivoZeveviz::tfNeededAPI_TextChange(QLineEdit*) { pluginController::instance().setIsDirty(true); }
void wVovivoZeveviz::tfMenuName_TextChange(QLineEdit*) { pluginController::instance().setIsDirty(true); }
void wVovivoZeveviz::tfPluginName_TextChange(QLineEdit*) { pluginController::instance().setIsDirty(true); }
void wVovivoZeveviz::tfPluginVersion_TextChange(QLineEdit*) { pluginController::instance().setIsDirty(true); }
void wVovivoZeveviz::taPluginDescription_TextChange(QPlainTextEdit*) { pluginController::instance().setIsDirty(true); }

void wVovivoZeveviz::btnFunction_Action(QPushButton*) {}
void wVovivoZeveviz::btnForNext_Action(QPushButton*) {}
void wVovivoZeveviz::btnIfEndif_Action(QPushButton*) {}
void wVovivoZeveviz::scrCode_ValueChanged(QScrollBar*) {}

void wVovivoZeveviz::taCode_Open(CodeEditField*) {}
std::shared_ptr<AutocompleteOptions> wVovivoZeveviz::taCode_AutocompleteOptionsForPrefix(CodeEditField*,
                                                                                       const std::string&) {
    return nullptr;
}
bool wVovivoZeveviz::taCode_ShouldTriggerAutocomplete(CodeEditField*, const std::string&, bool) { return false; }
// Every change of the code, its replacement by the controller included, marks the document.
void wVovivoZeveviz::taCode_TextChanged(CodeEditField*) { pluginController::instance().setIsDirty(true); }
void wVovivoZeveviz::taCode_ScrollValuesChanged(CodeEditField*) {}

QAction* wVovivoZeveviz::menuItem(const std::string& name) const {
    const QString wanted = QString::fromStdString(name);
    for (QAction* title : menuBar()->actions()) {
        if (title->objectName() == wanted) return title;
        if (title->menu())
            for (QAction* entry : title->menu()->actions())
                if (entry->objectName() == wanted) return entry;
    }
    return nullptr;
}

void wVovivoZeveviz::AddMenuHandlers() {
    auto bind = [this](const char* place, bool (wVovivoZeveviz::*action)()) {
        return [this, place, action] {
            runGuarded(place, [this, action] { (this->*action)(); });
            return true;
        };
    };
    plugInMenuBar::instance().bindHandlers(
        this, {
                  {"FileNewPlugin", bind("wVovivoZeveviz._FileNewPlugin_Action", &wVovivoZeveviz::_FileNewPlugin_Action)},
                  {"FileSave", bind("wVovivoZeveviz._FileSave_Action", &wVovivoZeveviz::_FileSave_Action)},
                  {"FileOpen", bind("wVovivoZeveviz._FileOpen_Action", &wVovivoZeveviz::_FileOpen_Action)},
                  {"FileSaveAs", bind("wVovivoZeveviz._FileSaveAs_Action", &wVovivoZeveviz::_FileSaveAs_Action)},
                  {"FileOpenPluginfolder", bind("wVovivoZeveviz._FileOpenPluginfolder_Action",
                                                &wVovivoZeveviz::_FileOpenPluginfolder_Action)},
              });
}

bool wVovivoZeveviz::_FileNewPlugin_Action() {
    pluginController::instance().newPlugin();
    return true;
}

bool wVovivoZeveviz::_FileSave_Action() {
    pluginController& c = pluginController::instance();
    // A document still without a file means the save dialog was cancelled.
    if (!c.savePlugin() && !c.pluginFolderItem.empty())
        dialogs().messageBox("Unable to save plugin\n\nSeems it is open somewhere else");
    return true;
}

bool wVovivoZeveviz::_FileOpen_Action() {
    if (pluginController::instance().openPlugin("") == pluginController::LoadResult::Failed)
        dialogs().messageBox(
            "Unable to open plug-in file\n\nMake sure it is a valid plugin file you are trying to open");
    return true;
}

bool wVovivoZeveviz::_FileSaveAs_Action() {
    pluginController::instance().saveAsPlugin();
    return true;
}

bool wVovivoZeveviz::_FileOpenPluginfolder_Action() {
    pluginController::instance().loadPluginFromPluginFolder();
    return true;
}

void wVovivoZeveviz::Open() { pluginController::instance().newPlugin(); }

void wVovivoZeveviz::Close() {
    mClosed = true;
    // Stops and joins the editor's highlighter.
    if (CodeEditField* code = taCode()) code->Event_Close();
    if (sOpen == this) sOpen = nullptr;
}

void wVovivoZeveviz::closeEvent(QCloseEvent* event) {
    if (mClosed) {
        event->accept();
        return;
    }
    // Closing the main window quits the application, through the same
    // sequence as File > Quit; without an application object it still asks.
    bool goOn = false;
    bool finishQuit = false;
    runGuarded("wVovivoZeveviz.CancelClose", [&] {
        App* app = App::instance();
        if (app && app->isQuitting()) {
            goOn = true;
        } else if (app) {
            goOn = finishQuit = app->beginQuit();
        } else {
            goOn = pluginController::instance().saveChangesFirst();
        }
    });
    if (!goOn) {
        event->ignore();
        return;
    }
    runGuarded("wVovivoZeveviz.Close", [this] { Close(); });
    event->accept();
    if (finishQuit) runGuarded("App.Close", [] { App::instance()->endQuit(); });
}

// The document's code goes into and comes out of the code editor as UTF-8.
std::string wVovivoZeveviz::codeText() const { return taCode()->Text(); }
void wVovivoZeveviz::setCodeText(const std::string& text) { taCode()->setText(text); }
