#pragma once

#include "highlighting/HighlightedLineCache.h"
#include "textmodel/TextLine.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class GapBuffer;
class HighlightDefinition;
class LineManager;

// Highlights the lines ahead of the background highlighter on helper
// threads, so that a run over a large stretch of pending lines (a document
// just opened) is not bound to one core.
//
// A helper works on a copy of the definition of its own (made from the
// definition's XML form: a definition's scanners keep the state of their
// last search and cannot be shared), with a line cache of its own, and
// highlights the lines of a window in order, a chunk at a time, each chunk
// starting with no context coming in. The highlighter takes a line's result
// only when the line came in from no context and the helper's did too and
// left none open (its contexts are the copy's objects), and the result
// holds no placeholder (objects of each line): the highlighting of a text is
// a function of the text, the incoming context and the definition, so such
// a result is the one the highlighter would make. Any other line, and a line
// whose helper is late, the highlighter highlights itself.
//
// The helpers read the text only while a window is open, and the
// highlighter opens one only while it holds the lines lock and closes it
// before it lets the lock go: no edit runs beside them. A helper reads a
// line's text into a copy of its own before it highlights it, and closing
// waits only for helpers amid such a read (the copying of one line, not a
// line's highlighting, nor a helper waiting for a core): one still at work
// on its line when the window closes stores the result and leaves, and a
// window opened over other text (or other lines) waits for it to be gone
// first. A helper makes its copy of the definition outside any window, so
// that closing one never waits for a copy.
//
// The highlighter waits for a line a helper is at work on no longer than
// the line costs a helper; then it takes the rest of the chunk over, so that
// helpers without a core (a busy machine) never make a run slower than the
// highlighter alone would be.
//
// Every call but the constructor, the destructor, linesMade and the static
// ones comes from the highlighter thread.
class LinePrefetch {
public:
    // Lines held at a time (a ring: the window reads the places of its
    // lines as the highlighter moves on), and how many a helper takes at a
    // time.
    static constexpr int64_t kRing = 8192;
    static constexpr int64_t kChunk = 32;
    // Longer lines are left to the highlighter (see kUnlockedLine there).
    static constexpr int64_t kLongestLine = 4096;
    // The helpers worth having on `cpus` CPUs: the main thread and the
    // highlighter keep one each, and more than kMostHelpers gain little.
    static constexpr int kMostHelpers = 3;
    static int helpersFor(int cpus);
    // The helpers worth having now: helpersFor(processCpus()).
    static int helperCount();

    // Starts `helpers` threads. With followCpus, each run lets only as many
    // of them into its windows as helperCount() answers when the run opens
    // its first one (none: no window opens), so that a process confined to
    // fewer CPUs since has no helpers waiting for a core; else all of them.
    explicit LinePrefetch(int helpers, bool followCpus = false);
    ~LinePrefetch();
    LinePrefetch(const LinePrefetch&) = delete;
    LinePrefetch& operator=(const LinePrefetch&) = delete;

    // A run begins: the definition is read again at the next open (it may
    // have changed since the last run), and so are the CPUs when the
    // helpers follow them. No window is open.
    void newRun();
    // Gives back what the helpers kept for repeated lines. No window is
    // open afterwards.
    void forget();

    // Opens a window over lines first .. first + count - 1 of `lines`,
    // whose text `buffer` holds, or goes on with the window the last batch
    // closed when the text did not change since and it still holds `first`.
    // Under the lines lock, which `lines` stays valid under.
    void open(const GapBuffer& buffer, const HighlightDefinition& definition, const LineManager& lines, int64_t first,
              int64_t count);
    // The highlighter goes on at line `index`: true when the open window
    // holds it (lines above it are no longer wanted).
    bool reach(int64_t index);
    // A helper's result for the line, to be stored with
    // LineManager::adoptHighlighting (which empties it) before the next
    // call; null when there is none to take. For a line coming in from no
    // context; lines are asked for in order.
    TextLine::Highlighting* take(int64_t index);
    // Stops the helpers and returns once none of them reads the text (a
    // helper may still finish the line at hand).
    void close();
    // The lines the helpers are done with (highlighted, or passed over to
    // the highlighter) since they were made.
    int64_t linesMade() const;

