#include "platform/TextDrag.h"

#include <QDrag>
#include <QMimeData>
#include <QString>
#include <QWidget>

namespace {
std::function<void(const TextDragRequest&)> runnerOverride;
} // namespace

void runTextDrag(const TextDragRequest& request) {
    if (runnerOverride) {
        const auto runner = runnerOverride; // the runner may replace itself
        runner(request);
        return;
    }
    if (!request.source) return;
    auto* drag = new QDrag(request.source);
    auto* data = new QMimeData;
    data->setText(QString::fromUtf8(request.text.data(), qsizetype(request.text.size())));
    drag->setMimeData(data);
    // The source never removes text that left for another target: a move
    // within the source is the source's own drop.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    drag->deleteLater();
}

void setTextDragRunner(std::function<void(const TextDragRequest&)> runner) { runnerOverride = std::move(runner); }

DragItem dragItemFromMimeData(const QMimeData& data) {
    DragItem item;
    item.TextAvailable = data.hasText();
    if (item.TextAvailable) item.Text = data.text().toStdString();
    item.ObjectIDAvailable = data.hasFormat(QString::fromLatin1(kObjectIDMimeType));
    return item;
}

bool dragItemAccepted(const DragItem& item) { return item.TextAvailable || item.ObjectIDAvailable; }
