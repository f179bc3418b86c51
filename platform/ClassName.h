#pragma once

#include <string>
#include <typeinfo>

// The plain name of a class as the run-time type information reports it: the
// demangled name without its namespaces or enclosing classes, and without
// template arguments ("app::wSearch" gives "wSearch", "ns::Box<int>" gives
// "Box"). Pass typeid(*object) to name an object's most-derived class.
std::string plainClassName(const std::type_info& type);
