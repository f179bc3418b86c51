// The background highlighter in a control whose folds hide nearly all of a
// long document: the paint gives the highlighter the lines it shows and no
// hidden ones, and every line is highlighted in about the time the same
// document takes with nothing folded.
#include "CodeEditFieldTestHook.h"

#include "editor/CodeEditField.h"
#include "textmodel/DataRange.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/ModifiedLineRangeManager.h"
#include "textmodel/TextLine.h"

#include "support/TestSupport.h"
#include "tests/support/FoldedDocument.h"
#include "tests/support/Vormling.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The lines between two folds.
constexpr int kShownLines = testsupport::kFoldedDocumentPlainLines;
constexpr int64_t kBlockIfs = 16000; // the If blocks inside each For block
constexpr int kRows = 15;            // the rows the control shows

std::string document() { return testsupport::foldedDocument(kBlockIfs); }

// The lines a run of DataRanges holds.
std::set<int64_t> linesOf(const std::vector<DataRange>& runs) {
    std::set<int64_t> out;
    for (const DataRange& r : runs)
        for (int64_t i = r.Offset(); i < r.EndOffset(); ++i) out.insert(i);
    return out;
}

// A shown control with folding on, the document loaded with every line
// pending and nothing highlighted yet; with `fold`, its three For blocks
// folded and the view scrolled to the end, so that the first fold lies
// above the rows, the second between them and the third below the last.
class FoldedDocument {
public:
    FoldedDocument(const std::string& text, bool fold) : h(f) {
        useTestFont(f, testsupport::loadTestFont());
        f.resize(400, kRows * int(f.TextHeight()));
        f.setSyntaxDefinition(testsupport::vormling());
        {
            LinesLock lock(&f);
            h.modifiedLines()->Clear();
            h.loadText(text);
            h.markBlocks(*testsupport::vormling());
        }
        f.setEnableLineFoldings(true);
        if (fold) {
            const int64_t block = 4 * kBlockIfs + 2;
            for (int part = 0; part < 3; ++part) f.ToggleLineFold(kShownLines + part * (kShownLines + block));
            f.setScrollPosition(f.LineCount()); // kept to the last screenful
        }
        f.show();
        testsupport::runEventsFor(50);
    }
    ~FoldedDocument() { f.Event_Close(); }

    // Starts the highlighter on every line and runs the event loop until
    // nothing is pending and the thread is idle, or `deadlineMs` passed;
    // the seconds it took, -1 at the deadline.
    double settle(int64_t deadlineMs) {
        {
            LinesLock lock(&f);
            h.lines()->MarkAllLinesAsChanged();
        }
        QElapsedTimer t;
        t.start();
        h.Highlight();
        const bool settled = testsupport::runEventsUntil(
            [&] { return !f.HighLighterTaskBusy() && h.modifiedLines()->RangeCount() == 0; }, int(deadlineMs));
        return settled ? double(t.nsecsElapsed()) / 1e9 : -1;
    }

    // The lines the rows of the screen show: the line of each row and, for
    // a folded row, the end line of its block, drawn on the same row.
    std::set<int64_t> shownLines() {
        LinesLock lock(&f);
        const auto table = h.lines();
        const int64_t visibleRows = table->Count() - table->invisibleLines();
        std::set<int64_t> out;
        for (int64_t row = f.ScrollPosition(); row < f.ScrollPosition() + kRows && row < visibleRows; ++row) {
            const int64_t line = table->getNumberOfLinesNeededToView(row);
            out.insert(line);
            if (table->getLine(line)->folded) out.insert(table->nextBlockEndLine(line, false));
        }
        return out;
    }
    std::set<int64_t> highlighterWindow() { return linesOf(h.highlighterWindow()); }

    CodeEditField f;
    CodeEditFieldTestHook h;
};

} // namespace

TEST(FoldedHighlighting, FoldsHidingNearlyAllTheDocumentSettleAboutAsFastAsNoFolds) {
    const std::string text = document();
    double unfolded = 0;
    {
        FoldedDocument d(text, false);
        ASSERT_GT(d.f.LineCount(), 190000);
        // The window of an unfolded screen: its rows and the lines just
        // below them.
        const std::set<int64_t> window = d.highlighterWindow();
        ASSERT_FALSE(window.empty());
        EXPECT_EQ(*window.begin(), 0);
        EXPECT_GE(*window.rbegin(), kRows - 1);
        EXPECT_LE(*window.rbegin(), kRows + 2);
        unfolded = d.settle(600000);
        ASSERT_GT(unfolded, 0) << "the unfolded document did not settle within ten minutes";
    }
    FoldedDocument d(text, true);
    {
        LinesLock lock(&d.f);
        ASSERT_GT(d.h.lines()->invisibleLines(), d.f.LineCount() - 40);
    }
    // The rows show lines from below the first fold to the third fold's
    // start (and the end lines of the folded rows); the window holds those
    // lines and no hidden one.
    const std::set<int64_t> shown = d.shownLines();
    ASSERT_EQ(shown.size(), size_t(kRows + 2));
    EXPECT_GT(*shown.begin(), 4 * kBlockIfs);
    EXPECT_EQ(*shown.rbegin(), d.f.LineCount() - 1);
    EXPECT_EQ(d.highlighterWindow(), shown);

    // Within a generous multiple of the unfolded time, plus a few seconds for
    // a busy machine's pauses: walking the hidden lines as if shown took
    // about a minute for this document in an optimised build.
    const double allowed = 8 * unfolded + 5;
    const double folded = d.settle(int64_t(allowed * 1000) + 1);
    EXPECT_GT(folded, 0) << "still pending after " << allowed << " s (" << d.h.modifiedLines()->Ranges().size()
                         << " ranges); unfolded took " << unfolded << " s";
    RecordProperty("unfolded_s", std::to_string(unfolded));
    RecordProperty("folded_s", std::to_string(folded));
    // The paints during the run kept the window to the shown lines.
    EXPECT_EQ(d.highlighterWindow(), d.shownLines());
}
