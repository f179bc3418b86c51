#include "HighlighterHarness.h"

#include "highlighting/LinePrefetch.h"
#include "textmodel/SegmentRuns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <tuple>

namespace {

// A unit of code with what a result the highlighter takes from a helper
// may and may not hold: symbols (a function), a placeholder (never
// taken), strings, comments, numbers and a blank line.
const char* kUnit = "Function f%(a As Integer) As String\n"
                    "  Dim s As String = \"x\" + Str(12.5) ' note\n"
                    "  s = <#value#>\n"
                    "\n"
                    "  Return s // done\n"
                    "End Function\n";

std::string units(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string u = kUnit;
        u.replace(u.find('%'), 1, std::to_string(i % 7));
        text += u;
    }
    return text;
}

struct Reference {
    std::vector<SegmentRunBuilder::Run> runs;
    std::vector<DocumentSymbol> symbols;
    bool incomingNone = true;
};

// Every line highlighted on its own, top to bottom, the context carried.
std::vector<Reference> reference(HighlightDefinition& definition, const GapBuffer& buffer, const LineManager& lines) {
    std::vector<Reference> out;
    std::shared_ptr<HighlightContext> open;
    TextLine::Highlighting h;
    for (int64_t i = 0; i < lines.Count(); ++i) {
        Reference r;
        r.incomingNone = !open;
        TextLine::Compute(&definition, buffer, lines.lineStart(i), lines.lineLength(i), open, Color(0x000000), h);
        r.runs = h.pieces.runs;
        // Pieces of length 0 are no segments: a packed image leaves them out.
        std::erase_if(r.runs, [](const SegmentRunBuilder::Run& run) { return run.length == 0; });
        r.symbols = h.symbols;
        open = h.context;
        out.push_back(std::move(r));
    }
    return out;
}

void expectSame(const TextLine::Highlighting& taken, const Reference& ref, int64_t line) {
    std::vector<SegmentRunBuilder::Run> runs = taken.pieces.runs;
    if (runs.empty() && !taken.image.empty()) SegmentRuns::readImage(taken.image, runs);
    ASSERT_EQ(runs.size(), ref.runs.size()) << "line " << line;
    for (size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].offset, ref.runs[k].offset) << "line " << line;
        EXPECT_EQ(runs[k].length, ref.runs[k].length) << "line " << line;
        EXPECT_EQ(runs[k].style, ref.runs[k].style) << "line " << line;
    }
    ASSERT_EQ(taken.symbols.size(), ref.symbols.size()) << "line " << line;
    for (size_t k = 0; k < ref.symbols.size(); ++k) {
        EXPECT_EQ(taken.symbols[k].Name, ref.symbols[k].Name) << "line " << line;
        EXPECT_EQ(taken.symbols[k].Offset, ref.symbols[k].Offset) << "line " << line;
        EXPECT_EQ(taken.symbols[k].Type, ref.symbols[k].Type) << "line " << line;
    }
    EXPECT_FALSE(taken.context) << "line " << line;
}

// Waits (boundedly) until the helpers have highlighted `lines` lines.
bool waitForHelpers(const LinePrefetch& prefetch, int64_t lines) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (prefetch.linesMade() < lines) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

