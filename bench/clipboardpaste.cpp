// Another program's large copy pasted into the code editor, against opening
// a plug-in that holds the same text, as a person meets both: the main
// window shown on an X server (Qt's xcb platform: run under
// `xvfb-run -a -s "-screen 0 1280x1024x24"` with QT_QPA_PLATFORM=xcb; on
// another platform the row is skipped).
//
// BM_PasteAgainstOpen: the text is 1,000,000 lines of plug-in code of 49
// characters each, every one ended by a line feed (50 MB).
// - The paste: the main window with a new plug-in, its code editor empty
//   and focused; another program (xclip) takes the clipboard with the text
//   (not timed: until the X server names it the owner and the Edit menu
//   offers Paste). Then Ctrl+V is pressed through the X server (xdotool's
//   fake input), and the event loop runs until the editor holds the whole
//   text and has painted with it. paste_s is from the key's arrival in the
//   program to the end of that paint (the time reported); paste_in_s until
//   the text was in.
// - The open: a new main window (not timed), and a plug-in file whose code
//   is the same text opened through the document controller, as File >
//   Open does, until the editor holds the whole text and has painted with
//   it: open_s (open_call_s the open call alone).
// paste_per_open is paste_s / open_s: how much longer a paste of a text
// makes a person wait than opening a document of it.

#include "bench/support/ApplicationMain.h"
#include "bench/support/PluginText.h"
#include "bench/support/ProgramFolders.h"

#include "app/plugInMenuBar.h"
#include "app/pluginController.h"
#include "app/wVovivoZeveviz.h"
#include "editor/CodeEditField.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

constexpr int kLines = 1000000;
constexpr int kLineLength = 49; // characters before the line feed

// Line `n` of the text: a line of a plug-in's function, padded to the
// length with a comment.
std::string lineOf(int n) {
    std::string line = benchsupport::pluginText(1, '\n', n);
    if (line.size() + 2 <= std::size_t(kLineLength)) line += " '";
    line.resize(kLineLength, '-');
    return line;
}

// The text in a file for xclip, and the plug-in file holding it as its
// code; the settings and data folders are temporary while it lives.
class Texts {
public:
    Texts() {
        copied = mFolders.work("copied.txt");
        plugIn = mFolders.work("pasted.csp");
        std::ofstream text(copied, std::ios::binary | std::ios::trunc);
        std::ofstream file(plugIn, std::ios::binary | std::ios::trunc);
        file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pluginRoot>\n  <plugin menuName=\"Pasted\" "
                "neededAPI=\"10\" pluginName=\"Pasted\" pluginVersion=\"1\" description=\"\">";
        for (int n = 0; n < kLines; ++n) {
            const std::string line = lineOf(n) + '\n';
            text << line;
            std::string escaped;
            for (const char c : line) {
                if (c == '&')
                    escaped += "&amp;";
                else if (c == '<')
                    escaped += "&lt;";
                else
                    escaped += c;
            }
            file << escaped;
        }
        file << "</plugin>\n</pluginRoot>\n";
        length = int64_t(kLines) * (kLineLength + 1);
    }
    std::string copied, plugIn;
    int64_t length = 0; // the text's characters, the line breaks included

private:
    benchsupport::ProgramFolders mFolders;
};

// The first paint of the editor at which it held `length` characters,
// noted once the pass of the event loop that made it is over.
class PaintWithText : public QObject {
public:
    PaintWithText(CodeEditField* field, int64_t length) : mField(field), mLength(length) {
        field->installEventFilter(this);
    }
    // Called after each pass of the event loop.
    void note() {
        if (mPainting && !painted) painted = Clock::now();
    }
    std::optional<Clock::time_point> painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && mField->TextLength() == mLength) mPainting = true;
        return false;
    }

private:
    CodeEditField* mField;
    int64_t mLength;
    bool mPainting = false;
};

// The first arrival of Ctrl+V in the program, as the shortcut map or the
// focused control sees it.
class KeyArrival : public QObject {
public:
    KeyArrival() { qApp->installEventFilter(this); }
    ~KeyArrival() override { qApp->removeEventFilter(this); }
    std::optional<Clock::time_point> at;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (!at && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_V && key->modifiers() == Qt::ControlModifier) at = Clock::now();
        }
        return false;
    }
};

