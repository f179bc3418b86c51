// One syntax definition used by several highlighters at once: each searches
// with a state of its own, so every one of them colours its lines as it would
// alone. Under ThreadSanitizer these tests catch any search state that the
// users of a definition share.
#include "HighlighterHarness.h"

#include "highlighting/HighlightScanners.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using harness::Editor;

namespace {

// Contexts inside contexts, a block that spans lines and a block inside a
// string (whose end is searched with the string's scanner), keywords looked
// up by word, symbols and placeholders.
const char* kNestedXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<highlightDefinition version="1.4">
  <name>Nested</name>
  <symbols>
    <symbol type="function"><entryRegEx>(?&lt;=\bFunction\s)\s*[A-Za-z_]\w*</entryRegEx></symbol>
  </symbols>
  <placeholders highlightColor="#1E1E1E" backgroundColor="#D6E4FF">&lt;#([^\r\n]*?)#&gt;</placeholders>
  <contexts defaultColor="#111111" caseSensitive="no">
    <highlightContext name="BlockComment" highlightColor="#7F7F7F" italic="true">
      <startRegEx>/\*</startRegEx>
      <endRegEx>\*/</endRegEx>
      <highlightContext name="Note" highlightColor="#FF0000" bold="true">
        <keywords><string>TODO</string></keywords>
      </highlightContext>
    </highlightContext>
    <highlightContext name="String" highlightColor="#A31515">
      <entryRegEx>"[^"\r\n]*"</entryRegEx>
      <highlightContext name="Escape" highlightColor="#00A0A0">
        <entryRegEx>\\.</entryRegEx>
      </highlightContext>
      <highlightContext name="Field" highlightColor="#0000FF">
        <startRegEx>\{</startRegEx>
        <endRegEx>\}</endRegEx>
      </highlightContext>
    </highlightContext>
    <highlightContext name="Comment" highlightColor="#008000">
      <entryRegEx>'[^\r\n]*</entryRegEx>
    </highlightContext>
    <highlightContext name="Keywords" highlightColor="#0000C0" bold="true">
      <keywords><string>Function</string><string>End</string><string>Dim</string><string>As</string></keywords>
    </highlightContext>
    <highlightContext name="Numbers" highlightColor="#800080">
      <regExes><string>\b\d+\b</string></regExes>
    </highlightContext>
  </contexts>
</highlightDefinition>)";

std::shared_ptr<HighlightDefinition> nestedDefinition() {
    auto d = std::make_shared<HighlightDefinition>();
    EXPECT_TRUE(d->LoadFromXml(std::string(kNestedXml)));
    return d;
}

// Two documents of `units` functions, never the same text at the same
// place: blocks of comment over several lines, strings with escapes, fields
// and placeholders, numbers.
std::string documentA(int units) {
    std::string s;
    for (int i = 0; i < units; ++i) {
        const std::string n = std::to_string(i);
        s += "Function f" + n + "(a As Integer) ' note " + n + "\n";
        s += "  Dim s As String = \"say \\\"hi\\\" {field " + n + "} <#ph#>\"\n";
        s += "  /* open TODO " + n + "\n";
        s += "  still todo inside \"no string\"\n";
        s += "  close */ x = " + n + "\n";
        s += "End Function\n";
    }
    return s;
}

std::string documentB(int units) {
    std::string s;
    for (int i = 0; i < units; ++i) {
        const std::string n = std::to_string(i);
        s += "/* " + n + " */ Dim v" + n + " As Double = " + n + " ' \"quoted\"\n";
        s += "\"{" + n + "} and \\t <#label " + n + "#>\" End\n";
        s += "Function g" + n + " /* TODO over\n";
        s += "two lines */ \"tail {x}\"\n";
        s += "  \n";
        s += "end function\n";
    }
    return s;
}

// Every line of the text highlighted in order, on this thread, with a
// definition of its own.
std::vector<std::string> alone(const std::string& text) {
    auto definition = nestedDefinition();
    return harness::freshHighlight(text, *definition, harness::describeWhole);
}

std::vector<std::string> describeEditor(Editor& e) {
    LinesLock lock(&e);
    std::vector<std::string> out;
    for (int64_t i = 0; i < e.lines->Count(); ++i)
        out.push_back(harness::describeWhole(*e.lines->getLine(i)));
    return out;
}

// The runs of one line highlighted with the definition, and its symbols.
std::string highlightOnce(HighlightDefinition& definition, const std::u32string& line,
                          std::shared_ptr<HighlightContext>& open, HighlightScanners* scanners = nullptr) {
    SegmentRunBuilder out;
    open = definition.Highlight(line, out, open, {}, scanners);
    std::string s;
    for (const auto& r : out.runs) {
        const SegmentStyle& style = SegmentStyles::style(r.style);
        s += std::to_string(r.offset) + "+" + std::to_string(r.length) + ":" +
             std::to_string(r.style == SegmentStyles::Placeholder ? -1 : int64_t(style.text.rgb())) + " ";
    }
    s += "| ";
    s += open ? open->Name() : std::string("-");
    s += " |";
    for (const auto& sym : definition.ScanSymbols(line.substr(0, line.size() - 1), {}, scanners)) {
        s += ' ';
        s += std::to_string(sym.Offset);
    }
    return s;
}

std::vector<std::u32string> linesOf(const std::string& text) {
    std::vector<std::u32string> out;
    std::u32string line;
    for (char c : text) {
        line.push_back(char32_t(static_cast<unsigned char>(c)));
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        }
    }
    return out;
}

