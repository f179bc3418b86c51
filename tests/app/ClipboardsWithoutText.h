#pragma once

// The clipboards that hold no text to paste, for the tests of a paste from
// them: empty (as it is once the program that copied has closed), an image
// alone, HTML alone, and a plain text that is empty (as some programs offer
// for a copy of nothing). Paste is offered for the last one only, as the
// clipboard's formats say text: the text is read for a paste, never for the
// menus.

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <functional>
#include <vector>

namespace apptest {

struct ClipboardWithoutText {
    const char* what;
    std::function<void()> fill; // puts it on the system clipboard
    bool offersText = false;    // whether its formats offer text
};

inline const std::vector<ClipboardWithoutText>& clipboardsWithoutText() {
    static const std::vector<ClipboardWithoutText> clipboards = {
        {"an empty clipboard", [] { QGuiApplication::clipboard()->clear(); }},
        {"an image alone",
         [] {
             QImage image(8, 8, QImage::Format_RGB32);
             image.fill(Qt::red);
             auto* data = new QMimeData;
             data->setImageData(image);
             QGuiApplication::clipboard()->setMimeData(data);
         }},
        {"HTML alone",
         [] {
             auto* data = new QMimeData;
             data->setHtml(QStringLiteral("<b>bold</b> words"));
             QGuiApplication::clipboard()->setMimeData(data);
         }},
        {"an empty plain text",
         [] {
             auto* data = new QMimeData;
             data->setText(QStringLiteral(""));
             QGuiApplication::clipboard()->setMimeData(data);
         },
         true},
    };
    return clipboards;
}

} // namespace apptest
