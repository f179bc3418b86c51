#pragma once

// Placeholders written "<#label#>", as the tests' definitions know them.
#include "highlighting/HighlightContext.h"
#include "highlighting/HighlightDefinition.h"
#include "platform/Color.h"

#include <memory>

namespace testsupport {

// Adds the placeholder context ("<#label#>", blue) to `definition`.
inline void addPlaceholders(HighlightDefinition& definition) {
    auto holder = std::make_shared<HighlightContext>(false, false);
    holder->setEntryRegEx("<#([^#]*)#>");
    holder->isPlaceholder = true;
    holder->setName("Placeholders");
    holder->setHighlightColor(Color(0x0000FF));
    holder->setEnabled(true);
    definition.PlaceholderContextDef = holder;
    definition.addContext(holder);
}

// A definition that knows placeholders and nothing else; plain text is black.
inline std::shared_ptr<HighlightDefinition> placeholderDefinition() {
    auto definition = std::make_shared<HighlightDefinition>();
    definition->setDefaultColor(Color(0));
    addPlaceholders(*definition);
    return definition;
}

} // namespace testsupport
