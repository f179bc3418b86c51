#include "HighlighterHarness.h"

#include "highlighting/LinePrefetch.h"
#include "platform/Cpus.h"
#include "textmodel/SegmentRuns.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

namespace {

// A unit of code with what a result the highlighter takes from a helper
// may and may not hold: symbols (a function), a placeholder (never
// taken), strings, comments, numbers and a blank line.
const char* kUnit = "Function f%(a As Integer) As String\n"
                    "  Dim s As String = \"x\" + Str(12.5) ' note\n"
                    "  s = <#value#>\n"
                    "\n"
                    "  Return s // done\n"
                    "End Function\n";

std::string units(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string u = kUnit;
        u.replace(u.find('%'), 1, std::to_string(i % 7));
        text += u;
    }
    return text;
}

struct Reference {
    std::vector<SegmentRunBuilder::Run> runs;
    std::vector<DocumentSymbol> symbols;
    bool incomingNone = true;
};

// Every line highlighted on its own, top to bottom, the context carried.
std::vector<Reference> reference(HighlightDefinition& definition, const GapBuffer& buffer, const LineManager& lines) {
    std::vector<Reference> out;
    std::shared_ptr<HighlightContext> open;
    TextLine::Highlighting h;
    for (int64_t i = 0; i < lines.Count(); ++i) {
        Reference r;
        r.incomingNone = !open;
        TextLine::Compute(&definition, buffer, lines.lineStart(i), lines.lineLength(i), open, Color(0x000000), h);
        r.runs = h.pieces.runs;
        // Pieces of length 0 are no segments: a packed image leaves them out.
        std::erase_if(r.runs, [](const SegmentRunBuilder::Run& run) { return run.length == 0; });
        r.symbols = h.symbols;
        open = h.context;
        out.push_back(std::move(r));
    }
    return out;
}

void expectSame(const TextLine::Highlighting& taken, const Reference& ref, int64_t line) {
    std::vector<SegmentRunBuilder::Run> runs = taken.pieces.runs;
    if (runs.empty() && !taken.image.empty()) SegmentRuns::readImage(taken.image, runs);
    ASSERT_EQ(runs.size(), ref.runs.size()) << "line " << line;
    for (size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].offset, ref.runs[k].offset) << "line " << line;
        EXPECT_EQ(runs[k].length, ref.runs[k].length) << "line " << line;
        EXPECT_EQ(runs[k].style, ref.runs[k].style) << "line " << line;
    }
    ASSERT_EQ(taken.symbols.size(), ref.symbols.size()) << "line " << line;
    for (size_t k = 0; k < ref.symbols.size(); ++k) {
        EXPECT_EQ(taken.symbols[k].Name, ref.symbols[k].Name) << "line " << line;
        EXPECT_EQ(taken.symbols[k].Offset, ref.symbols[k].Offset) << "line " << line;
        EXPECT_EQ(taken.symbols[k].Type, ref.symbols[k].Type) << "line " << line;
    }
    EXPECT_FALSE(taken.context) << "line " << line;
}

// Reaches and takes every line in order, as the highlighter does, checking
// each result taken against the reference; `asked` says which lines the
// highlighter asks for (all when none given). Answers which were taken.
std::vector<bool> takeInOrder(LinePrefetch& prefetch, const LineManager& lines,
                              const std::vector<Reference>& ref,
                              const std::function<bool(int64_t)>& asked = {}) {
    std::vector<bool> taken(size_t(lines.Count()), false);
    for (int64_t i = 0; i < lines.Count(); ++i) {
        if (!prefetch.reach(i)) {
            ADD_FAILURE() << "line " << i << " not reached";
            break;
        }
        if (asked && !asked(i)) continue;
        if (TextLine::Highlighting* r = prefetch.take(i)) {
            taken[size_t(i)] = true;
            expectSame(*r, ref[size_t(i)], i);
        }
    }
    return taken;
}

int64_t countTaken(const std::vector<bool>& taken) { return std::count(taken.begin(), taken.end(), true); }

// Waits (boundedly) until the helpers have highlighted `lines` lines.
bool waitForHelpers(const LinePrefetch& prefetch, int64_t lines) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (prefetch.linesMade() < lines) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

