#include "app/wVovivoZeveviz.h"

#include "app/App.h"
#include "app/ControlAnchors.h"
#include "app/DescriptionBox.h"
#include "app/HandlerGuard.h"
#include "app/pluginController.h"
#include "app/plugInMenuBar.h"
#include "app/StoredGeometry.h"
#include "app/WholeNumberInput.h"
#include "app/WholeNumberValidator.h"
#include "autocomplete/AutocompleteOptions.h"
#include "autocomplete/PaTrie.h"
#include "catalogue/helperController.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/CaseFold.h"
#include "platform/Clipboard.h"
#include "platform/Color.h"
#include "platform/DeadKeyGuard.h"
#include "platform/Dialogs.h"
#include "platform/KeyboardState.h"
#include "platform/MenuRefresh.h"
#include "platform/PasteGuard.h"
#include "platform/ScrollBar.h"
#include "platform/UrlOpener.h"
#include "platform/Utf.h"
#include "services/cSettings.h"
#include "services/mLog.h"
#include "services/ResourceTexts.h"
#include "services/WebAddresses.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

QPointer<wVovivoZeveviz> wVovivoZeveviz::sOpen;

namespace {
std::function<QLineEdit*()> findWindowShower;

// The longest word the description box wraps at word boundaries. Wrapping
// there lays out each line by first measuring the whole rest of the word
// the line starts in, and breaks it anywhere only after that, so one word
// costs in proportion to the square of its length (a 1 MiB word took
// minutes). Breaking anywhere costs in proportion to the text. A word this
// long fills a dozen lines of the box.
constexpr qsizetype kLongestWordWrappedAtBoundaries = 512;

// Whether `text` holds a run of more than kLongestWordWrappedAtBoundaries
// characters with no space where a line may break (a no-break space is not
// one; line and paragraph breaks are). Counted in UTF-16 units, so never
// shorter than the layout's word.
bool hasTooLongWord(QStringView text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c.isSpace() && c.decompositionTag() != QChar::NoBreak) {
            run = 0;
        } else if (++run > kLongestWordWrappedAtBoundaries) {
            return true;
        }
    }
    return false;
}

bool hasTooLongWord(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (hasTooLongWord(block.text())) return true;
    return false;
}

// The box wraps at word boundaries unless its text holds a word too long
// for that; then it breaks lines anywhere. The text itself stays as it is.
void setDescriptionWrap(QPlainTextEdit& description, bool tooLongWord) {
    const QTextOption::WrapMode mode =
        tooLongWord ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (description.wordWrapMode() != mode) description.setWordWrapMode(mode);
}
} // namespace

void wVovivoZeveviz::setFindWindowShower(std::function<QLineEdit*()> shower) { findWindowShower = std::move(shower); }

wVovivoZeveviz& wVovivoZeveviz::instance() {
    if (sOpen) return *sOpen;
    auto* window = new wVovivoZeveviz();
    sOpen = window;
    // The controls open before the window does; the window opens (restoring
    // its geometry) before it appears.
    window->taCode()->Event_Open();
    window->setTabOrderOfControls();
    window->Open();
    window->show();
    return *window;
}

wVovivoZeveviz* wVovivoZeveviz::openWindow() { return sOpen.data(); }

wVovivoZeveviz::wVovivoZeveviz() {
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    AddMenuHandlers();
    watchMenuInputs();
    // The program's first window: from here on a dead key never turns a key
    // pressed with Ctrl or Alt into a letter, in this window or another.
    installDeadKeyGuard();
    // The catalogue window opens level with the top of this window's content.
    QPointer<wVovivoZeveviz> self(this);
    helperController::setMainWindowContentGeometry([self]() -> QRect {
        if (self) return self->geometry();
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    });
}

wVovivoZeveviz::~wVovivoZeveviz() {
    // The controls go after this body, and their going may change the focus:
    // nothing may reach this window from then on.
    for (const QMetaObject::Connection& c : mMenuInputs) disconnect(c);
    mMenuInputs.clear();
    if (sOpen == this) sOpen = nullptr;
}

