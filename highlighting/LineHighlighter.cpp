#include "highlighting/LineHighlighter.h"

#include "highlighting/HighlightDefinition.h"
#include "platform/Color.h"
#include "platform/MemoryAdvice.h"
#include "platform/Picture.h"
#include "services/mLog.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"
#include "textmodel/Message.h"
#include "textmodel/MessageCenter.h"
#include "textmodel/MessageKinds.h"
#include "textmodel/ModifiedLineRangeManager.h"
#include "textmodel/TextLine.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <optional>

using Clock = std::chrono::steady_clock;

// ---- owner link ----

void LineHighlighterOwnerLink::reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    mOwner = nullptr;
}

bool LineHighlighterOwnerLink::exists() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOwner != nullptr;
}

// ---- shared state of the object and its thread ----

// Held by the object and by its thread, so the thread can still read it
// after the object went away.
struct LineHighlighter::Control {
    std::mutex mutex;
    std::condition_variable wake;       // runRequested or shutdown became true
    std::condition_variable batchEnded; // inBatch became false
    bool runRequested = false;
    bool busy = false;
    bool shutdown = false;
    bool inBatch = false; // the thread holds the lines lock for a batch
    std::thread::id worker;
    // Raised by every Stop; a run goes on while it is the one it began with.
    std::atomic<uint64_t> stopGeneration{0};
    // The editor's look, for measuring a line highlighted without the lock.
    std::optional<LineLook> look;
};

// One stretch of work under the lines lock, and its limits.
struct LineHighlighter::Batch {
    std::shared_ptr<HighlightDefinition> definition;
    bool onThread = true; // false: HighlightLine on the main thread
    uint64_t generation = 0;
    Clock::time_point deadline = Clock::time_point::max();
    int64_t lastLine = std::numeric_limits<int64_t>::max(); // carrying stops after it
    bool folding = false;
    std::vector<DataRange> visible; // the window of the visible pass (VisibleWindow)
    bool touchedVisible = false; // a line of the visible window was highlighted
    BatchScope* scope = nullptr;  // the thread's hold of the lines lock
    LinePrefetch* prefetch = nullptr; // the helpers' window, when one is open
    bool lineDropped = false;     // a line's result was not given to it
    bool unlocked = false;        // the last line was highlighted without the lines lock
    mutable int clockSkips = 0;   // calls of over() left before the clock is read again
    // The line message of the batch, sent again for the next line when no
    // receiver kept it or added to it, and the receivers it goes to.
    std::shared_ptr<Message> lineMessage;
    MessageCenter::Route lineRoute;

    int64_t visibleLast() const { return visible.empty() ? -1 : visible.back().EndOffset() - 1; }
    bool isVisible(int64_t index) const {
        if (visible.empty() || index < visible.front().Offset() || index > visibleLast()) return false;
        const auto after = std::upper_bound(visible.begin(), visible.end(), index,
                                            [](int64_t i, const DataRange& r) { return i < r.Offset(); });
        return std::prev(after)->InRange(index);
    }
    // The thread's batch ends at its deadline, and as soon as another thread
    // waits for the lines lock.
    bool over(const LineManager& lines) const {
        if (lines.linesLockWaiters() > 0) return true;
        // A line takes a microsecond or so: the clock is read every few
        // lines, which ends a batch at most that many lines late.
        if (clockSkips > 0) {
            --clockSkips;
            return false;
        }
        clockSkips = kLinesPerClockRead - 1;
        return Clock::now() >= deadline;
    }
    static constexpr int kLinesPerClockRead = 16;
};

// The lines lock entered for a batch and the batch mark, both left at the
// end of the scope (or by release()).
class LineHighlighter::BatchScope {
public:
    BatchScope(Control& control, std::shared_ptr<std::recursive_mutex> lock)
        : control(control), lock(std::move(lock)) {}

    ~BatchScope() { release(); }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

    // Holds the lock entered again after release(); the caller has marked
    // the batch as under way (or not, after a stop).
    void reenter(std::shared_ptr<std::recursive_mutex> entered) { lock = std::move(entered); }

