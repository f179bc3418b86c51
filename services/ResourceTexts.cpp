/*
 * Each function keeps its own CachedResourceText, so each file is read at most once per run, and
 * returns a copy of the cached text.
 */
#include "services/ResourceTexts.h"

#include "services/CachedResourceText.h"

namespace _x_Vormling1 {
std::string Vormling1() {
    static CachedResourceText resource("Vormling.txt");
    return resource.text();
}
} // namespace _x_Vormling1

namespace _x_CastorelPluginHelperFunctions {
std::string CastorelPluginHelperFunctions() {
    static CachedResourceText resource("CastorelPluginHelperFunctions.txt");
    return resource.text();
}
} // namespace _x_CastorelPluginHelperFunctions
