#pragma once

#include <cstdint>

// The kinds of message on the editor's bus, under info key 1. Kinds are
// numbered per sender: the same number means different things for
// different senders.

// Line manager. Sent at once unless noted.
inline constexpr int64_t MsgLineCountChanged = 1;     // 2: number of lines
inline constexpr int64_t MsgLineChangedRange = 2;     // 2: first changed line; 3: number of lines (>= 1)
inline constexpr int64_t MsgMaxLineLengthChanged = 3; // 2: index of the longest line
inline constexpr int64_t MsgLineSymbolsRemoved = 4;   // 2: the lines that carried symbols (queued for > 3 lines)

// Background highlighter thread.
inline constexpr int64_t MsgHighlightingDone = 0;     // queued, at most one waiting per sender
inline constexpr int64_t MsgLineHighlighted = 1;      // 2: index of the highlighted line
inline constexpr int64_t MsgDoneWithScreenLines = 2;  // the visible lines are highlighted

// Suggestion popup.
inline constexpr int64_t MsgSuggestionCancelled = 1;     // 2: true when the user cancelled
inline constexpr int64_t MsgSuggestionOptionsWanted = 2; // the receiver adds 3: its autocomplete options
inline constexpr int64_t MsgSuggestionKey = 3;           // 2: the key typed into the list (text)
inline constexpr int64_t MsgSuggestionChosen = 4;        // 2: the chosen option's text
