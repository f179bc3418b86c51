#pragma once

// The web addresses the program opens or writes, kept in one place.
namespace WebAddresses {

// The maker's web server.
inline constexpr const char* makerServer = "https://www.vantor.com";

// Help > Help...: the online manual of this program on the maker's server.
inline constexpr const char* helpManual = "https://www.vantor.com/manuals/index.php/Castorel_Plugin_Creator";

// The online documentation of CastorelScript, named in the description of
// built-in functions imported into the helper-function catalogue.
inline constexpr const char* castorelScriptDocumentation = "https://www.vantor.com/manuals/index.php/CastorelScript";

} // namespace WebAddresses
