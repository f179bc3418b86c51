#include "textmodel/TextLine.h"

#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/CaseFold.h"
#include "textmodel/CharSelection.h"
#include "textmodel/GapBuffer.h"
#include "textmodel/LineTable.h"
#include "textmodel/TextLineAttributes.h"

#include <algorithm>
#include <stdexcept>

struct TextLine::Details {
    TextSegmentList words;
    TextPlaceholderList placeholders;
    std::vector<DocumentSymbol> symbols; // empty: none
    std::shared_ptr<HighlightContext> context;
    Rule blockStartRule;
    Rule blockEndRule;
    std::shared_ptr<TextLineAttributes> attributes;
};

namespace {

const TextSegmentList& noWords() {
    static const TextSegmentList* empty = new TextSegmentList();
    return *empty;
}

const TextPlaceholderList& noPlaceholders() {
    static const TextPlaceholderList* empty = new TextPlaceholderList();
    return *empty;
}

int32_t narrow(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

TextLine::TextLine(int64_t offset, int64_t length, int64_t delimiterLength, int64_t tabWidth, int64_t indent,
                   int64_t continuedFrom)
    : TextSegment(offset, length) {
    // A line is measured by its painter; until then its width is 0.
    Width = 0;
    visible = true;
    folded = false;
    this->delimiterLength = int8_t(delimiterLength);
    setTabWidth(tabWidth);
    setIndent(indent);
    isContinuedFromLine = narrow(continuedFrom);
}

TextLine::~TextLine() = default;

void TextLine::LengthChanged(int64_t oldLength) {
    isDirty = true;
    if (mTable) mTable->lengthChanged(oldLength, Length());
}

TextLine::Details& TextLine::details() {
    if (!mDetails) mDetails = std::make_unique<Details>();
    return *mDetails;
}

int64_t TextLine::Offset() const {
    if (!mTable) return storedOffset();
    const int64_t index = mTable->indexOf(*this);
    if (index < 0) throw std::logic_error("TextLine.Offset: line missing from its table");
    return mTable->start(index);
}

void TextLine::setOffset(int64_t offset) {
    if (!mTable) {
        setStoredOffset(offset);
        return;
    }
    const int64_t index = mTable->indexOf(*this);
    if (index < 0) throw std::logic_error("TextLine.setOffset: line missing from its table");
    mTable->setStart(index, offset);
}

void TextLine::AdoptLine(TextLine& other) {
    setAttributes(other.getAttributes());
    mIndentationStateIn = other.mIndentationStateIn;
    mIndentationStateOut = other.mIndentationStateOut;
    mChangedIndentState = other.mChangedIndentState;
    mIsBlkStart = other.mIsBlkStart;
    mIsBlkEnd = other.mIsBlkEnd;
    mBlockIndent = other.mBlockIndent;
    if (other.mDetails || mDetails) {
        details().blockStartRule = other.BlockStartRule();
        details().blockEndRule = other.BlockEndRule();
    }
    isContinuedFromLine = other.isContinuedFromLine;
    InvalidateWords();
}

void TextLine::AppendHighlightedWords(std::vector<std::shared_ptr<CharSelection>>& ranges, int64_t lineIndex) {
    if (!mDetails) return;
    const int64_t base = Offset();
    for (const auto& w : mDetails->words) {
        if (!w->HasBackgroundColor) continue;
        ranges.push_back(
            std::make_shared<CharSelection>(base + w->Offset(), w->Length(), lineIndex, lineIndex, w->BackgroundColor));
    }
}

std::shared_ptr<TextLineAttributes> TextLine::getAttributes() {
    Details& d = details();
    if (!d.attributes) d.attributes = std::make_shared<TextLineAttributes>();
    return d.attributes;
}

void TextLine::setAttributes(std::shared_ptr<TextLineAttributes> attributes) {
    details().attributes = std::move(attributes);
}

std::shared_ptr<TextLineAttributes> TextLine::existingAttributes() const {
    return mDetails ? mDetails->attributes : nullptr;
}

std::shared_ptr<Picture> TextLine::icon() const {
    return mDetails && mDetails->attributes ? mDetails->attributes->Icon : nullptr;
}

void TextLine::setIcon(std::shared_ptr<Picture> picture) { getAttributes()->Icon = std::move(picture); }

bool TextLine::HasPlaceholders() const { return mDetails && !mDetails->placeholders.empty(); }

void TextLine::InvalidateWords() {
    if (mDetails) mDetails->words.clear();
}

std::shared_ptr<TextPlaceholder> TextLine::NextPlaceholderFromOffset(int64_t offset) const {
    if (!HasPlaceholders()) return nullptr;
    const int64_t base = Offset();
    for (const auto& p : mDetails->placeholders)
        if (base + p->Offset() > offset) return p;
    return nullptr;
}

std::shared_ptr<TextPlaceholder> TextLine::PlaceholderForOffset(int64_t offset) const {
    if (!HasPlaceholders()) return nullptr;
    const int64_t position = offset - Offset();
    for (const auto& p : mDetails->placeholders)
        if (p->InRange(position)) return p;
    return nullptr;
}

void TextLine::setTabWidth(int64_t n) {
    mTabWidth = int16_t(std::clamp<int64_t>(n, 0, INT16_MAX));
    if (mDetails)
        for (auto& w : mDetails->words) w->Width = -1;
}

const TextSegmentList& TextLine::words() const { return mDetails ? mDetails->words : noWords(); }

const TextPlaceholderList& TextLine::placeholders() const {
    return mDetails ? mDetails->placeholders : noPlaceholders();
}

void TextLine::addWord(std::shared_ptr<TextSegment> segment) {
    if (segment->Length() == 0) return;
    details().words.push_back(std::move(segment));
}

void TextLine::ParseLine(const GapBuffer& buffer, Color textColor) {
    InvalidateWords();
    const std::u32string text = buffer.getCells(Offset(), Length());
    const int64_t n = int64_t(text.size());
    auto make = [&](int type, int64_t from, int64_t length) {
        addWord(std::make_shared<TextSegment>(from, length, type, textColor, Color(0), false, false, false));
    };
    int64_t pos = 0;
    for (int64_t i = 0; i < n;) {
        const char32_t c = text[size_t(i)];
        int type;
        int64_t length = 1;
        if (c == U' ') {
            type = WordSpace;
        } else if (c == U'\t') {
            type = WordTab;
        } else if (c == U'\n') {
            type = WordLineEnd;
        } else if (c == U'\r') {
            type = WordLineEnd;
            if (i + 1 < n && text[size_t(i + 1)] == U'\n') length = 2;
        } else {
            ++i;
            continue;
        }
        make(WordText, pos, i - pos);
        make(type, i, length);
        i += length;
        pos = i;
    }
    if (pos < n) make(WordText, pos, n - pos);
}

std::shared_ptr<HighlightContext> TextLine::Highlight(HighlightDefinition* definition, const GapBuffer& buffer,
                                                      const std::shared_ptr<HighlightContext>& previousContext,
                                                      Color defaultColor) {
    if (mDetails) {
        mDetails->words.clear();
        mDetails->placeholders.clear();
        mDetails->symbols.clear();
    }
    highlighted = false;
    if (Length() == 0) return nullptr;
    if (!definition) {
        ParseLine(buffer, defaultColor);
        return nullptr;
    }
    std::u32string text = buffer.getCells(Offset(), Length());
    const int64_t lineLength = int64_t(text.size());
    text.push_back(U'\r');
    Details& d = details();
    d.context = definition->Highlight(text, d.words, d.placeholders, previousContext);
    text.pop_back();
    // Take the appended line end back out by position: whatever lies past
    // the line goes, a piece reaching past it is cut at the line's end.
    while (!d.words.empty() && d.words.back()->Offset() >= lineLength) d.words.pop_back();
    for (auto& w : d.words)
        if (w->EndOffset() > lineLength) w->setLength(lineLength - w->Offset());
    while (!d.placeholders.empty() && d.placeholders.back()->Offset() >= lineLength) d.placeholders.pop_back();
    for (auto& p : d.placeholders) {
        if (p->EndOffset() > lineLength) p->setLength(lineLength - p->Offset());
        if (p->textRange && p->textRange->EndOffset() > lineLength)
            p->textRange->setLength(std::max<int64_t>(0, lineLength - p->textRange->Offset()));
    }
    d.symbols = definition->ScanSymbols(text);
    highlighted = true;
    return d.context;
}

std::shared_ptr<HighlightContext> TextLine::Context() const { return mDetails ? mDetails->context : nullptr; }

void TextLine::setContext(std::shared_ptr<HighlightContext> context) {
    if (!context && !mDetails) return;
    details().context = std::move(context);
}

const std::vector<DocumentSymbol>* TextLine::LineSymbols() const {
    return mDetails && !mDetails->symbols.empty() ? &mDetails->symbols : nullptr;
}

void TextLine::UpdateIndentationState(HighlightDefinition& definition, const std::string& stateIn,
                                      std::u32string_view text) {
    if (!equalsIgnoringCase(std::string_view(stateIn), std::string_view(mIndentationStateIn.str()))) {
        mIndentationStateIn = stateIn;
        mIndentationStateOut = stateIn;
        mChangedIndentState = true;
    }
    if (Length() == 0) {
        mBlockIndent = 0;
        mIsBlkStart = false;
        mIsBlkEnd = false;
        if (mDetails) {
            mDetails->blockStartRule.reset();
            mDetails->blockEndRule.reset();
        }
        return;
    }
    auto changeOut = [this](const std::string& state) {
        if (!equalsIgnoringCase(std::string_view(state), std::string_view(mIndentationStateOut.str()))) {
            mIndentationStateOut = state;
            mChangedIndentState = true;
        }
    };
    std::string newState;
    Rule startRule = BlockStartRule();
    mBlockIndent = narrow(definition.IsBlockStart(text, mIndentationStateIn, newState, startRule));
    if (startRule != BlockStartRule()) details().blockStartRule = startRule;
    changeOut(newState);
    Rule endRule = BlockEndRule();
    const std::string afterStart = newState;
    mIsBlkEnd = definition.IsBlockEnd(text, afterStart, newState, endRule);
    if (endRule != BlockEndRule()) details().blockEndRule = endRule;
    changeOut(newState);
    mIsBlkStart = mBlockIndent != 0;
}

bool TextLine::ChangedIndentStateAndReset() {
    const bool changed = mChangedIndentState;
    mChangedIndentState = false;
    return changed;
}

bool TextLine::isBlockStart(const Rule& rule) const {
    return mIsBlkStart && mBlockIndent != 0 && (!rule || rule == BlockStartRule());
}

bool TextLine::isBlockEnd(const Rule& rule) const { return mIsBlkEnd && (!rule || rule == BlockEndRule()); }

TextLine::Rule TextLine::BlockStartRule() const { return mDetails ? mDetails->blockStartRule : nullptr; }

TextLine::Rule TextLine::BlockEndRule() const { return mDetails ? mDetails->blockEndRule : nullptr; }

void TextLine::setIndent(int64_t value) {
    mIndent = narrow(value);
    NeedsIndentation = false;
}
