#pragma once

#include "platform/Xml.h"

#include <cstdint>
#include <string>

// A plug-in document: the script and its metadata, and its XML file form
//   <pluginRoot><plugin menuName neededAPI pluginName pluginVersion description>code</plugin></pluginRoot>
class plugin {
public:
    std::string code;
    std::string pluginName;
    std::int64_t pluginVersion = 0;
    std::int64_t neededAPI = 0;
    std::string menuName;
    std::string description;

    plugin() = default;
    explicit plugin(std::int64_t neededAPI) : neededAPI(neededAPI) {}
    virtual ~plugin() = default;
    // Moved, not copied, where it can be: the code may be a hundred megabytes.
    plugin(const plugin&) = default;
    plugin(plugin&&) = default;
    plugin& operator=(const plugin&) = default;
    plugin& operator=(plugin&&) = default;

    // Fills the fields from the text of a plug-in file; True when a `plugin`
    // element was found and read. Never throws. After False, readFailure
    // says why.
    virtual bool fromXMLString(const std::string& text);
    // The whole text of a plug-in file, indented UTF-8; the empty text when
    // writing fails. Characters XML cannot hold are left out (and logged).
    virtual std::string toXMLString() const;
    // Fills the fields from a `plugin` element. An element without children
    // holds the empty code. A document with references to entities that
    // could not be resolved is refused (logged): its text would be cut.
    virtual bool fromPluginNode(const XmlNode& node);
    // Appends a `plugin` element for this plug-in to `parent`.
    virtual void toPluginNode(XmlNode& parent) const;

    // Why the last fromXMLString or fromPluginNode gave False, for the user:
    // the parser's message, or what the document lacks.
    const std::string& readFailure() const { return mReadFailure; }

private:
    bool refuse(std::string why);

    std::string mReadFailure;
};
