// Large documents through the editor control, as a person meets them:
//
// BM_HighlightWholeDocument: a 1,000,000-line plug-in loaded into a shown
// 800 x 600 editor with the shipped syntax definition, from the load call
// until the background highlighter is idle and its paints are done (the
// event loop runs meanwhile, as in the application). lines/s over that time.
// BM_HighlightWholeDocumentOnOneCpu: the same with every thread of the
// process confined to one CPU (the one the row starts on; the masks are put
// back after it), as under `taskset -c N`: the highlighter's helpers have no
// CPU of their own there. helpers is how many the highlighter would start
// under that mask.
//
// BM_PasteGiantLine: one 10 MB line (code, no line break) pasted into an
// empty shown editor with the shipped definition: Paste, then the event loop
// until the highlighter is idle and the screen is painted (the time
// reported). paste_s is the Paste call alone, shown_s until the first paint
// after it ended. peak_MB is the process's peak resident memory during that
// time above its resident memory before it (the clipboard text already
// held); text_MB the pasted text.
//
// BM_PasteGiantLineFirstKey: after that paste (not timed, the highlighter
// idle), the first character typed, as a key event sent to the editor, until
// the first paint of the editor after it was sent has ended (the time
// reported); idle_s until the highlighter is idle and its paints are done.
//
// BM_OpenPluginWithGiantLine: a plug-in file whose code is one 100 MB line
// opened through the document controller into the main window: the open
// call (file read, XML, the editor's load), then the event loop until the
// highlighter is idle and the window is painted (the time reported). open_s
// is the open call alone, shown_s until the first paint of the editor after
// it ended; peak_MB as above (start_MB the resident memory before), file_MB
// the file.
//
// BM_GiantLineEnd and BM_GiantLineKeyAtEnd: after that open (arguments: 0 a
// line of code, 1 a line of one repeated character), the caret at the
// line's start: End, and a character typed at the line's end (after an
// End of its own), each as a key event sent to the editor, until the first
// paint of the editor after it was sent has ended (the time reported, as a
// person sees the key);
// idle_s until the highlighter is idle and its paints are done. The two
// rows of one kind share one open (not timed).
//
// BM_PluginGiantLineFirstKey and BM_PluginGiantLineKey: the main window
// with a new plug-in (its template code), the caret inside its function
// after the tab, and a 10 MB line of code pasted there (the editor's Paste
// from the clipboard, not timed). FirstKey: the first character typed as
// soon as the paste has shown (its first paint done, the highlighter and
// the longest line's measure still to come), as a person types on. Key
// (arguments: 0 the caret at the line's start after its tab, 1 in its
// middle, 2 at its end): characters typed there, one per iteration, the
// caret put back in place before each (not timed). A key is sent as key
// events to the editor, and timed until the first paint of the editor after
// it was sent has ended (the time reported; worst_s the slowest key);
// main_cpu_s is the main thread's processor time from the key until that
// paint has ended (the slowest key), idle_s the time until the editor is
// idle (highlighted, the longest line's width measured) and its paints are
// done. The key rows share one paste, after which the event loop runs until
// the editor is idle (not timed).
//
// BM_PluginGiantLineBurst: the same paste (shared with the key rows when
// they ran, else made and settled first), the editor idle, then a person
// typing without pause (arguments: 0 at the line's start after its tab, 1 in
// its middle, 2 at its end): a character every 150 to 250 ms (drawn from a
// fixed seed) for 10 s, each as key events posted to the main window (its
// platform window routes them to the focused editor, as it does a person's
// keys), then one second without keys. The time reported is the longest
// pass of the main thread's event loop over those 11 s: the longest time
// the thread took over one event the loop delivered (a key, a paint, a
// timer, a call posted from the highlighter, with whatever it sends on), as
// long as a key that came meanwhile waited; 16 ms is one frame. burst_ms
// and after_ms split it into the keys' 10 s and the second after; over_16ms
// counts the events that took longer than a frame; busy_ms is the most
// processor time the main thread used for one event (an event that took
// longer waited: for the lines lock, the X server, or a processor on a busy
// machine); keys the keys that landed. Then the event loop runs until the
// editor is idle (idle_s after the last key), and range_right is 1 when the
// longest line's width the editor last reported equals what a hidden editor
// given the same text, font and tab width measures once it is idle.
//
// BM_OpenPluginWithGiantDescription: a plug-in whose Description is one
// word of N KiB (the argument) opened through the document controller into
// the main window, until the window is painted and the editor idle (the
// time reported); open_s the open call alone, shown_s until the first paint
// of the Description box after it ended. A word longer than the longest
// paragraph the box takes (all but the 8 KiB row) is refused: the row then
// times the refusal (refused=1), which leaves the window as it was.
//
// BM_OpenPluginWithLongestDescription and BM_DescriptionKey (at the end of
// this file): Descriptions at the limits the box sets, opened, and keys
// typed into them. On Qt's offscreen platform (the benchmarks' default) the
// box lays out and paints for less than in a window on a display server:
// run these rows under one (Xvfb with a window manager,
// QT_QPA_PLATFORM=xcb) for the figures a person meets.
//
// Peak memory is read from VmHWM after resetting it through
// /proc/self/clear_refs; each row runs once per process run, in a fresh
// window, so the figures are those of a cold first time.
#include "bench/support/ApplicationMain.h"
#include "bench/support/ShownField.h"
#include "bench/support/PaintWatch.h"
#include "bench/support/PluginText.h"
#include "bench/support/ProgramFolders.h"
#include "app/DescriptionBox.h"
#include "app/pluginController.h"
#include "app/wVovivoZeveviz.h"
#include "editor/CodeEditField.h"
#include "highlighting/HighlightDefinition.h"
#include "highlighting/LinePrefetch.h"
#include "platform/Clipboard.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QThread>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <time.h>
#include <sys/types.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double statusMiB(const char* field) {
    std::ifstream st("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(st, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
    return 0;
}