using Step = LinePrefetch::Step;

// Where the helpers are, as the prefetch's step hook tells: a helper that
// reaches a point held is held there until the test lets it go.
class StepGate {
public:
    struct Point {
        Step step;
        int64_t chunk, line; // line: -1 for the steps of a chunk
        bool operator==(const Point&) const = default;
    };

    // What the prefetch calls; the highlighter's own step goes to onRefill.
    LinePrefetch::StepHook hook() {
        return [this](Step step, int64_t chunk, int64_t line) {
            const Point p{step, chunk, line};
            if (step == Step::Refilling) {
                if (onRefill) onRefill(p);
                return;
            }
            std::unique_lock<std::mutex> lock(mMutex);
            mReached.push_back(p);
            if (holds(p)) {
                mHeld.push_back(p);
                mChanged.notify_all();
                mChanged.wait(lock, [&] { return !holds(p); });
                mHeld.erase(std::find(mHeld.begin(), mHeld.end(), p));
            }
            mChanged.notify_all();
        };
    }
    void hold(Point p) {
        std::lock_guard<std::mutex> lock(mMutex);
        mHolds.push_back(p);
    }
    void letGo(Point p) {
        std::lock_guard<std::mutex> lock(mMutex);
        mHolds.erase(std::remove(mHolds.begin(), mHolds.end(), p), mHolds.end());
        mChanged.notify_all();
    }
    void letAllGo() {
        std::lock_guard<std::mutex> lock(mMutex);
        mHolds.clear();
        mChanged.notify_all();
    }
    bool isHeld(Point p) const { return std::find(mHeld.begin(), mHeld.end(), p) != mHeld.end(); }
    // Waits (a minute at most) until `done` holds, asked under the gate's
    // lock (it may use isHeld and reached).
    bool waitUntil(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::minutes(1), done);
    }
    const std::vector<Point>& reached() const { return mReached; }

    std::function<void(const Point&)> onRefill; // on the highlighter's thread, inside extend

private:
    bool holds(const Point& p) const { return std::find(mHolds.begin(), mHolds.end(), p) != mHolds.end(); }

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Point> mHolds, mHeld, mReached;
};

// The calling thread's affinity mask, put back at the end of the scope.
class AffinityScope {
public:
    AffinityScope() { mRead = sched_getaffinity(0, sizeof(mMask), &mMask) == 0; }
    ~AffinityScope() {
        if (mRead) sched_setaffinity(0, sizeof(mMask), &mMask);
    }
    bool read() const { return mRead; }
    std::vector<int> cpus() const {
        std::vector<int> out;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &mMask)) out.push_back(cpu);
        return out;
    }
    void restore() { sched_setaffinity(0, sizeof(mMask), &mMask); }
    // Confines the thread to the first `count` of its CPUs.
    bool confine(int count) {
        const std::vector<int> all = cpus();
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < count && i < int(all.size()); ++i) CPU_SET(all[size_t(i)], &set);
        return sched_setaffinity(0, sizeof(set), &set) == 0;
    }

private:
    cpu_set_t mMask{};
    bool mRead = false;
};

} // namespace

