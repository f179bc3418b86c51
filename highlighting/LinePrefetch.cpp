#include "highlighting/LinePrefetch.h"

#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Color.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>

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

} // namespace

int LinePrefetch::helperCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    // The main thread and the highlighter keep a core each.
    if (cores <= 2) return 0;
    return int(std::min(3u, cores - 2));
}

LinePrefetch::LinePrefetch(int helpers)
    : mStarts(size_t(kRing)), mLengths(size_t(kRing)), mStates(new std::atomic<uint8_t>[size_t(kRing)]),
      mSlots(new Slot[size_t(kRing)]), mTags(new std::atomic<int64_t>[size_t(kRingChunks)]),
      mInside(new std::atomic<int>[size_t(kRingChunks)]) {
    for (int64_t i = 0; i < kRing; ++i) mStates[size_t(i)].store(Waiting, std::memory_order_relaxed);
    for (int64_t c = 0; c < kRingChunks; ++c) {
        mTags[size_t(c)].store(-1, std::memory_order_relaxed);
        mInside[size_t(c)].store(0, std::memory_order_relaxed);
    }
    for (int i = 0; i < helpers; ++i) mHelpers.push_back(std::make_unique<Helper>());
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

void LinePrefetch::newRun() {
    mSourceOf = nullptr;
    mCount = 0;
}

void LinePrefetch::forget() {
    close();
    mCount = 0;
    // A run's end lets go once: nothing was opened since the last time.
    if (!mHolding) return;
    mHolding = false;
    // No helper is inside a window: what they keep is theirs to touch only
    // there, or under the mutex (when one makes its definition again).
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
        for (int64_t c = 0; c < kRingChunks; ++c) mTags[size_t(c)].store(-1, std::memory_order_relaxed);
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
    mClosing.store(false, std::memory_order_relaxed);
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
        // A helper the highlighter gave up on may still be in the chunk
        // that had the place: it waits.
        if (mInside[rc].load() != 0) break;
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
    mClosing.store(true);
    std::unique_lock<std::mutex> lock(mMutex);
    mMore.notify_all();
    mIdle.wait(lock, [this] { return mActive == 0; });
    mOpen = false;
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
    // A line takes microseconds; a helper that keeps the highlighter waiting
    // much longer lost its core: the highlighter does the rest of its chunk.
    using Clock = std::chrono::steady_clock;
    Clock::time_point giveUp{};
    for (int spins = 0;; ++spins) {
        const uint8_t s = mStates[at].load(std::memory_order_acquire);
        if (s == Done) {
            if (!slot.usable) return nullptr;
            mTaken.release();
            mTaken.pieces.clear();
            mTaken.withDefinition = true;
            mTaken.image = std::span<const uint8_t>(slot.image, slot.imageBytes);
            mTaken.symbols = slot.symbols;
            return &mTaken;
        }
        if (s == Skipped) return nullptr;
        if ((spins & 63) == 63) {
            const auto now = Clock::now();
            if (giveUp == Clock::time_point{}) {
                giveUp = now + std::chrono::microseconds(200);
            } else if (now >= giveUp) {
                int64_t expected = tag(c, ToHelper);
                chunkTag.compare_exchange_strong(expected, tag(c, ToHighlighter));
                return nullptr;
            }
            std::this_thread::yield();
        } else {
            spinPause();
        }
    }
}

void LinePrefetch::helperMain(Helper& helper) {
    std::unique_lock<std::mutex> lock(mMutex);
    uint64_t seen = 0;
    for (;;) {
        mWake.wait(lock, [&] {
            return mShutdown || helper.source != mSource || (mOpen && mGeneration != seen);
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
        const size_t rc = size_t(c & (kRingChunks - 1));
        std::atomic<int64_t>& chunkTag = mTags[rc];
        // Inside before the claim, so that the place is not read again for
        // a later chunk while this helper may still write to it.
        mInside[rc].fetch_add(1);
        int64_t expected = tag(c, Free);
        if (!chunkTag.compare_exchange_strong(expected, tag(c, ToHelper))) {
            mInside[rc].fetch_sub(1);
            continue;
        }
        const int64_t begin = c * kChunk, end = std::min(begin + kChunk, count);
        std::shared_ptr<HighlightContext> carried; // the copy's, from no context at the chunk's start
        for (int64_t w = begin; w < end; ++w) {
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
                TextLine::Compute(helper.definition.get(), buffer, mStarts[at], mLengths[at], carried, Color(0x000000),
                                  out, &helper.cache);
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
            mStates[at].store(Done, std::memory_order_release);
            helper.made.fetch_add(1, std::memory_order_relaxed);
        }
        mInside[rc].fetch_sub(1);
    }
}
