// libcurl for everything of ours that speaks HTTP (the exchange, the aria2 agent): its global
// start done once, its handles owned by RAII holders, and the options of a handle set with their
// outcome checked in one place.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <type_traits>

namespace torvessa {

struct EasyCloser {
    void operator()(CURL* curl) const;
};
struct HeaderListFreer {
    void operator()(curl_slist* list) const;
};
struct UrlFreer {
    void operator()(CURLU* url) const;
};
using EasyHandle = std::unique_ptr<CURL, EasyCloser>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListFreer>;
using UrlHandle = std::unique_ptr<CURLU, UrlFreer>;

// libcurl's global start, done once per process by whichever thread asks first (libcurl's own
// rule: before any handle exists). Answers the code the start gave.
CURLcode StartCurl();

// A new easy handle, libcurl started first; null when libcurl cannot make one.
EasyHandle NewEasyHandle();

// A new, empty URL handle, libcurl started first; null when libcurl cannot make one.
UrlHandle NewUrlHandle();

// Appends a copy of the line to the list. False when libcurl could not (out of memory); the
// list then stays as it was.
bool AppendHeader(HeaderList& list, const char* line);

// Sets options on one easy handle and keeps the first one that libcurl refused, so that a caller
// checks the outcome once, after the whole set-up, instead of after every call.
class EasyOptions {
  public:
    explicit EasyOptions(CURL* handle) : handle_(handle) {}

    // Numbers go as long or curl_off_t, the types libcurl reads them as; everything else is a
    // pointer (a text, a list, a callback, a callback's data) or nullptr.
    template <typename Value>
    EasyOptions& Set(CURLoption option, Value value) {
        static_assert(std::is_same_v<Value, long> || std::is_same_v<Value, curl_off_t> ||
                          std::is_pointer_v<Value> || std::is_null_pointer_v<Value>,
                      "libcurl reads a number option as long (or curl_off_t), nothing narrower");
        // The name in parentheses calls the function itself, not libcurl's type-checking macro,
        // which can only check an option known at compile time.
        Record(option, (curl_easy_setopt)(handle_, option, value));
        return *this;
    }

    // The handle the options are set on.
    CURL* handle() const { return handle_; }
    // True while libcurl has taken every option.
    bool ok() const { return failure_ == CURLE_OK; }
    // libcurl's code for the first option it refused; CURLE_OK when none.
    CURLcode failure() const { return failure_; }
    // What went wrong, in words: the option's number and libcurl's text for the code.
    std::string FailureText() const;

  private:
    void Record(CURLoption option, CURLcode code);

    CURL* handle_;
    CURLcode failure_ = CURLE_OK;
    CURLoption failedOption_{};
};

}  // namespace torvessa
