// A key typed right after another program copies, as a person meets it: the
// main window shown on an X server (Qt's xcb platform: run under
// `xvfb-run -a -s "-screen 0 1280x1024x24"` with QT_QPA_PLATFORM=xcb; on
// another platform the rows are skipped), the focus in one place, and
// another program (xclip) taking the clipboard with a text of its own.
//
// BM_KeyAfterAnotherProgramsCopy (arguments: the place, 0 the code editor,
// 1 the Description, 2 the Menu Name field; then the text, 0 one short line,
// 1 1,000,000 lines of 50 characters, 50 MB): per iteration xclip takes the
// clipboard (not timed: until the X server names it the owner), then a
// character is posted to the main window's platform window, as a person's
// key comes, and the event loop runs until the key has landed, the place
// has painted after it and the program has taken in the clipboard's change
// (the time reported: as long as the window did not answer). next_key_s is
// a second character typed after that, until it landed and painted (the
// slowest iteration): what every key costs while that program holds the
// clipboard. No paste is made: a key costs the same after either copy.

#include "bench/support/ApplicationMain.h"
#include "bench/support/PaintWatch.h"

#include "app/DescriptionBox.h"
#include "app/pluginController.h"
#include "app/wVovivoZeveviz.h"
#include "editor/CodeEditField.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <xcb/xcb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

using benchsupport::PaintWatch;

// The texts another program copies, in files xclip reads.
class CopiedTexts {
public:
    CopiedTexts() {
        small = mDir.path().toStdString() + "/small.txt";
        std::ofstream(small) << "a short line of text";
        large = mDir.path().toStdString() + "/large.txt";
        std::ofstream out(large, std::ios::binary);
        std::string line(49, 'x');
        line += '\n';
        for (int i = 0; i < 1000000; ++i) out << line;
    }
    std::string small, large;

private:
    QTemporaryDir mDir;
};

// The X server's view of the clipboard's owner, through a connection of
// its own: the program's is not read while it is not timed.
class OwnerWatch {
public:
    OwnerWatch() : mConnection(xcb_connect(nullptr, nullptr)) {
        if (!ok()) return;
        const char name[] = "CLIPBOARD";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(mConnection, xcb_intern_atom(mConnection, 0, sizeof name - 1, name), nullptr);
        if (atom) mClipboard = atom->atom;
        free(atom);
    }
    ~OwnerWatch() { xcb_disconnect(mConnection); }
    bool ok() const { return mConnection && !xcb_connection_has_error(mConnection); }
    // 0 for none.
    xcb_window_t owner() const {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(mConnection, xcb_get_selection_owner(mConnection, mClipboard), nullptr);
        const xcb_window_t owner = reply ? reply->owner : 0;
        free(reply);
        return owner;
    }

private:
    xcb_connection_t* mConnection;
    xcb_atom_t mClipboard = 0;
};

void postKey(QWindow* window, Qt::Key key, const QString& text) {
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// Runs the event loop until `done`, or a minute has gone (false).
bool runUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void BM_KeyAfterAnotherProgramsCopy(benchmark::State& state) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        state.SkipWithError("needs an X server: QT_QPA_PLATFORM=xcb under xvfb-run");
        return;
    }
    static const CopiedTexts texts;
    OwnerWatch x;
    if (!x.ok()) {
        state.SkipWithError("no X display");
        return;
    }
    const int place = int(state.range(0));
    const bool large = state.range(1) == 1;

    QTemporaryDir config, data;
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
    wVovivoZeveviz& window = wVovivoZeveviz::instance();
    window.show();
    window.raise();
    window.activateWindow();
    runUntil([&] { return window.isActiveWindow(); });
    pluginController::instance().setIsDirty(false);

    QWidget* widget = nullptr;
    QWidget* painted = nullptr;
    std::function<int()> length;
    if (place == 0) {
        CodeEditField* code = window.taCode();
        widget = painted = code;
        length = [code] { return int(code->TextLength()); };
    } else if (place == 1) {
        DescriptionBox* box = window.taPluginDescription();
        widget = box;
        painted = box->viewport();
        length = [box] { return box->document()->characterCount(); };
    } else {
        QLineEdit* field = window.tfMenuName();
        widget = painted = field;
        length = [field] { return int(field->text().size()); };
    }
    widget->setFocus(Qt::OtherFocusReason);
    runUntil([&] { return QApplication::focusWidget() == widget; });
    PaintWatch watch(painted);
    bool changeSeen = false;
    // Connected after the program's own watch: runs once the program has
    // taken the change in.
    const QMetaObject::Connection seeing =
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, painted, [&] { changeSeen = true; });

    double nextKey = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The program holds the clipboard first, so that the other program's
        // taking it is a change.
        QGuiApplication::clipboard()->setText(QStringLiteral("ours"));
        runUntil([] { return QGuiApplication::clipboard()->ownsClipboard(); });
        const xcb_window_t ours = x.owner();
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
                     QStringLiteral("clipboard"), QString::fromStdString(large ? texts.large : texts.small)});
        if (!xclip.waitForStarted(60000)) {
            state.SkipWithError("xclip did not start");
            break;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (x.owner() == ours || x.owner() == 0) {
            if (Clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        changeSeen = false;
        const int before = length();
        state.ResumeTiming();

        const auto start = Clock::now();
        watch.arm();
        postKey(window.windowHandle(), Qt::Key_X, QStringLiteral("x"));
        const bool answered = runUntil([&] { return length() == before + 1 && watch.painted && changeSeen; });
        state.SetIterationTime(secondsSince(start));

        state.PauseTiming();
        const auto second = Clock::now();
        watch.arm();
        postKey(window.windowHandle(), Qt::Key_X, QStringLiteral("x"));
        const bool landed = runUntil([&] { return length() == before + 2 && watch.painted; });
        nextKey = std::max(nextKey, secondsSince(second));
        QGuiApplication::clipboard()->setText(QStringLiteral("ours"));
        xclip.waitForFinished(60000);
        state.ResumeTiming();
        if (!answered || !landed) {
            state.SkipWithError("a key did not land");
            break;
        }
    }
    QObject::disconnect(seeing);
    state.counters["next_key_s"] = nextKey;
    static const char* const places[] = {"the code editor", "the Description", "the Menu Name field"};
    state.SetLabel(std::string(places[place]) + (large ? ", 50 MB copied" : ", a line copied"));

    pluginController::instance().setIsDirty(false);
    window.close(); // deletes itself on close
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
}
BENCHMARK(BM_KeyAfterAnotherProgramsCopy)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithApplication(argc, argv); }
