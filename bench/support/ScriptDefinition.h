#pragma once

// The shipped CastorelScript syntax definition for the benchmarks, with, on
// request, a comment context that spans lines (/* ... */) added to it.
#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Color.h"
#include "platform/ResourceFolder.h"

#include <memory>
#include <string>

namespace benchsupport {

// Null when the definition cannot be read.
inline std::shared_ptr<HighlightDefinition> scriptDefinition(bool blockComment) {
    auto def = std::make_shared<HighlightDefinition>();
    std::string xml;
    if (!readResourceText("Vormling.txt", xml) || !def->LoadFromXml(xml)) return nullptr;
    if (blockComment) {
        auto c = std::make_shared<HighlightContext>(false, true);
        c->setName("BlockComment");
        c->setHighlightColor(Color(0x7F7F7F));
        c->setStartRegEx("/\\*");
        c->setEndRegEx("\\*/");
        def->addContext(c);
    }
    return def;
}

} // namespace benchsupport