// What a helper made for a line is what the line's own highlighting gives;
// a line with a placeholder, one longer than a helper takes and the lines
// after it in its chunk are left to the highlighter. More lines than the
// ring holds: it is read on as the highlighter moves on.
TEST(LinePrefetchTest, ResultsAreThoseOfEachLineHighlightedOnItsOwn) {
    auto definition = harness::vormling();
    std::string text = units(1500);
    const std::string longLine = "  x = \"" + std::string(LinePrefetch::kLongestLine, 'y') + "\"\n";
    text.insert(text.find("Function f3") + 0, longLine);
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(text);
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    ASSERT_GT(lines.Count(), LinePrefetch::kRing);
    const auto ref = reference(*definition, *buffer, lines);

    LinePrefetch prefetch(2);
    prefetch.newRun();
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    int64_t taken = 0, placeholdersTaken = 0, longTaken = 0;
    for (int64_t i = 0; i < lines.Count(); ++i) {
        // The helpers are ahead of the lines taken.
        if (i % LinePrefetch::kChunk == 0) {
            ASSERT_TRUE(waitForHelpers(prefetch, std::min<int64_t>(i + 256, lines.Count() - 64)));
        }
        ASSERT_TRUE(prefetch.reach(i)) << "line " << i;
        TextLine::Highlighting* r = prefetch.take(i);
        if (!r) continue;
        ++taken;
        const std::string lineText = buffer->getText(lines.lineStart(i), lines.lineLength(i));
        if (lineText.find("<#") != std::string::npos) ++placeholdersTaken;
        if (lineText.size() > size_t(LinePrefetch::kLongestLine)) ++longTaken;
        expectSame(*r, ref[size_t(i)], i);
    }
    prefetch.close();
    EXPECT_EQ(placeholdersTaken, 0);
    EXPECT_EQ(longTaken, 0);
    // Most lines (a helper slowed down on a busy machine leaves the rest of
    // its chunk to the highlighter).
    EXPECT_GT(taken, lines.Count() / 2);
}

// A block comment that spans lines: a helper starts each chunk from no
// context, so inside a comment it guesses wrong; a line is taken only where
// it and its helper both came in from no context, and then it is right.
TEST(LinePrefetchTest, LinesAfterAGuessedWrongContextAreStillRight) {
    auto definition = harness::blockCommentDefinition();
    std::mt19937 rng(77);
    std::string text;
    for (int i = 0; i < 6000; ++i) {
        switch (rng() % 9) {
        case 0: text += "/* open " + std::to_string(i) + "\n"; break;
        case 1: text += "  closed */ Function g" + std::to_string(i) + "\n"; break;
        case 2: text += "For x ' note\n"; break;
        default: text += "  word " + std::to_string(i) + " Next\n"; break;
        }
    }
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(text);
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    const auto ref = reference(*definition, *buffer, lines);

    LinePrefetch prefetch(3);
    prefetch.newRun();
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    ASSERT_TRUE(waitForHelpers(prefetch, lines.Count()));
    int64_t taken = 0;
    for (int64_t i = 0; i < lines.Count(); ++i) {
        ASSERT_TRUE(prefetch.reach(i));
        if (!ref[size_t(i)].incomingNone) continue; // the highlighter asks only for these
        if (TextLine::Highlighting* r = prefetch.take(i)) {
            ++taken;
            expectSame(*r, ref[size_t(i)], i);
        }
    }
    EXPECT_GT(taken, lines.Count() / 3);
}

// A window closed when the highlighter lets the lock go goes on after it
// when the text did not change, and starts again when it did.
TEST(LinePrefetchTest, AWindowGoesOnOnlyOverTheSameText) {
    auto definition = harness::vormling();
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(units(400));
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    LinePrefetch prefetch(2);
    prefetch.newRun();
    // Every line made (a helper slowed down in the chunk of line 101 would
    // otherwise leave the line to the highlighter at the close).
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    ASSERT_TRUE(waitForHelpers(prefetch, lines.Count()));
    ASSERT_TRUE(prefetch.reach(100));
    prefetch.close();
    const int64_t made = prefetch.linesMade();
    prefetch.open(*buffer, *definition, lines, 101, lines.Count() - 101);
    EXPECT_NE(prefetch.take(101), nullptr); // "End Function", made before the close
    prefetch.close();

    // An edit above: the places read before no longer hold.
    buffer->replace(0, 0, "' new\n");
    lines.replace(0, 0, std::string_view("' new\n"), true);
    const auto ref = reference(*definition, *buffer, lines);
    prefetch.open(*buffer, *definition, lines, 102, lines.Count() - 102);
    ASSERT_TRUE(waitForHelpers(prefetch, made + lines.Count() - 102));
    int64_t taken = 0;
    for (int64_t i = 102; i < 140; ++i) {
        ASSERT_TRUE(prefetch.reach(i));
        if (TextLine::Highlighting* r = prefetch.take(i)) {
            ++taken;
            expectSame(*r, ref[size_t(i)], i);
        }
    }
    prefetch.close();
    EXPECT_GT(taken, 0);
}

