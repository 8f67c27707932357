// The JSON-RPC messages on QJsonDocument.
#include "platform/aria2/aria2_rpc.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

namespace torvessa {
namespace {

// One value as compact JSON text, by Qt's writer. Qt writes only whole documents, so the value
// goes into an array whose brackets come off again.
std::string JsonText(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return std::string(array.constData() + 1, static_cast<std::size_t>(array.size()) - 2);
}

}  // namespace

std::string Aria2Request(std::string_view method, const QJsonArray& params) {
    // The envelope's members go out in the order of JSON-RPC's own examples, which a QJsonObject
    // would sort; every value in it is written by Qt.
    std::string request = R"({"jsonrpc":"2.0","id":"torvessa","method":)";
    request += JsonText(QString::fromUtf8(method.data(), static_cast<qsizetype>(method.size())));
    if (!params.isEmpty()) request += R"(,"params":)" + JsonText(params);
    request += '}';
    return request;
}

std::optional<Aria2Answer> ReadAria2Answer(std::string_view json) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(json.data(), static_cast<qsizetype>(json.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    Aria2Answer answer;
    if (const auto result = object.constFind(QStringLiteral("result"));
        result != object.constEnd()) {
        answer.result = *result;
    }
    if (const auto error = object.constFind(QStringLiteral("error")); error != object.constEnd()) {
        const QJsonObject fields = error->toObject();  // empty when the error is no object
        answer.error = Aria2Error{fields.value(QStringLiteral("code")).toInt(),
                                  fields.value(QStringLiteral("message")).toString().toStdString()};
    }
    return answer;
}

}  // namespace torvessa