void wVovivoZeveviz::Layout() {
    setMenuBar(plugInMenuBar::instance().createMenuBar(this));
    setObjectName("wVovivoZeveviz");
    // "[*]" is where the toolkit shows the modified mark.
    setWindowTitle("Castorel Plugin Creator[*]");
    setMaximumSize(32000, 32000);
    // A document window with close and minimise buttons and no zoom button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    auto* content = new QWidget(this);
    content->setObjectName("content");
    setCentralWidget(content);
    mAnchors = new ControlAnchors(content, QSize(designWidth, designHeight));

    // The content area (below the menu bar) gets the design size, which is
    // also its smallest: below it the anchored controls would overlap.
    const QSize design(designWidth, designHeight);
    content->setMinimumSize(design);
    resize(designWidth, designHeight + menuBar()->sizeHint().height());
    layout()->activate();
    const QSize extra = size() - content->size();
    setMinimumSize(design + extra);
    resize(design + extra);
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
    // The fields have no length limit: a line edit would otherwise cut a
    // longer name, whether typed, pasted or read from a file, at 32,767.
    field->setMaxLength(std::numeric_limits<int>::max());
    PasteGuard::attach(field);
    return field;
}

// A field of a whole-number property: it takes only what the model can hold,
// and rings the bell for what it refuses.
QLineEdit* makeNumberField(QWidget* parent, const char* name) {
    QLineEdit* field = makeField(parent, name);
    WholeNumberInput::attach(field);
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
    e->setIndentVisually(false);
    e->setKeepEntireTextIndented(false);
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
    place(makeNumberField(content, "tfNeededAPI"), 589, 78, 285, 22, A::Top | A::Right);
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
    place(makeNumberField(content, "tfPluginVersion"), 589, 276, 285, 22, A::Top | A::Right);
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

    auto* description = new DescriptionBox(content);
    description->setObjectName("taPluginDescription");
    // The scroll bar always stands: one that came with a text longer than
    // the box would narrow it and lay the whole text out a second time.
    description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    description->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    description->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    description->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // An edit is reported before the box lays it out, so a long word typed,
    // pasted or dropped in is never laid out at word boundaries. An empty box
    // keeps its wrap: replacing the whole text empties the box first, and
    // setDescriptionText has chosen the wrap for the text that comes.
    connect(description->document(), &QTextDocument::contentsChange, description,
            [description](int position, int, int added) {
                const QTextDocument& document = *description->document();
                if (document.isEmpty()) return;
                // Only the whole text tells that its last long word is gone.
                if (description->wordWrapMode() == QTextOption::WrapAnywhere) {
                    setDescriptionWrap(*description, hasTooLongWord(document));
                    return;
                }
                // A word grows too long only where text came in or two words
                // were joined: in the paragraphs the change touched.
                for (QTextBlock block = document.findBlock(position);
                     block.isValid() && block.position() <= position + added; block = block.next())
                    if (hasTooLongWord(block.text())) {
                        setDescriptionWrap(*description, true);
                        return;
                    }
            });
    description->setTabChangesFocus(true);
    description->setFocusPolicy(Qt::StrongFocus);
    // The selection is hidden while the area has no focus and shows again
    // when the focus comes back: the area paints its selection in the
    // inactive colours whenever it lacks the focus, its window's being
    // inactive included.
    QPalette hidden = description->palette();
    hidden.setBrush(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
    hidden.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                    hidden.brush(QPalette::Inactive, QPalette::Text));
    description->setPalette(hidden);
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
    // A click on the bar leaves the keyboard focus in the code.
    scroll->setFocusPolicy(Qt::NoFocus);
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
DescriptionBox* wVovivoZeveviz::taPluginDescription() const { return control<DescriptionBox>("taPluginDescription"); }
QScrollBar* wVovivoZeveviz::scrCode() const { return control<QScrollBar>("scrCode"); }

// Every change of a metadata field, the program's own included, marks the
// document; the controller clears the mark after it has filled the fields.
void wVovivoZeveviz::tfNeededAPI_TextChange(QLineEdit*) { pluginController::instance().setIsDirty(true); }
void wVovivoZeveviz::tfMenuName_TextChange(QLineEdit*) { pluginController::instance().setIsDirty(true); }
void wVovivoZeveviz::tfPluginName_TextChange(QLineEdit*) { pluginController::instance().setIsDirty(true); }
void wVovivoZeveviz::tfPluginVersion_TextChange(QLineEdit*) { pluginController::instance().setIsDirty(true); }
void wVovivoZeveviz::taPluginDescription_TextChange(QPlainTextEdit*) { pluginController::instance().setIsDirty(true); }

void wVovivoZeveviz::btnFunction_Action(QPushButton*) { insertFunction(); }
void wVovivoZeveviz::btnForNext_Action(QPushButton*) { insertForNext(); }
void wVovivoZeveviz::btnIfEndif_Action(QPushButton*) { insertIfEndif(); }

// Every change of the code, its replacement by the controller included, marks the document.
void wVovivoZeveviz::taCode_TextChanged(CodeEditField*) { pluginController::instance().setIsDirty(true); }

// The editor gets the CastorelScript rules and the scroll bar while it opens,
// so that its own opening sets the bar up. A missing or broken definition
// leaves the rules that could be read (none when the resource is missing).
void wVovivoZeveviz::taCode_Open(CodeEditField* sender) {
    auto definition = std::make_shared<HighlightDefinition>();
    definition->LoadFromXml(_x_Vormling1::Vormling1());
    sender->setSyntaxDefinition(definition);
    sender->SetScrollbars(nullptr, std::make_shared<ScrollBar>(scrCode()));
}

// ---------------------------------------------------------------------------
// Autocomplete

std::string wVovivoZeveviz::autocompleteWords() {
    if (mautocompleteWords.empty()) mautocompleteWords = helperController::instance().getFunctionNameShorts();
    return mautocompleteWords;
}

namespace {

std::string trimmedWord(const std::string& piece) {
    const char* const blanks = " \t\r\n\f\v";
    const size_t first = piece.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return piece.substr(first, piece.find_last_not_of(blanks) - first + 1);
}

} // namespace

void wVovivoZeveviz::loadAutocompleteWords() {
    const std::string words = autocompleteWords();
    MyAutocomplete = std::make_unique<PaTrie>();
    // Words already added, letter case folded: a name the catalogue lists
    // twice, in whatever case, goes in once.
    std::unordered_set<std::string> added;
    size_t start = 0;
    for (;;) {
        const size_t blank = words.find(' ', start);
        const std::string word =
            trimmedWord(words.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        // The trie ignores the empty word that two blanks in a row give.
        if (added.insert(foldCase(word)).second) MyAutocomplete->addKey(word);
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
}

std::shared_ptr<AutocompleteOptions> wVovivoZeveviz::taCode_AutocompleteOptionsForPrefix(CodeEditField*,
                                                                                       const std::string& prefix) {
    auto options = std::make_shared<AutocompleteOptions>();
    options->Prefix = prefix;
    // Before the window has built its trie there is nothing to offer.
    if (MyAutocomplete) {
        std::string lcp;
        options->Options = MyAutocomplete->wordsForPrefix(prefix, lcp);
        options->LongestCommonPrefix = lcp;
    }
    return options;
}

// Tab completes whenever there is something to complete; Alt+Tab (Option)
// always reaches the editor's own Tab handling. The keyboard is read last.
bool wVovivoZeveviz::taCode_ShouldTriggerAutocomplete(CodeEditField*, const std::string& key, bool hasOptions) {
    if (key != "\t") return false;
    if (!hasOptions) return false;
    return !currentModifiers().option;
}

// ---------------------------------------------------------------------------
// Scrolling: the editor and scrCode follow each other; setting either to the
// value it has raises nothing, so the exchange comes to rest.

namespace {
int toInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }
} // namespace

void wVovivoZeveviz::taCode_ScrollValuesChanged(CodeEditField* sender) {
    scrCode()->setValue(toInt(sender->ScrollPosition()));
}

void wVovivoZeveviz::scrCode_ValueChanged(QScrollBar* sender) {
    // The editor repaints what the scroll changed on its screen.
    taCode()->setScrollPosition(sender->value());
}

// ---------------------------------------------------------------------------
// Menu items

QAction* wVovivoZeveviz::menuItem(const std::string& name) const { return plugInMenuBar::instance().item(name); }

void wVovivoZeveviz::AddMenuHandlers() {
    auto bind = [this](const char* place, bool (wVovivoZeveviz::*action)()) {
        return [this, place, action] {
            runGuarded(place, [this, action] { (this->*action)(); });
            return true;
        };
    };
    // Undo and Redo reach whatever has the focus: nothing handles them
    // when neither a field nor the code editor has it.
    auto bindFocused = [this](const char* place, bool (wVovivoZeveviz::*action)()) {
        return [this, place, action] {
            bool handled = false;
            runGuarded(place, [&] { handled = (this->*action)(); });
            return handled;
        };
    };
    // The editor's own Edit items reach a plain text field that has the
    // focus; with the code editor focused its own handlers come first.
    auto forward = [this](const char* command) {
        return [this, command] {
            bool handled = false;
            runGuarded(std::string("wVovivoZeveviz.") + command, [&] { handled = forwardToPlainField(command); });
            return handled;
        };
    };
    plugInMenuBar::instance().bindHandlers(
        this, {
                  {"FileNewPlugin", bind("wVovivoZeveviz._FileNewPlugin_Action", &wVovivoZeveviz::_FileNewPlugin_Action)},
                  {"FileSave", bind("wVovivoZeveviz._FileSave_Action", &wVovivoZeveviz::_FileSave_Action)},
                  {"FileOpen", bind("wVovivoZeveviz._FileOpen_Action", &wVovivoZeveviz::_FileOpen_Action)},
                  {"InsertFunction",
                   bind("wVovivoZeveviz._InsertFunction_Action", &wVovivoZeveviz::_InsertFunction_Action)},
                  {"InsertForNext", bind("wVovivoZeveviz._InsertForNext_Action", &wVovivoZeveviz::_InsertForNext_Action)},
                  {"InsertIfEndIf", bind("wVovivoZeveviz._InsertIfEndIf_Action", &wVovivoZeveviz::_InsertIfEndIf_Action)},
                  {"FileSaveAs", bind("wVovivoZeveviz._FileSaveAs_Action", &wVovivoZeveviz::_FileSaveAs_Action)},
                  {"HelpFunctions", bind("wVovivoZeveviz._HelpFunctions_Action", &wVovivoZeveviz::_HelpFunctions_Action)},
                  {"EditUndo", bindFocused("wVovivoZeveviz._EditUndo_Action", &wVovivoZeveviz::_EditUndo_Action)},
                  {"EditRedo", bindFocused("wVovivoZeveviz._EditRedo_Action", &wVovivoZeveviz::_EditRedo_Action)},
                  {"HelpHelp", bind("wVovivoZeveviz._HelpHelp_Action", &wVovivoZeveviz::_HelpHelp_Action)},
                  {"FileOpenPluginfolder", bind("wVovivoZeveviz._FileOpenPluginfolder_Action",
                                                &wVovivoZeveviz::_FileOpenPluginfolder_Action)},
                  {"EditFind", bind("wVovivoZeveviz._EditFind_Action", &wVovivoZeveviz::_EditFind_Action)},
                  {"EditCut", forward("EditCut")},
                  {"EditCopy", forward("EditCopy")},
                  {"EditPaste", forward("EditPaste")},
                  {"EditClear", forward("EditClear")},
                  {"EditSelectAll", forward("EditSelectAll")},
              });
}

QWidget* wVovivoZeveviz::editFocus() const {
    QWidget* focus = focusWidget();
    // Worked from the keyboard, the menu bar holds the focus while it is
    // open; the Edit items still mean the control that had it before.
    if (focus && focus == menuBar() && mFocusBeforeMenuBar) return mFocusBeforeMenuBar;
    return focus;
}

QWidget* wVovivoZeveviz::focusedPlainField() const {
    QWidget* focus = editFocus();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)) return focus;
    return nullptr;
}