// What a helper made for a line is what the line's own highlighting gives;
// a line with a placeholder, one longer than a helper takes and the lines
// after it in its chunk are left to the highlighter. More lines than the
// ring holds: it is read on as the highlighter moves on.
TEST(LinePrefetchTest, ResultsAreThoseOfEachLineHighlightedOnItsOwn) {
    auto definition = harness::vormling();
    std::string text = units(1500);
    const std::string longLine = "  x = \"" + std::string(LinePrefetch::kLongestLine, 'y') + "\"\n";
    text.insert(text.find("Function f3") + 0, longLine);
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(text);
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    ASSERT_GT(lines.Count(), LinePrefetch::kRing);
    const auto ref = reference(*definition, *buffer, lines);

    LinePrefetch prefetch(2);
    prefetch.newRun();
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    int64_t taken = 0, placeholdersTaken = 0, longTaken = 0;
    for (int64_t i = 0; i < lines.Count(); ++i) {
        // The helpers are ahead of the lines taken.
        if (i % LinePrefetch::kChunk == 0) {
            ASSERT_TRUE(waitForHelpers(prefetch, std::min<int64_t>(i + 256, lines.Count() - 64)));
        }
        ASSERT_TRUE(prefetch.reach(i)) << "line " << i;
        TextLine::Highlighting* r = prefetch.take(i);
        if (!r) continue;
        ++taken;
        const std::string lineText = buffer->getText(lines.lineStart(i), lines.lineLength(i));
        if (lineText.find("<#") != std::string::npos) ++placeholdersTaken;
        if (lineText.size() > size_t(LinePrefetch::kLongestLine)) ++longTaken;
        expectSame(*r, ref[size_t(i)], i);
    }
    prefetch.close();
    EXPECT_EQ(placeholdersTaken, 0);
    EXPECT_EQ(longTaken, 0);
    // Most lines (a helper slowed down on a busy machine leaves the rest of
    // its chunk to the highlighter).
    EXPECT_GT(taken, lines.Count() / 2);
}

// A block comment that spans lines: a helper starts each chunk from no
// context, so inside a comment it guesses wrong; a line is taken only where
// it and its helper both came in from no context, and then it is right.
TEST(LinePrefetchTest, LinesAfterAGuessedWrongContextAreStillRight) {
    auto definition = harness::blockCommentDefinition();
    std::mt19937 rng(77);
    std::string text;
    for (int i = 0; i < 6000; ++i) {
        switch (rng() % 9) {
        case 0: text += "/* open " + std::to_string(i) + "\n"; break;
        case 1: text += "  closed */ Function g" + std::to_string(i) + "\n"; break;
        case 2: text += "For x ' note\n"; break;
        default: text += "  word " + std::to_string(i) + " Next\n"; break;
        }
    }
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(text);
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    const auto ref = reference(*definition, *buffer, lines);

    LinePrefetch prefetch(3);
    prefetch.newRun();
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    ASSERT_TRUE(waitForHelpers(prefetch, lines.Count()));
    // The highlighter asks only for the lines it comes to from no context.
    const auto taken =
        takeInOrder(prefetch, lines, ref, [&](int64_t i) { return ref[size_t(i)].incomingNone; });
    EXPECT_GT(countTaken(taken), lines.Count() / 3);
}

// A window closed when the highlighter lets the lock go goes on after it
// when the text did not change, and starts again when it did.
TEST(LinePrefetchTest, AWindowGoesOnOnlyOverTheSameText) {
    auto definition = harness::vormling();
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(units(400));
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    LinePrefetch prefetch(2);
    prefetch.newRun();
    // Every line made (a helper slowed down in the chunk of line 101 would
    // otherwise leave the line to the highlighter at the close).
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    ASSERT_TRUE(waitForHelpers(prefetch, lines.Count()));
    ASSERT_TRUE(prefetch.reach(100));
    prefetch.close();
    const int64_t made = prefetch.linesMade();
    prefetch.open(*buffer, *definition, lines, 101, lines.Count() - 101);
    EXPECT_NE(prefetch.take(101), nullptr); // "End Function", made before the close
    prefetch.close();

    // An edit above: the places read before no longer hold.
    buffer->replace(0, 0, "' new\n");
    lines.replace(0, 0, std::string_view("' new\n"), true);
    const auto ref = reference(*definition, *buffer, lines);
    prefetch.open(*buffer, *definition, lines, 102, lines.Count() - 102);
    ASSERT_TRUE(waitForHelpers(prefetch, made + lines.Count() - 102));
    int64_t taken = 0;
    for (int64_t i = 102; i < 140; ++i) {
        ASSERT_TRUE(prefetch.reach(i));
        if (TextLine::Highlighting* r = prefetch.take(i)) {
            ++taken;
            expectSame(*r, ref[size_t(i)], i);
        }
    }
    prefetch.close();
    EXPECT_GT(taken, 0);
}

