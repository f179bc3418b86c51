#pragma once

#include <QString>

#include <cstdint>

class QTableWidget;

// Helpers on a multi-column list box. Main thread only.
class ListboxExtensions {
public:
    // Index of the first row whose cell in `column` equals `text`, ignoring
    // letter case; -1 when none does or the column does not exist.
    static int64_t getRowForText(QTableWidget& list, const QString& text, int64_t column);

    // True when the row lies between the first and the last row on screen;
    // rows partly shown at either edge count.
    static bool isRowVisible(QTableWidget& list, int64_t row);

    // Selects the row holding `text` in `column`, first scrolling it to the
    // top when it is not on screen. Nothing happens when no row holds it.
    static void setTextActive(QTableWidget& list, const QString& text, int64_t column);
};