bool wVovivoZeveviz::forwardToPlainField(const char* command) {
    const std::string name = command;
    QWidget* field = focusedPlainField();
    // A dead key left waiting before the command would put its accent on
    // the next letter typed.
    if (field && (name == "EditCut" || name == "EditCopy" || name == "EditPaste")) forgetWaitingDeadKey();
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        if (name == "EditCut") line->cut();
        else if (name == "EditCopy") line->copy();
        else if (name == "EditPaste") PasteGuard::paste(line);
        else if (name == "EditClear") {
            if (line->hasSelectedText() && !line->isReadOnly()) line->del();
        } else if (name == "EditSelectAll") line->selectAll();
        else if (name == "EditUndo") line->undo();
        else if (name == "EditRedo") line->redo();
        else return false;
        return true;
    }
    if (auto* area = qobject_cast<QPlainTextEdit*>(field)) {
        // The description checks the commands that change its text.
        if (auto* box = qobject_cast<DescriptionBox*>(area)) {
            using Edit = DescriptionBox::MenuEdit;
            static const std::pair<const char*, Edit> edits[] = {{"EditCut", Edit::Cut},
                                                                 {"EditPaste", Edit::Paste},
                                                                 {"EditClear", Edit::Delete},
                                                                 {"EditUndo", Edit::Undo},
                                                                 {"EditRedo", Edit::Redo}};
            for (const auto& [item, edit] : edits)
                if (name == item) {
                    box->editFromMenu(edit);
                    return true;
                }
        }
        if (name == "EditCut") area->cut();
        else if (name == "EditCopy") area->copy();
        else if (name == "EditPaste") area->paste();
        else if (name == "EditClear") {
            if (!area->isReadOnly()) {
                QTextCursor cursor = area->textCursor();
                cursor.removeSelectedText();
                area->setTextCursor(cursor);
            }
        } else if (name == "EditSelectAll") area->selectAll();
        else if (name == "EditUndo") area->undo();
        else if (name == "EditRedo") area->redo();
        else return false;
        return true;
    }
    return false;
}

