#include "platform/MemoryAdvice.h"
#include "platform/Utf.h"
#include "textmodel/GapBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/mman.h>

namespace {

// Whether any page of the `bytes` at `p` is advised for large pages, as the
// system lists its mappings (the "hg" flag in /proc/self/smaps); none when
// no mapping listed holds any of them. (Advice is given to whole pages, so
// a block from the heap may have its first and last pages unadvised.)
std::optional<bool> advisedForLargePages(const void* p, std::size_t bytes) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool overlaps = false;
    std::optional<bool> advised;
    const auto from = reinterpret_cast<std::uintptr_t>(p), to = from + bytes;
    while (std::getline(smaps, line)) {
        unsigned long long begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2) {
            overlaps = from < end && begin < to;
        } else if (overlaps && line.rfind("VmFlags:", 0) == 0) {
            advised = advised.value_or(false) || (line + " ").find(" hg ") != std::string::npos;
        }
    }
    return advised;
}

// A block of the test: its owner, where it starts and its size.
struct Held {
    std::shared_ptr<void> owner;
    const void* at;
    std::size_t bytes;
};

// About 20 MiB of cells: a text store of its own pages.
constexpr std::size_t kCharacters = std::size_t(5) << 20;

std::shared_ptr<GapBuffer> loaded() {
    auto buffer = std::make_shared<GapBuffer>();
    buffer->setText(std::string(kCharacters, 'a'));
    return buffer;
}

// The text store's cells up to the gap.
Held storeOf(const std::shared_ptr<GapBuffer>& buffer) {
    const std::u32string_view before = buffer->cellSpans(0, buffer->Length()).first;
    return {buffer, before.data(), before.size() * sizeof(char32_t)};
}

Held cellsOf(std::u32string cells) {
    auto held = std::make_shared<std::u32string>(std::move(cells));
    return {held, held->data(), held->size() * sizeof(char32_t)};
}

} // namespace

// A document is filled into its blocks as soon as they are taken, and on
// some systems filling fresh large pages costs far more than small ones: no
// block that a load (or a large insert) fills is advised for them.
TEST(LargePages, BlocksThatALoadFillsAreNotAdvised) {
    {
        // Advice given shows where the test looks for it.
        constexpr std::size_t bytes = std::size_t(8) << 20;
        std::shared_ptr<void> block(allocatePages(bytes), [](void* p) { releasePages(p, bytes); });
        ASSERT_TRUE(block);
        if (madvise(block.get(), bytes, MADV_HUGEPAGE) != 0) GTEST_SKIP() << "this system has no large pages";
        const auto advised = advisedForLargePages(block.get(), bytes);
        ASSERT_TRUE(advised.has_value());
        if (!*advised) GTEST_SKIP() << "this system keeps no advice for large pages";
    }
    const std::pair<const char*, std::function<Held()>> cases[] = {
        {"the text store of a loaded text",
         [] {
             return storeOf(loaded());
         }},
        {"the text store of text set as cells",
         [] {
             auto buffer = std::make_shared<GapBuffer>();
             buffer->setCells(std::u32string(kCharacters, U'a'));
             return storeOf(buffer);
         }},
        {"the text store grown by a large insert",
         [] {
             auto buffer = loaded();
             buffer->replace(buffer->Length() / 2, 0, std::string(kCharacters, 'b'));
             return storeOf(buffer);
         }},
        {"text decoded from UTF-8",
         [] {
             return cellsOf(*utf8ToUtf32(std::string(kCharacters, 'a')));
         }},
        {"a copy of the whole text",
         [] {
             auto buffer = loaded();
             return cellsOf(buffer->getCells(0, buffer->Length()));
         }},
        {"a large block, grown",
         [] {
             constexpr std::size_t bytes = std::size_t(16) << 20;
             void* block = allocateLargeBlock(bytes / 2);
             if (block) block = resizeLargeBlock(block, bytes / 2, bytes);
             return Held{std::shared_ptr<void>(block, [](void* p) { releaseLargeBlock(p, bytes); }), block, bytes};
         }},
    };
    for (const auto& [what, make] : cases) {
        const Held held = make();
        ASSERT_TRUE(held.at) << what;
        const auto advised = advisedForLargePages(held.at, held.bytes);
        ASSERT_TRUE(advised.has_value()) << what;
        EXPECT_FALSE(*advised) << what;
    }
}
