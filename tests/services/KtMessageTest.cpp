/*
 * Tests how KtMessage round-trips through its compact JSON text. serialize writes the keys in
 * sorted order, with params as null or as a nested object. deserialize reads that form back, and
 * it rejects any input that lacks a field or has a field of the wrong kind without changing the
 * message. Parameters are set, replaced and looked up by name.
 */
#include "services/KtMessage.h"

#include <gtest/gtest.h>

TEST(KtMessage, SerializeWritesTheCompactForm) {
    KtMessage msg;
    // A fresh message serializes with params null, empty sender strings and type 0, and its keys
    // come out in alphabetical order.
    EXPECT_EQ(msg.serialize(), R"({"params":null,"senderIP":"","senderName":"","type":0})");
    msg.setParam("count", 2);
    msg.senderName = "trdLogFileWriter.setLogOutStream";
    msg.senderIPAddress = "10.0.0.1";
    msg.type = 9;
    // The command set here does not appear in the serialized text; only params, the sender fields
    // and type do.
    msg.setCommand("not serialized");
    EXPECT_EQ(msg.serialize(),
              R"({"params":{"count":2},"senderIP":"10.0.0.1","senderName":"trdLogFileWriter.setLogOutStream","type":9})");

    KtMessage kinds;
    kinds.setParam("b", true);
    kinds.setParam("d", 1.5);
    // A default KtParamValue is written as JSON null, the nested KtParamDic becomes an inner
    // object, and the quote in "a\"b" is escaped.
    kinds.setParam("n", KtParamValue());
    kinds.setParam("s", "a\"b");
    kinds.setParam("o", KtParamDic{{"x", -1}});
    EXPECT_EQ(kinds.serialize(),
              R"({"params":{"b":true,"d":1.5,"n":null,"o":{"x":-1},"s":"a\"b"},"senderIP":"","senderName":"","type":0})");
}

TEST(KtMessage, DeserializeReadsTheFormBack) {
    KtMessage msg;
    ASSERT_TRUE(msg.deserialize(
        R"({"params":{"count":2,"o":{"x":"y"},"f":0.25},"senderIP":"1.2.3.4","senderName":"S","type":42})"));
    EXPECT_EQ(msg.senderIPAddress, "1.2.3.4");
    EXPECT_EQ(msg.senderName, "S");
    EXPECT_EQ(msg.type, 42);
    // Whole JSON numbers come back as int64_t and fractional ones as double, so std::get must name
    // the matching alternative.
    EXPECT_EQ(std::get<int64_t>(msg.getParam("count").value), 2);
    EXPECT_EQ(std::get<double>(msg.getParam("f").value), 0.25);
    const KtParamValue o = msg.getParam("o");
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<KtParamDic>>(o.value));
    const std::shared_ptr<KtParamDic> nested = std::get<std::shared_ptr<KtParamDic>>(o.value);
    EXPECT_EQ(std::get<std::string>(nested->at("x").value), "y");
    // Serializing again sorts the params keys into "count", "f", "o", whatever order they were
    // read in.
    EXPECT_EQ(msg.serialize(),
              R"({"params":{"count":2,"f":0.25,"o":{"x":"y"}},"senderIP":"1.2.3.4","senderName":"S","type":42})");

    // A null params field clears the parameters read before, so "count" is gone after this read.
    ASSERT_TRUE(msg.deserialize(R"({"params":null,"senderIP":"","senderName":"T","type":10})"));
    EXPECT_FALSE(msg.hasParam("count"));
    EXPECT_TRUE(msg.getParam("count").isNull());
}

TEST(KtMessage, BadInputReturnsFalseAndChangesNothing) {
    KtMessage msg;
    msg.setParam("keep", 1);
    msg.senderName = "before";
    msg.type = 5;
    // Every rejected input must leave the message exactly as this snapshot shows it.
    const std::string original = msg.serialize();
    const char* bad[] = {
        "",
        "not json",
        "[1,2]",
        R"({"params":null,"senderIP":"","senderName":"x"})",           // no type
        R"({"senderIP":"","senderName":"x","type":1})",                // no params
        R"({"params":null,"senderName":"x","type":1})",                // no senderIP
        R"({"params":null,"senderIP":"","type":1})",                   // no senderName
        R"({"params":[1],"senderIP":"","senderName":"x","type":1})",   // params not an object
        R"({"params":{"a":[1]},"senderIP":"","senderName":"x","type":1})",
        R"({"params":null,"senderIP":"","senderName":"x","type":"1"})",
        R"({"params":null,"senderIP":"","senderName":"x","type":1)",   // cut short
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(msg.deserialize(text));
        // Comparing serialized text checks params, the sender fields and type all at once.
        EXPECT_EQ(msg.serialize(), original);
    }
}

TEST(KtMessage, ParametersAndCommand) {
    KtMessage msg;
    EXPECT_FALSE(msg.hasParam("a"));
    EXPECT_TRUE(msg.getParam("a").isNull());
    msg.setParam("a", "x");
    // Setting a name that already exists replaces its value, even with a value of another kind.
    msg.setParam("a", 3);
    EXPECT_TRUE(msg.hasParam("a"));
    EXPECT_EQ(std::get<int64_t>(msg.getParam("a").value), 3);
    EXPECT_FALSE(msg.hasParam("b"));
    msg.setCommand("cmd");
    EXPECT_EQ(msg.getCommand(), "cmd");
}