    // For tests: a function called where a helper has taken a chunk's
    // number (before it marks the chunk as its own), has marked it, and has
    // highlighted a line of it (before the line's result counts as done);
    // where a helper is about to copy a line's text (what it throws, the
    // read throws); and where the highlighter, about to read the places of
    // a chunk's lines into the ring, found no helper inside the ring place.
    // It may hold the thread that calls it. Set while no window is open.
    enum class Step { Claimed, Marked, Reading, Highlighted, Refilling };
    using StepHook = std::function<void(Step step, int64_t chunk, int64_t line)>;
    void setStepHookForTests(StepHook hook);

private:
    struct Source {
        std::string xml;
        bool shortcuts = true;
    };
    struct Helper {
        std::thread thread;
        std::shared_ptr<const Source> source; // what its definition was made from
        std::shared_ptr<HighlightDefinition> definition;
        HighlightedLineCache cache;
        TextLine::Highlighting computed; // of the line at hand
        std::u32string text;             // its cells and one CR
        std::atomic<bool> reading{false}; // amid a read of the text (close() waits for it)
        std::atomic<int64_t> made{0};    // lines done with so far (highlighted or passed over)
        int index = 0;                   // among the helpers: those below mJoining take part in a window
        int chunksDone = 0;              // every few of them are timed
    };
    enum SlotState : uint8_t { Waiting, Done, Skipped };
    // A line's result: its runs as the image of their packed block, read
    // by the line table as they are. Its state is kept apart (mStates), so
    // that the highlighter waiting for it does not pull at the memory the
    // helper writes the result to.
    static constexpr size_t kImageRoom = 216;
    struct alignas(64) Slot {
        std::vector<DocumentSymbol> symbols;
        bool usable = false;
        uint16_t imageBytes = 0;
        uint8_t image[kImageRoom];
    };
    static_assert(sizeof(Slot) == 256);
    static constexpr int64_t kFetchAhead = 4;
    // A chunk's tag: its number in the window times 4 plus its state; a
    // ring place being read for a chunk (or read for none yet) answers to
    // no chunk.
    enum ChunkState : int64_t { Free, ToHelper, ToHighlighter };
    static constexpr int64_t kRingChunks = kRing / kChunk;
    static constexpr int64_t kNoChunk = -1;
    static int64_t tag(int64_t chunk, ChunkState state) { return chunk * 4 + state; }
    // How long the highlighter waits for a line a helper is at work on: about
    // what the line costs a helper, within these bounds (ns).
    static constexpr int64_t kLeastWait = 1000, kMostWait = 20000;
    static constexpr int kChunksPerTiming = 8;

    void helperMain(Helper& helper);
    void work(Helper& helper, const GapBuffer& buffer, int64_t count);
    // The line's highlighting into helper.computed, as TextLine::Compute
    // with the helper's cache makes it; false (nothing made) when the window
    // closed before its text was read.
    bool highlightLine(Helper& helper, const GapBuffer& buffer, int64_t chunk, int64_t line, int64_t offset, int64_t length,
                       const std::shared_ptr<HighlightContext>& incoming);
    // Returns once no helper is inside a window (a closed one's helpers
    // finish the line at hand).
    void waitForHelpers();
    void skipRest(Helper& helper, int64_t from, int64_t end);
    // Reads the places of the lines after those read, as far as the ring
    // has room behind the highlighter.
    void extend();

    std::mutex mMutex;
    std::condition_variable mWake; // a window opened, or the end
    std::condition_variable mMore; // more lines were read, or the window closes
    std::condition_variable mIdle; // mActive fell to 0
    uint64_t mGeneration = 0;
    bool mOpen = false;
    bool mShutdown = false;
    int mActive = 0;               // helpers inside a window
    std::atomic<int> mParked{0};   // helpers waiting on mMore
    const GapBuffer* mBuffer = nullptr;
    const LineManager* mLines = nullptr;
    std::shared_ptr<const Source> mSource;
    const HighlightDefinition* mSourceOf = nullptr; // the definition mSource was read from
    int64_t mFirst = 0, mCount = 0;
    bool mHolding = false; // a window was opened since the last forget()
    uint64_t mChanges = 0;  // the text's count of changes when the window opened
    int64_t mLineCount = 0; // and its lines
    int64_t mConsumedChunk = 0; // the chunk the highlighter is in; those before are done with
    std::atomic<int64_t> mAvailable{0}; // lines of the window whose places were read
    std::atomic<int64_t> mNextChunk{0}; // the next chunk for a helper
    std::atomic<bool> mClosing{false};
    // Per ring place: a line's place and length, state and result; per
    // chunk place: its tag and the helpers inside it.
    std::vector<int64_t> mStarts, mLengths;
    std::unique_ptr<std::atomic<uint8_t>[]> mStates;
    std::unique_ptr<Slot[]> mSlots;
    std::unique_ptr<std::atomic<int64_t>[]> mTags;
    std::unique_ptr<std::atomic<int>[]> mInside;

    std::vector<std::unique_ptr<Helper>> mHelpers;
    const bool mFollowCpus;
    bool mCpusRead = false; // this run's count of helpers was read (followCpus)
    int mJoining = 0;       // helpers that take part in a window (under mMutex)
    // The processor time a helper spent on a line lately (ns), measured on
    // a few chunks: what the highlighter's wait for a line is bounded by.
    std::atomic<int64_t> mLineWork{2000};
    StepHook mHook;
    TextLine::Highlighting mTaken; // what take() answers
};
