/*
 * Builds the catalogue window's controls in code, lays them out against a fixed 360 x 559 design,
 * and turns Qt signals, filtered mouse and focus events and close events into the named handlers.
 * Each handler runs through guarded, so an exception is logged instead of escaping into Qt's event
 * loop. The handlers keep no catalogue data: they read the selected row or the edited text and
 * call helperController::instance(). The editing paths (in-place rename, double click to add,
 * command-click to delete, description edits) act only while the controller's updateable flag is
 * set. Geometry is read from cSettings when the window opens and stored on each handled close.
 */
#include "catalogue/wHelperFunctions.h"

#include "catalogue/helperController.h"
#include "platform/ApplicationQuitting.h"
#include "platform/Dialogs.h"
#include "platform/KeyboardState.h"
#include "platform/NumberText.h"
#include "platform/PasteGuard.h"
#include "services/cSettings.h"
#include "services/mLog.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>

namespace {

std::string toStd(const QString& s) { return s.toUtf8().toStdString(); }

// Runs an event handler; a failure is logged with the handler's name and
// never leaves the event loop's call.
void guarded(const char* place, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        mLog::log(e.what(), place);
    } catch (...) {
        mLog::log("unknown exception", place);
    }
}

// Stored geometry values are text; a value that is not a whole number is
// read by its leading number, truncated, and kept within what a window can use.
int storedInt(const std::string& key) {
    // Clamping to plus or minus 1,000,000 before narrowing keeps the value inside int range; for
    // example, a stored 5000000000 becomes 1000000 rather than wrapping. loadSettings narrows
    // sizes further.
    const std::int64_t v = leadingNumberToInt64(cSettings::instance().get(key));
    return int(std::clamp<std::int64_t>(v, -1000000, 1000000));
}

// Upper bound for width and height: the window's maximum size, and the limit applied to stored
// sizes.
constexpr int maximumSide = 32000;

// Setting names under which saveSettings writes the geometry and loadSettings reads it back.
const char* const keyHeight = "HelperFunctionsWindowHeight";
const char* const keyWidth = "HelperFunctionsWindowWidth";
const char* const keyLeft = "HelperFunctionsWindowLeft";
const char* const keyTop = "HelperFunctionsWindowTop";

// Reports the start and the end of an in-place cell edit to the window.
class CellEditDelegate : public QStyledItemDelegate {
public:
    explicit CellEditDelegate(wHelperFunctions* window) : QStyledItemDelegate(window), w(window) {
        // closeEditor is emitted when the editor closes, committed or not; editRow < 0 means no
        // edit began through createEditor, so nothing is reported.
        connect(this, &QAbstractItemDelegate::closeEditor, this, [this] {
            if (editRow < 0) return;
            const int row = editRow, column = editColumn;
            // Reset before the handler runs, so a second closeEditor for the same edit, including
            // one raised during the handler, returns early.
            editRow = editColumn = -1;
            guarded("wHelperFunctions.lbFunctions_CellLostFocus", [&] { w->lbFunctions_CellLostFocus(row, column); });
        });
    }

    // createEditor is const in the delegate interface, hence the mutable row and column. The
    // got-focus handler runs before the editor exists, so it still sees the text from before the
    // edit and can keep it as the old name.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        editRow = index.row();
        editColumn = index.column();
        guarded("wHelperFunctions.lbFunctions_CellGotFocus",
                [&] { w->lbFunctions_CellGotFocus(index.row(), index.column()); });
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

private:
    wHelperFunctions* w;
    mutable int editRow = -1;
    mutable int editColumn = -1;
};

} // namespace

wHelperFunctions::wHelperFunctions() {
    // The window's own settings, then the controls, then the handlers, so that
    // the initial settings raise nothing; then the opening events.
    setObjectName("wHelperFunctions");
    setWindowTitle("Functions Overview");
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    // An accepted close deletes the window; the controller holds it in a QPointer, which becomes
    // null when that happens.
    setAttribute(Qt::WA_DeleteOnClose);
    // The layout's size is the smallest at which its anchored controls
    // do not overlap.
    setMinimumSize(layoutWidth, layoutHeight);
    setMaximumSize(maximumSide, maximumSide);
    resize(layoutWidth, layoutHeight);

    buildControls();
    wireHandlers();

    // Both opening handlers run inside the constructor; lbFunctions_Open calls
    // helperController::instance(), which the controller stores before it builds this window.
    guarded("wHelperFunctions.lbFunctions_Open", [&] { lbFunctions_Open(); });
    guarded("wHelperFunctions.Event_Open", [&] { Event_Open(); });
}