// From run to run the helpers highlight with the definition the run has:
// one that reads as before (another object) and one that changed, whose
// copy they make again.
TEST(LinePrefetchTest, TheHelpersFollowTheDefinitionFromRunToRun) {
    std::string text;
    for (int i = 0; i < 600; ++i) text += "/* c */ Function f" + std::to_string(i % 5) + " ' x\n";
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(text);
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    LinePrefetch prefetch(2);
    const std::shared_ptr<HighlightDefinition> definitions[] = {harness::vormling(), harness::vormling(),
                                                                harness::blockCommentDefinition(),
                                                                harness::vormling()};
    for (size_t run = 0; run < std::size(definitions); ++run) {
        HighlightDefinition& definition = *definitions[run];
        const auto ref = reference(definition, *buffer, lines);
        const int64_t before = prefetch.linesMade();
        prefetch.newRun();
        prefetch.open(*buffer, definition, lines, 0, lines.Count());
        ASSERT_TRUE(waitForHelpers(prefetch, before + lines.Count()));
        const int64_t taken = countTaken(takeInOrder(prefetch, lines, ref));
        prefetch.forget();
        EXPECT_GT(taken, 0) << "run " << run;
    }
    // The two definitions colour the lines apart.
    const auto a = reference(*definitions[0], *buffer, lines), b = reference(*definitions[2], *buffer, lines);
    const auto key = [](const Reference& r) {
        std::vector<std::tuple<int64_t, int64_t, int>> k;
        for (const auto& run : r.runs) k.emplace_back(run.offset, run.length, int(run.style));
        return k;
    };
    EXPECT_NE(key(a[0]), key(b[0]));
}

// Through the background highlighter: a document long enough for the
// helpers ends as when each line is highlighted on its own, with block
// comments, placeholders, symbols and lines too long for a helper; and so
// does one edited while its run goes on.
TEST(LinePrefetchTest, ALongRunWithHelpersEndsAsEachLineOnItsOwn) {
    MessageCenter::resetForTests();
    struct Case {
        std::shared_ptr<HighlightDefinition> (*definition)();
        std::string text;
    };
    std::string withComments;
    for (int i = 0; i < 8000; ++i) {
        withComments += i % 97 == 0 ? "/* open\n" : i % 97 == 5 ? "close */ For\n" : "Function f" + std::to_string(i % 13) + " ' x\n";
        if (i % 1000 == 7) withComments += "  " + std::string(LinePrefetch::kLongestLine + 10, 'z') + "\n";
    }
    const Case cases[] = {{harness::vormling, units(3000)}, {harness::blockCommentDefinition, withComments}};
    for (const Case& c : cases) {
        harness::Editor e(c.definition());
        e.setVisible(0, 30);
        e.load(c.text);
        ASSERT_TRUE(e.finish(120000));
        EXPECT_EQ(harness::joinLines(harness::describeAll(e)),
                  harness::joinLines(harness::freshHighlight(c.text, *c.definition())));
    }
    std::mt19937 rng(5150);
    harness::Editor e(harness::blockCommentDefinition());
    e.setVisible(0, 30);
    e.load(withComments);
    const char* pieces[] = {"/*", "*/", "\n", "x", "Function g\n", "'"};
    for (int step = 0; step < 60; ++step) {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
        const int64_t offset = int64_t(rng() % uint64_t(e.buffer->Length() + 1));
        e.edit(offset, 0, pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))]);
    }
    ASSERT_TRUE(e.finish(120000));
    const std::string finalText = e.buffer->getText(0, e.buffer->Length());
    EXPECT_EQ(harness::joinLines(harness::describeAll(e)),
              harness::joinLines(harness::freshHighlight(finalText, *harness::blockCommentDefinition())));
    MessageCenter::resetForTests();
}

