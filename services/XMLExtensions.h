#pragma once

#include "platform/Xml.h"

#include <string>

// Cleaning of text before it is parsed or written as XML, and the indented
// form of a document.
namespace XMLExtensions {

// Cleans a copy of `text` with wasIllegalCharsRemoved and parses it into
// `doc`. Parse errors are not caught: XmlParseError reaches the caller.
void loadXmlClean(XmlDocument& doc, const std::string& text, XmlWhitespace whitespace = XmlWhitespace::Drop);

// The document as indented UTF-8 text.
std::string indentToString(const XmlDocument& doc);

// Removes the control characters XML 1.0 cannot hold from text about to be
// parsed: NUL, 1-8, 12 and 14-31 are removed, each value logged once as
// "Removed char(N)" in ascending order; a vertical tab becomes a carriage
// return silently. Tab, line feed, carriage return and everything from 127 up
// pass. True when anything was removed.
bool wasIllegalCharsRemoved(std::string& text);

// The same for text about to be written into a document, so that every
// written document parses again: besides the control characters above it
// removes U+FFFE, U+FFFF and encoded surrogates (logged as "Removed char(N)")
// and bytes that are not UTF-8 (logged as "Removed byte(N)").
bool wasUnwritableCharsRemoved(std::string& text);

} // namespace XMLExtensions