    void release() {
        if (!lock) return;
        lock->unlock();
        lock.reset();
        {
            std::lock_guard<std::mutex> g(control.mutex);
            control.inBatch = false;
        }
        control.batchEnded.notify_all();
    }

private:
    Control& control;
    std::shared_ptr<std::recursive_mutex> lock;
};

// ---- lifetime ----

LineHighlighter::LineHighlighter(std::shared_ptr<LineHighlighterOwnerLink> owner,
                                 std::shared_ptr<HighlightDefinition> definition,
                                 std::shared_ptr<ModifiedLineRangeManager> changedLines,
                                 std::shared_ptr<GapBuffer> buffer, const std::shared_ptr<LineManager>& lines)
    : mOwner(std::move(owner)), changedLines(std::move(changedLines)), buffer(std::move(buffer)),
      mLines(lines), mControl(std::make_shared<Control>()), mDefinition(std::move(definition)),
      mScanners(std::make_unique<HighlightScanners>()) {
    if (!mOwner) mOwner = std::make_shared<LineHighlighterOwnerLink>(nullptr);
    if (!this->changedLines) throw std::invalid_argument("LineHighlighter: no pending-line set");
    if (!this->buffer) throw std::invalid_argument("LineHighlighter: no text storage");
}

std::shared_ptr<LineHighlighter>
LineHighlighter::create(std::shared_ptr<LineHighlighterOwnerLink> owner,
                        std::shared_ptr<HighlightDefinition> definition,
                        std::shared_ptr<ModifiedLineRangeManager> changedLines,
                        std::shared_ptr<GapBuffer> buffer, const std::shared_ptr<LineManager>& lines) {
    return std::shared_ptr<LineHighlighter>(new LineHighlighter(
        std::move(owner), std::move(definition), std::move(changedLines), std::move(buffer), lines));
}

LineHighlighter::~LineHighlighter() {
    Shutdown();
}

void LineHighlighter::setLook(const LineLook& look) {
    std::lock_guard<std::mutex> g(mControl->mutex);
    mControl->look = look;
}

std::shared_ptr<HighlightDefinition> LineHighlighter::definition() const {
    std::lock_guard<std::mutex> lock(mControl->mutex);
    return mDefinition;
}

void LineHighlighter::setDefinition(std::shared_ptr<HighlightDefinition> definition) {
    std::lock_guard<std::mutex> lock(mControl->mutex);
    mDefinition = std::move(definition);
}

bool LineHighlighter::Run() {
    Control& c = *mControl;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.shutdown || c.busy) return false;
    c.busy = true;
    c.runRequested = true;
    if (!mThread.joinable()) {
        mThread = std::thread(&LineHighlighter::threadMain, this, weak_from_this(), mControl);
        c.worker = mThread.get_id();
    }
    c.wake.notify_one();
    return true;
}

bool LineHighlighter::Busy() const {
    std::lock_guard<std::mutex> lock(mControl->mutex);
    return mControl->busy;
}

void LineHighlighter::Stop() {
    Control& c = *mControl;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.stopGeneration.fetch_add(1, std::memory_order_acq_rel);
        c.busy = false;
        c.runRequested = false;
        // A receiver on the thread itself stops it: the batch ends when
        // control comes back to it.
        if (std::this_thread::get_id() == c.worker) return;
    }
    // A batch runs only under the lines lock. When this thread can enter it
    // (it holds it already, or nobody does), no batch is under way, and the
    // next one sees the stop before it touches a line.
    if (auto lines = mLines.lock()) {
        auto lock = lines->linesLock();
        if (!lock) return;
        if (lock->try_lock()) {
            lock->unlock();
            return;
        }
    }
    std::unique_lock<std::mutex> lock(c.mutex);
    c.batchEnded.wait(lock, [&c] { return !c.inBatch; });
}

void LineHighlighter::Shutdown() {
    Stop();
    {
        std::lock_guard<std::mutex> lock(mControl->mutex);
        mControl->shutdown = true;
    }
    mControl->wake.notify_all();
    if (!mThread.joinable()) return;
    if (std::this_thread::get_id() == mThread.get_id())
        mThread.detach(); // the last owner let go on the thread itself; it ends on its own
    else
        mThread.join();
}

// ---- the thread ----

