#pragma once

// A stand-in for the editor around a background highlighter: it owns the gap
// buffer, the line table and the pending-line set, records every changed
// range the line table announces (with the caret-line rule), answers the
// highlighter's questions about the view and logs its bus messages.

#include "highlighting/HighlightDefinition.h"
#include "highlighting/LineHighlighter.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/LinesLock.h"
#include "textmodel/LinesOwner.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/ModifiedLineRangeManager.h"
#include "textmodel/TextLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Qt last: its keyword macros would clash with names above.
#include "support/TestSupport.h"

namespace harness {

// A small definition with a context that spans lines.
inline const char* kBlockCommentXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<highlightDefinition version="1.4">
  <name>Test</name>
  <blockStartMarker indent="1">^\s*Function\b</blockStartMarker>
  <blockEndMarker>^\s*End\s+Function\b</blockEndMarker>
  <blockStartMarker indent="1">^\s*For\b</blockStartMarker>
  <blockEndMarker>^\s*Next\b</blockEndMarker>
  <symbols>
    <symbol type="function"><entryRegEx>(?&lt;=\bFunction\s)\s*[A-Za-z_]\w*</entryRegEx></symbol>
  </symbols>
  <contexts defaultColor="#111111" caseSensitive="no">
    <highlightContext name="BlockComment" highlightColor="#7F7F7F" italic="true">
      <startRegEx>/\*</startRegEx>
      <endRegEx>\*/</endRegEx>
    </highlightContext>
    <highlightContext name="Comment" highlightColor="#008000">
      <entryRegEx>'[^\r\n]*</entryRegEx>
    </highlightContext>
    <highlightContext name="Keywords" highlightColor="#0000C0" bold="true">
      <keywords><string>Function</string><string>End</string><string>For</string><string>Next</string></keywords>
    </highlightContext>
  </contexts>
</highlightDefinition>)";

inline std::shared_ptr<HighlightDefinition> blockCommentDefinition() {
    auto d = std::make_shared<HighlightDefinition>();
    EXPECT_TRUE(d->LoadFromXml(std::string(kBlockCommentXml)));
    return d;
}

inline std::shared_ptr<HighlightDefinition> vormling() {
    auto d = std::make_shared<HighlightDefinition>();
    EXPECT_TRUE(d->LoadFromXml(std::filesystem::path(std::string(CPC_TEST_RESOURCES) + "/Vormling.txt")));
    return d;
}

class Editor : public LinesOwner, public LineHighlighterOwner {
public:
    explicit Editor(std::shared_ptr<HighlightDefinition> definition) {
        lines = std::make_shared<LineManager>(buffer, 4);
        MessageCenter::registerForMessage(this, lines.get());
        link = std::make_shared<LineHighlighterOwnerLink>(this);
        highlighter = LineHighlighter::create(link, std::move(definition), modified, buffer, lines);
        MessageCenter::registerForMessage(this, highlighter.get());
        mainThread = std::this_thread::get_id();
    }
    ~Editor() override {
        link->reset();
        highlighter->Shutdown();
        MessageCenter::unregisterReceiver(this);
    }

    std::shared_ptr<LineManager> private_lines() override { return lines; }

    // ---- the view, as the highlighter reads it ----
    DataRange VisibleLineRange() override {
        std::lock_guard<std::mutex> lock(m);
        return visible;
    }
    std::vector<DataRange> ShownLineRuns() override {
        std::lock_guard<std::mutex> lock(m);
        return shown;
    }
    int64_t MaxVisibleLines() override { return maxVisible.load(); }
    bool EnableLineFoldings() override { return folding.load(); }
    void InvalidateLine(int64_t index) override {
        std::lock_guard<std::mutex> lock(m);
        invalidated.push_back(index);
    }
    void Redraw(bool) override { ++redraws; }

    void setVisible(int64_t first, int64_t length) {
        std::lock_guard<std::mutex> lock(m);
        visible = DataRange(first, length);
    }
    // The lines a folded view shows, in runs (none: every visible line).
    void setShown(std::vector<DataRange> runs) {
        std::lock_guard<std::mutex> lock(m);
        shown = std::move(runs);
    }

    // ---- the bus ----
    void receiveMessage(const std::shared_ptr<Message>& msg) override {
        const int64_t kind = msg->Info(1).toInteger();
        if (msg->Sender() == lines.get()) {
            if (kind != MsgLineChangedRange) return;
            const int64_t first = msg->Info(2).toInteger(), count = msg->Info(3).toInteger();
            // The caret line is highlighted once the line table is whole
            // again, before the edit returns.
            if (first == caretLine && highlighter->Busy()) caretLineToHighlight = first;
            // Pending lines move with their lines.
            const int64_t lineCount = lines->Count();
            modified->ShiftLines(first + count - (lineCount - knownLineCount), lineCount - knownLineCount);
            knownLineCount = lineCount;
            modified->AddRange(first, count);
            return;
        }
        if (msg->Sender() != highlighter.get()) return;
        std::lock_guard<std::mutex> lock(m);
        if (kind == MsgHighlightingDone) {
            ++done;
            log.push_back("done");
            return;
        }
        if (std::this_thread::get_id() == mainThread) ++onMainThread;
        log.push_back(kind == MsgLineHighlighted ? "line " + std::to_string(msg->Info(2).toInteger())
                                                 : "screen");
    }

