#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "highlighting/HighlightedLineCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Piece = SegmentRunBuilder::Run;

std::vector<Piece> readBack(std::span<const uint8_t> image) {
    // The image made into a block of a pool that only lends.
    struct Lending final : RunPool {
        void* take(size_t bytes) override { return ::operator new(bytes); }
        void give(void* block, size_t) override { ::operator delete(block); }
    } pool;
    void* packed = nullptr;
    EXPECT_TRUE(SegmentRuns::packImage(image.data(), image.size(), pool, packed));
    SegmentRuns runs;
    runs.adoptPacked(packed, &pool);
    std::vector<Piece> out;
    runs.forEach([&](int64_t offset, int64_t length, uint32_t style) {
        out.push_back(Piece{offset, int32_t(length), style});
    });
    runs.clear(&pool);
    return out;
}

bool same(std::span<const Piece> a, std::span<const Piece> b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tie(a[i].offset, a[i].length, a[i].style) != std::tie(b[i].offset, b[i].length, b[i].style))
            return false;
    return true;
}

} // namespace

// A kept result comes back for the same text, definition and incoming
// context only, with its runs, context and symbols, and with the image of its
// runs as a line table keeps them: the pieces of length 0 left out. A result
// whose image does not fit its room is kept without one; a text longer than
// the cache keeps is not kept.
TEST(HighlightedLineCache, KeepsAResultForItsKeyWithTheImageOfItsRuns) {
    HighlightDefinition definition, other;
    auto context = std::make_shared<HighlightContext>(false, false);
    const HighlightContext* inside = context.get();
    const std::u32string text = U"Dim x = 1\r";
    const std::vector<Piece> runs = {{0, 3, 7}, {3, 1, 8}, {4, 0, 7}, {4, 6, 9}};
    const std::vector<Piece> kept = {{0, 3, 7}, {3, 1, 8}, {4, 6, 9}};
    const std::vector<DocumentSymbol> symbols = {DocumentSymbol(U"x", 4, "variable")};

    HighlightedLineCache cache;
    HighlightedLineCache::Result found{};
    ASSERT_FALSE(cache.lookUp(&definition, text, nullptr, found));
    const auto image = cache.keep(runs, context, symbols);
    EXPECT_TRUE(same(readBack(image), kept));

    ASSERT_TRUE(cache.lookUp(&definition, text, nullptr, found));
    EXPECT_TRUE(same(runs, found.runs));
    EXPECT_EQ(*found.context, context);
    ASSERT_EQ(found.symbols->size(), 1u);
    EXPECT_EQ((*found.symbols)[0].Name, U"x");
    EXPECT_TRUE(same(readBack(found.image), kept));

    struct Miss {
        const char* what;
        const HighlightDefinition* definition;
        std::u32string text;
        const HighlightContext* incoming;
    };
    const Miss misses[] = {
        {"another incoming context", &definition, text, inside},
        {"another definition", &other, text, nullptr},
        {"another text", &definition, U"Dim y = 1\r", nullptr},
    };
    for (const auto& m : misses) EXPECT_FALSE(cache.lookUp(m.definition, m.text, m.incoming, found)) << m.what;

    // Runs whose image needs more than its room: style numbers above 255
    // take eight bytes a run.
    const std::u32string wide = U"a b c d e f g h i j\r";
    std::vector<Piece> many;
    for (int64_t i = 0; i < 10; ++i) many.push_back(Piece{2 * i, 2, 300});
    ASSERT_FALSE(cache.lookUp(&definition, wide, nullptr, found));
    EXPECT_TRUE(cache.keep(many, nullptr, {}).empty());
    ASSERT_TRUE(cache.lookUp(&definition, wide, nullptr, found));
    EXPECT_TRUE(same(many, found.runs));
    EXPECT_TRUE(found.image.empty());

    const std::u32string longText(HighlightedLineCache::kLongestText + 1, U'x');
    ASSERT_FALSE(cache.lookUp(&definition, longText, nullptr, found));
    EXPECT_TRUE(cache.keep({{0, int32_t(longText.size()), 7}}, nullptr, {}).empty());
    EXPECT_FALSE(cache.lookUp(&definition, longText, nullptr, found));
}