// Runs the event loop until `done`, or `seconds` have gone (false).
bool runUntil(const std::function<bool()>& done, int seconds = 120) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The main window shown, active, with a new plug-in, no unsaved change, and
// its code editor empty and focused.
wVovivoZeveviz& shownMainWindow() {
    wVovivoZeveviz& window = wVovivoZeveviz::instance();
    window.show();
    window.raise();
    window.activateWindow();
    runUntil([&] { return window.isActiveWindow(); }, 60);
    pluginController::instance().newPlugin();
    CodeEditField* code = window.taCode();
    code->setText("");
    pluginController::instance().setIsDirty(false);
    code->setFocus(Qt::OtherFocusReason);
    runUntil([&] { return QApplication::focusWidget() == code; }, 60);
    runUntil([&] { return !code->HighLighterTaskBusy(); }, 60);
    return window;
}

void closeMainWindow() {
    pluginController::instance().setIsDirty(false);
    wVovivoZeveviz::instance().close(); // deletes itself on close
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_PasteAgainstOpen(benchmark::State& state) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        state.SkipWithError("needs an X server: QT_QPA_PLATFORM=xcb under xvfb-run");
        return;
    }
    const Texts texts;
    double pasteSeconds = 0, pasteInSeconds = 0, openSeconds = 0, openCallSeconds = 0;
    for (auto _ : state) {
        // The paste.
        wVovivoZeveviz& window = shownMainWindow();
        CodeEditField* code = window.taCode();
        QClipboard* board = QGuiApplication::clipboard();
        board->setText(QStringLiteral("ours")); // so that xclip's taking it is a change
        runUntil([&] { return board->ownsClipboard(); }, 60);
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), QString::fromStdString(texts.copied)});
        QAction* paste = plugInMenuBar::instance().item("EditPaste");
        if (!xclip.waitForStarted(60000) ||
            !runUntil([&] { return !board->ownsClipboard() && paste && paste->isEnabled(); }, 60)) {
            state.SkipWithError("xclip did not take the clipboard, or Paste was not offered");
            break;
        }
        PaintWithText pasted(code, texts.length);
        std::optional<Clock::time_point> in;
        std::optional<Clock::time_point> sent;
        {
            KeyArrival arrival;
            QProcess xdotool;
            sent = Clock::now();
            xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
            const bool done = runUntil([&] {
                pasted.note();
                if (!in && code->TextLength() == texts.length) in = Clock::now();
                return pasted.painted.has_value();
            });
            xdotool.waitForFinished(60000);
            if (!done) {
                state.SkipWithError("the text was not pasted whole and painted");
                break;
            }
            const Clock::time_point from = arrival.at.value_or(*sent);
            pasteSeconds = secondsBetween(from, *pasted.painted);
            pasteInSeconds = secondsBetween(from, *in);
        }
        board->setText(QStringLiteral("ours")); // xclip ends
        if (!xclip.waitForFinished(60000)) xclip.kill();
        closeMainWindow();

        // The open.
        wVovivoZeveviz& next = shownMainWindow();
        CodeEditField* opened = next.taCode();
        PaintWithText shown(opened, texts.length);
        const auto start = Clock::now();
        const bool loaded = pluginController::instance().loadPlugin(texts.plugIn);
        openCallSeconds = secondsBetween(start, Clock::now());
        const bool done = loaded && runUntil([&] {
                              shown.note();
                              return shown.painted.has_value();
                          });
        if (!done) {
            state.SkipWithError("the plug-in did not open whole and paint");
            break;
        }
        openSeconds = secondsBetween(start, *shown.painted);
        closeMainWindow();
        state.SetIterationTime(pasteSeconds);
    }
    state.counters["paste_s"] = pasteSeconds;
    state.counters["paste_in_s"] = pasteInSeconds;
    state.counters["open_s"] = openSeconds;
    state.counters["open_call_s"] = openCallSeconds;
    state.counters["paste_per_open"] = openSeconds > 0 ? pasteSeconds / openSeconds : 0;
    state.SetLabel("50 MB, 1,000,000 lines");
}
BENCHMARK(BM_PasteAgainstOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }
