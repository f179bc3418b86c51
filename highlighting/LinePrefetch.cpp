#include "highlighting/LinePrefetch.h"

#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Cpus.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// The processor time the calling thread has used (ns).
int64_t threadCpuNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
}

} // namespace

int LinePrefetch::helpersFor(int cpus) { return std::clamp(cpus - 2, 0, kMostHelpers); }

int LinePrefetch::helperCount() { return helpersFor(processCpus()); }

LinePrefetch::LinePrefetch(int helpers, bool followCpus)
    : mStarts(size_t(kRing)), mLengths(size_t(kRing)), mStates(new std::atomic<uint8_t>[size_t(kRing)]),
      mSlots(new Slot[size_t(kRing)]), mTags(new std::atomic<int64_t>[size_t(kRingChunks)]),
      mInside(new std::atomic<int>[size_t(kRingChunks)]), mFollowCpus(followCpus), mJoining(helpers) {
    for (int64_t i = 0; i < kRing; ++i) mStates[size_t(i)].store(Waiting, std::memory_order_relaxed);
    for (int64_t c = 0; c < kRingChunks; ++c) {
        mTags[size_t(c)].store(kNoChunk, std::memory_order_relaxed);
        mInside[size_t(c)].store(0, std::memory_order_relaxed);
    }
    for (int i = 0; i < helpers; ++i) {
        mHelpers.push_back(std::make_unique<Helper>());
        mHelpers.back()->index = i;
    }
    for (auto& h : mHelpers) h->thread = std::thread(&LinePrefetch::helperMain, this, std::ref(*h));
}

LinePrefetch::~LinePrefetch() {
    close();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mShutdown = true;
    }
    mWake.notify_all();
    for (auto& h : mHelpers)
        if (h->thread.joinable()) h->thread.join();
}

int64_t LinePrefetch::linesMade() const {
    int64_t made = 0;
    for (const auto& h : mHelpers) made += h->made.load(std::memory_order_relaxed);
    return made;
}

void LinePrefetch::setStepHookForTests(StepHook hook) {
    std::lock_guard<std::mutex> lock(mMutex);
    mHook = std::move(hook);
}

void LinePrefetch::newRun() {
    mSourceOf = nullptr;
    mCount = 0;
    mCpusRead = false;
}

void LinePrefetch::forget() {
    close();
    mCount = 0;
    // A run's end lets go once: nothing was opened since the last time.
    if (!mHolding) return;
    mHolding = false;
    // What the helpers keep is theirs to touch only inside a window, or
    // under the mutex (when one makes its definition again).
    waitForHelpers();
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& h : mHelpers) {
        h->cache.clear();
        h->computed.release();
        std::vector<SegmentRunBuilder::Run>().swap(h->computed.pieces.runs);
    }
    for (int64_t i = 0; i < kRing; ++i) std::vector<DocumentSymbol>().swap(mSlots[size_t(i)].symbols);
    mTaken.release();
}

void LinePrefetch::open(const GapBuffer& buffer, const HighlightDefinition& definition, const LineManager& lines,
                        int64_t first, int64_t count) {
    close();
    if (mHelpers.empty()) return;
    if (mFollowCpus) {
        // Read once a run, when it first wants helpers: a few system calls,
        // beside the thousand lines and more a window is opened for.
        if (!mCpusRead) {
            mCpusRead = true;
            const int joining = std::min(helperCount(), int(mHelpers.size()));
            std::lock_guard<std::mutex> lock(mMutex);
            mJoining = joining;
        }
        if (mJoining == 0) return;
    }
    const bool sameDefinition = mSource && mSourceOf == &definition;
    // The window closed at the end of the last batch goes on when the text
    // did not change since: what the helpers made is still the lines'.
    const bool goOn = sameDefinition && mCount > 0 && mBuffer == &buffer && mLines == &lines &&
                      buffer.Changes() == mChanges && lines.Count() == mLineCount &&
                      first >= mFirst + mConsumedChunk * kChunk && first < mFirst + mCount;
    mLines = &lines;
    if (!goOn) {
        count = std::min(count, lines.Count() - first);
        if (first < 0 || count <= 0) return;
        // The ring is read anew: helpers of the last window are gone first.
        waitForHelpers();
        if (!sameDefinition) {
            std::string xml = definition.ToXML();
            const bool shortcuts = definition.Shortcuts();
            mSourceOf = &definition;
            // The helpers keep their copies while the definition reads as before.
            if (!mSource || mSource->xml != xml || mSource->shortcuts != shortcuts) {
                auto source = std::make_shared<Source>();
                source->xml = std::move(xml);
                source->shortcuts = shortcuts;
                std::lock_guard<std::mutex> lock(mMutex);
                mSource = std::move(source);
            }
        }
        for (int64_t c = 0; c < kRingChunks; ++c) mTags[size_t(c)].store(kNoChunk, std::memory_order_relaxed);
        mChanges = buffer.Changes();
        mLineCount = lines.Count();
        mConsumedChunk = 0;
        mAvailable.store(0, std::memory_order_relaxed);
        mNextChunk.store(0, std::memory_order_relaxed);
        mBuffer = &buffer;
        mFirst = first;
        mCount = count;
        mHolding = true;
        extend();
    }
    // Released: a helper the last window left amid its chunk goes on
    // reading the text once it sees this, with nothing else between them,
    // so what was written while the lock was let go (a move of the gap
    // leaves the text's count of changes as it was) must come before.
    mClosing.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        ++mGeneration;
    }
    mWake.notify_all();
    reach(first);
}

void LinePrefetch::extend() {
    const int64_t available = mAvailable.load(std::memory_order_relaxed);
    if (available >= mCount) return;
    // Chunks from the highlighter's on fit in the ring; read more once a
    // quarter of it is free.
    const int64_t end = mConsumedChunk + kRingChunks;
    int64_t c = available / kChunk;
    if (end - c < kRingChunks / 4 && available > 0) return;
    for (; c < end && c * kChunk < mCount; ++c) {
        const size_t rc = size_t(c & (kRingChunks - 1));
        // The place answers to no chunk before it is looked at: a helper
        // that took the number of the chunk that had it before the
        // highlighter passed the chunk, and marks it only now, finds it gone
        // and never reads the place while it is filled. (Its mark is entered
        // in mInside before it swaps the tag; the tag is changed here before
        // mInside is read: one of the two sees the other.)
        mTags[rc].store(kNoChunk);
        // A helper the highlighter gave up on, or one that marks that chunk
        // just now, may still be in the place: it waits.
        if (mInside[rc].load() != 0) break;
        if (mHook) [[unlikely]]
            mHook(Step::Refilling, c, -1);
        const int64_t to = std::min((c + 1) * kChunk, mCount);
        for (int64_t w = c * kChunk; w < to; ++w) {
            const size_t at = size_t(w & (kRing - 1));
            mStarts[at] = mLines->lineStart(mFirst + w);
            mLengths[at] = mLines->lineLength(mFirst + w);
            mStates[at].store(Waiting, std::memory_order_relaxed);
        }
        mTags[rc].store(tag(c, Free), std::memory_order_release);
    }
    const int64_t read = std::min(c * kChunk, mCount);
    if (read <= available) return;
    mAvailable.store(read);
    if (mParked.load() > 0) {
        std::lock_guard<std::mutex> lock(mMutex);
        mMore.notify_all();
    }
}

bool LinePrefetch::reach(int64_t index) {
    if (!mOpen) return false;
    const int64_t w = index - mFirst;
    if (w < mConsumedChunk * kChunk || w >= mCount) return false;
    if (w / kChunk > mConsumedChunk) {
        mConsumedChunk = w / kChunk;
        extend();
    }
    return w < mAvailable.load(std::memory_order_relaxed);
}

void LinePrefetch::close() {
    if (!mOpen) return;
    // A helper marks a read before it looks at mClosing (highlightLine),
    // this marks mClosing before it looks at the reads: a read that began
    // before is waited for, one that begins after does not happen.
    mClosing.store(true);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = false;
        mMore.notify_all();
    }
    for (const auto& h : mHelpers)
        for (int spins = 0; h->reading.load(); ++spins) {
            if (spins < 1024)
                spinPause();
            else
                std::this_thread::yield();
        }
}

void LinePrefetch::waitForHelpers() {
    std::unique_lock<std::mutex> lock(mMutex);
    mIdle.wait(lock, [this] { return mActive == 0; });
}