wHelperFunctions::~wHelperFunctions() {
    // The controls go after this part of the window: nothing they signal on
    // the way may reach the handlers.
    mlbFunctions->viewport()->removeEventFilter(this);
    mtaDescription->removeEventFilter(this);
    // The delegate is a child as well, so its closeEditor cannot reach lbFunctions_CellLostFocus
    // on a half-destroyed window.
    for (QObject* child : children()) child->blockSignals(true);
}

void wHelperFunctions::buildControls() {
    mlbFunctions = new QTableWidget(this);
    mlbFunctions->setObjectName("lbFunctions");
    // One stretched column: every row's name is in column 0, which selectedFunctionName and the
    // handlers read.
    mlbFunctions->setColumnCount(1);
    mlbFunctions->horizontalHeader()->hide();
    mlbFunctions->horizontalHeader()->setStretchLastSection(true);
    mlbFunctions->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    mlbFunctions->verticalHeader()->hide();
    mlbFunctions->setSelectionMode(QAbstractItemView::SingleSelection);
    mlbFunctions->setSelectionBehavior(QAbstractItemView::SelectRows);
    mlbFunctions->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mlbFunctions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mlbFunctions->setShowGrid(false);
    mlbFunctions->setDragEnabled(false);
    // In-place editing starts off; lbFunctions_Open turns it on only when the catalogue is
    // updateable.
    mlbFunctions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mlbFunctions->setItemDelegate(new CellEditDelegate(this));

    mtaDescription = new QTextEdit(this);
    mtaDescription->setObjectName("taDescription");
    // Read-only as built; taDescription_LostFocus copies its text into the selected entry only
    // while updateable.
    mtaDescription->setReadOnly(true);
    mtaDescription->setAcceptRichText(false);
    mtaDescription->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mtaDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mtaDescription->setTabChangesFocus(true);

    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(name);
        // Plain text, so names and versions put in the labels are never read as markup.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    mstFunctionsLabel = label("stFunctionsLabel", "Functions");
    mstDescriptionLabel = label("stDescriptionLabel", "Description");
    mstSearchLabel = label("stSearchLabel", "Search");

    mtfSearch = new QLineEdit(this);
    mtfSearch->setObjectName("tfSearch");
    // Without this, QLineEdit cuts text at 32767 characters.
    mtfSearch->setMaxLength(std::numeric_limits<int>::max());
    PasteGuard::attach(mtfSearch);

    mstRequiredAPIVersion = label("stRequiredAPIVersion", "");

    mBevelButton1 = new QToolButton(this);
    mBevelButton1->setObjectName("BevelButton1");
    mBevelButton1->setText("X");
    // NoFocus keeps the clear button out of the tab order and leaves focus in the search field
    // after a click.
    mBevelButton1->setFocusPolicy(Qt::NoFocus);

    mPushButton1 = new QPushButton("Import", this);
    mPushButton1->setObjectName("PushButton1");
    mPushButton1->setAutoDefault(false);
    mPushButton1->setDefault(false);
    mPushButton1->hide();

    mstBuildInLabel = label("stBuildInLabel", "Build-in");
    mstBuildInLabel->setAlignment(Qt::AlignCenter);
    mstBuildInLabel->hide();

    // Keyboard focus: search field, list, description.
    setTabOrder(mtfSearch, mlbFunctions);
    setTabOrder(mlbFunctions, mtaDescription);

    // Placed once at the layout size here; resizeEvent places them again on every resize.
    placeControls();
}

void wHelperFunctions::placeControls() {
    // Positions are those of the 360 x 559 layout, moved or stretched with the
    // edges each control is anchored to.
    const int dw = width() - layoutWidth;
    const int dh = height() - layoutHeight;
    mlbFunctions->setGeometry(20, 89, std::max(0, 320 + dw), 177);
    mtaDescription->setGeometry(20, 300, std::max(0, 320 + dw), std::max(0, 207 + dh));
    mstFunctionsLabel->setGeometry(20, 67, 100, 20);
    mstDescriptionLabel->setGeometry(20, 278, 100, 20);
    mstSearchLabel->setGeometry(20, 14, 100, 20);
    mtfSearch->setGeometry(20, 33, std::max(0, 297 + dw), 22);
    mstRequiredAPIVersion->setGeometry(20, 519 + dh, 217, 20);
    mBevelButton1->setGeometry(318 + dw, 33, 22, 22);
    // Unlike the X button, the Import button does not move with dw and stays at the layout's top
    // right.
    mPushButton1->setGeometry(260, 1, 80, 20);
    mstBuildInLabel->setGeometry(260 + dw, 519 + dh, 80, 20);
}