// The thread holds the object only weakly: the last owner's let-go runs the
// destructor, which stops the run and joins the thread, and `self` stays
// valid until then. A reference the run takes (the sender of its queued
// message) is let go of here, after the run, where it may be the last.
void LineHighlighter::threadMain(LineHighlighter* self, std::weak_ptr<LineHighlighter> weak,
                                 std::shared_ptr<Control> control) {
    try {
        std::unique_lock<std::mutex> lock(control->mutex);
        for (;;) {
            control->wake.wait(lock, [&] { return control->runRequested || control->shutdown; });
            if (control->shutdown) return;
            control->runRequested = false;
            const uint64_t generation = control->stopGeneration.load(std::memory_order_acquire);
            lock.unlock();
            std::shared_ptr<LineHighlighter> held;
            if (!weak.expired()) {
                try {
                    self->runOnce(generation, held);
                } catch (const std::exception& e) {
                    mLog::log(e.what(), "LineHighlighter.Run");
                    self->endQuietly(generation);
                } catch (...) {
                    mLog::log("unknown exception", "LineHighlighter.Run");
                    self->endQuietly(generation);
                }
            }
            held.reset(); // when it was the last, Shutdown set shutdown and let this thread go
            lock.lock();
        }
    } catch (...) {
        // Nothing may leave the thread; a failure here only ends it.
    }
}

bool LineHighlighter::stopRequested(uint64_t generation) const {
    return mControl->stopGeneration.load(std::memory_order_acquire) != generation;
}

void LineHighlighter::endQuietly(uint64_t generation) {
    std::lock_guard<std::mutex> lock(mControl->mutex);
    if (mControl->stopGeneration.load(std::memory_order_acquire) == generation) mControl->busy = false;
}

void LineHighlighter::runOnce(uint64_t generation, std::shared_ptr<LineHighlighter>& held) {
    auto lines = mLines.lock();
    if (!lines || !mOwner->exists()) {
        endQuietly(generation);
        return;
    }
    // After a document was dropped, the allocator may first tidy the memory
    // its lines gave back (a pause that grows with the document) on this
    // thread's next larger request: let that happen here, outside the lock.
    ::operator delete(::operator new(4096));
    mRunLines = 0;
    if (mPrefetch) mPrefetch->newRun();
    // The helpers, their threads and memory are made here, before a batch
    // holds the lines lock, when the run starts with a long stretch of
    // pending lines (else in the batch that finds one).
    if (!mPrefetchTried && changedLines->LongestRange() >= kPrefetchFrom) makePrefetch();
    struct ForgetLines {
        HighlightedLineCache& cache;
        std::unique_ptr<LinePrefetch>& prefetch; // made during the run, maybe
        ~ForgetLines() {
            cache.clear();
            if (prefetch) prefetch->forget();
        }
    } forget{mCache, mPrefetch};
    for (;;) {
        if (!visiblePass(*lines, generation) || !pendingBatch(*lines, generation)) {
            endQuietly(generation);
            return;
        }
        // The kept results go before the run reports its end.
        if (changedLines->RangeCount() == 0) {
            mCache.clear();
            if (mPrefetch) mPrefetch->forget();
        }
        if (finishWhenDone(generation, held)) return;
        giveWay(*lines, generation);
        if (!mOwner->exists()) {
            endQuietly(generation);
            return;
        }
    }
}

bool LineHighlighter::finishWhenDone(uint64_t generation, std::shared_ptr<LineHighlighter>& held) {
    Control& c = *mControl;
    // Under the same lock as Run's test: a range recorded before Run either
    // is seen here or finds the run over and starts the next.
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.stopGeneration.load(std::memory_order_acquire) != generation) return true;
    if (changedLines->RangeCount() != 0) return false;
    c.busy = false;
    // While the object is being destroyed there is no one to tell.
    held = weak_from_this().lock();
    if (held && !MessageCenter::isMessageInQueue(this, 1, InfoValue(MsgHighlightingDone))) {
        std::shared_ptr<const void> self = held;
        auto msg = std::make_shared<Message>(self, self);
        msg->AddInfo(1, MsgHighlightingDone);
        MessageCenter::queueMessage(std::move(msg));
    }
    return true;
}