TextLine::Highlighting* LinePrefetch::take(int64_t index) {
    if (!mOpen) return nullptr;
    const int64_t w = index - mFirst;
    if (w < mConsumedChunk * kChunk || w >= mAvailable.load(std::memory_order_relaxed)) return nullptr;
    const int64_t c = w / kChunk;
    if (c > mConsumedChunk) mConsumedChunk = c;
    std::atomic<int64_t>& chunkTag = mTags[size_t(c & (kRingChunks - 1))];
    int64_t t = chunkTag.load(std::memory_order_acquire);
    // A chunk no helper took yet is the highlighter's: it is there first.
    if (t == tag(c, Free) && chunkTag.compare_exchange_strong(t, tag(c, ToHighlighter))) return nullptr;
    if (t != tag(c, ToHelper)) return nullptr;
    const size_t at = size_t(w & (kRing - 1));
    Slot& slot = mSlots[at];
    // The results a few lines on were written on another core: fetched
    // while this one is stored.
    const Slot& ahead = mSlots[size_t((w + kFetchAhead) & (kRing - 1))];
    __builtin_prefetch(&ahead);
    __builtin_prefetch(reinterpret_cast<const char*>(&ahead) + 64);
    uint8_t s = mStates[at].load(std::memory_order_acquire);
    if (s == Waiting) {
        // The helper is at work on the line, or lost its core: waiting longer
        // than the line would take the highlighter itself only loses time.
        // Past that, the highlighter does the rest of the chunk.
        using Clock = std::chrono::steady_clock;
        const int64_t lineWork = mLineWork.load(std::memory_order_relaxed);
        const auto longest = std::chrono::nanoseconds(std::clamp(lineWork, kLeastWait, kMostWait));
        const Clock::time_point start = Clock::now();
        for (int spins = 1;; ++spins) {
            spinPause();
            s = mStates[at].load(std::memory_order_acquire);
            if (s != Waiting) break;
            if (spins % 4 == 0 && Clock::now() - start >= longest) {
                int64_t expected = tag(c, ToHelper);
                chunkTag.compare_exchange_strong(expected, tag(c, ToHighlighter));
                return nullptr;
            }
        }
    }
    if (s != Done || !slot.usable) return nullptr;
    mTaken.release();
    mTaken.pieces.clear();
    mTaken.withDefinition = true;
    mTaken.image = std::span<const uint8_t>(slot.image, slot.imageBytes);
    mTaken.symbols = slot.symbols;
    return &mTaken;
}

void LinePrefetch::helperMain(Helper& helper) {
    std::unique_lock<std::mutex> lock(mMutex);
    uint64_t seen = 0;
    for (;;) {
        // A helper that takes no part in windows now makes no copy either.
        mWake.wait(lock, [&] {
            return mShutdown ||
                   (helper.index < mJoining && (helper.source != mSource || (mOpen && mGeneration != seen)));
        });
        if (mShutdown) return;
        if (helper.source != mSource) {
            // Made again from what the definition now is, outside any
            // window, so that closing one never waits for it.
            const std::shared_ptr<const Source> source = mSource;
            lock.unlock();
            std::shared_ptr<HighlightDefinition> copy;
            try {
                // A definition whose XML form does not read back as itself
                // is not copied: its lines are left to the highlighter.
                auto made = std::make_shared<HighlightDefinition>();
                if (made->LoadFromXml(source->xml) && made->ToXML() == source->xml) {
                    made->setShortcuts(source->shortcuts);
                    copy = std::move(made);
                }
            } catch (...) {
            }
            lock.lock();
            // Results of the old definition are not kept. (Under the lock:
            // forget() empties the caches too.)
            helper.cache.clear();
            helper.source = source;
            helper.definition = std::move(copy);
            continue;
        }
        seen = mGeneration;
        ++mActive;
        const GapBuffer* buffer = mBuffer;
        const int64_t count = mCount;
        lock.unlock();
        try {
            if (helper.definition) work(helper, *buffer, count);
        } catch (...) {
            // A helper that fails leaves its lines to the highlighter.
        }
        lock.lock();
        if (--mActive == 0) mIdle.notify_all();
    }
}

bool LinePrefetch::highlightLine(Helper& helper, const GapBuffer& buffer, int64_t chunk, int64_t line,
                                 int64_t offset, int64_t length, const std::shared_ptr<HighlightContext>& incoming) {
    TextLine::Highlighting& out = helper.computed;
    std::u32string& text = helper.text;
    {
        // The text, read while the window is open (see close). The mark goes
        // on every way out of the read: a read that throws (no memory for the
        // copy) must not leave close() waiting for it.
        struct ReadMark {
            std::atomic<bool>& reading;
            explicit ReadMark(std::atomic<bool>& r) : reading(r) { reading.store(true); }
            ~ReadMark() { reading.store(false, std::memory_order_release); }
            ReadMark(const ReadMark&) = delete;
            ReadMark& operator=(const ReadMark&) = delete;
        } mark(helper.reading);
        if (mClosing.load()) return false;
        if (length > 0) {
            if (mHook) [[unlikely]]
                mHook(Step::Reading, chunk, line);
            text.resize(size_t(length) + 1);
            buffer.copyCells(offset, length, text.data());
        }
    }
    if (length <= 0) {
        out.clear();
        return true;
    }
    text[size_t(length)] = U'\r';
    TextLine::ComputeCached(*helper.definition, text, incoming, out, &helper.cache);
    return true;
}

