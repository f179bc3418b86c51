// A plain Qt text box in a window of its own, as another program on the
// desktop: a drag source for tests of drops across processes.
//
// Usage: text-drag-source TEXT FROM LENGTH LEFT TOP [move-only]
// Shows TEXT with the characters [FROM, FROM + LENGTH) selected, in a window
// whose top left corner is at LEFT TOP on the screen. A drag of the
// selection offers a copy and a move, as a plain text box's does; with
// move-only it offers a move alone, and removes the selection once the drag
// comes back moved. It prints, one line each:
//   ready X Y      once the window is on screen, X Y being the point in
//                  screen coordinates on the middle of the selection
//   text TEXT      whenever the text changes, as it is then
//   drag ended     once a drag the box started is over (whatever it did to
//                  the text is done by then)
// It ends when its standard input closes.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QObject>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A plain text box that says when a drag of its own is over: the box starts
// its drags, and runs them to their end, while it handles a mouse move. A
// box that offers a move alone starts its drags itself, from a press on the
// selection.
class TextBox : public QPlainTextEdit {
public:
    bool moveOnly = false;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        const QTextCursor selection = textCursor();
        const int at = cursorForPosition(e->position().toPoint()).position();
        if (moveOnly && e->button() == Qt::LeftButton && selection.hasSelection() && at >= selection.selectionStart() &&
            at <= selection.selectionEnd()) {
            mPressedAt = e->position().toPoint();
            mPressed = true;
            e->accept();
            return;
        }
        QPlainTextEdit::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (std::exchange(mPressed, false)) return e->accept();
        QPlainTextEdit::mouseReleaseEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (mPressed) {
            if ((e->position().toPoint() - mPressedAt).manhattanLength() < QApplication::startDragDistance()) return;
            mPressed = false;
            auto* drag = new QDrag(viewport());
            auto* data = new QMimeData;
            data->setText(textCursor().selectedText());
            drag->setMimeData(data);
            if (drag->exec(Qt::MoveAction) == Qt::MoveAction) textCursor().removeSelectedText();
            say(QStringLiteral("drag ended"));
            return;
        }
        const qsizetype drags = viewport()->findChildren<QDrag*>().size();
        QPlainTextEdit::mouseMoveEvent(e);
        if (viewport()->findChildren<QDrag*>().size() > drags) say(QStringLiteral("drag ended"));
    }

private:
    bool mPressed = false;
    QPoint mPressedAt;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool moveOnly = argc == 7 && std::strcmp(argv[6], "move-only") == 0;
    if (argc != 6 && !moveOnly) {
        std::fprintf(stderr, "usage: text-drag-source TEXT FROM LENGTH LEFT TOP [move-only]\n");
        return 2;
    }
    const QString text = QString::fromUtf8(argv[1]);
    const int from = std::atoi(argv[2]);
    const int length = std::atoi(argv[3]);

    TextBox edit;
    edit.moveOnly = moveOnly;
    edit.setWindowTitle(QStringLiteral("text-drag-source"));
    edit.setPlainText(text);
    QTextCursor selection(edit.document());
    selection.setPosition(from);
    selection.setPosition(from + length, QTextCursor::KeepAnchor);
    edit.setTextCursor(selection);
    edit.setGeometry(std::atoi(argv[4]), std::atoi(argv[5]), 320, 120);
    edit.show();

    QObject::connect(&edit, &QPlainTextEdit::textChanged, [&] { say("text " + edit.toPlainText()); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });

    // The point on the selection's middle, once the window is on screen.
    QTimer ready;
    ready.setInterval(20);
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!edit.windowHandle() || !edit.windowHandle()->isExposed()) return;
        ready.stop();
        QTextCursor left(edit.document()), right(edit.document());
        left.setPosition(from);
        right.setPosition(from + length);
        const QRect a = edit.cursorRect(left), b = edit.cursorRect(right);
        const QPoint middle = edit.viewport()->mapToGlobal(QPoint((a.center().x() + b.center().x()) / 2, a.center().y()));
        say(QStringLiteral("ready %1 %2").arg(middle.x()).arg(middle.y()));
    });
    ready.start();
    return app.exec();
}
