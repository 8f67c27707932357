// The holders, the global start and the option checks.
#include "http/curl_handle.h"

namespace torvessa {

void EasyCloser::operator()(CURL* curl) const { curl_easy_cleanup(curl); }

void HeaderListFreer::operator()(curl_slist* list) const { curl_slist_free_all(list); }

void UrlFreer::operator()(CURLU* url) const { curl_url_cleanup(url); }

CURLcode StartCurl() {
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    return started;
}

EasyHandle NewEasyHandle() {
    StartCurl();
    return EasyHandle(curl_easy_init());
}

UrlHandle NewUrlHandle() {
    StartCurl();
    return UrlHandle(curl_url());
}

bool AppendHeader(HeaderList& list, const char* line) {
    // libcurl answers the same head again, or a new one for an empty list, or null on failure,
    // in which case the list it was given is untouched.
    curl_slist* longer = curl_slist_append(list.get(), line);
    if (longer == nullptr) return false;
    (void)list.release();
    list.reset(longer);
    return true;
}

void EasyOptions::Record(CURLoption option, CURLcode code) {
    if (code == CURLE_OK || failure_ != CURLE_OK) return;
    failure_ = code;
    failedOption_ = option;
}

std::string EasyOptions::FailureText() const {
    if (failure_ == CURLE_OK) return {};
    return "libcurl refused option " + std::to_string(static_cast<int>(failedOption_)) + ": " +
           curl_easy_strerror(failure_);
}

}  // namespace torvessa