std::shared_ptr<std::recursive_mutex> LineHighlighter::acquireLinesLock(LineManager& lines,
                                                                        uint64_t generation) {
    for (int tries = 0;; ++tries) {
        if (stopRequested(generation)) return nullptr;
        auto lock = lines.linesLock();
        if (!lock) return lines.enterLinesLock();
        if (lock->try_lock()) return lock;
        if (tries < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void LineHighlighter::giveWay(LineManager& lines, uint64_t generation) {
    // A mutex is not fair: taking it again at once could keep a waiting
    // main thread out for batch after batch. Wait until the waiters are in.
    const auto until = Clock::now() + std::chrono::milliseconds(100);
    while (lines.linesLockWaiters() > 0 && !stopRequested(generation) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}

std::vector<DataRange> LineHighlighter::VisibleWindow(LineHighlighterOwner& owner) {
    std::vector<DataRange> shown = owner.ShownLineRuns();
    if (!shown.empty()) return shown;
    const DataRange visible = owner.VisibleLineRange();
    const double count = std::max(double(owner.MaxVisibleLines()), double(visible.Length()));
    const int64_t first = std::max<int64_t>(visible.Offset(), 0);
    const int64_t end = visible.Offset() + int64_t(count) + 2;
    if (end > first) shown.emplace_back(first, end - first);
    return shown;
}

bool LineHighlighter::readOwner(Batch& batch) {
    return mOwner->with([&batch](LineHighlighterOwner& owner) {
        batch.visible = VisibleWindow(owner);
        batch.folding = owner.EnableLineFoldings();
    });
}

// Takes the lines lock and starts a batch: the definition and the owner's
// view state are read into `batch` and its time starts. Null (nothing held)
// when the run was stopped or the owner is gone.
std::unique_ptr<LineHighlighter::BatchScope> LineHighlighter::openBatch(LineManager& lines, uint64_t generation,
                                                                         Batch& batch) {
    auto lock = acquireLinesLock(lines, generation);
    if (!lock) return nullptr;
    batch.generation = generation;
    {
        std::lock_guard<std::mutex> g(mControl->mutex);
        if (stopRequested(generation)) {
            lock->unlock();
            return nullptr;
        }
        mControl->inBatch = true;
        batch.definition = mDefinition;
    }
    auto scope = std::make_unique<BatchScope>(*mControl, std::move(lock));
    if (!readOwner(batch)) return nullptr;
    batch.deadline = Clock::now() + kBatchTime;
    return scope;
}

namespace {

bool sameRuns(const std::vector<DataRange>& a, const std::vector<DataRange>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const DataRange& x, const DataRange& y) {
        return x.Offset() == y.Offset() && x.Length() == y.Length();
    });
}

} // namespace

bool LineHighlighter::visiblePass(LineManager& lines, uint64_t generation) {
    bool highlighted = false;
    // The window the last batch walked and the line it stopped at: a batch
    // that finds the same window goes on from there (a line it passed that
    // became pending meanwhile waits for the next pass).
    std::vector<DataRange> walked;
    int64_t resume = 0;
    for (;;) {
        Batch batch;
        std::unique_ptr<BatchScope> scope = openBatch(lines, generation, batch);
        if (!scope) return false;
        batch.scope = scope.get();
        if (!sameRuns(batch.visible, walked)) {
            walked = batch.visible;
            resume = walked.empty() ? 0 : walked.front().Offset();
        }
        // Every line looked at counts toward the batch's time, pending or
        // not; a batch looks at one line at least.
        bool complete = true, looked = false;
        for (const DataRange& run : walked) {
            for (int64_t i = std::max(run.Offset(), resume); i < run.EndOffset(); ++i) {
                if (stopRequested(generation)) return false;
                if (looked && batch.over(lines)) {
                    complete = false;
                    resume = i;
                    break;
                }
                looked = true;
                if (changedLines->RemoveLine(i)) {
                    highlightFrom(lines, i, batch);
                    highlighted = true;
                }
            }
            if (!complete) break;
        }
        if (complete) {
            // Still inside the batch, so that nothing follows a Stop.
            if (highlighted) send(MsgDoneWithScreenLines, nullptr);
            return true;
        }
        scope->release();
        giveWay(lines, generation);
    }
}

void LineHighlighter::makePrefetch() {
    if (mPrefetchTried) return;
    mPrefetchTried = true;
    if (const int helpers = LinePrefetch::helperCount())
        mPrefetch = std::make_unique<LinePrefetch>(helpers, true);
}

bool LineHighlighter::pendingBatch(LineManager& lines, uint64_t generation) {
    Batch batch;
    std::unique_ptr<BatchScope> scope = openBatch(lines, generation, batch);
    if (!scope) return false;
    batch.scope = scope.get();
    bool any = false;
    // Lines come out of the pending set a run of them at a time; those the
    // batch does not reach go back when it ends (under the lines lock still:
    // the scope above is left after this one).
    struct Taken {
        ModifiedLineRangeManager& pending;
        int64_t first = 0, count = 0, done = 0;
        bool goesOn = false; // the line after the run is pending too
        void giveBack() {
            if (done < count) pending.AddRange(first + done, count - done);
            count = done;
        }
        ~Taken() { giveBack(); }
    } taken{*changedLines};
    // The helpers stop reading the text before the lock is let go (this
    // scope ends before the batch's).
    struct CloseWindow {
        LinePrefetch* prefetch = nullptr;
        ~CloseWindow() {
            if (prefetch) prefetch->close();
        }
    } window;
    for (;;) {
        if (stopRequested(generation)) return false;
        if (any && batch.over(lines)) break;
        if (taken.done == taken.count) {
            taken.done = taken.count = 0;
            if (!changedLines->RemoveNextLines(kLinesPerTake, taken.first, taken.count, &taken.goesOn)) break;
        }
        const int64_t index = taken.first + taken.done++;
        const bool nextPending = taken.done < taken.count || taken.goesOn;
        // A line highlighted without the lines lock lets edits in meanwhile,
        // which move the pending lines: the rest goes back first. (A pending
        // line past the table, left by lines that went, is passed over.)
        if (index < lines.Count() && lines.lineLength(index) > kUnlockedLine) taken.giveBack();
        // A long stretch of pending lines ahead: the helpers take them on
        // (on a machine that has them).
        const bool mayHelp = !mPrefetchTried || mPrefetch;
        if (mayHelp && index < lines.Count() && !(batch.prefetch && batch.prefetch->reach(index))) {
            const int64_t ahead =
                taken.count - taken.done + 1 + (taken.goesOn ? changedLines->PendingFrom(taken.first + taken.count) : 0);
            if (ahead >= kPrefetchFrom && batch.definition) {
                makePrefetch();
                if (mPrefetch) {
                    mPrefetch->open(*buffer, *batch.definition, lines, index, ahead);
                    batch.prefetch = window.prefetch = mPrefetch.get();
                }
            }
        }
        highlightFrom(lines, index, batch, nextPending);
        any = true;
    }
    // Lines that scrolled into view while the run went on get coloured here.
    if (batch.touchedVisible) mOwner->with([](LineHighlighterOwner& owner) { owner.Redraw(false); });
    return true;
}

// ---- one line and the lines its change reaches ----

void LineHighlighter::HighlightLine(int64_t index) {
    auto lines = mLines.lock();
    if (!lines) return;
    auto lock = lines->enterLinesLock();
    struct Leave {
        std::shared_ptr<std::recursive_mutex> m;
        ~Leave() { m->unlock(); }
    } leave{std::move(lock)};
    // The thread is highlighting with the definition without the lock, or
    // the line would hold the main thread long: the thread does it.
    if (mUnlocked.load()) {
        if (index >= 0 && index < lines->Count()) changedLines->AddRange(index, 1);
        return;
    }
    if (index >= 0 && index < lines->Count() && lines->lineLength(index) > kUnlockedLine) {
        changedLines->AddRange(index, 1);
        return;
    }
    Batch batch;
    batch.onThread = false;
    batch.definition = definition();
    int64_t last = index + kMainThreadPropagation;
    if (readOwner(batch)) last = std::min(last, batch.visibleLast());
    batch.lastLine = last;
    highlightFrom(*lines, index, batch);
}

void LineHighlighter::highlightFrom(LineManager& lines, int64_t index, Batch& batch, bool nextPending) {
    // (By index: a line that needs no object is highlighted without one.)
    if (index < 0 || index >= lines.Count()) return;
    std::shared_ptr<HighlightContext> incoming = lines.contextAt(index - 1);
    auto carried = highlightOne(lines, index, incoming, batch);
    if (batch.lineDropped) return;
    // The caller found the next line pending as it took this one out; under
    // the lines lock held since, only this thread takes lines out.
    if (nextPending && !batch.unlocked) return;
    // Carry the new context down while a line was highlighted coming in from
    // another one. A pending line is left to its pass, which starts it from
    // the line above.
    for (int64_t next = index + 1;; ++next) {
        if (next >= lines.Count() || lines.highlightedWithIncoming(next, carried.get()) ||
            changedLines->Contains(next))
            return;
        const bool limit =
            batch.onThread ? stopRequested(batch.generation) || batch.over(lines) : next > batch.lastLine;
        if (limit) {
            changedLines->AddRange(next, 1);
            mOwner->with([next](LineHighlighterOwner& owner) { owner.InvalidateLine(next); });
            return;
        }
        carried = highlightOne(lines, next, carried, batch);
        if (batch.lineDropped) return;
    }
}

std::shared_ptr<HighlightContext>
LineHighlighter::highlightOne(LineManager& lines, int64_t index, const std::shared_ptr<HighlightContext>& incoming,
                              Batch& batch) {
    batch.lineDropped = false;
    batch.unlocked = false;
    std::shared_ptr<HighlightContext> carried;
    if (batch.scope && batch.definition && lines.lineLength(index) > kUnlockedLine) {
        batch.unlocked = true;
        if (!highlightUnlocked(lines, index, incoming, batch)) {
            batch.lineDropped = true;
            return nullptr;
        }
        carried = lines.contextAt(index);
    } else {
        HighlightedLineCache* cache = batch.onThread && ++mRunLines > kCacheAfterLines ? &mCache : nullptr;
        // What a helper made for the line, when it can be taken (see LinePrefetch).
        TextLine::Highlighting* ready =
            batch.prefetch && !incoming && !lines.lineIfMade(index) ? batch.prefetch->take(index) : nullptr;
        if (ready && lines.adoptHighlighting(index, *ready))
            carried = nullptr;
        else
            carried = lines.highlightLine(index, batch.definition.get(), *buffer, incoming, Color(0x000000),
                                          cache, mScanners.get());
    }
    // A line without object starts no block and is not folded.
    if (batch.folding)
        if (TextLine* line = lines.lineIfMade(index)) fixFold(lines, *line, index);
    if (batch.isVisible(index)) batch.touchedVisible = true;
    sendLineHighlighted(index, batch);
    return carried;
}

void LineHighlighter::sendLineHighlighted(int64_t index, Batch& batch) {
    std::shared_ptr<Message>& msg = batch.lineMessage;
    if (!msg || msg.use_count() != 1 || msg->InfoCount() != 2)
        msg = std::make_shared<Message>(static_cast<const void*>(this), static_cast<const void*>(this));
    msg->AddInfo(1, MsgLineHighlighted);
    msg->AddInfo(2, index);
    MessageCenter::sendMessage(msg, batch.lineRoute);
}

namespace {

// The copy of a giant line's text: a block of its own, taken and backed by
// memory before the lines lock is held for the copying.
class LineCopy {
public:
    explicit LineCopy(size_t cells) : mBytes(cells * sizeof(char32_t)) {
        mCells = static_cast<char32_t*>(allocatePages(mBytes));
        if (!mCells) throw std::bad_alloc();
        // Backed now, a page at a time, rather than while the copy holds the
        // lock.
        auto* bytes = reinterpret_cast<volatile unsigned char*>(mCells);
        for (size_t at = 0; at < mBytes; at += 4096) bytes[at] = 0;
    }
    ~LineCopy() { releasePages(mCells, mBytes); }
    LineCopy(const LineCopy&) = delete;
    LineCopy& operator=(const LineCopy&) = delete;
    char32_t* cells() { return mCells; }
    std::u32string_view text() const { return {mCells, mBytes / sizeof(char32_t)}; }

private:
    size_t mBytes;
    char32_t* mCells;
};

} // namespace

bool LineHighlighter::highlightUnlocked(LineManager& lines, int64_t index,
                                        const std::shared_ptr<HighlightContext>& incoming, Batch& batch) {
    const std::shared_ptr<TextLine> line = lines.getLine(index);
    const std::shared_ptr<HighlightDefinition> definition = batch.definition;
    const int64_t length = line->Length();
    const int64_t tabWidth = line->TabWidth();
    const uint8_t lineStyle = line->LineStyle();
    std::optional<LineLook> look;
    {
        std::lock_guard<std::mutex> g(mControl->mutex);
        look = mControl->look;
    }
    const uint64_t generation = batch.generation;
    const auto stop = [this, generation] { return stopRequested(generation); };
    mUnlocked.store(true);
    // Edits may come in now: the helpers stop reading the text first.
    if (batch.prefetch) batch.prefetch->close();
    batch.scope->release();
    // The copy's block is taken outside the lock, and the text is copied
    // into it a part at a time, the lock held for each part alone: an edit
    // or a paint waits for one part at most, however long the line. A part
    // finds the line as it was or gives the copy up (the line is left
    // pending, below).
    std::optional<LineCopy> copy(std::in_place, size_t(length) + 1);
    bool copied = true;
    for (int64_t at = 0; copied && at < length; at += kCopyPart) {
        std::shared_ptr<std::recursive_mutex> lock = lines.enterLinesLock();
        bool goOn;
        {
            std::lock_guard<std::mutex> g(mControl->mutex);
            goOn = !stopRequested(generation);
            if (goOn) mControl->inBatch = true;
        }
        batch.scope->reenter(std::move(lock));
        copied = goOn && lines.getLine(index) == line && line->Length() == length && !changedLines->Contains(index);
        if (copied) buffer->copyCells(line->Offset() + at, std::min(kCopyPart, length - at), copy->cells() + at);
        batch.scope->release();
    }
    if (copied) copy->cells()[length] = U'\r';

    TextLine::Highlighting result;
    bool done =
        copied && TextLine::Compute(*definition, copy->text(), incoming, result, stop, mScanners.get());
    std::unique_ptr<TextLine::Prepared> prepared;
    if (done && look) {
        // A picture of the thread's own to measure in.
        thread_local Picture picture(2, 2, 32);
        prepared = TextLine::Prepare(result, copy->text(), tabWidth, lineStyle, *look, picture.graphics(), stop);
        done = prepared != nullptr;
    }
    copy.reset();

    // Back under the lock, after a stop too: the line keeps its place in
    // the pending set.
    std::shared_ptr<std::recursive_mutex> lock = lines.enterLinesLock();
    mUnlocked.store(false);
    bool goOn;
    {
        std::lock_guard<std::mutex> g(mControl->mutex);
        goOn = !stopRequested(generation);
        if (goOn) mControl->inBatch = true;
    }
    batch.scope->reenter(std::move(lock));
    batch.deadline = Clock::now() + kBatchTime;
    const bool unchanged = lines.getLine(index) == line && line->Length() == length &&
                           !changedLines->Contains(index) && lines.contextAt(index - 1) == incoming;
    if (!done || !goOn || !unchanged) {
        const int64_t now = lines.indexOfLine(*line);
        if (now >= 0) changedLines->AddRange(now, 1);
        return false;
    }
    const std::shared_ptr<HighlightContext> carried =
        prepared ? line->Highlight(result, *prepared) : line->Highlight(result);
    if (line->Context() != carried) line->setContext(carried);
    line->setIncomingContext(incoming);
    return true;
}

void LineHighlighter::fixFold(LineManager& lines, TextLine& line, int64_t index) {
    const bool starts = line.isBlockStart(nullptr);
    if (!starts && !line.folded) return;
    if (!starts) {
        // Toggling would take the line for the end of the block around it.
        lines.unfoldLine(index);
        return;
    }
    auto end = lines.getLine(lines.nextBlockEndLine(index, true));
    if (end && line.folded == end->visible) lines.toggleLineFolding(index);
}

void LineHighlighter::send(int64_t kind, const int64_t* line) {
    auto msg = std::make_shared<Message>(static_cast<const void*>(this), static_cast<const void*>(this));
    msg->AddInfo(1, kind);
    if (line) msg->AddInfo(2, *line);
    MessageCenter::sendMessage(msg);
}
