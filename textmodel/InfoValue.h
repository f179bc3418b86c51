#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <variant>

// The value of a message info entry: null, an integer, a double, a Boolean, a
// UTF-8 text or a shared object. An object value keeps its object alive for
// as long as the value (and so the message) lives, and remembers its type so
// that reading it back as another type gives null, not a bad cast.
class InfoValue {
public:
    struct Object {
        std::shared_ptr<void> pointer;
        const std::type_info* type = nullptr;
    };

    InfoValue() = default;
    InfoValue(std::nullptr_t) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    InfoValue(T v) : value(int64_t(v)) {}
    InfoValue(double v) : value(v) {}
    InfoValue(bool v) : value(v) {}
    InfoValue(std::string v) : value(std::move(v)) {}
    InfoValue(const char* v) : value(std::string(v ? v : "")) {}
    template <class T>
    InfoValue(std::shared_ptr<T> object) : value(objectValue(std::move(object))) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(value); }
    bool isInteger() const { return std::holds_alternative<int64_t>(value); }
    bool isDouble() const { return std::holds_alternative<double>(value); }
    bool isBool() const { return std::holds_alternative<bool>(value); }
    bool isString() const { return std::holds_alternative<std::string>(value); }
    bool isObject() const { return std::holds_alternative<Object>(value); }

    // Numbers read as either kind of number; other kinds (and null) as 0,
    // false or "".
    int64_t toInteger() const;
    double toDouble() const;
    bool toBool() const { return isBool() ? std::get<bool>(value) : false; }
    std::string toString() const { return isString() ? std::get<std::string>(value) : std::string(); }

    // The object when it was stored as a std::shared_ptr<T>; null otherwise.
    template <class T>
    std::shared_ptr<T> toObject() const {
        const Object* o = std::get_if<Object>(&value);
        if (!o || *o->type != typeid(T)) return nullptr;
        return std::static_pointer_cast<T>(o->pointer);
    }
    const void* objectIdentity() const;

    // The value written as text, for diagnostics.
    std::string toText() const;

    // Equality of values: equal numbers (integer or double), equal Booleans,
    // texts equal ignoring letter case, the same object; null equals null.
    friend bool operator==(const InfoValue& a, const InfoValue& b);

private:
    using Value = std::variant<std::monostate, int64_t, double, bool, std::string, Object>;
    // Built in one go, so optimisers see the value initialised on every path.
    template <class T>
    static Value objectValue(std::shared_ptr<T> object) {
        if (!object) return Value();
        return Value(std::in_place_type<Object>,
                     Object{std::const_pointer_cast<std::remove_const_t<T>>(std::move(object)), &typeid(T)});
    }

    Value value;
};