void LinePrefetch::skipRest(Helper& helper, int64_t from, int64_t end) {
    for (int64_t w = from; w < end; ++w) mStates[size_t(w & (kRing - 1))].store(Skipped, std::memory_order_release);
    if (end > from) helper.made.fetch_add(end - from, std::memory_order_relaxed);
}

void LinePrefetch::work(Helper& helper, const GapBuffer& buffer, int64_t count) {
    for (;;) {
        if (mClosing.load()) return;
        int64_t c = mNextChunk.load();
        if (c * kChunk >= count) return;
        if (c * kChunk >= mAvailable.load()) {
            // Ahead of what was read: wait until the highlighter reads more.
            std::unique_lock<std::mutex> lock(mMutex);
            ++mParked;
            mMore.wait(lock, [&] { return mClosing.load() || mNextChunk.load() * kChunk < mAvailable.load(); });
            --mParked;
            continue;
        }
        if (!mNextChunk.compare_exchange_weak(c, c + 1)) continue;
        if (mHook) [[unlikely]]
            mHook(Step::Claimed, c, -1);
        const size_t rc = size_t(c & (kRingChunks - 1));
        std::atomic<int64_t>& chunkTag = mTags[rc];
        // Inside before the mark, so that the place is not read again for a
        // later chunk while this helper may still write to it (see extend).
        mInside[rc].fetch_add(1);
        int64_t expected = tag(c, Free);
        if (!chunkTag.compare_exchange_strong(expected, tag(c, ToHelper))) {
            mInside[rc].fetch_sub(1);
            continue;
        }
        if (mHook) [[unlikely]]
            mHook(Step::Marked, c, -1);
        // Every few chunks, what the lines cost (processor time, which a
        // helper waiting for a core does not count).
        const bool timed = ++helper.chunksDone % kChunksPerTiming == 0;
        const int64_t timeBefore = timed ? threadCpuNanos() : 0;
        const int64_t begin = c * kChunk, end = std::min(begin + kChunk, count);
        int64_t w = begin;
        std::shared_ptr<HighlightContext> carried; // the copy's, from no context at the chunk's start
        for (; w < end; ++w) {
            // Stopped (the highlighter lets the lock go) or given up on: the
            // highlighter does the rest of the chunk.
            if (mClosing.load(std::memory_order_acquire) || chunkTag.load(std::memory_order_acquire) != tag(c, ToHelper)) {
                skipRest(helper, w, end);
                break;
            }
            const size_t at = size_t(w & (kRing - 1));
            Slot& slot = mSlots[at];
            if (mLengths[at] > kLongestLine) {
                skipRest(helper, w, end);
                break;
            }
            TextLine::Highlighting& out = helper.computed;
            try {
                if (!highlightLine(helper, buffer, c, w, mStarts[at], mLengths[at], carried)) {
                    skipRest(helper, w, end);
                    break;
                }
            } catch (...) {
                out.release();
                skipRest(helper, w, end);
                break;
            }
            const bool cameInFromNone = !carried;
            carried = out.context;
            slot.usable = cameInFromNone && !carried && out.withDefinition && out.pieces.placeholders.empty() &&
                          out.packed.empty();
            if (slot.usable) {
                // The image of the runs, as the cache holds it or made here.
                if (!out.image.empty()) {
                    slot.usable = out.image.size() <= kImageRoom;
                    if (slot.usable) std::memcpy(slot.image, out.image.data(), out.image.size());
                    slot.imageBytes = uint16_t(slot.usable ? out.image.size() : 0);
                } else if (out.pieces.runs.empty()) {
                    slot.imageBytes = 0;
                } else {
                    const size_t bytes = SegmentRuns::imageOf(out.pieces.runs, slot.image, kImageRoom);
                    slot.usable = bytes != 0;
                    slot.imageBytes = uint16_t(bytes);
                }
                slot.symbols.swap(out.symbols);
            }
            // The copy's objects stay with the helper.
            out.release();
            if (mHook) [[unlikely]]
                mHook(Step::Highlighted, c, w);
            mStates[at].store(Done, std::memory_order_release);
            helper.made.fetch_add(1, std::memory_order_relaxed);
        }
        mInside[rc].fetch_sub(1);
        if (timed && w > begin) {
            // A running mean, of recent chunks mostly; helpers that write it
            // at once lose one of their figures, no more.
            const int64_t perLine = (threadCpuNanos() - timeBefore) / (w - begin);
            const int64_t mean = mLineWork.load(std::memory_order_relaxed);
            mLineWork.store(mean + (perLine - mean) / 4, std::memory_order_relaxed);
        }
    }
}