// The enabled states are recomputed whenever what they depend on changes and
// before a menu opens: the toolkit has no pass of its own before a menu is
// used, and a disabled item swallows its shortcut.
void wVovivoZeveviz::watchMenuInputs() {
    auto refresh = [] {
        wVovivoZeveviz* w = openWindow();
        if (!w || w->mClosed || QThread::currentThread() != w->thread()) return;
        runGuarded("wVovivoZeveviz.EnableMenuItems", [w] { w->EnableMenuItems(); });
    };
    // The editor's undo history and document replacement, and the dirty flag.
    setMenuRefreshHandler(refresh);
    for (QMenu* menu : menuBar()->findChildren<QMenu*>()) connect(menu, &QMenu::aboutToShow, this, refresh);
    mMenuInputs.push_back(connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now && now == menuBar() && old && old->window() == this) mFocusBeforeMenuBar = old;
    }));
    mMenuInputs.push_back(connect(qApp, &QApplication::focusChanged, this, refresh));
    // A change of the clipboard refreshes the menus from the platform
    // clipboard's own watch, once its answer is up to date; asking starts
    // the watch.
    (void)clipboard().hasText();
    for (QLineEdit* field : {tfNeededAPI(), tfMenuName(), tfPluginName(), tfPluginVersion()}) {
        connect(field, &QLineEdit::selectionChanged, this, refresh);
        connect(field, &QLineEdit::textChanged, this, refresh);
    }
    connect(taPluginDescription(), &QPlainTextEdit::selectionChanged, this, refresh);
    connect(taPluginDescription(), &QPlainTextEdit::textChanged, this, refresh);
    connect(taPluginDescription(), &QPlainTextEdit::undoAvailable, this, refresh);
    connect(taPluginDescription(), &QPlainTextEdit::redoAvailable, this, refresh);
    taCode()->SelChanged = [refresh](int64_t, int64_t, int64_t) { refresh(); };
}

