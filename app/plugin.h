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

    // Fills the fields from the text of a plug-in file; True when a `plugin`
    // element was found and read. Never throws.
    virtual bool fromXMLString(const std::string& text);
    // The whole text of a plug-in file, indented UTF-8; the empty text when
    // writing fails. Characters XML cannot hold are left out (and logged).
    virtual std::string toXMLString() const;
    // Fills the fields from a `plugin` element. An element without children
    // holds the empty code.
    virtual bool fromPluginNode(const XmlNode& node);
    // Appends a `plugin` element for this plug-in to `parent`.
    virtual void toPluginNode(XmlNode& parent) const;
};
