#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextEdit;
class QToolButton;

// The floating "Functions Overview" window: a search field, the list of
// function names, the selected entry's description, required API version
// and built-in mark. It holds no catalogue data: helperController fills and
// shows it, and its handlers forward to the controller. It remembers its
// geometry in the settings store; its close box only hides it, except while
// the application quits. It is built hidden and first appears when the
// controller shows it.
class wHelperFunctions : public QWidget {
public:
    wHelperFunctions();
    ~wHelperFunctions() override;

    QTableWidget* lbFunctions() const { return mlbFunctions; }
    QTextEdit* taDescription() const { return mtaDescription; }
    QLabel* stFunctionsLabel() const { return mstFunctionsLabel; }
    QLabel* stDescriptionLabel() const { return mstDescriptionLabel; }
    QLabel* stSearchLabel() const { return mstSearchLabel; }
    QLineEdit* tfSearch() const { return mtfSearch; }
    QLabel* stRequiredAPIVersion() const { return mstRequiredAPIVersion; }
    QToolButton* BevelButton1() const { return mBevelButton1; }
    QPushButton* PushButton1() const { return mPushButton1; }
    QLabel* stBuildInLabel() const { return mstBuildInLabel; }

    // The text in column 0 of the selected row; "" with no row selected.
    QString selectedFunctionName() const;

    // Event handlers, run by the controls' events (and callable directly).
    void lbFunctions_Open();
    void lbFunctions_CellGotFocus(int row, int column);
    void lbFunctions_CellLostFocus(int row, int column);
    void lbFunctions_DoubleClick();
    void lbFunctions_Change();
    bool lbFunctions_CellClick(int row, int column, int x, int y);
    void taDescription_LostFocus();
    void tfSearch_TextChange();
    void BevelButton1_Action();
    void PushButton1_Action();
    // Hides through the controller and stores the geometry; True (keep the
    // window) unless the application is quitting.
    bool Event_CancelClose(bool appQuitting);
    void Event_Open();

    // Geometry to and from the settings store (memory only).
    void loadSettings();
    void saveSettings();

    static constexpr int layoutWidth = 360;
    static constexpr int layoutHeight = 559;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void wireHandlers();
    void placeControls();

    QTableWidget* mlbFunctions = nullptr;
    QTextEdit* mtaDescription = nullptr;
    QLabel* mstFunctionsLabel = nullptr;
    QLabel* mstDescriptionLabel = nullptr;
    QLabel* mstSearchLabel = nullptr;
    QLineEdit* mtfSearch = nullptr;
    QLabel* mstRequiredAPIVersion = nullptr;
    QToolButton* mBevelButton1 = nullptr;
    QPushButton* mPushButton1 = nullptr;
    QLabel* mstBuildInLabel = nullptr;
};
