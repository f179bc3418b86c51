#include "services/CachedResourceText.h"

#include "platform/ResourceFolder.h"

const std::string& CachedResourceText::text() {
    if (loaded) return permaText;
    loaded = true;  // looked for once per run, whatever happens below
    std::string read;
    if (readResourceText(fileName_, read)) permaText = std::move(read);
    return permaText;
}