class SharedDefinition : public ::testing::Test {
protected:
    void SetUp() override { MessageCenter::resetForTests(); }
    void TearDown() override { MessageCenter::resetForTests(); }
};

} // namespace

// Two background highlighters given one definition, each loading its own
// large document three times while the main thread edits the first one's
// caret line (highlighted at once on the main thread while its thread runs).
TEST_F(SharedDefinition, TwoHighlightersColourAsWithADefinitionEach) {
    {
        // The documents reach every part of the definition: the nested
        // contexts, the fields, a block open at a line's end, symbols and
        // placeholders.
        std::string all;
        for (const auto& l : alone(documentA(1) + documentB(1)))
            all += l + "\n";
        for (const uint32_t colour : {0xFF0000u, 0x00A0A0u, 0x0000FFu, 0x7F7F7Fu, 0x800080u})
            ASSERT_NE(all.find(':' + std::to_string(colour)), std::string::npos) << std::hex << colour;
        ASSERT_NE(all.find("| BlockComment |"), std::string::npos);
        ASSERT_NE(all.find("function | placeholders"), std::string::npos);
        ASSERT_NE(all.find("| placeholders "), std::string::npos);
    }
    const auto shared = nestedDefinition();
    Editor first(shared), second(shared);
    const std::string texts[2] = {documentA(3400), documentB(3400)};
    for (int round = 0; round < 3; ++round) {
        first.load(texts[round % 2]);
        second.load(texts[(round + 1) % 2]);
        for (int k = 0; k < 30; ++k) {
            int64_t offset = 0;
            {
                LinesLock lock(&first);
                ASSERT_GT(first.lines->Count(), 20000);
                offset = first.lines->getLine(k * 7)->Offset() + 2;
            }
            first.edit(offset, 0, k % 2 ? "\"{" : "/*");
        }
        ASSERT_TRUE(first.finish(120000));
        ASSERT_TRUE(second.finish(120000));
    }
    EXPECT_EQ(harness::firstDifference(describeEditor(first),
                                       alone(first.buffer->getText(0, first.buffer->Length()))),
              "");
    EXPECT_EQ(harness::firstDifference(describeEditor(second), alone(texts[1])), "");
}

// Callers that pass no state of their own are lent one each: threads
// highlighting at once with one definition find what one thread finds.
TEST_F(SharedDefinition, CallersWithoutAStateOfTheirOwnAreLentOneEach) {
    const auto shared = nestedDefinition();
    const std::vector<std::u32string> documents[2] = {linesOf(documentA(300)), linesOf(documentB(300))};
    std::vector<std::string> expected[2];
    {
        auto own = nestedDefinition();
        for (int d = 0; d < 2; ++d) {
            std::shared_ptr<HighlightContext> open;
            for (const auto& line : documents[d])
                expected[d].push_back(highlightOnce(*own, line, open));
        }
    }
    constexpr int kThreads = 4;
    std::vector<std::string> got[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 3; ++pass) {
                got[t].clear();
                std::shared_ptr<HighlightContext> open;
                for (const auto& line : documents[t % 2])
                    got[t].push_back(highlightOnce(*shared, line, open));
            }
        });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(harness::firstDifference(got[t], expected[t % 2]), "") << "thread " << t;
}

// A state follows the definition it is used with: after the definition's
// contexts or letter case changed, and with another definition, it finds
// what a new state finds.
TEST_F(SharedDefinition, AStateTakesChangedPatternsAndAnotherDefinition) {
    auto definition = nestedDefinition();
    HighlightScanners scanners;
    const std::u32string line = U"Dim x As \"a {b} \\n\" /* TODO */ 12 ' c <#p#>\n";
    // What the state finds, marked when a new state finds otherwise.
    auto same = [&](HighlightDefinition& d) {
        std::shared_ptr<HighlightContext> open, openNew;
        HighlightScanners fresh;
        const std::string withState = highlightOnce(d, line, open, &scanners);
        return withState == highlightOnce(d, line, openNew, &fresh) ? withState : withState + " differs";
    };
    const std::string before = same(*definition);
    for (const char* name : {"String", "Numbers", "Keywords"}) {
        definition->setContextEnabled(name, false);
        const std::string without = same(*definition);
        EXPECT_NE(without, before) << name;
        EXPECT_EQ(without.find("differs"), std::string::npos) << name << ": " << without;
        definition->setContextEnabled(name, true);
        EXPECT_EQ(same(*definition), before) << name;
    }
    definition->setCaseSensitive(true);
    const std::string caseSensitive = same(*definition);
    EXPECT_EQ(caseSensitive.find("differs"), std::string::npos) << caseSensitive;
    definition->setCaseSensitive(false);
    EXPECT_EQ(same(*definition), before);

    // Another definition: no keywords, the string context alone.
    auto other = std::make_shared<HighlightDefinition>();
    auto string = std::make_shared<HighlightContext>(false, true);
    string->setName("Other");
    string->setHighlightColor(Color(0x123456));
    string->setEntryRegEx("\"[^\"]*\"");
    other->addContext(string);
    const std::string inOther = same(*other);
    EXPECT_EQ(inOther.find("differs"), std::string::npos) << inOther;
    EXPECT_NE(inOther.find(std::to_string(0x123456)), std::string::npos) << inOther;
    EXPECT_EQ(same(*definition), before);
}
