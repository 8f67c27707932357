// aria2's JSON-RPC messages without aria2: the bytes of a request, and answers read in full.
#include "platform/aria2/aria2_rpc.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <optional>
#include <string>

namespace torvessa {
namespace {

// Expects the envelope keys in the order jsonrpc, id, method, and a params key only when params
// are passed.
TEST(Aria2Request, EnvelopeInOrderAndEveryValueEscaped) {
    EXPECT_EQ(Aria2Request("aria2.getVersion"),
              R"({"jsonrpc":"2.0","id":"torvessa","method":"aria2.getVersion"})");
    // Params mix a quote and a backslash, a control byte, a tab and non-ASCII text, nested in
    // arrays and an object.
    const QJsonArray params{QStringLiteral("token:a\"b\\"),
                            QJsonArray{QString::fromUtf8("http://h/\x01\t中")},
                            QJsonObject{{QStringLiteral("out"), QString::fromUtf8("文件.zip")}}};
    EXPECT_EQ(Aria2Request("aria2.addUri", params),
              R"({"jsonrpc":"2.0","id":"torvessa","method":"aria2.addUri","params":[)"
              R"("token:a\"b\\",["http://h/\u0001\t中"],{"out":"文件.zip"}]})");
}

TEST(Aria2Answer, ReadInFull) {
    // Each row says whether the text reads as an answer at all and, if it does, what success and
    // error it should give.
    struct Case {
        const char* what;
        std::string json;
        bool read;       // false: not an answer at all
        bool succeeded;  // a result and no error
        int errorCode;   // when there is an error
        // nullptr means no error is expected; an empty string means an error with an empty
        // message.
        const char* errorMessage;
    };
    // Rows show that a null result still succeeds, an error wins over any result, a non-object
    // error reads as code 0 with an empty message, and only a top-level JSON object is read.
    const Case cases[] = {
        {"a result", R"({"id":"x","jsonrpc":"2.0","result":{"version":"1.36.0"}})", true, true, 0,
         nullptr},
        {"a null result", R"({"id":"x","result":null})", true, true, 0, nullptr},
        {"an error", R"({"id":"x","error":{"code":1,"message":"Unauthorized"}})", true, false, 1,
         "Unauthorized"},
        {"an error beside a result",
         R"({"error":{"code":1,"message":"Unauthorized"},"result":null})", true, false, 1,
         "Unauthorized"},
        {"an error that is no object", R"({"error":"bad","result":1})", true, false, 0, ""},
        {"a result nested, not top-level", R"({"id":"x","data":{"result":1}})", true, false, 0,
         nullptr},
        {"cut-off JSON", R"({"id":"x","result":{"version")", false, false, 0, nullptr},
        {"an HTML page", "<html>{\"result\":1}</html>", false, false, 0, nullptr},
        {"an array", R"([{"result":1}])", false, false, 0, nullptr},
        {"nothing", "", false, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Aria2Answer> answer = ReadAria2Answer(c.json);
        ASSERT_EQ(answer.has_value(), c.read);
        if (!answer) continue;
        EXPECT_EQ(answer->Succeeded(), c.succeeded);
        // Ties an error's presence to errorMessage being non-null.
        ASSERT_EQ(answer->error.has_value(), c.errorMessage != nullptr);
        if (answer->error) {
            EXPECT_EQ(answer->error->code, c.errorCode);
            EXPECT_EQ(answer->error->message, c.errorMessage);
        }
    }
    // The result is kept as a JSON value, so its nested fields can be read.
    const std::optional<Aria2Answer> version =
        ReadAria2Answer(R"({"result":{"version":"1.36.0","enabledFeatures":["Async DNS"]}})");
    ASSERT_TRUE(version && version->result);
    EXPECT_EQ(version->result->toObject().value(QStringLiteral("version")).toString(),
              QStringLiteral("1.36.0"));
}

}  // namespace
}  // namespace torvessa
