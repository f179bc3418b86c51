/*
 * Exercises ListboxExtensions against a real, shown QTableWidget. getRowForText finds a row by
 * case-insensitive text in a given column. isRowVisible tells whether a row is at least partly
 * inside the viewport. setTextActive selects the matching row and scrolls it to the top only when
 * it is out of view. The fixture fills and shows the table and runs events, so row geometry is
 * settled before any query.
 */
#include "services/ListboxExtensions.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

namespace {

// A real list on screen (offscreen platform) with rows "item 0" .. and a
// second column holding the row number.
class ListFixture : public ::testing::Test {
protected:
    // With 20-pixel rows in a 200x200 widget only a handful of rows fit, so 100 rows force
    // scrolling while 3 rows do not.
    void fill(int rows) {
        list.setColumnCount(2);
        list.setRowCount(rows);
        for (int r = 0; r < rows; ++r) {
            list.setItem(r, 0, new QTableWidgetItem(QStringLiteral("item %1").arg(r)));
            list.setItem(r, 1, new QTableWidgetItem(QString::number(r)));
        }
        list.setSelectionMode(QAbstractItemView::SingleSelection);
        list.setSelectionBehavior(QAbstractItemView::SelectRows);
        // Per-item scrolling makes positions whole rows, so the first shown row can equal the
        // target row exactly.
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        list.verticalHeader()->setDefaultSectionSize(20);
        list.resize(200, 200);
        list.show();
        // Running events lets the shown widget lay out; before that, rowAt and rowViewportPosition
        // would not reflect the final geometry.
        testsupport::runEventsFor(10);
    }
    // rowAt(0) is the row at the viewport's top edge, that is, the first shown row.
    int firstShown() { return list.rowAt(0); }
    int selected() {
        const auto rows = list.selectionModel()->selectedRows();
        // -1 stands for no selected row or for more than one.
        return rows.size() == 1 ? rows.first().row() : -1;
    }

    QTableWidget list;
};

} // namespace

TEST_F(ListFixture, GetRowForText) {
    fill(5);
    // Row 3 now holds "Item 1", yet "item 1" still finds row 1, so the first match in row order
    // wins.
    list.item(3, 0)->setText(QStringLiteral("Item 1")); // same text as row 1, other case
    list.item(4, 0)->setText(QString());
    struct Case {
        const char* text;
        int64_t column;
        int64_t row;
    };
    // Empty text matches row 4's emptied cell. Columns 2 and -1 lie outside the two columns, and
    // column 1 holds only numbers, so those cases give -1.
    const Case cases[] = {
        {"item 1", 0, 1}, {"ITEM 1", 0, 1}, {"item 2", 0, 2}, {"", 0, 4},    {"2", 1, 2},
        {"absent", 0, -1}, {"item 2", 2, -1}, {"item 2", -1, -1}, {"item 2", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " column " + std::to_string(c.column));
        EXPECT_EQ(ListboxExtensions::getRowForText(list, QString::fromUtf8(c.text), c.column), c.row);
    }
}

TEST_F(ListFixture, EmptyList) {
    fill(0);
    EXPECT_EQ(ListboxExtensions::getRowForText(list, QString(), 0), -1);
    EXPECT_FALSE(ListboxExtensions::isRowVisible(list, 0));
    ListboxExtensions::setTextActive(list, QString(), 0);
    EXPECT_EQ(selected(), -1);
}

TEST_F(ListFixture, RowsThatAllFitAreVisibleAndSelectedWithoutScrolling) {
    fill(3);
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(ListboxExtensions::isRowVisible(list, r));
    int changed = 0;
    QObject::connect(&list, &QTableWidget::itemSelectionChanged, [&] { ++changed; });
    ListboxExtensions::setTextActive(list, QStringLiteral("ITEM 2"), 0);
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(firstShown(), 0);
    // The selection signal fires exactly once for the switch to row 2.
    EXPECT_EQ(changed, 1);
}

TEST_F(ListFixture, RowOutOfViewIsScrolledToTheTopThenSelected) {
    fill(100);
    ASSERT_EQ(firstShown(), 0);
    EXPECT_FALSE(ListboxExtensions::isRowVisible(list, 50));
    ListboxExtensions::setTextActive(list, QStringLiteral("item 50"), 0);
    // A row below the view is scrolled up until it becomes the first shown row.
    EXPECT_EQ(firstShown(), 50);
    EXPECT_EQ(selected(), 50);
    EXPECT_FALSE(ListboxExtensions::isRowVisible(list, 0));

    // Back up above the visible rows.
    ListboxExtensions::setTextActive(list, QStringLiteral("item 10"), 0);
    EXPECT_EQ(firstShown(), 10);
    EXPECT_EQ(selected(), 10);

    // Among the last rows: as far as the list scrolls.
    ListboxExtensions::setTextActive(list, QStringLiteral("item 99"), 0);
    EXPECT_EQ(selected(), 99);
    EXPECT_TRUE(ListboxExtensions::isRowVisible(list, 99));
    // Row 99 cannot reach the top, so the scroll bar stops at its maximum with the row still
    // shown.
    EXPECT_EQ(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum());
}

TEST_F(ListFixture, PartlyShownRowAtTheBottomCountsAsVisible) {
    fill(100);
    const int bottomRow = list.rowAt(list.viewport()->height() - 1);
    ASSERT_GT(bottomRow, 0);
    // Make the bottom row only partly shown.
    const int rowBottom = list.rowViewportPosition(bottomRow) + list.rowHeight(bottomRow);
    // If the bottom row happens to fit fully, shrinking the widget by 7 pixels cuts it off
    // partway.
    if (rowBottom <= list.viewport()->height()) list.resize(list.width(), list.height() - 7);
    testsupport::runEventsFor(10);
    const int partial = list.rowAt(list.viewport()->height() - 1);
    ASSERT_GT(list.rowViewportPosition(partial) + list.rowHeight(partial), list.viewport()->height());
    EXPECT_TRUE(ListboxExtensions::isRowVisible(list, partial));
    EXPECT_FALSE(ListboxExtensions::isRowVisible(list, partial + 1));
    ListboxExtensions::setTextActive(list, QStringLiteral("item %1").arg(partial), 0);
    EXPECT_EQ(selected(), partial);
    // A partly shown row counts as visible, so selecting it leaves the scroll position where it
    // was.
    EXPECT_EQ(firstShown(), 0);
}

TEST_F(ListFixture, UnknownTextKeepsSelectionAndScroll) {
    fill(100);
    ListboxExtensions::setTextActive(list, QStringLiteral("item 40"), 0);
    ListboxExtensions::setTextActive(list, QStringLiteral("nothing"), 0);
    // Column 5 does not exist, so nothing matches; like unknown text, this changes neither the
    // selection nor the scroll.
    ListboxExtensions::setTextActive(list, QStringLiteral("item 3"), 5);
    EXPECT_EQ(selected(), 40);
    EXPECT_EQ(firstShown(), 40);
}