    std::vector<std::string> takeLog() {
        std::lock_guard<std::mutex> lock(m);
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    int64_t doneCount() {
        std::lock_guard<std::mutex> lock(m);
        return done;
    }

    // ---- text, as the editor's text setter and edit core change it ----
    void load(const std::string& text) {
        highlighter->Stop();
        {
            LinesLock lock(this);
            modified->Clear();
            buffer->setText(text);
            lines->setText(buffer->Length());
        }
        highlighter->Run();
    }
    // Replaces characters with the caret on the changed line.
    void edit(int64_t offset, int64_t length, const std::string& text) {
        {
            LinesLock lock(this);
            caretLine = lines->getLineNumberForOffset(offset, 0);
            buffer->replace(offset, length, text);
            lines->replace(offset, length, text, true);
            caretLine = -2;
            if (caretLineToHighlight >= 0) highlighter->HighlightLine(caretLineToHighlight);
            caretLineToHighlight = -1;
        }
        highlighter->Run();
    }

    // Waits for the end of the run, then delivers the queued messages: the
    // run's end report is queued after everything else it sent, and comes
    // on a pass of the event loop of its own, however long the machine
    // takes to give the loop its passes.
    bool finish(int timeoutMs = 60000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (highlighter->Busy()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!testsupport::runEventsUntil(
                [&] { return !MessageCenter::isMessageInQueue(highlighter.get(), 1, InfoValue(MsgHighlightingDone)); },
                timeoutMs))
            return false;
        testsupport::runEventsFor(30);
        return true;
    }
    bool waitIdle(int timeoutMs = 60000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (highlighter->Busy()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    std::shared_ptr<GapBuffer> buffer = std::make_shared<GapBuffer>();
    std::shared_ptr<LineManager> lines;
    std::shared_ptr<ModifiedLineRangeManager> modified = std::make_shared<ModifiedLineRangeManager>();
    std::shared_ptr<LineHighlighterOwnerLink> link;
    std::shared_ptr<LineHighlighter> highlighter;

    std::atomic<int64_t> maxVisible{40};
    std::atomic<bool> folding{false};
    std::atomic<int64_t> redraws{0};
    int64_t caretLine = -2; // main thread only
    int64_t caretLineToHighlight = -1;
    int64_t knownLineCount = 0;
    std::thread::id mainThread;
    int64_t onMainThread = 0; // kinds 1 and 2 received on the main thread
    std::vector<int64_t> invalidated;

private:
    std::mutex m;
    DataRange visible{0, -1};
    std::vector<DataRange> shown;
    std::vector<std::string> log;
    int64_t done = 0;
};

// What a line looks like after highlighting: its segments and the name of
// the context it ends in.
inline std::string describeLine(const TextLine& line) {
    std::string s;
    for (const auto& w : line.words()) {
        s += std::to_string(w->Offset()) + "+" + std::to_string(w->Length()) + ":" + std::to_string(w->Type) +
             ":" + std::to_string(w->TextColor.rgb()) + (w->Bold ? "b" : "") + (w->Italic ? "i" : "") + " ";
    }
    auto c = line.Context();
    s += "| " + (c ? c->Name() : std::string("-"));
    return s;
}

// describeLine, then the symbols and placeholders the line holds.
inline std::string describeWhole(const TextLine& line) {
    std::string s = describeLine(line) + " | symbols";
    if (const auto* symbols = line.LineSymbols())
        for (const auto& sym : *symbols) {
            s += ' ';
            s += std::to_string(sym.Offset);
            s += sym.Type;
        }
    s += " | placeholders";
    for (const auto& p : line.placeholders()) {
        s += ' ';
        s += std::to_string(p->Offset());
        s += '+';
        s += std::to_string(p->Length());
    }
    return s;
}

// The first line that differs between two descriptions, "" when none does.
inline std::string firstDifference(const std::vector<std::string>& got,
                                   const std::vector<std::string>& expected) {
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " lines instead of " + std::to_string(expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return "line " + std::to_string(i) + ": " + got[i] + "\ninstead of " + expected[i];
    return "";
}

// Every line of a fresh load of the text, highlighted top to bottom, as
// `describe` tells it.
inline std::vector<std::string> freshHighlight(const std::string& text, HighlightDefinition& definition,
                                               std::string (*describe)(const TextLine&) = describeLine) {
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(text);
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    std::vector<std::string> out;
    std::shared_ptr<HighlightContext> open;
    for (int64_t i = 0; i < lines.Count(); ++i) {
        auto line = lines.getLine(i);
        open = line->Highlight(&definition, *buffer, open, Color(0x000000));
        out.push_back(describe(*line));
    }
    return out;
}

inline std::vector<std::string> describeAll(Editor& editor) {
    LinesLock lock(&editor);
    std::vector<std::string> out;
    for (int64_t i = 0; i < editor.lines->Count(); ++i)
        out.push_back(describeLine(*editor.lines->getLine(i)));
    return out;
}

inline std::string joinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) s += "\n";
        s += lines[i];
    }
    return s;
}

} // namespace harness
