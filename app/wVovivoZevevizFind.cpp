// The main window's Find command.

#include "app/wVovivoZeveviz.h"

#include "app/HandlerGuard.h"
#include "app/plugInMenuBar.h"
#include "app/wSearch.h"

#include <QLineEdit>

// The handler answers true, meaning the command was handled, whatever _EditFind_Action returns;
// the action runs inside runGuarded under its own name.
void wVovivoZeveviz::AddFindMenuHandler() {
    plugInMenuBar::instance().bindHandlers(this, {{"EditFind", [this] {
                                                       runGuarded("wVovivoZeveviz._EditFind_Action",
                                                                  [this] { _EditFind_Action(); });
                                                       return true;
                                                   }}});
}

bool wVovivoZeveviz::_EditFind_Action() {
    SearchSetup();
    wSearch& window = wSearch::instance();
    // Showing, raising and activating the shared search window brings it to the front as the
    // active window, so the focus given to the search field below lands there.
    window.show();
    window.raise();
    window.activateWindow();
    // The whole previous search text is selected, so typing replaces it.
    QLineEdit* field = window.tfSearchString();
    field->setFocus(Qt::OtherFocusReason);
    field->setSelection(0, int(field->text().size()));
    return true;
}