void wHelperFunctions::wireHandlers() {
    // Mouse presses arrive at the table's viewport, not the table itself, so the filter is
    // installed there.
    mlbFunctions->viewport()->installEventFilter(this);
    mtaDescription->installEventFilter(this);
    connect(mlbFunctions, &QTableWidget::itemSelectionChanged, this,
            [this] { guarded("wHelperFunctions.lbFunctions_Change", [this] { lbFunctions_Change(); }); });
    connect(mtfSearch, &QLineEdit::textChanged, this,
            [this] { guarded("wHelperFunctions.tfSearch_TextChange", [this] { tfSearch_TextChange(); }); });
    connect(mBevelButton1, &QToolButton::clicked, this,
            [this] { guarded("wHelperFunctions.BevelButton1_Action", [this] { BevelButton1_Action(); }); });
    connect(mPushButton1, &QPushButton::clicked, this,
            [this] { guarded("wHelperFunctions.PushButton1_Action", [this] { PushButton1_Action(); }); });
}

bool wHelperFunctions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mlbFunctions->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // pos is in viewport coordinates, as indexAt expects; the click handler gets it
            // relative to the clicked cell's corner.
            const QPoint pos = mouse->position().toPoint();
            const QModelIndex index = mlbFunctions->indexAt(pos);
            bool stop = false;
            if (index.isValid()) {
                const QRect cell = mlbFunctions->visualRect(index);
                guarded("wHelperFunctions.lbFunctions_CellClick", [&] {
                    stop = lbFunctions_CellClick(index.row(), index.column(), pos.x() - cell.x(), pos.y() - cell.y());
                });
            }
            // Returning true would swallow the press; lbFunctions_CellClick returns false on every
            // path, so the list always handles the press as well.
            if (stop) return true;
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // Run after the list's own handling of the double click, which
            // would otherwise select the clicked row again in the refilled list.
            const auto handler = [this] {
                guarded("wHelperFunctions.lbFunctions_DoubleClick", [this] { lbFunctions_DoubleClick(); });
            };
            // Queued: the handler runs on a later pass of the event loop, after this event has
            // been delivered.
            QMetaObject::invokeMethod(this, handler, Qt::QueuedConnection);
        }
    } else if (watched == mtaDescription && event->type() == QEvent::FocusOut) {
        // Losing focus is when the description's edits are copied into the entry.
        guarded("wHelperFunctions.taDescription_LostFocus", [this] { taDescription_LostFocus(); });
    }
    return QWidget::eventFilter(watched, event);
}

void wHelperFunctions::closeEvent(QCloseEvent* event) {
    const bool quitting = applicationQuitting();
    // cancel defaults to keeping the window unless the application is quitting, so a throwing
    // Event_CancelClose still leaves the window open in normal use. Example: an ordinary close
    // gives Event_CancelClose(false), which returns true, so the close is ignored and the window
    // is only hidden; at quit it returns false, the close is accepted and WA_DeleteOnClose deletes
    // the window.
    bool cancel = !quitting;
    guarded("wHelperFunctions.Event_CancelClose", [&] { cancel = Event_CancelClose(quitting); });
    if (cancel)
        event->ignore();
    else
        event->accept();
}

void wHelperFunctions::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The base handling comes first, so width() and height() already hold the new size.
    placeControls();
}

QString wHelperFunctions::selectedFunctionName() const {
    const QModelIndexList rows = mlbFunctions->selectionModel()->selectedRows();
    if (rows.isEmpty()) return QString();
    // A row without a cell gives "", the same as no selection.
    const QTableWidgetItem* cell = mlbFunctions->item(rows.first().row(), 0);
    return cell ? cell->text() : QString();
}

void wHelperFunctions::lbFunctions_Open() {
    // Runs once, from the constructor; a later change of updateable does not change the list's
    // edit triggers.
    if (helperController::instance().updateable)
        mlbFunctions->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
}

void wHelperFunctions::lbFunctions_CellGotFocus(int row, int column) {
    QTableWidgetItem* cell = mlbFunctions->item(row, column);
    // The text before the edit is kept under Qt::UserRole so CellLostFocus can pass old and new
    // names to renameFunction.
    if (cell) cell->setData(Qt::UserRole, cell->text());
}

