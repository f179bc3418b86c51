/*
 * Reads an InfoValue back as a number or as diagnostic text, and compares two values. Integers and
 * doubles convert into each other, while other kinds read as 0; equality treats both number kinds
 * as one kind, and otherwise needs the same kind.
 */
#include "textmodel/InfoValue.h"

#include "platform/CaseFold.h"

#include <cstdio>

int64_t InfoValue::toInteger() const {
    if (const auto* i = std::get_if<int64_t>(&value)) return *i;
    // Truncates toward zero: 2.9 reads as 2, and -2.9 as -2.
    if (const auto* d = std::get_if<double>(&value)) return int64_t(*d);
    return 0;
}

double InfoValue::toDouble() const {
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* i = std::get_if<int64_t>(&value)) return double(*i);
    return 0;
}

const void* InfoValue::objectIdentity() const {
    const Object* o = std::get_if<Object>(&value);
    return o ? o->pointer.get() : nullptr;
}

std::string InfoValue::toText() const {
    if (isInteger()) return std::to_string(std::get<int64_t>(value));
    if (isDouble()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", std::get<double>(value));
        return buf;
    }
    if (isBool()) return std::get<bool>(value) ? "True" : "False";
    if (isString()) return std::get<std::string>(value);
    if (isObject()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", objectIdentity());
        return std::string(std::get<Object>(value).type->name()) + "@" + buf;
    }
    return std::string();
}

bool operator==(const InfoValue& a, const InfoValue& b) {
    bool aNumber = a.isInteger() || a.isDouble(), bNumber = b.isInteger() || b.isDouble();
    if (aNumber && bNumber) {
        // Two integers compare exactly; a mix compares as doubles, so 2 equals 2.0.
        if (a.isInteger() && b.isInteger()) return a.toInteger() == b.toInteger();
        return a.toDouble() == b.toDouble();
    }
    // Apart from numbers, different kinds never match, so true does not equal 1.
    if (a.value.index() != b.value.index()) return false;
    if (a.isNull()) return true;
    if (a.isBool()) return a.toBool() == b.toBool();
    if (a.isString()) return equalsIgnoringCase(std::get<std::string>(a.value), std::get<std::string>(b.value));
    // Objects match only when they hold the same address.
    return a.objectIdentity() == b.objectIdentity();
}
