/*
 * Opens a URL through the desktop's default handler, unless a replacement function has been
 * installed, in which case that function's result is returned.
 */
#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace {
// As a function-local static, it is built on first use.
std::function<bool(const std::string&)>& opener() {
    static std::function<bool(const std::string&)> replacement;
    return replacement;
}
} // namespace

bool openUrl(const std::string& url) {
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void setUrlOpener(std::function<bool(const std::string&)> replacement) { opener() = std::move(replacement); }
