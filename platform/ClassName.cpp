/*
 * Turns a type_info's mangled name into a bare class name.
 */
#include "platform/ClassName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace {

std::string demangled(const char* mangled) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, released here with free; when demangling fails,
    // the mangled text is returned as it is.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

} // namespace

std::string plainClassName(const std::type_info& type) {
    std::string name = demangled(type.name());
    // Template arguments may hold "::" of their own: cut them off first.
    const auto angle = name.find('<');
    if (angle != std::string::npos) name.erase(angle);
    // "ns::Box<int>" becomes "ns::Box" after the cut above, then "Box" here.
    const auto scope = name.rfind("::");
    if (scope != std::string::npos) name.erase(0, scope + 2);
    return name;
}
