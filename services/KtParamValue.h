#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

class KtParamValue;
using KtParamDic = std::map<std::string, KtParamValue>;

// A message parameter's value: null (no value), a Boolean, an integer, a
// floating-point number, a text or a nested dictionary.
class KtParamValue {
public:
    using Value = std::variant<std::monostate, bool, int64_t, double, std::string, std::shared_ptr<KtParamDic>>;

    KtParamValue() = default;
    KtParamValue(bool b) : value(b) {}
    KtParamValue(int v) : value(static_cast<int64_t>(v)) {}
    KtParamValue(int64_t v) : value(v) {}
    KtParamValue(double v) : value(v) {}
    KtParamValue(const char* s) : value(std::string(s)) {}
    KtParamValue(std::string s) : value(std::move(s)) {}
    KtParamValue(KtParamDic dic) : value(std::make_shared<KtParamDic>(std::move(dic))) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(value); }

    Value value;
};
