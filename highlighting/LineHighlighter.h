#pragma once

#include "highlighting/HighlightedLineCache.h"
#include "highlighting/LinePrefetch.h"
#include "textmodel/DataRange.h"
#include "textmodel/LongLineWidths.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class GapBuffer;
class HighlightContext;
class HighlightDefinition;
class HighlightScanners;
class LineManager;
class ModifiedLineRangeManager;
class TextLine;

// What the background highlighter reads of the editor that owns it and asks
// of it. Called on the highlighter thread (and on the main thread for
// LineHighlighter::HighlightLine), under the lines lock; implementations read
// values and mark repaints, never touch a widget.
class LineHighlighterOwner {
public:
    virtual ~LineHighlighterOwner() = default;
    // The lines the last paint covered: Offset the first, Length how many
    // (-1 until a paint set it).
    virtual DataRange VisibleLineRange() = 0;
    // The lines the last paint showed, when folding hid lines among them or
    // after them: ascending runs of consecutive lines, the lines of its rows
    // and the end lines it drew beside folded ones. Empty when it showed
    // every line of VisibleLineRange; then the rows that fit and the lines
    // right after them count as shown.
    virtual std::vector<DataRange> ShownLineRuns() { return {}; }
    // The rows that fit in the control, as last computed on the main thread.
    virtual int64_t MaxVisibleLines() = 0;
    virtual bool EnableLineFoldings() = 0;
    // Marks one line for the next paint; requests no paint.
    virtual void InvalidateLine(int64_t index) = 0;
    // Requests a paint through the path that is safe from any thread.
    virtual void Redraw(bool force) = 0;
};

// The highlighter's link to its editor, shared by both. The editor resets it
// when it closes; the highlighter calls the editor only through it, under its
// mutex, so a reset waits for a call in progress and later calls find no
// owner.
class LineHighlighterOwnerLink {
public:
    explicit LineHighlighterOwnerLink(LineHighlighterOwner* owner) : mOwner(owner) {}
    LineHighlighterOwnerLink(const LineHighlighterOwnerLink&) = delete;
    LineHighlighterOwnerLink& operator=(const LineHighlighterOwnerLink&) = delete;

    void reset();
    bool exists() const;
    // Calls fn(owner) under the link's mutex; false (fn not called) once reset.
    template <class F> bool with(F&& fn) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mOwner) return false;
        fn(*mOwner);
        return true;
    }

private:
    mutable std::mutex mMutex;
    LineHighlighterOwner* mOwner;
};

// The background highlighter of one editor: one thread, started by the first
// Run and then sleeping between runs, that highlights the pending lines of
// the editor's ModifiedLineRangeManager, the visible ones first, and carries
// the context a line leaves open into the lines below it.
//
// Reports on the message bus, type and sender being this object:
// MsgLineHighlighted (info 2: the line) after every line it highlights, sent
// at once on the highlighting thread; MsgDoneWithScreenLines after a pass
// over the visible lines that highlighted any, sent at once; and
// MsgHighlightingDone when a run ends with nothing pending, queued (not while
// one of this object is still waiting in the queue).
//
// Locking: the thread takes the lines lock per batch, each batch ending after
// about kBatchTime, and lets threads waiting for the lock in between, so a
// paint or an edit never waits for a whole run. Lines above a pending line
// are done before it, so carrying a context into the lines below stops at a
// pending line (its pass will carry it on) and at a line whose recorded
// incoming context already is the carried one. A batch that runs out of time
// while carrying a context queues the next line.
//
// Stopping: Stop raises a stop request that the thread checks per line and
// while it waits for the lock; the lines lock object is never replaced. The
// thread is joined by Shutdown (the editor's close) and by the destructor,
// never killed.
//
// Shared ownership: the editor holds it by std::shared_ptr, so a queued
// message can hold its sender. The editor calls Shutdown when it closes.
class LineHighlighter : public std::enable_shared_from_this<LineHighlighter> {
public:
    static constexpr std::chrono::microseconds kBatchTime{4000};
    // After this many lines a run keeps the results of the line texts it
    // highlights, for the lines that repeat them.
    static constexpr int64_t kCacheAfterLines = 64;
    // The pending lines a batch takes out of the set at a time.
    static constexpr int64_t kLinesPerTake = 64;
    // A line longer than this is highlighted by the thread on a copy of its
    // text with the lines lock left, so that paints and edits go on
    // meanwhile; the result, measured in pieces in the editor's look (so
    // that the main thread need not measure the whole line for its caret),
    // is given to the line when the lock is back and the line, its place
    // and the context coming into it did not change (else the line is
    // highlighted again). The caret-line rule leaves such a line to the
    // thread.
    static constexpr int64_t kUnlockedLine = int64_t(1) << 16;
    // Such a line's text is copied this many characters at a time, the
    // lines lock held for each part alone.
    static constexpr int64_t kCopyPart = int64_t(1) << 18;
    // A batch that meets at least this many pending lines in a row lets
    // helper threads highlight them ahead of it (see LinePrefetch).
    static constexpr int64_t kPrefetchFrom = 1024;
    // How far HighlightLine carries a context on the main thread, at most;
    // the lines below are queued for the thread.
    static constexpr int64_t kMainThreadPropagation = 200;

    // The lines the visible pass walks, as ascending runs of consecutive
    // lines, read from the owner (under the lines lock): the shown lines
    // the owner lists, else the lines from the first painted one on, as
    // many as the paint covered or as fit (whichever is more) and two more.
    static std::vector<DataRange> VisibleWindow(LineHighlighterOwner& owner);