void wVovivoZeveviz::EnableMenuItems() {
    // First what can be handled at all, from the focus outward.
    plugInMenuBar::instance().enableBoundItems();
    // Another window in front has its own rules.
    if (QWidget* front = QApplication::activeWindow(); front && front != this) return;

    auto enable = [](QAction* item, bool on) {
        if (item) item->setEnabled(on);
    };
    pluginController& controller = pluginController::instance();
    enable(FileSave(), controller.isDirty());
    enable(FileSaveAs(), controller.activePlugin.has_value());

    if (auto* code = qobject_cast<CodeEditField*>(editFocus())) {
        // The editor narrows its own items to its state.
        code->Event_EnableMenuItems();
        enable(EditUndo(), code->CanUndo());
        enable(EditRedo(), code->CanRedo());
        return;
    }

    // Elsewhere the Edit items follow a focused plain text field; without
    // one nothing would handle them.
    QWidget* field = focusedPlainField();
    bool selected = false, copyable = false, editable = false, hasText = false, pasteable = false;
    bool undoable = false, redoable = false;
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        undoable = line->isUndoAvailable();
        redoable = line->isRedoAvailable();
        selected = line->hasSelectedText();
        copyable = selected && line->echoMode() == QLineEdit::Normal;
        editable = !line->isReadOnly();
        hasText = !line->text().isEmpty();
        pasteable = editable && clipboard().hasText();
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(field)) {
        selected = copyable = area->textCursor().hasSelection();
        editable = !area->isReadOnly();
        undoable = editable && area->document()->isUndoAvailable();
        redoable = editable && area->document()->isRedoAvailable();
        hasText = !area->document()->isEmpty();
        // Not the box's canPaste, which reads the clipboard's text.
        pasteable = editable && clipboard().hasText();
    }
    enable(EditUndo(), undoable);
    enable(EditRedo(), redoable);
    enable(EditCut(), copyable && editable);
    enable(EditCopy(), copyable);
    enable(EditPaste(), pasteable);
    enable(EditClear(), selected && editable);
    enable(EditSelectAll(), hasText);
}

// ---------------------------------------------------------------------------
// Menu actions

bool wVovivoZeveviz::_FileNewPlugin_Action() {
    pluginController::instance().newPlugin();
    return true;
}

bool wVovivoZeveviz::_FileSave_Action() {
    pluginController::instance().savePluginOrTell();
    return true;
}

bool wVovivoZeveviz::_FileOpen_Action() {
    pluginController::instance().openPluginOrTell("");
    return true;
}

bool wVovivoZeveviz::_InsertFunction_Action() {
    insertFunction();
    return true;
}

bool wVovivoZeveviz::_InsertForNext_Action() {
    insertForNext();
    return true;
}

bool wVovivoZeveviz::_InsertIfEndIf_Action() {
    insertIfEndif();
    return true;
}

bool wVovivoZeveviz::_FileSaveAs_Action() {
    pluginController::instance().saveAsPluginOrTell();
    return true;
}

bool wVovivoZeveviz::_HelpFunctions_Action() {
    helperController::instance().showWindow();
    return true;
}

// Undo and Redo act on the focused field: a plain text field's own history,
// or the code editor's when it has the focus. False when neither has it.
bool wVovivoZeveviz::_EditUndo_Action() {
    if (forwardToPlainField("EditUndo")) return true;
    if (editFocus() != taCode()) return false;
    taCode()->Undo();
    return true;
}

bool wVovivoZeveviz::_EditRedo_Action() {
    if (forwardToPlainField("EditRedo")) return true;
    if (editFocus() != taCode()) return false;
    taCode()->Redo();
    return true;
}

// Without a browser the address is shown, for the user to copy.
bool wVovivoZeveviz::_HelpHelp_Action() {
    if (!openUrl(WebAddresses::helpManual)) {
        mLog::log(std::string("No web browser opened ") + WebAddresses::helpManual, "wVovivoZeveviz._HelpHelp_Action");
        dialogs().messageBox(std::string("Unable to open the manual in a web browser\n\nThe manual is at this address:\n") +
                             WebAddresses::helpManual);
    }
    return true;
}

bool wVovivoZeveviz::_FileOpenPluginfolder_Action() {
    // A file that cannot be opened is reported as File > Open reports it.
    pluginController::instance().openFromPluginFolderOrTell();
    return true;
}

bool wVovivoZeveviz::_EditFind_Action() {
    SearchSetup();
    QLineEdit* search = findWindowShower ? findWindowShower() : nullptr;
    if (!search) {
        mLog::log("No find window to show", "wVovivoZeveviz._EditFind_Action");
        return true;
    }
    // The whole previous search text is selected, ready to be replaced.
    search->setSelection(0, int(search->text().length()));
    return true;
}

void wVovivoZeveviz::SearchSetup() {}

// ---------------------------------------------------------------------------
// Insert snippets

namespace {
int64_t characterCount(const std::string& utf8) {
    const Utf8Scan scan = scanUtf8(utf8);
    return scan.valid ? int64_t(scan.characters) : int64_t(utf8.size());
}
} // namespace

void wVovivoZeveviz::insertFunction() { insert("Function ", "run", "() as string\r\t\rEnd Function"); }
void wVovivoZeveviz::insertIfEndif() { insert("If ", "value", " then\r\t\rEnd If"); }
void wVovivoZeveviz::insertForNext() { insert("For i = 0 to ", "ub", "\r\t\rNext i"); }

// Replaces the code editor's selection (or inserts at its caret) in one undo
// step, then selects the placeholder word. The focus stays where it is.
void wVovivoZeveviz::insert(const std::string& prefix, const std::string& placeholder, const std::string& suffix) {
    CodeEditField* code = taCode();
    const int64_t start = code->SelStart();
    code->setSelText(prefix + placeholder + suffix);
    code->setSelStart(start + characterCount(prefix));
    code->setSelLength(characterCount(placeholder));
}

// ---------------------------------------------------------------------------
// Geometry

namespace {

const char* const topKey = "pluginWindowTop";
const char* const leftKey = "pluginWindowLeft";
const char* const widthKey = "pluginWindowWidth";
const char* const heightKey = "pluginWindowHeight";

// A window lying entirely off every screen (its position stored while a
// monitor that is gone now was attached) comes back onto the primary screen
// as near to where it was as fits; its size stays. `margins` is the frame
// around the content area, as far as it is known.
QRect onSomeScreen(QRect content, const QMargins& margins) {
    const QRect framed = content.marginsAdded(margins);
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(framed)) return content;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return content;
    const QRect area = primary->availableGeometry();
    const int left = std::clamp(framed.left(), area.left(), std::max(area.left(), area.right() + 1 - framed.width()));
    const int top = std::clamp(framed.top(), area.top(), std::max(area.top(), area.bottom() + 1 - framed.height()));
    content.moveTopLeft(QPoint(left + margins.left(), top + margins.top()));
    return content;
}

} // namespace

// Each key on its own, when it holds a whole decimal number; what is not
// stored keeps its layout value (without a stored position the window
// system places the window).
void wVovivoZeveviz::loadWindowSettings() {
    cSettings& settings = cSettings::instance();
    StoredGeometry stored;
    stored.top = storedWholeNumber(settings, topKey);
    stored.left = storedWholeNumber(settings, leftKey);
    stored.width = storedWholeNumber(settings, widthKey);
    stored.height = storedWholeNumber(settings, heightKey);
    const QRect g = stored.appliedTo(geometry(), minimumSize(), maximumSize());
    if (stored.moves()) {
        const QRect frame = frameGeometry();
        const QRect content = geometry();
        QMargins margins(content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
                         frame.bottom() - content.bottom());
        // Before the window is first shown its frame is not known: leave room
        // for a title bar.
        if (margins.isNull()) margins.setTop(style()->pixelMetric(QStyle::PM_TitleBarHeight));
        setGeometry(onSomeScreen(g, margins));
    } else if (stored.sizes()) {
        resize(g.size());
    }
}

// The content area, as it is restored: a window does not creep by its title
// bar from one run to the next.
void wVovivoZeveviz::saveWindowSettings() {
    const QRect g = geometry();
    cSettings& settings = cSettings::instance();
    settings.set(topKey, int64_t(g.top()));
    settings.set(leftKey, int64_t(g.left()));
    settings.set(widthKey, int64_t(g.width()));
    settings.set(heightKey, int64_t(g.height()));
}

// ---------------------------------------------------------------------------
// Window events

void wVovivoZeveviz::Open() {
    loadAutocompleteWords();
    loadWindowSettings();
    pluginController::instance().newPlugin();
    EnableMenuItems();
}

void wVovivoZeveviz::Close() {
    saveWindowSettings();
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

std::string wVovivoZeveviz::descriptionText() const { return taPluginDescription()->description(); }

// Replacing the whole text lays the new text out before the box reports the
// change, so breaking anywhere is chosen before a text with a long word goes
// in; wrapping at word boundaries only once the old text is out, as a change
// of wrap lays out again what the box holds.
void wVovivoZeveviz::setDescriptionText(const std::string& text) {
    DescriptionBox& box = *taPluginDescription();
    const bool tooLongWord = hasTooLongWord(QString::fromStdString(text));
    if (tooLongWord) setDescriptionWrap(box, true);
    box.setDescription(text);
    setDescriptionWrap(box, tooLongWord);
}

std::int64_t wVovivoZeveviz::numberFieldValue(QLineEdit* field) {
    const std::int64_t value = field->hasAcceptableInput() ? WholeNumberValidator::value(field->text()) : 0;
    // The field shows the number as the file holds it: "007" as 7, "-0" as 0.
    const QString saved = QString::number(value);
    if (field->text() != saved) field->setText(saved);
    return value;
}
