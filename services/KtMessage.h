#pragma once

#include "services/KtParamValue.h"

#include <cstdint>
#include <memory>
#include <string>

// A typed notification for the message centre. Made with std::make_shared,
// filled, then posted with send() (the centre keeps a reference to it).
class KtMessage : public std::enable_shared_from_this<KtMessage> {
public:
    static constexpr int64_t msgTypeMessageBox = 9;
    static constexpr int64_t msgTypeLog = 10;

    virtual ~KtMessage() = default;

    // The compact JSON form:
    // {"params":<object or null>,"senderIP":"...","senderName":"...","type":<number>}
    virtual std::string serialize();
    // Reads the JSON form into this message. False, with the message left
    // unchanged, for an empty text, a text that is not that form, or one that
    // lacks a member.
    virtual bool deserialize(const std::string& text);

    // The parameter's value; null when there is none.
    virtual KtParamValue getParam(const std::string& name);
    virtual bool hasParam(const std::string& name);
    virtual void setParam(const std::string& name, KtParamValue value);
    virtual void setCommand(const std::string& command);
    virtual std::string getCommand();
    // Posts this message to the shared centre, not from the network.
    virtual void send();

    std::string senderName;
    int64_t type = 0;
    std::string senderIPAddress;
    bool fromNetwork = false;

protected:
    std::string mCommand;
    std::shared_ptr<KtParamDic> paramDic; // made by the first setParam
};
