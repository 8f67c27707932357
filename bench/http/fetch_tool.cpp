// Fetches one address and prints the byte count: the program side of the whole-process comparison
// with the curl command. With --bare it fetches with a plain libcurl GET into a string instead,
// the least any program must do to hold the whole body in memory.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "http/threaded_request.h"

namespace {

size_t Append(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string BareGet(const char* url) {
    std::string body;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return body;
}

}  // namespace

int main(int argc, char** argv) {
    const bool bare = argc == 3 && std::strcmp(argv[1], "--bare") == 0;
    if (argc != 2 && !bare) {
        std::fprintf(stderr, "usage: fetch_tool [--bare] URL\n");
        return 2;
    }
    const std::size_t size = bare ? BareGet(argv[2]).size() : torvessa::FetchText(argv[1]).size();
    std::printf("%zu\n", size);
    return 0;
}