// From run to run the helpers highlight with the definition the run has:
// one that reads as before (another object) and one that changed, whose
// copy they make again.
TEST(LinePrefetchTest, TheHelpersFollowTheDefinitionFromRunToRun) {
    std::string text;
    for (int i = 0; i < 600; ++i) text += "/* c */ Function f" + std::to_string(i % 5) + " ' x\n";
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(text);
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    LinePrefetch prefetch(2);
    const std::shared_ptr<HighlightDefinition> definitions[] = {harness::vormling(), harness::vormling(),
                                                                harness::blockCommentDefinition(),
                                                                harness::vormling()};
    for (size_t run = 0; run < std::size(definitions); ++run) {
        HighlightDefinition& definition = *definitions[run];
        const auto ref = reference(definition, *buffer, lines);
        const int64_t before = prefetch.linesMade();
        prefetch.newRun();
        prefetch.open(*buffer, definition, lines, 0, lines.Count());
        ASSERT_TRUE(waitForHelpers(prefetch, before + lines.Count()));
        int64_t taken = 0;
        for (int64_t i = 0; i < lines.Count(); ++i) {
            ASSERT_TRUE(prefetch.reach(i));
            if (TextLine::Highlighting* r = prefetch.take(i)) {
                ++taken;
                expectSame(*r, ref[size_t(i)], i);
            }
        }
        prefetch.forget();
        EXPECT_GT(taken, 0) << "run " << run;
    }
    // The two definitions colour the lines apart.
    const auto a = reference(*definitions[0], *buffer, lines), b = reference(*definitions[2], *buffer, lines);
    const auto key = [](const Reference& r) {
        std::vector<std::tuple<int64_t, int64_t, int>> k;
        for (const auto& run : r.runs) k.emplace_back(run.offset, run.length, int(run.style));
        return k;
    };
    EXPECT_NE(key(a[0]), key(b[0]));
}

// Through the background highlighter: a document long enough for the
// helpers ends as when each line is highlighted on its own, with block
// comments, placeholders, symbols and lines too long for a helper; and so
// does one edited while its run goes on.
TEST(LinePrefetchTest, ALongRunWithHelpersEndsAsEachLineOnItsOwn) {
    MessageCenter::resetForTests();
    struct Case {
        std::shared_ptr<HighlightDefinition> (*definition)();
        std::string text;
    };
    std::string withComments;
    for (int i = 0; i < 8000; ++i) {
        withComments += i % 97 == 0 ? "/* open\n" : i % 97 == 5 ? "close */ For\n" : "Function f" + std::to_string(i % 13) + " ' x\n";
        if (i % 1000 == 7) withComments += "  " + std::string(LinePrefetch::kLongestLine + 10, 'z') + "\n";
    }
    const Case cases[] = {{harness::vormling, units(3000)}, {harness::blockCommentDefinition, withComments}};
    for (const Case& c : cases) {
        harness::Editor e(c.definition());
        e.setVisible(0, 30);
        e.load(c.text);
        ASSERT_TRUE(e.finish(120000));
        EXPECT_EQ(harness::joinLines(harness::describeAll(e)),
                  harness::joinLines(harness::freshHighlight(c.text, *c.definition())));
    }
    std::mt19937 rng(5150);
    harness::Editor e(harness::blockCommentDefinition());
    e.setVisible(0, 30);
    e.load(withComments);
    const char* pieces[] = {"/*", "*/", "\n", "x", "Function g\n", "'"};
    for (int step = 0; step < 60; ++step) {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
        const int64_t offset = int64_t(rng() % uint64_t(e.buffer->Length() + 1));
        e.edit(offset, 0, pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))]);
    }
    ASSERT_TRUE(e.finish(120000));
    const std::string finalText = e.buffer->getText(0, e.buffer->Length());
    EXPECT_EQ(harness::joinLines(harness::describeAll(e)),
              harness::joinLines(harness::freshHighlight(finalText, *harness::blockCommentDefinition())));
    MessageCenter::resetForTests();
}
