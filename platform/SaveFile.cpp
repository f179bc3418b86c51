#include "platform/SaveFile.h"

#include <QSaveFile>
#include <QString>

bool saveFileReplacing(const std::string& path, std::string_view bytes, std::string* error) {
    auto fail = [error](const QString& reason) {
        if (error) *error = reason.toStdString();
        return false;
    };
    if (path.empty()) return fail(QStringLiteral("No file name given"));
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    const auto size = static_cast<qint64>(bytes.size());
    if (size > 0 && file.write(bytes.data(), size) != size) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit()) return fail(file.errorString());
    return true;
}
