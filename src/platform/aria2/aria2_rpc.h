// aria2's JSON-RPC messages, written and read with Qt's JSON classes: the request the agent
// posts, and aria2's answer read in full (the result, or the error's code and message).
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <optional>
#include <string>
#include <string_view>

namespace torvessa {

// The bytes of one JSON-RPC request for the method, with the params (left out when empty).
std::string Aria2Request(std::string_view method, const QJsonArray& params = {});

// An error that aria2 answered with instead of a result.
struct Aria2Error {
    int code = 0;
    std::string message;  // UTF-8, as aria2 wrote it
};

// One answer of aria2's.
struct Aria2Answer {
    std::optional<QJsonValue> result;  // the top-level "result", when there is one
    std::optional<Aria2Error> error;   // the top-level "error", when there is one, in any form

    // aria2 did what was asked: a result came and no error.
    bool Succeeded() const { return result.has_value() && !error.has_value(); }
};

// The answer in the text; nullopt when the text is no JSON object (not JSON, cut short, a page of
// something else).
std::optional<Aria2Answer> ReadAria2Answer(std::string_view json);

}  // namespace torvessa