// Sets the peak resident size back to the current one.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::shared_ptr<HighlightDefinition> scriptDefinition() {
    auto d = std::make_shared<HighlightDefinition>();
    if (!d->LoadFromXml(std::filesystem::path(__FILE__).parent_path().parent_path() / "resources" / "Vormling.txt"))
        std::abort();
    return d;
}

// Plug-in code, lines ended by LF.
std::string pluginText(int64_t count) { return benchsupport::pluginText(count, '\n'); }

// One line of code of about `bytes` bytes: statements one after another
// (calls, strings, numbers, operators), no line break, nothing XML escapes.
std::string giantLine(size_t bytes) {
    static const char* const statements[] = {
        "result = helper.count(%, \"x\") + total ", "Dim value As Integer = % ",
        "If value > % Then value = value - 1 ",     "name = name + \"item %\" ",
    };
    std::string t;
    t.reserve(bytes + 64);
    for (int64_t k = 0; t.size() < bytes; ++k) {
        std::string s = statements[k % 4];
        s.replace(s.find('%'), 1, std::to_string(k % 10000));
        t += s;
    }
    t.resize(bytes);
    return t;
}

class Field : public CodeEditField {
public:
    Field() {
        setUpShownField(*this, 12);
        setEnableLineFoldings(false);
    }
};

using benchsupport::PaintWatch;

// Runs the event loop until the editor's highlighter is idle, then once more
// for the paint it asked for. `shown` (when given) gets the seconds from
// `start` to the end of the first paint.
void settle(CodeEditField& field, PaintWatch* watch = nullptr, Clock::time_point start = {}, double* shown = nullptr) {
    auto note = [&] {
        if (watch && shown && *shown < 0 && watch->painted) *shown = secondsSince(start);
    };
    do {
        QCoreApplication::processEvents();
        note();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (field.HighLighterTaskBusy());
    QCoreApplication::processEvents();
    note();
}

void sendKey(QWidget& w, Qt::Key key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&w, &release);
}

// Sends the key and runs the event loop until the editor is idle; the
// seconds until the first paint after the key's own work are the row's.
void timeKey(benchmark::State& state, CodeEditField& field, Qt::Key key, const QString& text = {}) {
    PaintWatch watch(&field);
    double shown = -1;
    const auto start = Clock::now();
    // (Armed first: a paint inside the key's own work counts.)
    watch.arm();
    sendKey(field, key, text);
    settle(field, &watch, start, &shown);
    state.SetIterationTime(shown >= 0 ? shown : secondsSince(start));
    state.counters["idle_s"] = secondsSince(start);
}

// Every thread of the process confined to one CPU for the scope: the one
// this thread runs on. At the end each thread gets its mask back, and one
// started meanwhile the mask this thread had.
class ProcessOnOneCpu {
public:
    ProcessOnOneCpu() {
        sched_getaffinity(0, sizeof(mBefore), &mBefore);
        int cpu = sched_getcpu();
        for (int c = 0; cpu < 0 && c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &mBefore)) cpu = c;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        for (const pid_t thread : threads()) {
            cpu_set_t mask;
            if (sched_getaffinity(thread, sizeof(mask), &mask) == 0) mMasks[thread] = mask;
            sched_setaffinity(thread, sizeof(one), &one);
        }
    }
    ~ProcessOnOneCpu() {
        for (const pid_t thread : threads()) {
            const auto kept = mMasks.find(thread);
            const cpu_set_t& mask = kept != mMasks.end() ? kept->second : mBefore;
            sched_setaffinity(thread, sizeof(mask), &mask);
        }
    }
    ProcessOnOneCpu(const ProcessOnOneCpu&) = delete;
    ProcessOnOneCpu& operator=(const ProcessOnOneCpu&) = delete;