    static std::shared_ptr<LineHighlighter> create(std::shared_ptr<LineHighlighterOwnerLink> owner,
                                                   std::shared_ptr<HighlightDefinition> definition,
                                                   std::shared_ptr<ModifiedLineRangeManager> changedLines,
                                                   std::shared_ptr<GapBuffer> buffer,
                                                   const std::shared_ptr<LineManager>& lines);
    ~LineHighlighter();
    LineHighlighter(const LineHighlighter&) = delete;
    LineHighlighter& operator=(const LineHighlighter&) = delete;

    // Starts a run unless one is in progress; true when it started one. The
    // test and the wake-up happen under the lock under which an ending run
    // finds nothing pending and goes idle, so ranges recorded before the
    // call are always highlighted.
    bool Run();
    // From Run until the run ends by itself or is stopped.
    bool Busy() const;
    // Ends the run in progress (the thread stays, Run starts it again).
    // Returns once the thread is between batches; when the calling thread
    // holds the lines lock it cannot be inside one, and Stop does not wait.
    void Stop();
    // Stop, then ends and joins the thread. Not while holding the lines lock.
    void Shutdown();

    // Highlights the line with the context the line above left open, reports
    // it, and carries its new context into the lines below as far as the
    // visible lines reach (at most kMainThreadPropagation lines); the rest
    // is queued. For the editor on the main thread; waits for the lines lock.
    void HighlightLine(int64_t index);

    std::shared_ptr<HighlightDefinition> definition() const;
    // The editor changes the definition only after Stop.
    void setDefinition(std::shared_ptr<HighlightDefinition> definition);
    // How the editor measures its lines, told before a run: a line
    // highlighted without the lock is measured here too (see kUnlockedLine).
    void setLook(const LineLook& look);

private:
    struct Control;
    struct Batch;
    class BatchScope;

    LineHighlighter(std::shared_ptr<LineHighlighterOwnerLink> owner,
                    std::shared_ptr<HighlightDefinition> definition,
                    std::shared_ptr<ModifiedLineRangeManager> changedLines, std::shared_ptr<GapBuffer> buffer,
                    const std::shared_ptr<LineManager>& lines);

    static void threadMain(LineHighlighter* self, std::weak_ptr<LineHighlighter> weak,
                           std::shared_ptr<Control> control);
    // `held` receives a reference the run took, for the thread to let go of.
    void runOnce(uint64_t generation, std::shared_ptr<LineHighlighter>& held);
    // False when the run is to end (stopped, or the editor is gone).
    std::unique_ptr<BatchScope> openBatch(LineManager& lines, uint64_t generation, Batch& batch);
    bool visiblePass(LineManager& lines, uint64_t generation);
    bool pendingBatch(LineManager& lines, uint64_t generation);
    // Ends the run when nothing is pending; true when it ended.
    bool finishWhenDone(uint64_t generation, std::shared_ptr<LineHighlighter>& held);
    void endQuietly(uint64_t generation);
    bool stopRequested(uint64_t generation) const;
    // The lines lock, entered; null when a stop came first.
    std::shared_ptr<std::recursive_mutex> acquireLinesLock(LineManager& lines, uint64_t generation);
    void giveWay(LineManager& lines, uint64_t generation);
    // Reads the visible window into the batch; false without an owner.
    bool readOwner(Batch& batch);

    // nextPending: the line after `index` was found pending as `index` was
    // taken out of the pending set, so the carrying stops there.
    void highlightFrom(LineManager& lines, int64_t index, Batch& batch, bool nextPending = false);
    std::shared_ptr<HighlightContext> highlightOne(LineManager& lines, int64_t index,
                                                   const std::shared_ptr<HighlightContext>& incoming,
                                                   Batch& batch);
    // Highlights a long line without the lines lock (see kUnlockedLine);
    // false when the result was not given to the line.
    bool highlightUnlocked(LineManager& lines, int64_t index, const std::shared_ptr<HighlightContext>& incoming,
                           Batch& batch);
    void fixFold(LineManager& lines, TextLine& line, int64_t index);
    void send(int64_t kind, const int64_t* line);
    void sendLineHighlighted(int64_t index, Batch& batch);

    std::shared_ptr<LineHighlighterOwnerLink> mOwner;
    std::shared_ptr<ModifiedLineRangeManager> changedLines;
    std::shared_ptr<GapBuffer> buffer;
    std::weak_ptr<LineManager> mLines;
    std::shared_ptr<Control> mControl;                // also held by the thread
    std::shared_ptr<HighlightDefinition> mDefinition; // guarded by mControl->mutex
    std::thread mThread;                              // made by the first Run, under mControl->mutex
    // Used by the thread alone: the lines of the run so far and the results
    // kept for repeated line texts (emptied when a run starts and ends).
    int64_t mRunLines = 0;
    HighlightedLineCache mCache;
    // The search state this editor highlights with, so that editors given
    // one definition do not share one: used by the thread and by
    // HighlightLine, under the lines lock (or by the thread alone while
    // mUnlocked holds).
    std::unique_ptr<HighlightScanners> mScanners;
    // Its helpers, made by the first run or batch that wants them (none on
    // a machine without cores to spare).
    std::unique_ptr<LinePrefetch> mPrefetch;
    bool mPrefetchTried = false;
    // Makes the helpers once, on a machine that has them.
    void makePrefetch();
    // The thread highlights a line without the lines lock, with the
    // definition: HighlightLine (under the lock) leaves the caret line to it.
    std::atomic<bool> mUnlocked{false};
};
