#pragma once

// Another program that owns the clipboard (tools/clipboard-owner, built
// beside the test program), driven through its commands, and what it has
// told: every request it got, every answer it sent.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace underx {

class OtherOwner {
public:
    // Every wait for it: long enough for a loaded machine, ended as soon as
    // the awaited line comes.
    static constexpr int kWait = 20000;

    // With `mode` QClipboard::Selection it owns the primary selection (what
    // the middle button pastes) in place of the clipboard. A `strict` one
    // ends on an X error, as an Xlib program does by default.
    explicit OtherOwner(bool once = false, QClipboard::Mode mode = QClipboard::Clipboard, bool strict = false)
        : mMode(mode) {
        QObject::connect(&mProcess, &QProcess::readyReadStandardOutput, [this] {
            while (mProcess.canReadLine()) mTold.push_back(mProcess.readLine().chopped(1).toStdString());
        });
        QStringList arguments;
        if (once) arguments << QStringLiteral("--once");
        if (mode == QClipboard::Selection) arguments << QStringLiteral("--primary");
        if (strict) arguments << QStringLiteral("--strict");
        mProcess.start(QCoreApplication::applicationDirPath() + QStringLiteral("/clipboard-owner"), arguments);
    }
    ~OtherOwner() {
        if (mProcess.state() == QProcess::NotRunning) return;
        mProcess.closeWriteChannel();
        if (!mProcess.waitForFinished(kWait)) mProcess.kill();
    }
    OtherOwner(const OtherOwner&) = delete;
    OtherOwner& operator=(const OtherOwner&) = delete;

    // Takes the clipboard (or the primary selection) with `text`; true once
    // this program has seen it go.
    bool copies(const QByteArray& text) {
        if (!told("ready")) return false;
        setText(text);
        send("own\n");
        return told("owned") && testsupport::runEventsUntil(
                                    [this] {
                                        QClipboard* b = QGuiApplication::clipboard();
                                        return mMode == QClipboard::Clipboard ? !b->ownsClipboard()
                                                                              : !b->ownsSelection();
                                    },
                                    kWait);
    }
    // Changes the text it hands out, keeping the clipboard.
    void setText(const QByteArray& text) { send("text " + QByteArray::number(text.size()) + "\n" + text); }
    // The formats its text is offered in from now on (UTF8_STRING at first).
    void offers(const QStringList& targets) { send("targets " + targets.join(u' ').toUtf8() + "\n"); }
    // From now on it answers no request.
    void hangs() { send("hang\n"); }
    // From now on it answers each request `seconds` after it came.
    void answersLate(double seconds) { send("delay " + QByteArray::number(seconds) + "\n"); }
    // From now on it answers each request at once.
    void answersAtOnce() { send("prompt\n"); }
    // From now on it answers one request at a time, each `seconds` after the
    // answer before it went, as a busy program does.
    void answersInTurn(double seconds) { send("busy " + QByteArray::number(seconds) + "\n"); }
    // From now on its text comes in pieces of `bytes`, each `seconds` after
    // the one before was taken.
    void drips(int bytes, double seconds) {
        send("drip " + QByteArray::number(bytes) + " " + QByteArray::number(seconds) + "\n");
    }
    // From now on its text goes whole (transfers under way go on).
    void sendsWhole() { send("whole\n"); }
    // From now on it serves one request at a time, as xclip does: a request
    // that comes during one of its transfers is dropped.
    void servesOneAtATime() { send("single\n"); }
    // Forgets its transfers under way, which never end.
    void abandonsItsTransfers() { send("abandon\n"); }
    // Answers `count` more requests for its text, then none.
    void hangsAfter(int count) { send("hang-after " + QByteArray::number(count) + "\n"); }
    // From now on the event that tells of each answer goes `seconds` after
    // the answer's data was put in place.
    void holdsItsNotice(double seconds) { send("hold " + QByteArray::number(seconds) + "\n"); }
    // From now on each answer is made as its request comes, and held until
    // released.
    void stalls() { send("stall\n"); }
    // Sends the `count` answers held longest (all, with -1).
    void releases(int count = -1) {
        send(count < 0 ? QByteArray("release\n") : "release " + QByteArray::number(count) + "\n");
    }
    // From now on its replies carry no time (CurrentTime).
    void answersWithoutTime() { send("notime\n"); }
    // Sends every answer sent so far again, into its window, with the time
    // it went with and the text it has now.
    void repeatsItsAnswers() { send("repeat\n"); }
    // From now on a transfer in pieces stops after its `pieces`-th piece,
    // until it resumes.
    void pausesAfter(int pieces) { send("pause-after " + QByteArray::number(pieces) + "\n"); }
    void resumes() { send("resume\n"); }
    // Destroys the window that owns the clipboard, and goes on: its
    // transfers under way go on.
    void losesItsWindow() { send("lose-window\n"); }
    // Takes the clipboard again, without waiting for anything.
    void takesAgain() { send("own\n"); }
    // Ends it as a program that quits, once it has carried out what it was
    // told before.
    void quits() {
        send("quit\n");
        mProcess.waitForFinished(kWait);
    }
    bool running() const { return mProcess.state() == QProcess::Running; }
    // Ends it at once, as a program that crashes (its windows go with its
    // connection).
    void dies() {
        mProcess.kill();
        mProcess.waitForFinished(kWait);
    }