private:
    static std::vector<pid_t> threads() {
        std::vector<pid_t> out;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
            out.push_back(pid_t(std::atoi(entry.path().filename().c_str())));
        return out;
    }
    cpu_set_t mBefore{};
    std::map<pid_t, cpu_set_t> mMasks;
};

void highlightWholeDocument(benchmark::State& state) {
    const std::string text = pluginText(1000000);
    int64_t count = 0;
    for (auto _ : state) {
        Field field;
        field.setSyntaxDefinition(scriptDefinition());
        field.show();
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        field.setText(text);
        settle(field);
        state.SetIterationTime(secondsSince(start));
        count = field.LineCount();
    }
    state.counters["lines/s"] = benchmark::Counter(double(count) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_HighlightWholeDocument(benchmark::State& state) { highlightWholeDocument(state); }
BENCHMARK(BM_HighlightWholeDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HighlightWholeDocumentOnOneCpu(benchmark::State& state) {
    ProcessOnOneCpu confined;
    state.counters["helpers"] = LinePrefetch::helperCount();
    highlightWholeDocument(state);
}
BENCHMARK(BM_HighlightWholeDocumentOnOneCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

class TextClipboard : public Clipboard {
public:
    explicit TextClipboard(std::string t) : mText(std::move(t)) {}
    bool hasText() override { return true; }
    std::string text() override { return mText; }
    void setText(const std::string& t) override { mText = t; }

private:
    std::string mText;
};

// The field shown with the script's definition and focused, as a person
// pastes into it.
void showFocused(Field& field) {
    field.setSyntaxDefinition(scriptDefinition());
    field.show();
    field.setFocus();
    QCoreApplication::processEvents();
}

void BM_PasteGiantLine(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) << 20;
    auto board = std::make_shared<TextClipboard>(giantLine(bytes));
    setClipboard(board);
    double peak = 0, pasteSeconds = 0, shownSeconds = -1;
    for (auto _ : state) {
        Field field;
        showFocused(field);
        settle(field);
        const double before = statusMiB("VmRSS");
        PaintWatch watch(&field);
        resetPeak();
        const auto start = Clock::now();
        field.Paste();
        pasteSeconds = secondsSince(start);
        watch.arm();
        settle(field, &watch, start, &shownSeconds);
        state.SetIterationTime(secondsSince(start));
        peak = statusMiB("VmHWM") - before;
        if (field.TextLength() != int64_t(bytes)) state.SkipWithError("the paste did not arrive whole");
    }
    setClipboard(nullptr);
    state.counters["paste_s"] = pasteSeconds;
    state.counters["shown_s"] = shownSeconds;
    state.counters["peak_MB"] = peak * 1.048576;
    state.counters["text_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_PasteGiantLine)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PasteGiantLineFirstKey(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) << 20;
    auto board = std::make_shared<TextClipboard>(giantLine(bytes));
    setClipboard(board);
    for (auto _ : state) {
        Field field;
        showFocused(field);
        field.Paste();
        settle(field);
        timeKey(state, field, Qt::Key_X, "x");
        if (field.TextLength() != int64_t(bytes) + 1 || field.CaretPos() != int64_t(bytes) + 1)
            state.SkipWithError("the key did not land after the paste");
    }
    setClipboard(nullptr);
    state.counters["text_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_PasteGiantLineFirstKey)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A plug-in file whose code is one line of about `bytes` bytes: code, or
// (repeated) one character over and over. The settings and data folders
// are temporary while it lives.
class GiantPluginFile {
public:
    GiantPluginFile(size_t bytes, bool repeated)
        : GiantPluginFile(repeated ? std::string(bytes, 'a') : giantLine(bytes), std::string()) {}
    // A plug-in file with this code and description (neither XML-escaped).
    GiantPluginFile(const std::string& code, const std::string& description) {
        path = mFolders.work("giant.csp");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pluginRoot>\n  <plugin menuName=\"Giant\" "
               "neededAPI=\"10\" pluginName=\"Giant\" pluginVersion=\"1\" description=\""
            << description << "\">" << code << "</plugin>\n</pluginRoot>\n";
    }
    std::string path;

private:
    benchsupport::ProgramFolders mFolders;
};

void closeMainWindow() {
    pluginController::instance().setIsDirty(false);
    wVovivoZeveviz::instance().close(); // deletes itself on close
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main window shown with no unsaved change, its editor idle.
wVovivoZeveviz& shownMainWindow() {
    wVovivoZeveviz& window = wVovivoZeveviz::instance();
    window.show();
    QCoreApplication::processEvents();
    pluginController::instance().setIsDirty(false);
    settle(*window.taCode());
    return window;
}

void BM_OpenPluginWithGiantLine(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) << 20;
    GiantPluginFile file(bytes, false);
    const double fileMB = double(std::filesystem::file_size(file.path)) / 1e6;
    double peak = 0, openSeconds = 0, start = 0, shownSeconds = -1;
    for (auto _ : state) {
        wVovivoZeveviz& window = shownMainWindow();
        pluginController& controller = pluginController::instance();
        CodeEditField& field = *window.taCode();
        const double before = statusMiB("VmRSS");
        start = before;
        PaintWatch watch(&field);
        resetPeak();
        const auto begin = Clock::now();
        const bool opened = controller.loadPlugin(file.path);
        openSeconds = secondsSince(begin);
        watch.arm();
        settle(field, &watch, begin, &shownSeconds);
        state.SetIterationTime(secondsSince(begin));
        peak = statusMiB("VmHWM") - before;
        if (!opened || field.TextLength() != int64_t(bytes)) state.SkipWithError("the plug-in did not open whole");
        closeMainWindow();
    }
    state.counters["open_s"] = openSeconds;
    state.counters["shown_s"] = shownSeconds;
    state.counters["start_MB"] = start * 1.048576;
    state.counters["peak_MB"] = peak * 1.048576;
    state.counters["file_MB"] = fileMB;
}
BENCHMARK(BM_OpenPluginWithGiantLine)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenPluginWithGiantDescription(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) << 10;
    const bool refused = bytes > DescriptionBox::longestParagraph;
    GiantPluginFile file("Function run() as string\r\tReturn \"\"\rEnd Function", std::string(bytes, 'd'));
    double openSeconds = 0, shownSeconds = -1;
    for (auto _ : state) {
        wVovivoZeveviz& window = shownMainWindow();
        pluginController& controller = pluginController::instance();
        CodeEditField& field = *window.taCode();
        QPlainTextEdit& description = *window.taPluginDescription();
        PaintWatch watch(description.viewport());
        const auto begin = Clock::now();
        const bool opened = controller.loadPlugin(file.path);
        openSeconds = secondsSince(begin);
        watch.arm();
        settle(field, &watch, begin, &shownSeconds);
        state.SetIterationTime(secondsSince(begin));
        if (refused ? opened || !description.document()->isEmpty()
                    : !opened || description.document()->characterCount() != int(bytes) + 1)
            state.SkipWithError(refused ? "the description was not refused" : "the description did not open whole");
        closeMainWindow();
    }
    state.counters["open_s"] = openSeconds;
    state.counters["shown_s"] = shownSeconds;
    state.counters["text_KiB"] = double(bytes) / 1024;
    state.counters["refused"] = refused;
}
BENCHMARK(BM_OpenPluginWithGiantDescription)
    ->Arg(8)->Arg(64)->Arg(1024)->Arg(16384)->Arg(102400)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The main window with a 100 MB line opened, kept for the rows of one kind.
class OpenedGiantLine {
public:
    static constexpr size_t kBytes = size_t(100) << 20;

    // The window's editor with the line of that kind, opened now unless it
    // is open; null when the line did not open whole.
    static CodeEditField* get(bool repeated) {
        if (held && held->mRepeated != repeated) release();
        if (!held) held = new OpenedGiantLine(repeated);
        return held->mField;
    }
    // Closes the window (before the application ends).
    static void release() {
        delete held;
        held = nullptr;
    }
    ~OpenedGiantLine() { closeMainWindow(); }

private:
    explicit OpenedGiantLine(bool repeated) : mRepeated(repeated), mFile(kBytes, repeated) {
        wVovivoZeveviz& window = wVovivoZeveviz::instance();
        window.show();
        QCoreApplication::processEvents();
        mField = window.taCode();
        mField->setFocus();
        if (!pluginController::instance().loadPlugin(mFile.path) || mField->TextLength() != int64_t(kBytes)) {
            mField = nullptr;
            return;
        }
        settle(*mField);
    }

    static inline OpenedGiantLine* held = nullptr;
    bool mRepeated;
    GiantPluginFile mFile;
    CodeEditField* mField = nullptr;
};

void BM_GiantLineEnd(benchmark::State& state) {
    CodeEditField* field = OpenedGiantLine::get(state.range(0) != 0);
    if (!field) {
        state.SkipWithError("the plug-in did not open whole");
        return;
    }
    for (auto _ : state) {
        field->setSelStart(0);
        settle(*field);
        timeKey(state, *field, Qt::Key_End);
        if (field->CaretPos() != int64_t(OpenedGiantLine::kBytes)) state.SkipWithError("End did not reach the end");
    }
}

void BM_GiantLineKeyAtEnd(benchmark::State& state) {
    CodeEditField* field = OpenedGiantLine::get(state.range(0) != 0);
    if (!field) {
        state.SkipWithError("the plug-in did not open whole");
        return;
    }
    for (auto _ : state) {
        sendKey(*field, Qt::Key_End);
        settle(*field);
        const int64_t length = field->TextLength();
        timeKey(state, *field, Qt::Key_X, "x");
        if (field->TextLength() != length + 1 || field->CaretPos() != length + 1)
            state.SkipWithError("the key did not land at the end");
    }
    // The last row of its kind.
    OpenedGiantLine::release();
}

// The rows of one kind one after the other, so that they share the open.
BENCHMARK(BM_GiantLineEnd)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GiantLineKeyAtEnd)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GiantLineEnd)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GiantLineKeyAtEnd)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The processor time the calling thread has used.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// What one key cost: until the first paint after it, the main thread's
// processor time and the time until the editor was idle.
struct KeyCost {
    double shown = 0, mainCpu = 0, idle = 0;
};

KeyCost costOfKey(CodeEditField& field, Qt::Key key, const QString& text) {
    PaintWatch watch(&field);
    KeyCost cost;
    const double cpu = threadSeconds();
    const auto start = Clock::now();
    watch.arm();
    sendKey(field, key, text);
    // As settle, noting the first paint's end.
    bool shown = false;
    auto note = [&] {
        if (shown || !watch.painted) return;
        shown = true;
        cost.shown = secondsSince(start);
        cost.mainCpu = threadSeconds() - cpu;
    };
    do {
        QCoreApplication::processEvents();
        note();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (field.HighLighterTaskBusy() || field.LongestLineWidthPending());
    QCoreApplication::processEvents();
    note();
    cost.idle = secondsSince(start);
    if (!shown) {
        cost.shown = cost.idle;
        cost.mainCpu = threadSeconds() - cpu;
    }
    return cost;
}

// The main window with a new plug-in and a 10 MB line of code pasted inside
// its function, after the tab: kept for the key rows.
class PastedGiantLine {
public:
    static constexpr size_t kBytes = size_t(10) << 20;
    // Where the template's function body starts: after its first line and
    // the tab of the second.
    static constexpr int64_t kLineStart = 26;

    // The paste shown (its first paint done) but the editor not idle when
    // `settled` is false: a person types on as soon as the paste shows.
    static PastedGiantLine* get(bool settled = true) {
        if (!held) held = new PastedGiantLine(settled);
        return held->mField ? held : nullptr;
    }
    static void release() {
        delete held;
        held = nullptr;
    }
    ~PastedGiantLine() {
        setClipboard(nullptr);
        closeMainWindow();
    }
    CodeEditField& field() { return *mField; }
    // The pasted line's length now (keys typed since have made it longer).
    int64_t lineLength() const { return mField->TextLength() - mTemplateLength; }
    // The place of a row's keys: the line's start (0), its middle (1) or
    // its end (2).
    int64_t placeInLine(int64_t which) const {
        const int64_t length = lineLength();
        return kLineStart + (which == 0 ? 0 : which == 1 ? length / 2 : length);
    }

private:
    explicit PastedGiantLine(bool settled) : mSettings(0, false) {
        wVovivoZeveviz& window = wVovivoZeveviz::instance();
        window.show();
        QCoreApplication::processEvents();
        pluginController::instance().newPlugin();
        mField = window.taCode();
        mField->setFocus();
        QCoreApplication::processEvents();
        mTemplateLength = mField->TextLength();
        if (mField->Text().substr(0, size_t(kLineStart)) != "Function run() as string\r\t") {
            mField = nullptr;
            return;
        }
        setClipboard(std::make_shared<TextClipboard>(giantLine(kBytes)));
        mField->setSelStart(kLineStart);
        settle(*mField);
        PaintWatch watch(mField);
        watch.arm();
        mField->Paste();
        if (settled) settle(*mField);
        while (!watch.painted) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (mField->TextLength() != mTemplateLength + int64_t(kBytes)) mField = nullptr;
    }

    static inline PastedGiantLine* held = nullptr;
    GiantPluginFile mSettings; // the temporary settings and data folders (its file unused)
    CodeEditField* mField = nullptr;
    int64_t mTemplateLength = 0;
};

void reportKeys(benchmark::State& state, const std::vector<KeyCost>& costs) {
    KeyCost worst;
    for (const KeyCost& c : costs) {
        worst.shown = std::max(worst.shown, c.shown);
        worst.mainCpu = std::max(worst.mainCpu, c.mainCpu);
        worst.idle = std::max(worst.idle, c.idle);
    }
    state.counters["worst_s"] = worst.shown;
    state.counters["main_cpu_s"] = worst.mainCpu;
    state.counters["idle_s"] = worst.idle;
}

void BM_PluginGiantLineFirstKey(benchmark::State& state) {
    std::vector<KeyCost> costs;
    for (auto _ : state) {
        state.PauseTiming();
        PastedGiantLine::release();
        PastedGiantLine* pasted = PastedGiantLine::get(false);
        state.ResumeTiming();
        if (!pasted) {
            state.SkipWithError("the paste did not arrive whole");
            break;
        }
        CodeEditField& field = pasted->field();
        const int64_t caret = field.CaretPos();
        const KeyCost cost = costOfKey(field, Qt::Key_X, "x");
        state.SetIterationTime(cost.shown);
        costs.push_back(cost);
        if (field.CaretPos() != caret + 1) state.SkipWithError("the key did not land after the paste");
    }
    PastedGiantLine::release();
    reportKeys(state, costs);
}
BENCHMARK(BM_PluginGiantLineFirstKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PluginGiantLineKey(benchmark::State& state) {
    PastedGiantLine* pasted = PastedGiantLine::get();
    if (!pasted) {
        state.SkipWithError("the paste did not arrive whole");
        return;
    }
    CodeEditField& field = pasted->field();
    std::vector<KeyCost> costs;
    for (auto _ : state) {
        const int64_t length = pasted->lineLength();
        const int64_t at = pasted->placeInLine(state.range(0));
        field.setSelStart(at);
        settle(field);
        const KeyCost cost = costOfKey(field, Qt::Key_X, "x");
        state.SetIterationTime(cost.shown);
        costs.push_back(cost);
        if (field.CaretPos() != at + 1 || pasted->lineLength() != length + 1)
            state.SkipWithError("the key did not land in the line");
    }
    reportKeys(state, costs);
    // The last row of the three.
    if (state.range(0) == 2) PastedGiantLine::release();
}
BENCHMARK(BM_PluginGiantLineKey)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// The Description kinds of the rows below (the argument), each as long as
// the limits let it be, less `slack` characters (keys typed into it):
// 0 one paragraph of words, 1 one paragraph of one word, 2 one paragraph of
// Chinese characters (no spaces: a line may break after each), 3 the
// longest text in lines of 100 characters, 4 the longest text in
// paragraphs of words as long as a paragraph may be, 5 and 6 a text of
// 999,999 characters in 100 paragraphs of 9,999 (the line feeds between
// them counted), 5 of words, 6 with every other character U+1F600 (outside
// the basic plane: one character, two UTF-16 units, so the text takes some
// 1,500,000 units) and the others those of the words. Of 5 and 6 the slack
// comes out of the first paragraph, so the keys are to go there. Line feeds
// are written as character references, as the program writes them.
std::string describedText(int kind, size_t slack, bool forFile) {
    const size_t paragraph = DescriptionBox::longestParagraph;
    const size_t text = DescriptionBox::longestText - slack;
    const std::string lineFeed = forFile ? "&#10;" : "\n";
    auto words = [](size_t characters) {
        std::string t;
        while (t.size() < characters) t += "lorem ipsum dolor sit amet consectetur adipiscing ";
        t.resize(characters);
        return t;
    };
    std::string t;
    switch (kind) {
    case 0: return words(paragraph - slack);
    case 1: return std::string(paragraph - slack, 'd');
    case 2:
        for (size_t i = 0; i < paragraph - slack; ++i) t += i % 3 == 0 ? "\xE4\xB8\xAD" : i % 3 == 1 ? "\xE6\x96\x87" : "\xE5\xAD\x97";
        return t;
    case 3:
    case 4: {
        const size_t line = kind == 3 ? 100 : paragraph - slack + 1;
        size_t characters = 0;
        while (characters + line <= text) {
            t += (kind == 3 ? std::string(line - 1, 'l') : words(line - 1)) + lineFeed;
            characters += line;
        }
        return t + words(text - characters);
    }
    case 5:
    case 6: {
        const size_t count = 100;
        // The characters of the paragraphs without the line feeds between
        // them, spread as evenly as they go (the longer paragraphs last).
        const size_t body = DescriptionBox::longestText - 1 - (count - 1);
        for (size_t p = 0; p < count; ++p) {
            const size_t length = body / count + (p >= count - body % count ? 1 : 0) - (p == 0 ? slack : 0);
            std::string line = words(length);
            if (kind == 6) {
                std::string mixed;
                for (size_t i = 0; i < length; ++i) {
                    if (i % 2 == 0) mixed += line[i];
                    else mixed += "\xF0\x9F\x98\x80";
                }
                line = mixed;
            }
            t += line;
            if (p + 1 < count) t += lineFeed;
        }
        return t;
    }
    }
    return t;
}

const char* const describedKinds[] = {"words",          "one word",   "Chinese", "lines", "paragraphs",
                                      "100 paragraphs", "100 paragraphs, half astral"};

// The main window shown, its Description box focused with the caret at
// `where` (0 its start, 1 its middle, 2 its end), a plug-in with a
// Description of `kind` opened.
class OpenedDescription {
public:
    OpenedDescription(int kind, size_t slack)
        : mFile("Function run() as string\r\tReturn \"\"\rEnd Function", describedText(kind, slack, true)) {
        wVovivoZeveviz& window = shownMainWindow();
        box = window.taPluginDescription();
        box->setFocus();
        opened = pluginController::instance().loadPlugin(mFile.path);
        settle(*window.taCode());
    }
    ~OpenedDescription() { closeMainWindow(); }
    void caretAt(int where) {
        QTextCursor cursor = box->textCursor();
        const int end = box->document()->characterCount() - 1;
        cursor.setPosition(where == 0 ? 0 : where == 1 ? end / 2 : end);
        box->setTextCursor(cursor);
    }
    DescriptionBox* box = nullptr;
    bool opened = false;

private:
    GiantPluginFile mFile;
};

// BM_OpenPluginWithLongestDescription: a plug-in whose Description is of
// the kind (the argument) at the limits, opened into the shown main window
// as BM_OpenPluginWithGiantDescription opens one (the time reported: until
// the window is painted, the Description box included, and the editor
// idle; open_s the open call alone, shown_s until the first paint of the
// Description box after it has ended).
void BM_OpenPluginWithLongestDescription(benchmark::State& state) {
    const int kind = int(state.range(0));
    GiantPluginFile file("Function run() as string\r\tReturn \"\"\rEnd Function", describedText(kind, 0, true));
    const std::string text = describedText(kind, 0, false);
    double openSeconds = 0, shownSeconds = -1;
    for (auto _ : state) {
        wVovivoZeveviz& window = shownMainWindow();
        DescriptionBox& box = *window.taPluginDescription();
        PaintWatch watch(box.viewport());
        const auto begin = Clock::now();
        const bool opened = pluginController::instance().loadPlugin(file.path);
        openSeconds = secondsSince(begin);
        watch.arm();
        settle(*window.taCode(), &watch, begin, &shownSeconds);
        // The box lays its text out as it paints it.
        for (const auto deadline = begin + std::chrono::seconds(60); !watch.painted && Clock::now() < deadline;) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (shownSeconds < 0 && watch.painted) shownSeconds = secondsSince(begin);
        state.SetIterationTime(secondsSince(begin));
        if (!opened || !watch.painted || box.description() != text)
            state.SkipWithError("the description did not open whole");
        closeMainWindow();
    }
    state.SetLabel(describedKinds[kind]);
    state.counters["open_s"] = openSeconds;
    state.counters["shown_s"] = shownSeconds;
    state.counters["characters"] = double(kind < 3 ? DescriptionBox::longestParagraph : DescriptionBox::longestText);
}
BENCHMARK(BM_OpenPluginWithLongestDescription)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// BM_DescriptionKey: after such an open (not timed; the Description kept
// short of the limits by the keys to come), a character typed into the
// Description box (arguments: the kind, then 0 at the text's start, 1 in
// its middle, 2 at its end), one per iteration, the caret put back in
// place before each. A key is sent as key events to the box and timed until
// the first paint of the box after it has ended (the time reported;
// worst_s the slowest key); main_cpu_s is the main thread's processor time
// over that span (the slowest key).
void BM_DescriptionKey(benchmark::State& state) {
    const int kind = int(state.range(0));
    const int where = int(state.range(1));
    OpenedDescription opened(kind, size_t(state.max_iterations));
    if (!opened.opened || opened.box->description() != describedText(kind, size_t(state.max_iterations), false)) {
        state.SkipWithError("the description did not open whole");
        return;
    }
    DescriptionBox& box = *opened.box;
    std::vector<KeyCost> costs;
    for (auto _ : state) {
        opened.caretAt(where);
        QCoreApplication::processEvents();
        const int length = box.document()->characterCount();
        PaintWatch watch(box.viewport());
        KeyCost cost;
        const double cpu = threadSeconds();
        const auto start = Clock::now();
        watch.arm();
        sendKey(box, Qt::Key_X, "x");
        const auto deadline = start + std::chrono::seconds(60);
        while (!watch.painted && Clock::now() < deadline) {
            QCoreApplication::processEvents();
            if (!watch.painted) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        cost.shown = secondsSince(start);
        cost.mainCpu = threadSeconds() - cpu;
        cost.idle = cost.shown;
        state.SetIterationTime(cost.shown);
        costs.push_back(cost);
        if (box.document()->characterCount() != length + 1 || !watch.painted)
            state.SkipWithError("the key did not land");
    }
    reportKeys(state, costs);
    state.SetLabel(describedKinds[kind]);
}
BENCHMARK(BM_DescriptionKey)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
// The texts of 100 paragraphs, keys at the start only (the first paragraph
// holds the room for them).
BENCHMARK(BM_DescriptionKey)
    ->ArgsProduct({{5, 6}, {0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

// The application of this program. While a watch is set, it notes how long
// the main thread takes over each event its event loop delivers (an event
// sent while another one is handled is part of that one): the wall time, as
// long as anything else that came meanwhile waited, and the thread's
// processor time (the rest of the wall time the event waited: for the lines
// lock, the window system, or a processor on a busy machine).
class TimedApplication : public QApplication {
public:
    TimedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    struct Watch {
        double longest = 0; // seconds
        double busiest = 0; // seconds of the main thread's processor time
        int over16 = 0;     // events that took longer than 16 ms
    };
    // Set and read on the main thread.
    static inline Watch* watch = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        // The events the main thread's loop delivers itself, not those sent
        // while it handles one (nor another thread's).
        thread_local int depth = 0;
        Watch* noted = depth == 0 && QThread::currentThread() == thread() ? watch : nullptr;
        const auto start = Clock::now();
        const double cpu = noted ? threadSeconds() : 0;
        bool result = false;
        {
            ++depth;
            struct Leave {
                ~Leave() { --depth; }
            } leave;
            result = QApplication::notify(receiver, event);
        }
        if (noted) {
            const double took = secondsSince(start);
            noted->longest = std::max(noted->longest, took);
            noted->busiest = std::max(noted->busiest, threadSeconds() - cpu);
            if (took > 0.016) ++noted->over16;
        }
        return result;
    }
};

// Runs the event loop (as the application does: it waits for events) for
// that long.
void runEventLoopFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, [&loop] { loop.quit(); });
    loop.exec();
}

// Runs the event loop until the editor is idle: highlighted and the longest
// line's width measured (a generous deadline).
bool settleWholly(CodeEditField& field) {
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (field.HighLighterTaskBusy() || field.LongestLineWidthPending()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    QCoreApplication::processEvents();
    return true;
}

// The longest line's width a hidden editor measures for the shown editor's
// text, in its font, size, tab width and invisibles setting, once idle; -1
// when it reported none.
float freshLongestLineWidth(CodeEditField& shown) {
    CodeEditField fresh;
    fresh.setTextFont(shown.TextFont());
    fresh.setTextSize(shown.TextSize());
    fresh.setTabWidth(shown.TabWidth());
    fresh.setDisplayInvisibleCharacters(shown.DisplayInvisibleCharacters());
    float width = -1;
    fresh.MaxLineLengthChanged = [&width](float w) { width = w; };
    fresh.setSyntaxDefinition(scriptDefinition());
    fresh.setText(shown.Text());
    if (!settleWholly(fresh)) return -1;
    return width;
}

void BM_PluginGiantLineBurst(benchmark::State& state) {
    PastedGiantLine* pasted = PastedGiantLine::get();
    if (!pasted) {
        state.SkipWithError("the paste did not arrive whole");
        return;
    }
    CodeEditField& field = pasted->field();
    QWindow* window = field.window()->windowHandle();
    std::mt19937 random(20240611u + unsigned(state.range(0)));
    std::uniform_int_distribution<int> pause(150, 250);
    for (auto _ : state) {
        const int64_t at = pasted->placeInLine(state.range(0));
        field.setSelStart(at);
        if (!settleWholly(field)) {
            state.SkipWithError("the editor did not get idle before the keys");
            break;
        }
        float reported = -1;
        field.MaxLineLengthChanged = [&reported](float w) { reported = w; };
        const int64_t textBefore = field.TextLength();

        // The keys, posted at a person's pace from timers of the loop.
        constexpr auto kBurst = std::chrono::seconds(10);
        QObject keys;
        int typed = 0;
        for (auto when = std::chrono::milliseconds(pause(random)); when < kBurst;
             when += std::chrono::milliseconds(pause(random))) {
            QTimer::singleShot(when, Qt::PreciseTimer, &keys, [window, &typed] {
                QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
                QCoreApplication::postEvent(window,
                                            new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x"));
                ++typed;
            });
        }
        TimedApplication::Watch burst, after;
        TimedApplication::watch = &burst;
        runEventLoopFor(kBurst);
        TimedApplication::watch = &after;
        runEventLoopFor(std::chrono::seconds(1));
        TimedApplication::watch = nullptr;
        state.SetIterationTime(std::max(burst.longest, after.longest));
        state.counters["busy_ms"] = std::max(burst.busiest, after.busiest) * 1e3;

        const auto idleFrom = Clock::now();
        const bool idle = settleWholly(field);
        state.counters["idle_s"] = secondsSince(idleFrom);
        field.MaxLineLengthChanged = nullptr;
        state.counters["burst_ms"] = burst.longest * 1e3;
        state.counters["after_ms"] = after.longest * 1e3;
        state.counters["over_16ms"] = burst.over16 + after.over16;
        state.counters["keys"] = double(field.TextLength() - textBefore);
        if (field.TextLength() - textBefore != typed || field.CaretPos() != at + typed)
            state.SkipWithError("the keys did not land in the line");
        state.counters["range_right"] = idle && reported >= 0 && reported == freshLongestLineWidth(field) ? 1 : 0;
    }
    // The last row of the three.
    if (state.range(0) == 2) PastedGiantLine::release();
}
BENCHMARK(BM_PluginGiantLineBurst)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication<TimedApplication>(argc, argv); }
