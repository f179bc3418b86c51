#include "app/wSearch.h"

#include "app/HandlerGuard.h"
#include "app/plugInMenuBar.h"
#include "app/wVovivoZeveviz.h"
#include "editor/CodeEditField.h"
#include "platform/Beep.h"
#include "platform/PasteGuard.h"

#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include <limits>

QPointer<wSearch> wSearch::sOpen;

wSearch& wSearch::instance() {
    if (sOpen) return *sOpen;
    auto* window = new wSearch();
    sOpen = window;
    // Showing opens it: the remembered geometry is applied before it appears.
    window->show();
    return *window;
}

wSearch* wSearch::openWindow() { return sOpen.data(); }

QLineEdit* wSearch::showForFind() {
    wSearch& window = instance();
    window.show();
    window.raise();
    window.activateWindow();
    QLineEdit* field = window.tfSearchString();
    field->setFocus(Qt::OtherFocusReason);
    return field;
}

wSearch::wSearch() {
    Layout();
    CreateControls();
    AddMenuHandlers();
}

wSearch::~wSearch() {
    if (sOpen == this) sOpen = nullptr;
}

void wSearch::Layout() {
    setObjectName("wSearch");
    setWindowTitle("Search");
    // An ordinary document window like the main window, not a dialog box:
    // close and minimise buttons, no zoom button, not modal.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setSizeGripEnabled(false);
    // The controls keep their places: a smaller window would cut them off.
    setMinimumSize(designWidth, designHeight);
    setMaximumSize(32000, 32000);
    resize(designWidth, designHeight);
}

void wSearch::CreateControls() { _CreateControls0(); }

void wSearch::_CreateControls0() {
    // Fixed places from the top left corner: resizing the window moves and
    // stretches nothing. Created in tab order.
    auto* field = new QLineEdit(this);
    field->setObjectName("tfSearchString");
    field->setGeometry(20, 20, 328, 22);
    field->setFrame(true);
    field->setEchoMode(QLineEdit::Normal);
    field->setReadOnly(false);
    field->setMaxLength(std::numeric_limits<int>::max());
    field->setFocusPolicy(Qt::StrongFocus);
    PasteGuard::attach(field);
    QPalette colours = field->palette();
    colours.setColor(QPalette::Text, Qt::black);
    colours.setColor(QPalette::Base, Qt::white);
    field->setPalette(colours);

    auto* search = new QPushButton("Search", this);
    search->setObjectName("PushButton1");
    search->setGeometry(268, 54, 80, 20);
    // Return in the field presses it.
    search->setAutoDefault(false);
    search->setDefault(true);
    connect(search, &QPushButton::clicked, this,
            [this] { runGuarded("wSearch.PushButton1_Action", [this] { PushButton1_Action(PushButton1()); }); });

    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("PushButton2");
    cancel->setGeometry(176, 54, 80, 20);
    // Escape, the dialog's own cancel key, closes the window as this button does.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this,
            [this] { runGuarded("wSearch.PushButton2_Action", [this] { PushButton2_Action(PushButton2()); }); });

    setTabOrder(field, search);
    setTabOrder(search, cancel);
    field->setFocus(Qt::OtherFocusReason);
}

QLineEdit* wSearch::tfSearchString() const {
    return findChild<QLineEdit*>("tfSearchString", Qt::FindDirectChildrenOnly);
}
QPushButton* wSearch::PushButton1() const { return findChild<QPushButton*>("PushButton1", Qt::FindDirectChildrenOnly); }
QPushButton* wSearch::PushButton2() const { return findChild<QPushButton*>("PushButton2", Qt::FindDirectChildrenOnly); }

QAction* wSearch::menuItem(const std::string& name) const { return plugInMenuBar::instance().item(name); }

void wSearch::AddMenuHandlers() {
    plugInMenuBar::instance().bindHandlers(this, {{"FileClose", [this] {
                                                       bool handled = false;
                                                       runGuarded("wSearch._FileClose_Action",
                                                                  [&] { handled = _FileClose_Action(); });
                                                       return handled;
                                                   }}});
}

void wSearch::PushButton1_Action(QPushButton*) {
    CodeEditField* code = wVovivoZeveviz::instance().taCode();
    const std::string text = tfSearchString()->text().toStdString();
    // One past the selection's start: each press moves on, also to an
    // occurrence that overlaps the one selected.
    if (code->Find(text, true, true, true, code->SelStart() + 1) < 0) Beep();
}

void wSearch::PushButton2_Action(QPushButton*) { close(); }

bool wSearch::_FileClose_Action() {
    close();
    return true;
}

void wSearch::windowClosed() {
    // A closed find window is gone: the next request makes a fresh one.
    if (sOpen == this) sOpen = nullptr;
    deleteLater();
}
