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
    std::vector<Piece> out;
    SegmentRuns::readImage(image, out);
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

// A result is kept the second time its text is met, and comes back for the
// same text, definition and incoming context only, with its context and
// symbols, and with its runs as the image a line table keeps: the pieces of
// length 0 left out. A result whose image does not fit its room is not
// kept, nor is a text longer than the cache keeps or with a character that
// does not fit a byte.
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
    // Met once: not kept.
    ASSERT_FALSE(cache.lookUp(&definition, text, nullptr, found));
    EXPECT_TRUE(cache.keep(runs, context, symbols).empty());
    ASSERT_FALSE(cache.lookUp(&definition, text, nullptr, found));
    EXPECT_TRUE(same(readBack(cache.keep(runs, context, symbols)), kept));

    ASSERT_TRUE(cache.lookUp(&definition, text, nullptr, found));
    EXPECT_TRUE(same(readBack(found.image), kept));
    EXPECT_EQ(*found.context, context);
    ASSERT_EQ(found.symbols->size(), 1u);
    EXPECT_EQ((*found.symbols)[0].Name, U"x");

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
        {"a longer text", &definition, U"Dim x = 10\r", nullptr},
    };
    for (const auto& m : misses) EXPECT_FALSE(cache.lookUp(m.definition, m.text, m.incoming, found)) << m.what;

    struct Unkept {
        const char* what;
        std::u32string text;
        std::vector<Piece> runs;
    };
    std::vector<Piece> wide; // style numbers above 255 take eight bytes a run
    for (int64_t i = 0; i < 20; ++i) wide.push_back(Piece{2 * i, 2, 300});
    const Unkept unkept[] = {
        {"runs too many for the room", U"a b c d e f g h i j k l m n o p q r s t\r", wide},
        {"a character above U+00FF", U"x = \u00E9\u4E2D\r", {{0, 7, 7}}},
        {"a text too long", std::u32string(HighlightedLineCache::kLongestText + 1, U'x'), {{0, 129, 7}}},
    };
    for (const auto& u : unkept) {
        for (int time = 0; time < 2; ++time) {
            ASSERT_FALSE(cache.lookUp(&definition, u.text, nullptr, found)) << u.what;
            EXPECT_TRUE(cache.keep(u.runs, nullptr, {}).empty()) << u.what;
        }
        EXPECT_FALSE(cache.lookUp(&definition, u.text, nullptr, found)) << u.what;
    }
    // Characters up to U+00FF are kept.
    const std::u32string latin = U"x = \"gr\u00F6\u00DFe\"\r";
    ASSERT_FALSE(cache.lookUp(&definition, latin, nullptr, found));
    ASSERT_FALSE(cache.lookUp(&definition, latin, nullptr, found));
    EXPECT_FALSE(cache.keep({{0, 4, 7}, {4, 7, 8}, {11, 1, 9}}, nullptr, {}).empty());
    EXPECT_TRUE(cache.lookUp(&definition, latin, nullptr, found));
}