    // The requests for the text (for any target but the formats and the
    // time of ownership) told since the last call, each once all told
    // before it has been read.
    std::vector<std::string> textRequests() {
        synced();
        std::vector<std::string> requests;
        for (std::size_t i = mCounted; i < mTold.size(); ++i) {
            const std::string& line = mTold[i];
            if (line.rfind("request ", 0) == 0 && line != "request TARGETS" && line != "request TIMESTAMP")
                requests.push_back(line.substr(8));
        }
        mCounted = mTold.size();
        return requests;
    }
    // The windows that asked it for `target` (any target, with ""), in the
    // order of their requests.
    std::vector<unsigned> requestors(const std::string& target = "") const {
        std::vector<unsigned> windows;
        for (const std::string& line : mTold) {
            if (line.rfind("requestor ", 0) != 0) continue;
            const std::size_t space = line.rfind(' ');
            if (!target.empty() && line.substr(10, space - 10) != target) continue;
            windows.push_back(unsigned(std::stoul(line.substr(space + 1), nullptr, 16)));
        }
        return windows;
    }
    // Reads what it has told so far, without the event loop (as from a
    // paste's wait).
    void poll() { mProcess.waitForReadyRead(0); }
    // Whether it has told `line`, waiting for it.
    bool told(const std::string& line) {
        return testsupport::runEventsUntil([&] { return count(line) > 0; }, kWait);
    }
    // How many lines it has told that are `line` or, for a `line` ending in
    // a space, start with it.
    std::size_t count(const std::string& line) const {
        std::size_t n = 0;
        for (const std::string& l : mTold)
            n += line.ends_with(' ') ? l.rfind(line, 0) == 0 : l == line;
        return n;
    }
    // Waits up to `wait` ms until it has sent an answer to every request it
    // got; false if it has not.
    bool answeredAll(int wait) {
        synced();
        return testsupport::runEventsUntil([&] { return count("answered ") == count("request "); }, wait);
    }
    // Waits until all it told before this call has been read.
    void synced() {
        const std::size_t before = mTold.size();
        send("sync\n");
        const bool done = testsupport::runEventsUntil(
            [&] {
                for (std::size_t i = before; i < mTold.size(); ++i)
                    if (mTold[i] == "synced") return true;
                return false;
            },
            kWait);
        EXPECT_TRUE(done) << "the other program did not answer";
    }
    // Everything it has told, a line each, for a failure's message.
    std::string toldLines() const {
        std::string all;
        for (const std::string& l : mTold) all += l + "\n";
        return all;
    }

private:
    void send(const QByteArray& bytes) {
        if (mProcess.state() == QProcess::NotRunning) {
            ADD_FAILURE() << "clipboard-owner is not running";
            return;
        }
        if (!mProcess.waitForStarted(kWait)) ADD_FAILURE() << "clipboard-owner did not start";
        mProcess.write(bytes);
        // Sent now, also from within a wait that runs no event loop.
        mProcess.waitForBytesWritten(0);
    }

    QClipboard::Mode mMode;
    QProcess mProcess;
    std::vector<std::string> mTold;
    std::size_t mCounted = 0;
};

// Called about every 50 ms while a read from `later` waits: once `later`
// has the request for the text, `earlier`, which holds `count` answers to
// the text's requests, sends them; once they have all gone, `later` sends
// its own.
class AnswersInTurn {
public:
    AnswersInTurn(OtherOwner& earlier, OtherOwner& later, std::size_t count)
        : mEarlier(earlier), mLater(later), mCount(count) {}
    void operator()() {
        mEarlier.poll();
        mLater.poll();
        if (!mEarlierSent && mLater.count("request UTF8_STRING") > 0) {
            mEarlier.releases();
            mEarlierSent = true;
        } else if (mEarlierSent && !mLaterSent && mEarlier.count("answered UTF8_STRING") == mCount) {
            mLater.releases();
            mLaterSent = true;
        }
    }
    // Whether `later` has sent its answer.
    bool done() const { return mLaterSent; }

private:
    OtherOwner& mEarlier;
    OtherOwner& mLater;
    std::size_t mCount;
    bool mEarlierSent = false, mLaterSent = false;
};

} // namespace underx
