#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>

namespace {

struct ShownBox {
    std::string title;
    std::string text;
    Qt::TextFormat format = Qt::AutoText;
};

// Shows `text` in the real message box and dismisses it as soon as it is up.
ShownBox showMessageBox(const std::string& text) {
    ShownBox shown;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        shown.title = box->windowTitle().toStdString();
        shown.text = box->text().toStdString();
        shown.format = box->textFormat();
        poll.stop();
        box->accept();
    });
    poll.start();
    dialogs().messageBox(text);
    return shown;
}

} // namespace

// Message boxes carry the application's display name once start-up has set
// it; before that the toolkit's own title stands.
TEST(Dialogs, MessageBoxesCarryTheApplicationsDisplayName) {
    ASSERT_EQ(applicationDisplayName(), "");
    EXPECT_EQ(showMessageBox("before").title, "");

    setApplicationDisplayName("Castorel Plugin Creator");
    const ShownBox shown = showMessageBox("Unable to save plugin\n\n<b>x.csp</b>: Permission denied");
    setApplicationDisplayName("");
    EXPECT_EQ(shown.title, "Castorel Plugin Creator");
    EXPECT_EQ(shown.text, "Unable to save plugin\n\n<b>x.csp</b>: Permission denied");
    EXPECT_EQ(shown.format, Qt::PlainText);
}
