/*
 * Finds, tests and selects rows of a QTableWidget. It maps list coordinates, which include a
 * visible horizontal header, to the viewport coordinates that rowAt uses. setTextActive combines
 * the other two helpers: it finds the row by its text, scrolls only when isRowVisible reports the
 * row off screen, then selects it.
 */
#include "services/ListboxExtensions.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableWidget>

namespace {

// The list's own coordinates cover its heading area and the rows below it.
int headingHeight(QTableWidget& list) {
    return list.horizontalHeader()->isVisible() ? list.horizontalHeader()->height() : 0;
}

int listHeight(QTableWidget& list) { return headingHeight(list) + list.viewport()->height(); }

int64_t rowAtPoint(QTableWidget& list, int /*x*/, int y) {
    const int rowsY = y - headingHeight(list);
    // With a 20-pixel header and a 200-pixel viewport, y 21 maps to viewport position 1, while y
    // 220 falls outside and gives -1.
    if (rowsY < 0 || rowsY >= list.viewport()->height()) return -1;
    return list.rowAt(rowsY);
}

} // namespace

int64_t ListboxExtensions::getRowForText(QTableWidget& list, const QString& text, int64_t column) {
    // A column equal to columnCount is already out of range: with three columns, 3 gives -1.
    if (column < 0 || column > list.columnCount() - 1) return -1;
    const int rows = list.rowCount();
    for (int row = 0; row < rows; ++row) {
        const QTableWidgetItem* cell = list.item(row, static_cast<int>(column));
        // A cell without an item counts as empty text, so an empty search text matches the first
        // such cell.
        const QString cellText = cell ? cell->text() : QString();
        if (cellText.compare(text, Qt::CaseInsensitive) == 0) return row;
    }
    return -1;
}

bool ListboxExtensions::isRowVisible(QTableWidget& list, int64_t row) {
    const int64_t top = rowAtPoint(list, 1, headingHeight(list) + 1);
    int64_t bottom = rowAtPoint(list, 1, listHeight(list) - 1);
    // When the rows end above the viewport's bottom, the bottom point hits no row, and the last
    // row counts as the bottom.
    if (bottom < 0) bottom = list.rowCount() - 1;
    return top <= row && row <= bottom;
}

void ListboxExtensions::setTextActive(QTableWidget& list, const QString& text, int64_t column) {
    const int64_t row = getRowForText(list, text, column);
    if (row < 0) return;
    // The index is in column 0, and the Rows flag below extends the selection across the whole
    // row.
    const QModelIndex index = list.model()->index(static_cast<int>(row), 0);
    if (!isRowVisible(list, row)) list.scrollTo(index, QAbstractItemView::PositionAtTop);
    // Select without the view's own scrolling, which would pull a partly
    // shown row fully into view.
    const bool autoScroll = list.hasAutoScroll();
    list.setAutoScroll(false);
    list.selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list.setAutoScroll(autoScroll);
}
