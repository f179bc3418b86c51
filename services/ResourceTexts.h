#pragma once

#include <string>

// The application's resource texts, read once from the resource folder and
// cached; the empty text when the file is missing.

namespace _x_Vormling1 {
// "Vormling.txt": the CastorelScript syntax definition.
std::string Vormling1();
} // namespace _x_Vormling1

namespace _x_CastorelPluginHelperFunctions {
// "CastorelPluginHelperFunctions.txt": the helper-function catalogue.
std::string CastorelPluginHelperFunctions();
} // namespace _x_CastorelPluginHelperFunctions