// The CPUs the process may use: the affinity mask, bounded by the CPU quota
// of its cgroup or of one above it, rounded up to whole CPUs; cgroup v2's
// cpu.max and v1's cfs files, as the kernel writes them, and what cannot be
// read or does not read as a quota bounds nothing.
TEST(LinePrefetchTest, TheCpusToUseAreTheAffinityMaskBoundedByCgroupQuotas) {
    using Files = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        int affinity;
        const char* cgroup; // /proc/self/cgroup
        Files files;
        int cpus;
    };
    const char* v2 = "0::/user.slice/app.scope\n";
    const std::string own = "/sys/fs/cgroup/user.slice/app.scope/cpu.max";
    const char* v1 = "12:pids:/\n4:cpu,cpuacct:/docker/abc\n3:cpuset:/docker/abc\n1:name=systemd:/\n0::/\n";
    const std::string v1Dir = "/sys/fs/cgroup/cpu,cpuacct/docker/abc/";
    const Case cases[] = {
        {"no cgroup file", 8, "", {}, 8},
        {"v2 without a quota", 8, v2, {{own, "max 100000\n"}}, 8},
        {"v2 two CPUs", 8, v2, {{own, "200000 100000\n"}}, 2},
        {"v2 one and a half, rounded up", 8, v2, {{own, "150000 100000\n"}}, 2},
        {"v2 a tenth of one", 8, v2, {{own, "10000 100000\n"}}, 1},
        {"v2 quota above the mask", 2, v2, {{own, "800000 100000\n"}}, 2},
        {"v2 quota of the parent",
         8,
         v2,
         {{own, "max 100000\n"},
          {"/sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n"}},
         3},
        {"v2 the smaller of the cgroup's and its parent's",
         8,
         v2,
         {{own, "100000 100000\n"},
          {"/sys/fs/cgroup/user.slice/cpu.max", "400000 100000\n"}},
         1},
        {"v2 own folder not mounted (a container's root)",
         8,
         "0::/kubepods/pod1/c2\n",
         {{"/sys/fs/cgroup/cpu.max", "250000 100000"}},
         3},
        {"v2 unreadable quota", 8, v2, {{own, "lots 100000\n"}}, 8},
        {"v2 period of 0", 8, v2, {{own, "100000 0\n"}}, 8},
        {"v2 one number only", 8, v2, {{own, "100000\n"}}, 8},
        {"v1 cpu,cpuacct",
         8,
         v1,
         {{v1Dir + "cpu.cfs_quota_us", "250000\n"}, {v1Dir + "cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1 through the cpu link",
         8,
         v1,
         {{"/sys/fs/cgroup/cpu/docker/abc/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/cpu/docker/abc/cpu.cfs_period_us", "100000\n"}},
         1},
        {"v1 no quota (-1)",
         8,
         v1,
         {{v1Dir + "cpu.cfs_quota_us", "-1\n"}, {v1Dir + "cpu.cfs_period_us", "100000\n"}},
         8},
        {"v1 quota without a period", 8, v1, {{v1Dir + "cpu.cfs_quota_us", "100000\n"}}, 8},
        {"v1 quota at the mount's root (a container)",
         8,
         v1,
         {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "200000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1 cpuacct and cpuset are not cpu",
         8,
         "5:cpuacct:/a\n3:cpuset:/a\n",
         {{"/sys/fs/cgroup/cpuacct/a/cpu.cfs_quota_us", "100000"},
          {"/sys/fs/cgroup/cpuacct/a/cpu.cfs_period_us", "100000"},
          {"/sys/fs/cgroup/cpuset/a/cpu.cfs_quota_us", "100000"},
          {"/sys/fs/cgroup/cpuset/a/cpu.cfs_period_us", "100000"}},
         8},
        {"hybrid: v2 without the cpu controller, v1 with a quota",
         8,
         "4:cpu:/job\n0::/job\n",
         {{"/sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "200000"},
          {"/sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000"}},
         2},
        {"one CPU in the mask", 1, v2, {{own, "max 100000\n"}}, 1},
    };
    for (const Case& c : cases) {
        const auto read = [&c](const std::string& path) {
            const auto it = c.files.find(path);
            return it == c.files.end() ? std::string() : it->second;
        };
        EXPECT_EQ(processCpus(c.affinity, c.cgroup, read), c.cpus) << c.what;
    }
    // The main thread and the highlighter keep a CPU each; three helpers at most.
    const std::pair<int, int> helpers[] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 3}, {64, 3}};
    for (const auto& [cpus, count] : helpers)
        EXPECT_EQ(LinePrefetch::helpersFor(cpus), count) << cpus << " CPUs";
}

// A process confined to one or two CPUs has no helper at work: a run that
// follows the CPUs opens no window then. The CPUs are read again each run,
// so the helpers come back with the CPUs.
TEST(LinePrefetchTest, ARunConfinedToOneOrTwoCpusOpensNoWindow) {
    auto definition = harness::vormling();
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(units(400));
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    AffinityScope affinity;
    ASSERT_TRUE(affinity.read());
    const int cpus = int(affinity.cpus().size());
    LinePrefetch prefetch(LinePrefetch::kMostHelpers, true);
    const auto runOpensAWindow = [&] {
        prefetch.newRun();
        prefetch.open(*buffer, *definition, lines, 0, lines.Count());
        const bool opened = prefetch.reach(0);
        prefetch.forget();
        return opened;
    };
    EXPECT_EQ(runOpensAWindow(), LinePrefetch::helperCount() > 0);
    for (int confined : {1, 2}) {
        if (confined > cpus) continue;
        ASSERT_TRUE(affinity.confine(confined));
        EXPECT_GE(processCpus(), 1);
        EXPECT_LE(processCpus(), confined);
        EXPECT_EQ(LinePrefetch::helperCount(), 0) << confined << " CPUs";
        EXPECT_FALSE(runOpensAWindow()) << confined << " CPUs";
        EXPECT_EQ(prefetch.take(0), nullptr);
    }
    affinity.restore();
    EXPECT_EQ(runOpensAWindow(), LinePrefetch::helperCount() > 0);
}

// A helper held in the middle of a chunk (as one that lost its core): the
// highlighter takes what it made before, does the rest of the chunk itself,
// and goes on with the other helper's chunks; every result taken is right.
TEST(LinePrefetchTest, TheHighlighterTakesOverTheChunkOfAHelperThatDoesNotGoOn) {
    auto definition = harness::vormling();
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(units(400));
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    const auto ref = reference(*definition, *buffer, lines);
    const int64_t heldChunk = 3, heldLine = heldChunk * LinePrefetch::kChunk + 4;
    StepGate gate;
    const StepGate::Point held{Step::Highlighted, heldChunk, heldLine};
    gate.hold(held);
    LinePrefetch prefetch(2);
    prefetch.setStepHookForTests(gate.hook());
    prefetch.newRun();
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    // One helper held at the line, the other done with every other chunk.
    ASSERT_TRUE(gate.waitUntil([&] { return gate.isHeld(held); }));
    const int64_t chunkStart = heldChunk * LinePrefetch::kChunk;
    ASSERT_TRUE(waitForHelpers(prefetch, lines.Count() - LinePrefetch::kChunk + (heldLine - chunkStart)));
    const auto taken = takeInOrder(prefetch, lines, ref);
    gate.letAllGo();
    prefetch.close();
    EXPECT_TRUE(std::any_of(taken.begin() + chunkStart, taken.begin() + heldLine, [](bool t) { return t; }));
    EXPECT_TRUE(std::none_of(taken.begin() + heldLine, taken.begin() + chunkStart + LinePrefetch::kChunk,
                             [](bool t) { return t; }));
    EXPECT_GT(std::count(taken.begin() + chunkStart + LinePrefetch::kChunk, taken.end(), true),
              (lines.Count() - chunkStart) / 2);
}

// A helper that took a chunk's number before the highlighter passed the
// chunk (no line of it taken), and marks it only while the highlighter reads
// the places of a chunk a ring later into the same place, fails to mark it:
// no result of the old line's text is left on the new chunk's place, where
// the highlighter would take it as the new line's.
TEST(LinePrefetchTest, AHelperLateToMarkItsChunkLeavesNoResultOnTheRefilledPlace) {
    auto definition = harness::vormling();
    std::string text = "  Dim s As String = \"x\" ' note\n";
    for (int i = 1; i < 3 * LinePrefetch::kRing; ++i) text += "  count = count + 1\n";
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(text);
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    const auto ref = reference(*definition, *buffer, lines);
    constexpr int64_t kRingChunks = LinePrefetch::kRing / LinePrefetch::kChunk;
    // The place of chunk 0 is read again for chunk kRingChunks, line kRing,
    // once a quarter of the ring behind the highlighter is free.
    const int64_t laterChunk = kRingChunks, laterLine = LinePrefetch::kRing;
    StepGate gate;
    const StepGate::Point claimed{Step::Claimed, 0, -1}, firstLine{Step::Highlighted, 0, 0},
        laterMarked{Step::Marked, laterChunk, -1};
    gate.hold(claimed);
    gate.hold(firstLine);
    gate.hold(laterMarked);
    bool refilled = false;
    gate.onRefill = [&](const StepGate::Point& p) {
        if (p.chunk != laterChunk || refilled) return;
        refilled = true;
        // The held helper goes on: it marks chunk 0 and highlights its
        // first line from the place as it still is (held before the result
        // counts), or it fails to mark it and takes the next number.
        gate.letGo(claimed);
        const auto tookAnother = [](const StepGate::Point& r) {
            return r.step == Step::Claimed && r.chunk > 0;
        };
        EXPECT_TRUE(gate.waitUntil([&] {
            const auto& reached = gate.reached();
            return gate.isHeld(firstLine) || std::any_of(reached.begin(), reached.end(), tookAnother);
        }));
    };
    LinePrefetch prefetch(1);
    prefetch.setStepHookForTests(gate.hook());
    prefetch.newRun();
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    ASSERT_TRUE(gate.waitUntil([&] { return gate.isHeld(claimed); }));
    // The highlighter passes a quarter of the ring without taking a line.
    ASSERT_TRUE(prefetch.reach(kRingChunks / 4 * LinePrefetch::kChunk));
    ASSERT_TRUE(refilled);
    // The helper's line counts as done now, after the place was read again.
    gate.letGo(firstLine);
    // It then comes to the later chunk, marks it and is held before its
    // first line: a result found on the place now is not the helper's.
    ASSERT_TRUE(gate.waitUntil([&] { return gate.isHeld(laterMarked); }));
    ASSERT_TRUE(prefetch.reach(laterLine));
    TextLine::Highlighting* r = prefetch.take(laterLine);
    if (r) expectSame(*r, ref[size_t(laterLine)], laterLine);
    EXPECT_EQ(r, nullptr);
    gate.letAllGo();
    prefetch.close();
}

// Closing a window waits for no helper amid the highlighting of a line (as
// one that lost its core there): only a read of the text would keep the
// lock from going. What such a helper makes of its line is not taken over
// a text edited since: the next window, over the new text, waits for it to
// be gone, and its results are those of the new text.
TEST(LinePrefetchTest, ClosingWaitsForNoHelperAtWorkOnALine) {
    auto definition = harness::vormling();
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(units(400));
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    StepGate gate;
    const StepGate::Point held{Step::Highlighted, 1, LinePrefetch::kChunk};
    gate.hold(held);
    LinePrefetch prefetch(1);
    prefetch.setStepHookForTests(gate.hook());
    prefetch.newRun();
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    ASSERT_TRUE(gate.waitUntil([&] { return gate.isHeld(held); }));
    auto closed = std::async(std::launch::async, [&] { prefetch.close(); });
    const bool closedWhileHeld = closed.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    EXPECT_TRUE(closedWhileHeld);
    if (!closedWhileHeld) {
        gate.letAllGo();
        return;
    }
    // An edit while the lock is let go, the helper still at its line.
    buffer->replace(0, 0, "' new\n");
    lines.replace(0, 0, std::string_view("' new\n"), true);
    gate.letAllGo();
    const auto ref = reference(*definition, *buffer, lines);
    const int64_t before = prefetch.linesMade();
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    ASSERT_TRUE(waitForHelpers(prefetch, before + lines.Count()));
    const int64_t taken = countTaken(takeInOrder(prefetch, lines, ref));
    prefetch.close();
    EXPECT_GT(taken, lines.Count() / 2);
}

// A helper whose copy of a line's text throws (no memory for it) passes the
// rest of its chunk to the highlighter; a close after it returns, even when
// that helper reads no other line before it (its chunk was the last).
TEST(LinePrefetchTest, ClosingReturnsAfterAHelperFailedToReadALine) {
    auto definition = harness::vormling();
    std::string text;
    for (int64_t i = 0; i < 2 * LinePrefetch::kChunk; ++i) text += "  count = count + 1\n";
    text.pop_back(); // no empty line after: the failing chunk is the last
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(text);
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    ASSERT_EQ(lines.Count(), 2 * LinePrefetch::kChunk);
    constexpr int64_t failing = LinePrefetch::kChunk + 3;
    // On the heap and kept if the close never returns: its thread still
    // runs then, and a failed test must not wait for it too.
    auto prefetch = std::make_unique<LinePrefetch>(1);
    prefetch->setStepHookForTests([](Step step, int64_t, int64_t line) {
        if (step == Step::Reading && line == failing) throw std::bad_alloc();
    });
    prefetch->newRun();
    prefetch->open(*buffer, *definition, lines, 0, lines.Count());
    ASSERT_TRUE(waitForHelpers(*prefetch, lines.Count()));
    auto closed = std::make_unique<std::future<void>>(
        std::async(std::launch::async, [p = prefetch.get()] { p->close(); }));
    if (closed->wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        (void)closed.release();
        (void)prefetch.release();
        FAIL() << "the close waits for a read that ended in an exception";
    }
    // The lines the helper did not make are the highlighter's, right.
    const auto ref = reference(*definition, *buffer, lines);
    prefetch->open(*buffer, *definition, lines, 0, lines.Count());
    const auto taken = takeInOrder(*prefetch, lines, ref);
    prefetch->close();
    EXPECT_GT(countTaken(taken), 0);
}

// A window the highlighter goes on with after a move of the buffer's gap
// (the text is the same, so the helpers' places still hold) may find a
// helper of the last one still in its chunk: it was at work on a line when
// the window closed. Whatever this thread wrote before the reopen (the
// moved gap, the moved cells) comes before that helper's next read of the
// text, with nothing else ordering them: the thread sanitizer tells.
TEST(LinePrefetchTest, AHelperInItsChunkReadsTheTextAsTheGapMoveLeftIt) {
    auto definition = harness::vormling();
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(units(40));
    LineManager lines(buffer, 4);
    lines.setText(buffer->Length());
    ASSERT_LE(lines.Count(), LinePrefetch::kRing); // the places were all read at the first open
    const auto ref = reference(*definition, *buffer, lines);
    // The helper is held after its first line, and let go with nothing
    // that orders this thread's writes before what it does next: relaxed
    // flags only, no lock.
    std::atomic<bool> held{false}, go{false}, readAfter{false};
    LinePrefetch prefetch(1);
    prefetch.setStepHookForTests([&](Step step, int64_t, int64_t line) {
        if (step == Step::Highlighted && line == 0) {
            held.store(true, std::memory_order_relaxed);
            while (!go.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
        if (step == Step::Reading && line == 1 && go.load(std::memory_order_relaxed))
            readAfter.store(true, std::memory_order_relaxed);
    });
    prefetch.newRun();
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!held.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    const bool wasHeld = held.load(std::memory_order_relaxed);
    EXPECT_TRUE(wasHeld);
    // The lock is let go: the main thread moves the gap (a caret moved and
    // an edit undone leave the text as it was) and the highlighter comes
    // back to the same lines.
    prefetch.close();
    buffer->moveGapTo(0);
    const uint64_t changes = buffer->Changes();
    buffer->moveGapTo(buffer->Length() / 2);
    ASSERT_EQ(buffer->Changes(), changes);
    prefetch.open(*buffer, *definition, lines, 0, lines.Count());
    go.store(true, std::memory_order_relaxed);
    if (!wasHeld) return;
    ASSERT_TRUE(waitForHelpers(prefetch, lines.Count()));
    EXPECT_TRUE(readAfter.load(std::memory_order_relaxed));
    // And what it read there is the text: its lines are right.
    const auto taken = takeInOrder(prefetch, lines, ref);
    prefetch.close();
    EXPECT_GT(countTaken(taken), 0);
}
