#pragma once

#include "platform/Xml.h"

#include <cstdint>
#include <string>

// One entry of the helper-function catalogue: a host API function or a
// built-in function of CastorelScript. Stored as an empty `helperFunction`
// element whose attributes hold the fields.
class helperFunction {
public:
    std::string description;
    std::string example;
    bool castorelScriptBuildIn = false;
    bool hasChanged = false;  // edited in the catalogue window; never stored
    std::string functionNameShort;
    std::int64_t requiredeAPI = 10;

    helperFunction();
    virtual ~helperFunction() = default;

    // The full name, possibly with a parameter list. Setting it also sets
    // functionNameShort to the text before the first "(" (all of it when
    // there is none), untrimmed.
    const std::string& functionName() const { return mfunctionName; }
    void setFunctionName(const std::string& name);

    // Appends this entry's element to `parentNode`. Characters an XML
    // document cannot hold are left out of the attributes, and logged.
    virtual void toXMLNode(XmlNode& parentNode) const;
    // Fills the entry from an element; False, with nothing changed, for a null node.
    virtual bool fromXMLNode(const XmlNode& node);
    // Whether the name, the description or the example contains the text,
    // ignoring letter case.
    virtual bool textContains(const std::string& searchText) const;

private:
    std::string mfunctionName;
};
