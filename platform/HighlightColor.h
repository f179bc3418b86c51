#pragma once

#include "platform/Color.h"

// The system's highlight (text selection) colour, opaque. Without a running
// GUI application it is the fixed fallback &c3399FF.
Color HighlightColor();

inline constexpr Color FallbackHighlightColor = Color(0x3399FF);

// The system's base colour (the background of text entry), opaque. Without a
// running GUI application it is white.
Color BaseColor();
