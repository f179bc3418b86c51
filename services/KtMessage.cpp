/*
 * Converts a message and its parameter dictionary to and from compact JSON, and posts messages to
 * the message centre. toJson and toJsonObject recurse through nested dictionaries on the way out.
 * fromJson and fromJsonObject recurse on the way in and fail at the first array anywhere in the
 * tree. deserialize builds the new parameters completely before it assigns any field, so a failure
 * part way leaves the message as it was. setParam creates the shared parameter dictionary the
 * first time it is needed.
 */
#include "services/KtMessage.h"

#include "services/KtMessageCenter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <variant>

namespace {

// Declared ahead because toJson and toJsonObject call each other for nested dictionaries.
QJsonObject toJsonObject(const KtParamDic& dic);

QJsonValue toJson(const KtParamValue& param) {
    struct Visitor {
        QJsonValue operator()(std::monostate) const { return QJsonValue(QJsonValue::Null); }
        QJsonValue operator()(bool b) const { return QJsonValue(b); }
        QJsonValue operator()(int64_t i) const { return QJsonValue(static_cast<qint64>(i)); }
        QJsonValue operator()(double d) const { return QJsonValue(d); }
        QJsonValue operator()(const std::string& s) const { return QJsonValue(QString::fromStdString(s)); }
        QJsonValue operator()(const std::shared_ptr<KtParamDic>& dic) const {
            // A null dictionary pointer is written as JSON null, the same as an empty parameter,
            // so both read back as null.
            return dic ? QJsonValue(toJsonObject(*dic)) : QJsonValue(QJsonValue::Null);
        }
    };
    return std::visit(Visitor{}, param.value);
}

QJsonObject toJsonObject(const KtParamDic& dic) {
    QJsonObject object;
    for (const auto& [name, value] : dic) object.insert(QString::fromStdString(name), toJson(value));
    return object;
}

bool fromJsonObject(const QJsonObject& object, KtParamDic& dic);

// Stores the JSON value in `out`, which starts as null; false for a JSON kind
// that a parameter cannot hold (an array).
bool fromJson(const QJsonValue& json, KtParamValue& out) {
    switch (json.type()) {
    case QJsonValue::Null:
        out.value = std::monostate();
        return true;
    case QJsonValue::Bool:
        out.value = json.toBool();
        return true;
    // Every JSON number arrives as a double. A whole one such as 3.0 is stored as the integer 3.
    // For 2.5, toInteger gives its default 0, which differs from 2.5, so the value stays a double.
    case QJsonValue::Double: {
        const double d = json.toDouble();
        const qint64 i = json.toInteger();
        if (static_cast<double>(i) == d) out.value = static_cast<int64_t>(i);
        else out.value = d;
        return true;
    }
    case QJsonValue::String:
        out.value = json.toString().toStdString();
        return true;
    case QJsonValue::Object: {
        auto dic = std::make_shared<KtParamDic>();
        // A failure inside the nested object fails the whole value, and the partly filled
        // dictionary is dropped.
        if (!fromJsonObject(json.toObject(), *dic)) return false;
        out.value = std::move(dic);
        return true;
    }
    default:
        return false;
    }
}

bool fromJsonObject(const QJsonObject& object, KtParamDic& dic) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        KtParamValue value;
        // The first member that cannot be converted stops the loop; members copied before it stay
        // in the dictionary, which callers drop on false.
        if (!fromJson(it.value(), value)) return false;
        dic[it.key().toStdString()] = std::move(value);
    }
    return true;
}

} // namespace

std::string KtMessage::serialize() {
    // QJsonObject keeps its members sorted by name, which is the order of the
    // form: params, senderIP, senderName, type.
    QJsonObject object;
    // A message that never had a parameter set writes params as null rather than an empty object;
    // deserialize turns that back into no dictionary.
    object.insert(QStringLiteral("params"),
                  paramDic ? QJsonValue(toJsonObject(*paramDic)) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("senderIP"), QString::fromStdString(senderIPAddress));
    object.insert(QStringLiteral("senderName"), QString::fromStdString(senderName));
    object.insert(QStringLiteral("type"), static_cast<qint64>(type));
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

bool KtMessage::deserialize(const std::string& text) {
    if (text.empty()) return false;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    // A text that is a JSON array, or that does not parse, is refused here.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject object = doc.object();

    // Everything is read and checked before the message changes.
    const QJsonValue params = object.value(QStringLiteral("params"));
    const QJsonValue senderIP = object.value(QStringLiteral("senderIP"));
    const QJsonValue sender = object.value(QStringLiteral("senderName"));
    const QJsonValue typeValue = object.value(QStringLiteral("type"));
    // A missing member reads as undefined and fails these checks, so all four members must be
    // present, though params may be null.
    if (!(params.isNull() || params.isObject()) || !senderIP.isString() || !sender.isString() ||
        !typeValue.isDouble())
        return false;
    std::shared_ptr<KtParamDic> newParams;
    if (params.isObject()) {
        newParams = std::make_shared<KtParamDic>();
        if (!fromJsonObject(params.toObject(), *newParams)) return false;
    }

    paramDic = std::move(newParams);
    senderIPAddress = senderIP.toString().toStdString();
    senderName = sender.toString().toStdString();
    // A whole number is taken exactly. A fractional one such as 9.7 is not an integer for
    // toInteger, so the fallback truncates it to 9.
    type = typeValue.toInteger(static_cast<qint64>(typeValue.toDouble()));
    return true;
}

KtParamValue KtMessage::getParam(const std::string& name) {
    if (!paramDic) return {};
    auto it = paramDic->find(name);
    // Returns a copy, but a nested dictionary inside it is held by shared_ptr, so changes made
    // through the copy reach the stored dictionary.
    return it == paramDic->end() ? KtParamValue() : it->second;
}

bool KtMessage::hasParam(const std::string& name) { return paramDic && paramDic->count(name) != 0; }

void KtMessage::setParam(const std::string& name, KtParamValue value) {
    // The first setParam creates the dictionary, so a message whose parameters were never set
    // serializes params as null.
    if (!paramDic) paramDic = std::make_shared<KtParamDic>();
    (*paramDic)[name] = std::move(value);
}

void KtMessage::setCommand(const std::string& command) { mCommand = command; }

std::string KtMessage::getCommand() { return mCommand; }

// shared_from_this requires the message to be owned by a shared_ptr already; the centre then
// shares that ownership, and addMsg sets fromNetwork to false.
void KtMessage::send() { KtMessageCenter::instance().addMsg(shared_from_this(), false); }