void wHelperFunctions::lbFunctions_CellLostFocus(int row, int column) {
    const QTableWidgetItem* cell = mlbFunctions->item(row, column);
    if (!cell) return;
    // Called even when the text is unchanged; a cell never prepared by CellGotFocus gives an empty
    // old name, which renameFunction logs and ignores.
    helperController::instance().renameFunction(toStd(cell->data(Qt::UserRole).toString()), toStd(cell->text()));
}

void wHelperFunctions::lbFunctions_DoubleClick() {
    helperController& controller = helperController::instance();
    // newHelperFunction's result is always "" and is not used.
    if (controller.updateable) controller.newHelperFunction();
}

void wHelperFunctions::lbFunctions_Change() {
    // A cleared selection, for instance while the list is refilled, shows nothing; the controller
    // blanks the details itself when it refills.
    if (mlbFunctions->selectionModel()->selectedRows().isEmpty()) return;
    helperController::instance().showHelperFunction(toStd(selectedFunctionName()));
}

bool wHelperFunctions::lbFunctions_CellClick(int row, int /*column*/, int /*x*/, int /*y*/) {
    helperController& controller = helperController::instance();
    if (!controller.updateable) return false;
    // Only a command-modifier click deletes, and it deletes the clicked row, which need not be the
    // selected one. The change flag is set here because removeHelperFunction only removes and
    // refills.
    if (currentModifiers().command) {
        const QTableWidgetItem* cell = mlbFunctions->item(row, 0);
        controller.removeHelperFunction(cell ? toStd(cell->text()) : std::string());
        controller.setHasHelperFunctionsChanged(true);
    }
    return false;
}

void wHelperFunctions::taDescription_LostFocus() {
    helperController& controller = helperController::instance();
    if (!controller.updateable) return;
    // Looked up by the selected row's text, ignoring letter case; the pointer is used at once,
    // before anything can change the list.
    helperFunction* entry = controller.getHelperFunctionFromName(toStd(selectedFunctionName()));
    if (!entry) {
        // Reached when no row is selected or its name matches no entry.
        dialogs().messageBox("Unable to update");
        return;
    }
    // Only the description changes; the entry keeps its API version.
    entry->description = toStd(mtaDescription->toPlainText());
    entry->hasChanged = true;
}

void wHelperFunctions::tfSearch_TextChange() { helperController::instance().fillListboxWithHelperFunctions(); }

// Clearing the text raises textChanged, so the list refills with every entry through
// tfSearch_TextChange.
void wHelperFunctions::BevelButton1_Action() { mtfSearch->setText(QString()); }

void wHelperFunctions::PushButton1_Action() { helperController::instance().importBuildInFunctionsFromFile(); }

bool wHelperFunctions::Event_CancelClose(bool appQuitting) {
    helperController::instance().hideWindow();
    // Stores the geometry on each handled close, at quit included, so the next window opens where
    // this one was.
    saveSettings();
    return !appQuitting;
}

void wHelperFunctions::Event_Open() { loadSettings(); }

void wHelperFunctions::loadSettings() {
    cSettings& settings = cSettings::instance();
    // Starts from the current geometry, so a value that is not stored keeps the constructed size
    // or position.
    QRect g = geometry();
    // Sizes are kept between the minimum size (the 360 x 559 layout) and maximumSide; for example,
    // a stored height of 100 becomes 559. Positions are bounded only by storedInt.
    if (settings.hasSetting(keyHeight)) g.setHeight(std::clamp(storedInt(keyHeight), minimumHeight(), maximumSide));
    if (settings.hasSetting(keyWidth)) g.setWidth(std::clamp(storedInt(keyWidth), minimumWidth(), maximumSide));
    if (settings.hasSetting(keyLeft)) g.moveLeft(storedInt(keyLeft));
    if (settings.hasSetting(keyTop)) g.moveTop(storedInt(keyTop));
    setGeometry(g);
}

void wHelperFunctions::saveSettings() {
    cSettings& settings = cSettings::instance();
    const QRect g = geometry();
    // Stored as 64-bit integers; storedInt reads them back by their leading number.
    settings.set(keyHeight, std::int64_t(g.height()));
    settings.set(keyWidth, std::int64_t(g.width()));
    settings.set(keyLeft, std::int64_t(g.x()));
    settings.set(keyTop, std::int64_t(g.y()));
}
